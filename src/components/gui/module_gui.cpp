/*
 * Stands between a module's front panel and the view that shows the module. Painting, mouse
 * records, hit tests and queries enter from the module and go down output 0 in panel coordinates;
 * redraw and window-area requests come up and are shifted by the module's position and the left
 * and top of m_area. Attach must have made the object known to its module, and Detach ends that
 * before the object goes away. Panels are painted either directly under a clip or through the
 * picture in m_panelImage. The properties variant changes the default size and attaches itself in
 * its own constructor.
 */
#include "components/gui/module_gui.h"

#include <cmath>

#include "common/app_options.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/mouse_event.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

// A derived class passes attach as false and attaches by itself: while this constructor runs,
// virtual calls still resolve to this class, so the module would see the wrong kind.
CInstModStart::CInstModStart(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool attach)
    : CInstGuiObject(synth, parent, symbol, x, y) {
    if (attach)
        Attach();
}

CInstModStart::~CInstModStart() {
    // Does nothing if a derived destructor has detached already, because m_attached is false by
    // then.
    Detach();
    delete m_panelImage;
}

void CInstModStart::Attach() {
    if (CInstCustom* module = GetParent()) {
        // Set only when there is a module to attach to, so Detach has nothing to undo for an
        // object without a parent.
        m_attached = true;
        module->SetGuiStart(this);
    }
}

void CInstModStart::Detach() {
    if (!m_attached)
        return;
    // Cleared before the module is called, so a call back into Detach returns at once.
    m_attached = false;
    if (CInstCustom* module = GetParent())
        module->DetachGuiStart(this);
}

void CInstModStart::Disconnect() {
    CInstGuiObject::Disconnect();
    Detach();
}

void CInstModStart::Reconnect() {
    CInstGuiObject::Reconnect();
    Attach();
}

// True when the module appears as a box in the view now open, which means the current module is
// the parent of this object's module. Having the module itself open for editing does not count.
bool CInstModStart::IsInShownModule() {
    CSynth* synth = GetSynth();
    CInstCustom* module = GetParent();
    return synth && module && module->GetParent() && module->GetParent() == synth->m_pCurrentModule;
}

// A linked input overrules the stored default. The switch is input 3 on a properties panel and
// input 4 otherwise.
bool CInstModStart::MouseMovesEnabled() {
    const int index = IsPropertiesPanel() ? 3 : 4;
    CInstInput* in = index < GetInputCount() ? GetInput(index) : nullptr;
    if (in && in->GetLinkCount() > 0)
        return in->R2L_GetBoolean(NextTriggerId());
    return m_mouseMovesDefault != 0;
}

// ==== Painting ==================================================================================

void CInstModStart::DrawPanel(float left, float top, gfx::Graphics* g, float scale, CInst* drawRecord,
                              const gfx::RectF* clip, bool useImage) {
    CInstOutput* view = GetOutputCount() > 0 ? GetOutput(0) : nullptr;
    if (!g || !view)
        return;
    // The panel's drawing is one paint, whose work is bounded.
    const gfx::PaintScope paint(*g);
    // Direct painting: the clip keeps the drawing inside the panel, and the origin is passed on
    // negated. With left 2 and scale 10 the clip starts at 20 and the view receives -20. Save and
    // Restore keep the clip from reaching later drawing.
    if (!useImage) {
        const gfx::GraphicsState saved = g->Save();
        g->SetClip(gfx::RectF(left * scale, top * scale, m_area[2] * scale, m_area[3] * scale));
        view->L2R_TriggerId(NextTriggerId(), g, -left * scale, -top * scale, scale, drawRecord, clip);
        g->Restore(saved);
        return;
    }
    // The picture is rendered from origin 0 and placed only when it is copied, so the same left 2
    // and scale 10 put it at 20.
    RenderImage(scale, drawRecord, clip);
    if (m_panelImage)
        g->DrawImage(*m_panelImage, left * scale, top * scale);
    g->SetSmoothingMode(gfx::SmoothingMode::HighQuality);

    CSynth* synth = GetSynth();
    bool drop =
        IsPluginMode() || (GetAppOptions()->m_memoryOverSpeed && !(synth && synth->m_keepPanelImages));
    // The picture is given up after the paint that used it, except while the module's box is in
    // the open view.
    if (drop && !IsInShownModule()) {
        delete m_panelImage;
        m_panelImage = nullptr;
    }
}

void CInstModStart::RenderImage(float scale, CInst* drawRecord, const gfx::RectF* clip) {
    CSynth* synth = GetSynth();
    // With m_keepPanelImages set, the picture stays exactly as it is, and DrawPanel copies what is
    // there.
    if (synth && synth->m_keepPanelImages)
        return;
    // A damaged record can carry any area: no picture beyond what a screen could show.
    constexpr float kMaxPixels = 16384.0f;
    const float w = scale * m_area[2];
    const float h = scale * m_area[3];
    // Written as a negated range test so that NaN is refused too, since every comparison with it
    // is false. On refusal an earlier picture is left in place.
    if (!(w >= 0.0f && w < kMaxPixels && h >= 0.0f && h < kMaxPixels))
        return;
    // One pixel more than the whole part, so a fraction at the edge still fits: an area of 20 x 8
    // at scale 10.5 is 210 x 84 and gets 211 x 85. It also keeps both sides at 1 or more.
    const int width = int(w) + 1;
    const int height = int(h) + 1;
    if (m_panelImage && (m_panelImage->GetWidth() != width || m_panelImage->GetHeight() != height)) {
        delete m_panelImage;
        m_panelImage = nullptr;
    }
    if (!m_panelImage)
        m_panelImage = new gfx::Bitmap(width, height);
    gfx::Graphics g(m_panelImage);
    const gfx::PaintScope paint(g);
    g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    g.SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    const int id = synth ? NextTriggerId() : 1;
    // Output 0 must exist; DrawPanel has checked it before calling.
    GetOutput(0)->L2R_TriggerId(id, &g, 0.0f, 0.0f, scale, drawRecord, clip);
}

// ==== Mouse, hit test, cursor ===================================================================

void CInstModStart::MouseEvent(MouseEventRecord* record) {
    if (!record || GetOutputCount() == 0)
        return;
    if (record->kind == kMouseMove && !MouseMovesEnabled())
        return;
    CInstCustom* module = GetParent();
    // From the coordinates of the view holding the module to those of the panel: with the module
    // at x 10 and an area left of 1, a click at 14 becomes 3.
    const float dx = (module ? float(module->GetX()) : 0.0f) + m_area[0];
    const float dy = (module ? float(module->GetY()) : 0.0f) + m_area[1];
    record->x -= dx;
    record->y -= dy;
    record->panelX -= dx;
    record->panelY -= dy;
    record->moduleGui = this;
    GetOutput(0)->L2R_TriggerId(NextTriggerId(), record);
    // The shift is added back instead of restoring saved values, so the caller gets its own
    // coordinates again and a change made to them further down is kept.
    record->panelY += dy;
    record->panelX += dx;
    record->y += dy;
    record->x += dx;
}

// The id is only compared here and not stored. Storing it would make the base, which has its own
// guard, take the message for a repeat and drop it.
void CInstModStart::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    if (!record || !m_visible || id == m_lastGuiId)
        return;
    if (record->kind == kMouseMove && !MouseMovesEnabled())
        return;
    CInstGuiObject::L2R_TriggerId(id, record, in);
}

bool CInstModStart::HitTestPanel(float x, float y) {
    if (GetOutputCount() == 0)
        return false;
    // A fresh id for each test lets objects reached over several links answer once. The wave lives
    // on the stack, so it is valid only during the call. Unlike MouseEvent, nothing is shifted:
    // (x, y) must already be in panel coordinates.
    CHitWave wave(NextTriggerId());
    return GetOutput(0)->L2R_TriggerId(BYTE(1), &wave, x, y);
}

int CInstModStart::GetPanelCursor(float x, float y) {
    if (GetOutputCount() == 0)
        return -1;
    return GetOutput(0)->L2R_GetMouseCursor(NextTriggerId(), x, y);
}

bool CInstModStart::CollectGuiObjects(CPtrArray* list) {
    if (!GetSynth() || !list || GetOutputCount() == 0)
        return false;
    GetOutput(0)->L2R_GetGuiInsts(NextTriggerId(), list);
    // The list is not emptied first, so entries the caller left in it count as a result too.
    return list->GetSize() > 0;
}

bool CInstModStart::FindSingleWirelessOutput(CPtrArray* receivers, CInst** output) {
    if (output)
        *output = nullptr;
    if (!GetSynth() || !receivers || GetOutputCount() == 0)
        return false;
    CPtrArray found;
    GetOutput(0)->L2R_GetWirelessOuts(NextTriggerId(), &found);
    // The answer must be unambiguous: none or two transmitters both give false, with *output null.
    if (found.GetSize() != 1)
        return false;
    // Wireless outputs list themselves.
    auto* transmitter = static_cast<CWirelessOutBase*>(found.GetAt(0));
    if (output)
        *output = transmitter;
    transmitter->GetReceivers(receivers);
    // When the transmitter has no receivers the result is false, yet *output already names it.
    return receivers->GetSize() > 0;
}

// Returns the owner of the first matching link in link order; links without an output are passed
// over.
CInst* CInstModStart::FindParentViewLink() {
    CInstInput* in = GetInputCount() > 0 ? GetInput(0) : nullptr;
    for (int i = 0; in && i < in->GetLinkCount(); ++i) {
        CLink* link = in->GetLink(i);
        CInstOutput* out = link ? link->GetOutput() : nullptr;
        CInst* owner = out ? out->GetOwner() : nullptr;
        if (owner && owner->IsViewInParent())
            return owner;
    }
    return nullptr;
}

// ==== Values and persistence ====================================================================

float CInstModStart::R2L_GetFloat(int, int out) {
    // Output 1 is the width and output 2 the height; with an area of {1, 1, 2, 1} they read 2 and
    // 1.
    return out == 1 ? m_area[2] : out == 2 ? m_area[3] : 0.0f;
}

void CInstModStart::L2R_TriggerId(int id, int in) {
    if ((in == 1 || in == 2) && in < GetInputCount()) {
        const float v = GetInput(in)->R2L_GetFloat(id);
        (in == 1 ? m_posX : m_posY) = v;
    }
}

void CInstModStart::LoadData(CArchive& ar, WORD version) {
    // Below version 10 nothing is read from the archive, and the values set at construction
    // remain.
    if (version >= 10)
        CInstGuiObject::LoadData(ar, version);
}

void CInstModStart::SaveData(CArchive& ar) {
    CInstGuiObject::SaveData(ar);
}

gfx::RectF CInstModStart::GetAreaRect() {
    if (!GetParent())
        return {};
    // The corner comes from m_posX and m_posY, which inputs 1 and 2 set, and not from the left and
    // top of m_area.
    return gfx::RectF(m_posX, m_posY, m_area[2], m_area[3]);
}

void CInstModStart::MovePosition(float dx, float dy) {
    m_posX += dx;
    m_posY += dy;
}

void CInstModStart::RefitAfterResize() {
    CInstCustom* module = GetParent();
    // The module lays out the panel only for its front start object; any other one refits its own
    // area.
    if (module && module->m_pFrontGuiStart == this)
        module->UpdatePanel();
    else
        UpdateArea();
}

// ==== Redraws and the window rectangle ==========================================================

void CInstModStart::R2L_Redraw(int id, int out) {
    gfx::GraphicsPath region;
    // The whole panel in its own coordinates, hence a corner at 0, 0.
    region.AddRectangle(gfx::RectF(0.0f, 0.0f, m_area[2], m_area[3]));
    R2L_RedrawRegion(id, &region, out);
}

void CInstModStart::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) {
    CSynth* synth = GetSynth();
    if (!region || !synth)
        return;
    // The request goes up the View chain in any case; the tests below decide only whether the
    // module's box is repainted as well.
    CInstGuiObject::R2L_RedrawRegion(id, region, out);
    CInstCustom* module = GetParent();
    if (!synth->m_pView || !module || !IsInShownModule() || synth->m_changeDepth > 0 ||
        module->m_pGuiStart != this)
        return;
    // The caller's region is const and still in panel coordinates, so a copy is shifted onto the
    // box: with an area at (1, 1) the point (0, 0) moves to (1, 1).
    gfx::GraphicsPath onBox = *region;
    gfx::Matrix shift;
    shift.Translate(m_area[0], m_area[1], gfx::MatrixOrder::Append);
    onBox.Transform(shift);
    synth->DrawModuleView(module, &onBox);
}

// Rewrites the rectangle in place from panel units to view pixels. At zoom 8, module x 10, area
// left 1 and view origin 20, an x of 2 becomes 16 + 88 - 20 = 84 and a width of 3 becomes 24. If
// the module is neither shown nor under the mouse, the question goes up to the base.
bool CInstModStart::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) {
    CSynth* synth = GetSynth();
    CInstCustom* module = GetParent();
    if (synth && module && x && y && w && h &&
        ((synth->m_pMouseModule && synth->m_pMouseModule == module) || IsInShownModule())) {
        // These values remain when the module has no parent, which the mouse-module case allows:
        // the rectangle is then shifted but not scaled.
        float zoom = 1.0f, ox = 0.0f, oy = 0.0f;
        if (CInstCustom* shown = module->GetParent()) {
            zoom = shown->GetZoom();
            shown->GetViewOrigin(ox, oy);
        }
        *x = zoom * *x + (zoom * (float(module->GetX()) + m_area[0]) - ox);
        *y = zoom * *y + (zoom * (float(module->GetY()) + m_area[1]) - oy);
        *w *= zoom;
        *h *= zoom;
        return true;
    }
    return CInstGuiObject::R2L_GetWndArea(id, x, y, w, h, out);
}

// ==== Module Properties GUI =====================================================================

CInstModStartProps::CInstModStartProps(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstModStart(synth, parent, symbol, x, y, false) {
    m_panelWidth = 20;
    m_panelHeight = 8;
    // Comes last, when the object is already a properties panel and has its size.
    Attach();
}

// Detach while this is still a properties panel: the module asks which kind it loses.
CInstModStartProps::~CInstModStartProps() {
    Detach();
}

/*
 * Carries GUI traffic through a chain of components: drawing, mouse events, hit tests and cursor
 * queries go out through output 0, while redraw, capture and window-area requests go back through
 * input 0. CInstDrawBase relays these calls with their coordinates unchanged. CInstGuiObject also
 * converts between its parent's coordinates and its own, limits calls to its area and uses
 * m_lastGuiId to ignore a repeated visit by the same wave. The last part keeps the object's area
 * inside its panel, with flags for the sides that stick to the panel's edges, and AnnounceArea
 * tells the outputs about changes.
 */
#include "components/gui/gui_object.h"

#include <algorithm>
#include <cmath>

#include "common/app_options.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Null when the component has fewer inputs, so callers test the result instead of the count.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

CInstOutput* Out(CInst* c, int i) {
    return i < c->GetOutputCount() ? c->GetOutput(i) : nullptr;
}

// Takes coordinates relative to the area's own corner. Both edges count as inside, so x equal to w
// is still a hit.
bool Inside(float x, float y, float w, float h) {
    return x >= 0.0f && x <= w && y >= 0.0f && y <= h;
}

// Half away from zero, then truncated.
float RoundAway(float v) {
    // 2.5 becomes 3 and -2.5 becomes -3; adding 0.5 to both would turn -2.5 into -2.
    return std::trunc(v > 0.0f ? v + 0.5f : v - 0.5f);
}

// False when the two do not overlap.
bool Intersect(gfx::RectF& out, const gfx::RectF& a, const gfx::RectF& b) {
    // Rectangles that only share an edge do not overlap: 0..10 and 10..20 give left 10 and right
    // 10. In that case out is left unchanged.
    const float left = std::max(a.X, b.X);
    const float top = std::max(a.Y, b.Y);
    const float right = std::min(a.GetRight(), b.GetRight());
    const float bottom = std::min(a.GetBottom(), b.GetBottom());
    if (right <= left || bottom <= top)
        return false;
    out = gfx::RectF(left, top, right - left, bottom - top);
    return true;
}

bool SameScale(float a, float b) {
    return std::fabs(a - b) < 1e-6f;
}

} // namespace

// ==== Default forwarding ========================================================================

void CInstDrawBase::R2L_CaptureMouse(int id, CLink* link, int) {
    m_captureLink = link;
    if (CInstInput* in = In(this, 0))
        in->R2L_CaptureMouse(id);
}

void CInstDrawBase::R2L_ReleaseMouse(int id, int) {
    m_captureLink = nullptr;
    if (CInstInput* in = In(this, 0))
        in->R2L_ReleaseMouse(id);
}

void CInstDrawBase::R2L_Redraw(int id, int) {
    if (CInstInput* in = In(this, 0))
        in->R2L_Redraw(id);
}

void CInstDrawBase::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    if (CInstInput* in = In(this, 0))
        in->R2L_RedrawRegion(id, region);
}

void CInstDrawBase::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_GetGuiInsts(id, list);
}

void CInstDrawBase::L2R_TriggerId(int id, MouseEventRecord* record, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_TriggerId(id, record);
}

void CInstDrawBase::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                  CInst* drawRecord, const gfx::RectF* clip) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip);
}

bool CInstDrawBase::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int) {
    CInstOutput* out = Out(this, 0);
    return out && out->L2R_TriggerId(kind, object, x, y);
}

bool CInstDrawBase::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    CInstInput* in = In(this, 0);
    return in && in->R2L_GetWndArea(id, x, y, w, h);
}

void CInstDrawBase::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_GetWirelessOuts(id, list);
}

int CInstDrawBase::L2R_GetMouseCursor(int id, int, float x, float y) {
    CInstOutput* out = Out(this, 0);
    // -1 is also what a CInstGuiObject answers when it is hidden or the point misses it.
    return out ? out->L2R_GetMouseCursor(id, x, y) : -1;
}

Area* CInstDrawBase::R2L_GetViewArea(int id, int) {
    CInstInput* in = In(this, 0);
    return in ? in->R2L_GetViewArea(id) : nullptr;
}

void CInstDrawBase::L2R_ViewAreaChanged(int id, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_ViewAreaChanged(id);
}

// ==== GUI object ================================================================================

CInstGuiObject::CInstGuiObject(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// An object can be reached over several links in one wave; the first visit takes the id and later
// ones are refused. Only the latest id is kept, and list, mouse, draw, hit, cursor and wireless
// waves share the field, so each wave needs a fresh id.
bool CInstGuiObject::TakeGuiId(int id) {
    if (id == m_lastGuiId)
        return false;
    m_lastGuiId = id;
    return true;
}

// Fields are read in the order SaveData writes them; older versions lack the later ones, which
// then keep their present values.
void CInstGuiObject::LoadData(CArchive& ar, WORD version) {
    ar >> m_posX >> m_posY;
    if (version >= 53)
        ar >> m_panelWidth >> m_panelHeight;
    if (version >= 55) {
        ar >> m_flags;
        // The four area numbers are in the stream only when not all sides are anchored, so the
        // flags have to be read first. Otherwise the area is worked out from the panel size.
        if (!AllAnchored()) {
            ar >> m_area[0] >> m_area[1] >> m_area[2] >> m_area[3];
            // Not a number would defeat every clamp and hit test; such an area is empty.
            for (float& v : m_area)
                if (!std::isfinite(v))
                    v = 0.0f;
        } else if (m_flags & kBorderHidden) {
            m_area[0] = -1.0f;
            m_area[1] = 0.0f;
            m_area[2] = float(m_panelWidth - 2);
            m_area[3] = float(m_panelHeight);
        } else {
            // Left and top keep their values. For a 200 by 100 panel this gives 196 by 98, the
            // same as UpdateArea computes from left 1 and top 1: 200 - 1 - 3 and 100 - 1 - 1.
            m_area[2] = float(m_panelWidth - 4);
            m_area[3] = float(m_panelHeight - 2);
        }
    }
    if (version >= 56)
        ar >> m_visible;
}

void CInstGuiObject::SaveData(CArchive& ar) {
    ar << m_posX << m_posY << m_panelWidth << m_panelHeight;
    // Has to be set before the flags are written, because LoadData picks the area of a fully
    // anchored object by this bit.
    if (!HasBorder())
        m_flags |= kBorderHidden;
    ar << m_flags;
    if (!AllAnchored())
        ar << m_area[0] << m_area[1] << m_area[2] << m_area[3];
    ar << m_visible;
}

// Tests against the area's place in the panel, unlike Inside, which expects coordinates already
// relative to the object.
bool CInstGuiObject::HitTestGui(float x, float y) {
    return x >= m_area[0] && x <= m_area[0] + m_area[2] && y >= m_area[1] && y <= m_area[1] + m_area[3];
}

void CInstGuiObject::R2L_CaptureMouse(int id, CLink* link, int) {
    // ForwardMouse sends captured moves and button releases straight back along this link, so it
    // must be the one the request came through.
    m_captureLink = link;
    if (CInstInput* in = In(this, 0))
        in->R2L_CaptureMouse(id);
}

void CInstGuiObject::R2L_ReleaseMouse(int id, int) {
    m_captureLink = nullptr;
    if (CInstInput* in = In(this, 0))
        in->R2L_ReleaseMouse(id);
}

float CInstGuiObject::R2L_GetFloat(int, int out) {
    return out == 1 ? m_posX : out == 2 ? m_posY : 0.0f;
}

void CInstGuiObject::R2L_Redraw(int id, int) {
    if (CInstInput* in = In(this, 0))
        in->R2L_Redraw(id);
}

void CInstGuiObject::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    CInstInput* in = In(this, 0);
    if (!in || !region)
        return;
    // The caller's region is const, so a copy is moved into the parent's coordinates: a point at
    // 5, 5 in an object at 20, 10 is passed on as 25, 15.
    gfx::GraphicsPath moved = *region;
    gfx::Matrix shift;
    shift.Translate(m_posX, m_posY, gfx::MatrixOrder::Append);
    moved.Transform(shift);
    in->R2L_RedrawRegion(id, &moved);
}

// Takes over only the position. The size is not stored here; GetAreaRect pulls it when needed.
void CInstGuiObject::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    CInstInput* input = In(this, 1);
    if (Area* a = input ? input->R2L_GetArea(id) : nullptr) {
        m_posX = a->x;
        m_posY = a->y;
    }
}

// The wave ends here: the object lists itself and does not ask output 0, so objects behind it are
// not listed. A hidden object still takes the id.
void CInstGuiObject::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    if (!TakeGuiId(id))
        return;
    if (m_visible && list)
        list->Add(this);
}

// Expects a record already relative to this object. Plain moves go on wherever the point lies,
// captured kinds go only to the capturing link, and the other kinds go on only when the point is
// inside the area.
void CInstGuiObject::ForwardMouse(int id, MouseEventRecord* record) {
    const int kind = record->kind;
    if (kind == kMouseMove) {
        if (CInstOutput* out = Out(this, 0))
            out->L2R_TriggerId(id, record);
    } else if (kind == kMouseLeftUpCaptured || kind == kMouseMoveCaptured) {
        if (m_captureLink)
            m_captureLink->L2R_TriggerId(id, record);
    } else if (Inside(record->x, record->y, m_area[2], m_area[3])) {
        if (CInstOutput* out = Out(this, 0))
            out->L2R_TriggerId(id, record);
    }
}

void CInstGuiObject::L2R_TriggerId(int id, MouseEventRecord* record, int) {
    if (!record || !m_visible || !TakeGuiId(id))
        return;
    // The record is shared with the caller, so the shift is undone afterwards; otherwise the next
    // receiver would see this object's coordinates.
    record->x -= m_posX;
    record->y -= m_posY;
    ForwardMouse(id, record);
    record->x += m_posX;
    record->y += m_posY;
}

void CInstGuiObject::ForwardDraw(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord,
                                 const gfx::RectF* clip) {
    // x and y are what is subtracted from scaled coordinates to get pixels. With scale 10, m_posX
    // 3 and x 5, childX is -25, so the object's left edge lands at pixel 25, the same as 30 - 5.
    const float childX = x - m_posX * scale;
    const float childY = y - m_posY * scale;
    const gfx::RectF a = GetAreaRect();
    const gfx::RectF own(a.X * scale, a.Y * scale, a.Width * scale, a.Height * scale);
    gfx::RectF childClip;
    if (clip) {
        gfx::RectF meet;
        // Nothing visible is left to draw, so the components behind output 0 are not called.
        if (!Intersect(meet, own, *clip))
            return;
        // The overlap is in the parent's scaled coordinates; subtracting the scaled position makes
        // it relative to the object.
        childClip = gfx::RectF(meet.X - m_posX * scale, meet.Y - m_posY * scale, meet.Width, meet.Height);
    } else {
        childClip = gfx::RectF(0.0f, 0.0f, own.Width, own.Height);
    }
    gfx::RectF pixels(childClip.X - childX, childClip.Y - childY, childClip.Width, childClip.Height);
    // At other zooms scaled edges can fall between pixels, so the clip grows by one on each side.
    // With the extra pixel below, a width of 40 becomes 43, against 41 at the default zoom.
    if (!SameScale(scale, GetAppOptions()->m_defaultZoom))
        pixels.Inflate(1.0f, 1.0f);
    pixels.Width += 1.0f;
    pixels.Height += 1.0f;
    CInstOutput* out = Out(this, 0);
    if (!out)
        return;
    // Without a graphics target the wave still runs with the same geometry; there is just no clip
    // state to set or restore.
    if (!g) {
        out->L2R_TriggerId(id, g, childX, childY, scale, drawRecord, &childClip);
        return;
    }
    // Save and Restore enclose the call so that this object's clip does not carry over to whatever
    // is drawn next.
    const gfx::GraphicsState saved = g->Save();
    g->IntersectClip(pixels);
    out->L2R_TriggerId(id, g, childX, childY, scale, drawRecord, &childClip);
    g->Restore(saved);
}

void CInstGuiObject::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                   CInst* drawRecord, const gfx::RectF* clip) {
    if (!m_visible)
        return;
    // With a synth a repeated visit draws nothing. Without one the id is only noted and drawing
    // goes ahead each time.
    if (GetSynth()) {
        if (!TakeGuiId(id))
            return;
    } else {
        m_lastGuiId = id;
    }
    ForwardDraw(id, g, x, y, scale, drawRecord, clip);
}

// Once per wave: a second visit answers false, whatever the point.
bool CInstGuiObject::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int) {
    if (!m_visible)
        return false;
    const int id = CHitWave::IdOf(object);
    // An id of -1 skips the once-per-wave test and leaves the stored id alone.
    if (id != -1 && !TakeGuiId(id))
        return false;
    x -= m_posX;
    y -= m_posY;
    if (!Inside(x, y, m_area[2], m_area[3]))
        return false;
    CInstOutput* out = Out(this, 0);
    return out && out->L2R_TriggerId(kind, object, x, y);
}

bool CInstGuiObject::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    CInstInput* in = In(this, 0);
    if (!in || !x || !y)
        return false;
    // Works on copies, so the caller's x and y stay unchanged when the request fails further up.
    // Going towards the parent adds the position, where the calls towards the outputs subtract it.
    float px = *x + m_posX;
    float py = *y + m_posY;
    if (!in->R2L_GetWndArea(id, &px, &py, w, h))
        return false;
    *x = px;
    *y = py;
    return true;
}

void CInstGuiObject::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    // Visibility is not tested, so a hidden object still passes this request on.
    if (!TakeGuiId(id))
        return;
    if (CInstOutput* out = Out(this, 0))
        out->L2R_GetWirelessOuts(id, list);
}

int CInstGuiObject::L2R_GetMouseCursor(int id, int, float x, float y) {
    if (!m_visible || !TakeGuiId(id))
        return -1;
    x -= m_posX;
    y -= m_posY;
    if (!Inside(x, y, m_area[2], m_area[3]))
        return -1;
    CInstOutput* out = Out(this, 0);
    return out ? out->L2R_GetMouseCursor(id, x, y) : -1;
}

Area* CInstGuiObject::R2L_GetViewArea(int, int) {
    // The result points to a member that the next call overwrites. Its origin is 0, 0 because
    // those behind output 0 work in the object's own coordinates.
    m_viewArea = Area{0.0f, 0.0f, m_area[2], m_area[3]};
    return &m_viewArea;
}

// Combines the stored position with a size pulled from input 1. Without that input, or when it
// gives no area, the rectangle is empty.
gfx::RectF CInstGuiObject::GetAreaRect() {
    CInstInput* in = In(this, 1);
    Area* a = in ? in->R2L_GetArea(NextTriggerId()) : nullptr;
    if (!a)
        return {};
    return gfx::RectF(m_posX, m_posY, a->width, a->height);
}

// The position changes first, so a receiver that pulls outputs 1 or 2 while being triggered reads
// the new values. Each output gets its own id and so counts as a separate wave.
void CInstGuiObject::MovePosition(float dx, float dy) {
    m_posX += dx;
    m_posY += dy;
    CInstOutput* view = Out(this, 0);
    if (view)
        view->L2R_ViewAreaChanged(NextTriggerId());
    for (int i = 1; i <= 2; ++i)
        if (CInstOutput* out = Out(this, i))
            out->L2R_TriggerId(NextTriggerId());
}

// ---- Area and anchors ---------------------------------------------------------------------------

bool CInstGuiObject::HasBorder() {
    // A component without the fourth input has a border; with it, a true value hides the border.
    if (GetInputCount() < 4)
        return true;
    return !GetInput(3)->R2L_GetBoolean(NextTriggerId());
}

// Sides 0 to 3 are left, top, right and bottom, held in the low four bits of m_flags. Any other
// side reads as not anchored.
bool CInstGuiObject::GetAnchor(int side) const {
    return side >= 0 && side <= 3 && (m_flags & (1 << side)) != 0;
}

void CInstGuiObject::SetAnchor(int side, bool on) {
    if (side < 0 || side > 3)
        return;
    if (on)
        m_flags |= BYTE(1 << side);
    else
        m_flags &= BYTE(~(1 << side));
}

// b is 1 with a border and 0 without. One pass may not be enough: with a 100 wide panel and b 1,
// left -4 and width 120 first become 1 and 115, then left is pulled to -18. The second pass gives
// left 1 and width 96, so the right edge is at 97.
void CInstGuiObject::ClampArea(int b) {
    float& left = m_area[0];
    float& top = m_area[1];
    float& width = m_area[2];
    float& height = m_area[3];
    const float oldLeft = left;
    const float oldTop = top;
    left = std::max(float(2 * b - 1), left);
    top = std::max(float(b), top);
    // Whatever left gained is taken off the width, so the right edge stays put: left -4 and width
    // 20 become 1 and 15.
    width -= left - oldLeft;
    height -= top - oldTop;
    left = std::min(float(m_panelWidth) - width - float(2 * b + 1), left);
    top = std::min(float(m_panelHeight) - height - float(b), top);
    // The size is limited last, once the position is settled, and never drops below 1.
    width = std::max(1.0f, std::min(float(m_panelWidth) - left - float(2 * b + 1), width));
    height = std::max(1.0f, std::min(float(m_panelHeight) - top - float(b), height));
}

void CInstGuiObject::AnnounceArea() {
    CSynth* synth = GetSynth();
    // Stays quiet without a synth, with fewer than three outputs, or while m_collectAfterLoad is
    // set.
    if (!synth || GetOutputCount() <= 2 || synth->m_collectAfterLoad)
        return;
    if (CInstOutput* view = Out(this, 0))
        view->L2R_ViewAreaChanged(NextTriggerId());
    GetOutput(1)->L2R_TriggerId(NextTriggerId());
    GetOutput(2)->L2R_TriggerId(NextTriggerId());
}

// Rounds to whole numbers before clamping, which lets the anchor tests below compare floats
// exactly. With send false the area is stored and clamped, but anchors and outputs are left alone.
void CInstGuiObject::SetArea(float left, float top, float width, float height, bool send) {
    m_area[0] = RoundAway(left);
    m_area[1] = RoundAway(top);
    m_area[2] = RoundAway(width);
    m_area[3] = RoundAway(height);
    const int b = HasBorder() ? 1 : 0;
    ClampArea(b);
    ClampArea(b);
    if (!send)
        return;
    // A side is anchored exactly when it lies on its limit. In a bordered panel 100 wide, left 1
    // sets side 0, and left plus width equal to 97 sets side 2.
    SetAnchor(0, m_area[0] == float(2 * b - 1));
    SetAnchor(1, m_area[1] == float(b));
    SetAnchor(2, float(m_panelWidth - (2 * b + 1)) == m_area[0] + m_area[2]);
    SetAnchor(3, float(m_panelHeight - b) == m_area[1] + m_area[3]);
    AnnounceArea();
}

// Meant for after a change of panel size: anchored right and bottom sides follow the panel. With
// left 1 and a border, growing from 100 to 150 takes the width from 96 to 146.
void CInstGuiObject::UpdateArea() {
    const int b = HasBorder() ? 1 : 0;
    if (GetAnchor(2))
        m_area[2] = float(m_panelWidth) - m_area[0] - float(b ? 3 : 1);
    if (GetAnchor(3))
        m_area[3] = float(m_panelHeight) - m_area[1] - float(b);
    // Twice, as SetArea does: one pass that pulls a wide area left of a shrunk box leaves it
    // at a negative position, outside the box.
    ClampArea(b);
    ClampArea(b);
    AnnounceArea();
}

void CInstGuiObject::RestoreArea(const float area[4], BYTE anchors) {
    std::copy(area, area + 4, m_area);
    // Replaces only the four anchor bits and keeps the upper ones. The area is taken as given,
    // with no rounding or clamping, so it should come from a state that was valid for this panel
    // size.
    m_flags = BYTE((m_flags & ~0x0F) | (anchors & 0x0F));
    AnnounceArea();
}

void CInstGuiObject::ResizeArea(float width, float height) {
    // The panel grows by as much as the area does, which keeps the margins: area 96 to 120 takes a
    // panel from 100 to 124. This has to come before m_area is overwritten, since it needs the old
    // size.
    m_panelWidth = int(std::trunc(float(m_panelWidth) + width - m_area[2]));
    m_panelHeight = int(std::trunc(float(m_panelHeight) + height - m_area[3]));
    m_area[2] = width;
    m_area[3] = height;
    RefitAfterResize();
}

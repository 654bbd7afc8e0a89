/*
 * Lets a component publish itself as a property of its module, and builds on that a text field
 * edited in place. The property half owns a binding, asks for a small property module when it is
 * published without one, and links the "Properties" wireless again when the component or its
 * published state changes. The edit half opens a window over the field. A change there goes into
 * m_text, or into the variable of the entered reference, and then leaves output 0 as a fresh
 * trigger id. m_busy silences that output while the code itself fills or ends the edit.
 */
#include "components/gui/controls/property_base.h"

#include <algorithm>
#include <cmath>

#include "components/routing/reference.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "model/symbol.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"
#include "platform/base/pixel_of.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Shared by every edit box. It may be set to null, so GetRefVarText tests it before the call.
RefVarTextFn g_refVarText = &ReferenceVarText;

const gfx::Color kShadow(128, 128, 128, 128);
const gfx::Color kBadgeGrey(255, 96, 96, 96);
const gfx::Color kFrameGreen(255, 0, 96, 0);
const gfx::ARGB kCaptionWhite = 0x80FFFFFF;

// The "Properties" View transmitters of a module and its sub-modules.
void CollectPropertyTransmitters(CInstCustom* module, std::vector<CWirelessOutBase*>& found) {
    // A module without contents gives null, which ends the loop before its first pass. Sub-modules
    // are searched depth first, so the result follows the order of the instances.
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; contents && i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (!c)
            continue;
        if (auto* out = dynamic_cast<CWirelessOutBase*>(c)) {
            // The input count is tested first because GetInput(0) is used right after it.
            // Transmitters with another caption or another input type are passed over.
            if (out->m_caption == "Properties" && out->GetInputCount() > 0 &&
                out->GetInput(0)->GetType() == ctView)
                found.push_back(out);
        } else if (c->IsModule()) {
            CollectPropertyTransmitters(static_cast<CInstCustom*>(c), found);
        }
    }
}

} // namespace

void SetRefVarTextFn(RefVarTextFn fn) {
    g_refVarText = fn;
}

CString* ReferenceVarText(CInst* reference, int index) {
    // The cast below is unchecked, so IsReference must have answered true before it.
    if (!reference || !reference->IsReference())
        return nullptr;
    CRefVarBase* var = static_cast<CInstReference*>(reference)->GetRefVar(index);
    return var ? var->GetText() : nullptr;
}

// ==== Property component ==========================================================================

CInstProperty::~CInstProperty() {
    if (m_pBinding) {
        // The binding must still exist while the component is unregistered, so the delete comes
        // second.
        UnregisterFromModule();
        delete m_pBinding;
        m_pBinding = nullptr;
    }
}

void CInstProperty::CreateBinding() {
    // Deleting null is harmless, so this serves the first call and a replacement alike. A pointer
    // obtained earlier from GetPropertyTarget is dangling afterwards.
    delete m_pBinding;
    m_pBinding = new CPropertyBinding(this, nullptr, 0);
}

void CInstProperty::UpdatePropertyBinding() {
    // m_isProperty still holds the old state here: nonzero means this call withdraws the
    // component. The flag is flipped only after the registration has changed.
    if (m_isProperty) {
        UnregisterFromModule();
    } else {
        if (!m_pBinding)
            CreateBinding();
        // A component published before still has its module, so only a binding without one loads
        // it. The trigger then goes out before registration.
        if (!m_pBinding->m_pModule)
            PropertyLoad();
        m_pBinding->SendTrigger(NextTriggerId(), 0);
        RegisterWithModule();
    }
    m_isProperty = m_isProperty ? 0 : 1;
    RelinkPropertyWireless();
}

void CInstProperty::PropertySend() {
    if (m_pBinding)
        m_pBinding->SendTrigger(NextTriggerId(), 0);
}

void CInstProperty::PropertyUnbind() {
    if (!m_pBinding || !m_pBinding->m_pModule)
        return;
    // The pointer is kept in a local and the binding let go of the module before the delete, so
    // the binding never points at a destroyed module.
    CInstCustom* module = m_pBinding->m_pModule;
    m_pBinding->BindModule(nullptr);
    delete module;
}

void CInstProperty::LoadPropertyModule(WORD resource) {
    // A binding that already has a module keeps it. Loading a second one here would replace the
    // first without deleting it.
    if (!m_pBinding || m_pBinding->m_pModule)
        return;
    m_pBinding->BindModule(LoadModuleFromResource(resource, GetSynth()));
}

void CInstProperty::RelinkPropertyWireless() {
    CInstCustom* parent = GetParent();
    // Without a bound property module, a parent and an engine there is nothing to link, so callers
    // may call this at any stage of loading or removal.
    if (!m_pBinding || !m_pBinding->m_pModule || !parent || !GetSynth())
        return;
    std::vector<CWirelessOutBase*> transmitters;
    CollectPropertyTransmitters(parent, transmitters);
    // The parent's own transmitter may already be among those collected. It is added only when
    // absent, so that it is not detached and linked twice.
    if (CWirelessOutBase* hidden = parent->GetPropsWirelessOut())
        if (std::find(transmitters.begin(), transmitters.end(), hidden) == transmitters.end())
            transmitters.push_back(hidden);
    for (CWirelessOutBase* t : transmitters) {
        // The old receivers are dropped before the new search, transmitter by transmitter.
        t->DetachReceivers();
        t->Relink();
    }
}

void CInstProperty::Register() {
    CInst::Register();
    RelinkPropertyWireless();
}

void CInstProperty::Unregister() {
    CInst::Unregister();
    RelinkPropertyWireless();
}

void CInstProperty::Disconnect() {
    CInst::Disconnect();
    // The wireless links are renewed while the component is still registered with its module;
    // Reconnect keeps the same order before registering again.
    RelinkPropertyWireless();
    if (m_pBinding && m_pBinding->m_pModule)
        UnregisterFromModule();
}

void CInstProperty::Reconnect() {
    CInst::Reconnect();
    RelinkPropertyWireless();
    if (m_pBinding && m_pBinding->m_pModule)
        RegisterWithModule();
}

void CInstProperty::DrawBadgeLetter(gfx::Graphics* g, const gfx::RectF& b, float z) {
    // The letter fills a small box inside the badge. With b 28 by 25 pixels, gr is 4.2 wide and
    // 7.5 high, and the bowl's box h is its upper right quarter, 2.1 by 3.75.
    const gfx::RectF gr(b.X + 0.45f * b.Width, b.Y + 0.55f * b.Height, 0.15f * b.Width, 0.3f * b.Height);
    const gfx::RectF h(gr.X + gr.Width / 2, gr.Y, gr.Width / 2, gr.Height / 2);
    gfx::GraphicsPath path;
    path.AddLine(gr.X, gr.Y + gr.Height, gr.X, gr.Y);
    // The top edge ends at 0.75 of the width, which is the middle of h, exactly where the arc
    // starts at -90 degrees. The half turn ends below that point, and the last line runs back to
    // the stem.
    path.AddLine(gr.X, gr.Y, gr.X + 0.75f * gr.Width, gr.Y);
    path.AddArc(h, -90.0f, 180.0f);
    path.AddLine(h.X + h.Width / 2, h.Y + h.Height, gr.X, h.Y + h.Height);
    g->DrawPath(gfx::Pen(gfx::Color(255, 230, 230, 230), 0.18f * z), path);
}

void CInstProperty::DrawBadge(gfx::Graphics* g, float left, float top, float z) {
    // Offsets and sizes are in schematic units times z, so the badge grows with the zoom: at z =
    // 10 it is 28 by 25 pixels, 22 right of and 37.5 below the face's corner.
    const gfx::RectF b(left + 2.2f * z, top + 3.75f * z, 2.8f * z, 2.5f * z);
    g->FillEllipse(gfx::SolidBrush(kShadow), b.X + 0.4f * z, b.Y + 0.4f * z, b.Width, b.Height);
    g->FillEllipse(gfx::SolidBrush(kBadgeGrey), b);
    g->FillRectangle(gfx::SolidBrush(kBadgeGrey), b.X, b.Y + b.Height / 4, b.Width, b.Height / 4);
    DrawBadgeLetter(g, b, z);
}

void CInstProperty::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInst::Draw(g, zoom, a, b);
    if (g && m_isProperty)
        DrawBadge(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

void CInstProperty::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInst::DrawFace(g, x, y, scale);
    if (g && m_isProperty)
        DrawBadge(g, x, y, scale);
}

void CInstProperty::SetEditItems(CPtrArray* items) {
    // Only a published component passes an edit on to its property module; an empty list changes
    // nothing.
    if (items && items->GetSize() > 0 && m_isProperty && m_pBinding)
        m_pBinding->SendTrigger(NextTriggerId(), 0);
}

void CInstProperty::SaveBinding(CArchive& ar) {
    ar << m_isProperty << BYTE(m_pBinding ? 1 : 0);
    if (m_pBinding)
        m_pBinding->Save(ar);
}

void CInstProperty::LoadBinding(CArchive& ar, WORD version) {
    // m_isProperty is not read here although SaveBinding writes it. The callers read it first,
    // because the edit box has one older format that holds the flag without a binding.
    BYTE hasBinding = 0;
    ar >> hasBinding;
    if (!hasBinding)
        return;
    CreateBinding();
    m_pBinding->Load(ar, version);
    RegisterWithModule();
}

void CInstProperty::SaveData(CArchive& ar) {
    SaveBinding(ar);
}

void CInstProperty::LoadData(CArchive& ar, WORD version) {
    ar >> m_isProperty;
    LoadBinding(ar, version);
}

// ==== Edit box ====================================================================================

CInstEditBase::CInstEditBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstProperty(synth, parent, symbol, x, y) {
    // A component without a symbol counts as type 0 and so never uses a reference variable.
    const short type = symbol ? symbol->m_typeId : 0;
    m_usesRefVar = (type == 117 || type == 118 || type == 119) ? 1 : 0;
}

CInstEditBase::~CInstEditBase() {
    CloseEditWindow();
}

void CInstEditBase::CloseEditWindow() {
    // The member is cleared before the delete, so code reached during it finds no open window. The
    // owner is cleared too, which leaves the window no box to call back.
    CKvEdit* edit = m_pEdit;
    m_pEdit = nullptr;
    if (!edit)
        return;
    edit->m_pOwner = nullptr;
    delete edit;
}

void CInstEditBase::Disconnect() {
    // The window goes first, while the box is still connected.
    CloseEditWindow();
    CInstProperty::Disconnect();
}

CNamedArea* CInstEditBase::GetEditArea() const {
    return m_pSymbol ? m_pSymbol->FindNamedArea("editArea") : nullptr;
}

void CInstEditBase::PlaceOutputs() {
    // Connector positions are bytes, so wide boxes stop at column 255. A width of 10 puts the
    // outputs in column 12, one row each.
    const int column = std::clamp(int(m_width + 2.0f), 0, 255);
    for (int i = 0; i < GetOutputCount(); ++i) {
        GetOutput(i)->m_x = BYTE(column);
        GetOutput(i)->m_y = BYTE(std::min(i, 255));
    }
}

void CInstEditBase::SetSize(float width, float /*height*/) {
    // A damaged or absurd width must not reach the integer rectangles.
    float w = std::isnan(width) ? 1.0f : width - 4.0f;
    // The incoming width includes 4 units of frame: 14 gives a field of 10. NaN is replaced
    // beforehand because clamp would let it through, while infinity ends at kMaxWidth.
    m_width = std::clamp(w, 1.0f, kMaxWidth);
    PlaceOutputs();
}

bool CInstEditBase::MouseClick(float x, float y) {
    // The point is relative to the component. The field's width comes from m_width and not from
    // the symbol's area, since the box can be resized; the edges count as inside.
    const CNamedArea* a = GetEditArea();
    return a && x >= float(a->m_x) && x <= float(a->m_x) + m_width && y >= float(a->m_y) &&
           y <= float(a->m_y + a->m_height);
}

void CInstEditBase::MouseEvent(MouseEventRecord* record) {
    if (record && record->kind == kMouseLeftDown)
        BeginEdit();
}

void CInstEditBase::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    const double left = m_pSymbol ? m_pSymbol->m_left : 0.0;
    const double top = m_pSymbol ? m_pSymbol->m_top : 0.0;
    const double bottom = m_pSymbol ? m_pSymbol->m_top + m_pSymbol->m_height : 0.0;
    x = int((m_x + left) * zoom);
    y = int((m_y + top) * zoom);
    // Adds back the 4 units that SetSize takes off, so a width read here and divided by the zoom
    // can be given to SetSize unchanged, apart from rounding.
    w = int((m_width + 4.0f) * zoom);
    h = int(bottom * zoom);
}

CString* CInstEditBase::GetRefVarText() {
    CSynth* synth = GetSynth();
    if (!m_usesRefVar || !synth || !synth->m_pEntryComponent || !g_refVarText)
        return nullptr;
    // The box's own index counts from the start of the entered reference's variables: index 2 with
    // base 3 asks for variable 5. A negative base counts as 0.
    return g_refVarText(synth->m_pEntryComponent, m_refVarIndex + std::max(0, synth->m_entryVarBase));
}

CString CInstEditBase::GetShownText() {
    CSynth* synth = GetSynth();
    if (m_usesRefVar && synth && synth->m_pEntryComponent) {
        // Inside a reference a missing variable shows as "NULL" and does not fall back to m_text,
        // which belongs to the box itself.
        const CString* var = GetRefVarText();
        return var ? *var : CString("NULL");
    }
    RefreshText();
    return m_text;
}

void CInstEditBase::DrawFace(gfx::Graphics* g, float left, float top, float z) {
    const CNamedArea* a = GetEditArea();
    if (!g || !a || z == 0.0f)
        return;
    // From pixels back to schematic units, hence the test for zoom 0 above. The added unit cancels
    // the one Draw takes off: a box at row 20 with zoom 10 arrives as 190 pixels and gives 20
    // again.
    const float x = left / z;
    const float y = top / z + 1.0f;
    const float ax = float(a->m_x), ay = float(a->m_y), ah = float(a->m_height);
    const gfx::RectF f((x + ax - 1.0f) * z, (y + ay - 0.4f) * z, (m_width + 2.0f) * z, (ah + 0.8f) * z);
    const gfx::RectF b(f.X + f.Width - 2.8f * z, f.Y + f.Height - 1.25f * z, 2.8f * z, 2.5f * z);
    if (m_isProperty)
        g->FillEllipse(gfx::SolidBrush(kShadow), b.X + 0.4f * z, b.Y + 0.4f * z, b.Width, b.Height);
    // The painting order matters: shadows, connector glyphs and the badge come first, and the
    // frame then covers their inner parts. The white field and the badge letter go on top.
    g->FillRectangle(gfx::SolidBrush(kShadow), f.X + 0.4f * z, f.Y + 0.4f * z, f.Width, f.Height);
    if (GetInputCount() > 0)
        GetInput(0)->DrawGlyph(g, z, x, y);
    if (GetOutputCount() > 0)
        GetOutput(0)->DrawGlyph(g, z, x, y);
    if (m_isProperty)
        g->FillEllipse(gfx::SolidBrush(kFrameGreen), b);
    g->FillRectangle(gfx::SolidBrush(kFrameGreen), f);
    const gfx::RectF r((x + ax) * z, (y + ay) * z, m_width * z, ah * z);
    CSynth* synth = GetSynth();
    // While a reference is entered, a box that takes no variable from it is shown grey.
    const bool greyed = !m_usesRefVar && synth && synth->m_pEntryComponent;
    g->FillRectangle(
        gfx::SolidBrush(greyed ? gfx::Color(255, 128, 128, 128) : gfx::Color(255, 255, 255, 255)), r);
    if (m_isProperty)
        DrawBadgeLetter(g, b, z);
    // The text height follows the field: 2 units at zoom 10 give 15 pixels. A field too flat for
    // text ends here, before the rendering hint is changed.
    const float size = r.Height - z / 2;
    if (size <= 0.0f)
        return;
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Near);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    const gfx::TextRenderingHint hint = g->GetTextRenderingHint();
    g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    const gfx::Font font("Arial", size, gfx::FontStyleRegular, gfx::Unit::Pixel);
    g->DrawString(GetShownText(), font, gfx::RectF(r.X, r.Y + z / 8, r.Width, r.Height - z / 8), &format,
                  gfx::SolidBrush(gfx::Color(255, 0, 0, 0)));
    g->SetTextRenderingHint(hint);
}

void CInstEditBase::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    DrawFace(g, float(m_x) * zoom, (float(m_y) - 1.0f) * zoom, zoom);
    DrawLabelBox(g, &kCaptionWhite, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, zoom * 1.1f,
                 int((m_width + 4.0f) * zoom));
}

CPtrArray* CInstEditBase::GetData() {
    auto* list = new CPtrArray;
    // The list holds the address of m_text and not a copy, so it is good only while the component
    // lives. Nothing here keeps the list; it passes to the caller.
    list->Add(&m_text);
    return list;
}

void CInstEditBase::SetEditItems(CPtrArray* items) {
    if (!items || items->GetSize() == 0)
        return;
    // The first entry must point to a CString, the same layout GetData hands out. The value leaves
    // the output before the property module is told.
    m_text = *static_cast<CString*>(items->GetAt(0));
    SendValue();
    CInstProperty::SetEditItems(items);
}

void CInstEditBase::CopyEditValue(CInstEditBase* other) {
    if (!other)
        return;
    m_text = other->m_text;
    SendValue();
}

void CInstEditBase::CollectRefVars(CPtrArray* vars) {
    if (!vars || !m_usesRefVar)
        return;
    // Float and Int variables hold their text too, so the list stays in step with the numbering.
    RefreshText();
    // Adds exactly one entry for a box that CountRefVars counts as one, and none otherwise, so
    // indices given out by counting match this list.
    vars->Add(new CRefVarString(m_text));
}

void CInstEditBase::PropertyLoad() {
    LoadPropertyModule(kEditModuleResource);
}

void CInstEditBase::SendValue() {
    if (m_busy || GetOutputCount() == 0)
        return;
    // Stored before the trigger goes out, so whatever runs through the output already sees the new
    // id in m_lastSentId.
    m_lastSentId = NextTriggerId();
    GetOutput(0)->L2R_TriggerId(m_lastSentId);
}

void CInstEditBase::BeginEdit() {
    const CNamedArea* a = GetEditArea();
    CSynth* synth = GetSynth();
    CInstCustom* parent = GetParent();
    if (!a || m_pEdit || !synth || !synth->m_pView)
        return;
    // The window is asked before the value can change: during a save it refuses, and says so.
    if (!synth->AllowsUserChange(this))
        return;
    CWnd* window = synth->m_pView->GetWnd();
    if (!window)
        return;
    // The field is placed in window pixels: units times the zoom, less the origin of the view.
    // Without a parent the zoom is 8 and the origin 0.
    const float z = parent ? parent->GetZoom() : 8.0f;
    float ox = 0.0f, oy = 0.0f;
    if (parent)
        parent->GetViewOrigin(ox, oy);
    const float left = (float(m_x) + float(a->m_x)) * z - ox;
    const float top = (float(m_y) + float(a->m_y)) * z - oy;
    const float width = m_width * z;
    const float height = float(a->m_height) * z;
    // Every type but the String one leaves one unit free at the right. With left 40, zoom 8 and
    // width 10 the right edge is taken from 111.5, or from 119.5 for a String.
    const float e = (m_pSymbol && m_pSymbol->m_typeId == kStringTypeId) ? 0.0f : z;
    const RECT rect{PixelOf(left + 1.5f), PixelOf(top + 1.5f), PixelOf(left + width + 0.5f - 1.0f - e),
                    PixelOf(top + height + 0.5f - 1.0f)};
    auto* edit = new CKvEdit(this);
    if (!edit->Create(window, rect, 1)) {
        // m_pEdit is still null here, so a later click can try again.
        delete edit;
        return;
    }
    m_pEdit = edit;
    // Filling the window may report a change; m_busy keeps that from sending a value the user has
    // not touched.
    m_busy = 1;
    const CString* var = GetRefVarText();
    edit->SetWindowText(var ? *var : m_text);
    edit->SetFocus();
    edit->SetSel(0, -1);
    m_busy = 0;
}

void CInstEditBase::OnEditChange() {
    if (m_pEdit) {
        // The text goes to the place BeginEdit took it from. Inside a reference the box's own
        // m_text stays as it was.
        if (CString* var = GetRefVarText())
            *var = m_pEdit->GetWindowText();
        else
            m_text = m_pEdit->GetWindowText();
    }
    SendValue();
    CSynth* synth = GetSynth();
    if (GetNavigatorUpdates() == 0 && synth && synth->m_pView)
        synth->m_pView->UpdateNavigator(false);
}

void CInstEditBase::OnEditEnd(const CString& oldText, const CString& newText, bool tab, bool click) {
    CSynth* synth = GetSynth();
    CWnd* window = synth && synth->m_pView ? synth->m_pView->GetWnd() : nullptr;
    // Stays set during the notification, so a handler that stores or restores the text does not
    // make the box send.
    m_busy = 1;
    if (window) {
        // The record lives on this stack frame, so the receiver must copy what it wants to keep.
        // Without a window no notification is sent.
        NMEDITEND record;
        record.hdr.hwndFrom = m_pEdit ? m_pEdit->GetWidget() : nullptr;
        record.hdr.idFrom = kEditEndNotifyId;
        record.hdr.code = kEditEndNotifyCode;
        record.oldText = oldText;
        record.newText = newText;
        record.box = this;
        record.tab = tab ? 1 : 0;
        record.click = click ? 1 : 0;
        window->SendNotify(kEditEndNotifyId, &record.hdr);
    }
    m_busy = 0;
}

void CInstEditBase::SaveData(CArchive& ar) {
    // m_text is not written here. The order is width, published flag, binding flag, binding, and
    // LoadData reads it the same way.
    ar << m_width;
    SaveBinding(ar);
}

void CInstEditBase::LoadData(CArchive& ar, WORD version) {
    if (version > 3) {
        float width = 10.0f;
        ar >> width;
        // The file holds the bare field width while SetSize expects the frame included: 10 is
        // passed as 14 and comes out as 10.
        SetSize(width + 4.0f, 0.0f);
    }
    if (version > 52)
        ar >> m_isProperty;
    // Version 53 holds the published flag alone, so a published box gets an empty binding there.
    // Versions up to 52 hold neither.
    if (version >= 54)
        LoadBinding(ar, version);
    else if (m_isProperty)
        CreateBinding();
}

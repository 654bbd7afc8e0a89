/*
 * Keeps one typed value per box together with the text that shows it, and moves it between the
 * input, the user, output 0 and the property module. An arriving trigger stores the value,
 * rebuilds the text, and then either updates an open edit window or goes on to the output. Pulls
 * answer from the stored value, which RefreshOnPull may first renew from the input. The ids in
 * m_lastSentId and m_lastPullId, with the flag m_tellingProperty, keep a wave from being taken in
 * twice or echoed back. Integer and float boxes share one drag path, in which each step is
 * computed from the value at the start of the drag.
 */
#include "components/gui/controls/value_holders.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/app_options.h"
#include "components/gui/controls/holder_text.h"
#include "engine/midi_message.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/float_buffer.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "model/value_convert.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"

namespace {

bool KeyDown(int vk) {
    // The high bit of the 16-bit key state marks a key that is down, which makes the value
    // negative.
    return ui::GetKeyState(vk) < 0;
}

float ParentZoom(const CInst* c) {
    const CInstCustom* parent = c->GetParent();
    // Without a parent the zoom is 8, which makes the drag scale ParentZoom / 8 equal to 1.
    return parent ? parent->GetZoom() : 8.0f;
}

// The drag handle of a box, in pixels at zoom: the rightmost grid unit of its edit area.
bool HandleRect(const CInstEditBase* box, float zoom, gfx::RectF& handle) {
    const CNamedArea* a = box->GetEditArea();
    if (!a)
        return false;
    // At zoom 8, with m_x 10, m_width 6 and an area starting at 0, left is 81 and width 46, so the
    // 8 pixel handle runs from 119 to 127, one pixel inside the box's right edge at 128.
    const float left = std::round(zoom * (float(box->m_x) + float(a->m_x))) + 1.0f;
    const float top = std::round(zoom * (float(box->m_y) + float(a->m_y))) + 1.0f;
    const float width = std::round(zoom * box->m_width) - 2.0f;
    const float height = std::round(zoom * float(a->m_height)) - 2.0f;
    const float w = std::round(zoom);
    handle = gfx::RectF(left + width - w, top, w, height);
    return true;
}

// The view records a change the box made for undo (the notice of an ended edit); its replay
// does not send again.
void TellViewOfChange(CInstEditBase* box, const CString& oldText) {
    CSynth* synth = box->GetSynth();
    CWnd* window = synth && synth->m_pView ? synth->m_pView->GetWnd() : nullptr;
    // A change that ends on the old text, such as a drag back to its start, leaves no undo record.
    if (!window || oldText == box->m_text)
        return;
    // SendValue leaves the property module alone while m_busy is set.
    box->m_busy = 1;
    // The notice lives on the stack, so its address is good only until SendNotify returns.
    NMEDITEND notice;
    notice.hdr.hwndFrom = nullptr;
    notice.hdr.idFrom = kEditEndNotifyId;
    notice.hdr.code = kEditEndNotifyCode;
    notice.oldText = oldText;
    notice.newText = box->m_text;
    notice.box = box;
    window->SendNotify(kEditEndNotifyId, &notice.hdr);
    box->m_busy = 0;
}

bool InHandle(const CInstEditBase* box, float x, float y) {
    const float zoom = ParentZoom(box);
    gfx::RectF r;
    if (!HandleRect(box, zoom, r))
        return false;
    // x and y are grid units in the same space as m_x and m_y; the right and bottom edges are
    // outside the handle.
    const float px = x * zoom, py = y * zoom;
    return px >= r.X && px < r.X + r.Width && py >= r.Y && py < r.Y + r.Height;
}

// The handle on a face drawn with its top-left pixel at (left, top).
void DrawHandle(CInstEditBase* box, gfx::Graphics* g, float left, float top, float z, bool dragging) {
    const CNamedArea* a = box->GetEditArea();
    if (!g || !a || z <= 0.0f)
        return;
    // The pixel position is turned into grid units here and multiplied by z again for the
    // rectangle, hence the refusal of a zoom of 0 above.
    const float x = left / z + float(a->m_x) + box->m_width - 1.0f;
    const float y = top / z + 1.0f + float(a->m_y);
    const gfx::RectF r(x * z, y * z, z, float(a->m_height) * z);
    g->FillRectangle(gfx::LinearGradientBrush(r, gfx::Color(231, 231, 231), gfx::Color(128, 128, 128),
                                              gfx::LinearGradientMode::Vertical),
                     r);
    g->DrawRectangle(gfx::Pen(gfx::Color(128, 128, 128), z / 8), r);
    const gfx::Color dark = dragging ? gfx::Color(0, 132, 0) : gfx::Color(64, 64, 64);
    const float cx = r.X + r.Width / 2, w = r.Width * 0.3f;
    const float up = r.Y + r.Height * 0.2f, down = r.Y + r.Height * 0.8f, mid = r.Y + r.Height / 2;
    // Painted in this order, the two light copies lie slightly lower and the dark arrows on top of
    // them, which gives a raised look. At zoom 16 the offsets are 1 and 0.5 pixels.
    const struct {
        gfx::Color colour;
        float dy;
    } strokes[] = {{gfx::Color(255, 255, 255), z / 16}, {gfx::Color(225, 225, 225), z / 32}, {dark, 0.0f}};
    for (const auto& s : strokes) {
        const gfx::Pen pen(s.colour, z / 8);
        g->DrawLine(pen, cx - w, mid - z * 0.1f + s.dy, cx, up + s.dy);
        g->DrawLine(pen, cx, up + s.dy, cx + w, mid - z * 0.1f + s.dy);
        g->DrawLine(pen, cx - w, mid + z * 0.1f + s.dy, cx, down + s.dy);
        g->DrawLine(pen, cx, down + s.dy, cx + w, mid + z * 0.1f + s.dy);
    }
}

void Capture(CInst* c) {
    if (CSynth* synth = c->GetSynth()) {
        synth->CaptureMouse();
        synth->m_pMouseCapture = c;
    }
}

void Release(CInst* c) {
    if (CSynth* synth = c->GetSynth()) {
        // Clears the synth's pointer to this component. The destructors of the dragging holders
        // rely on it when a box is deleted during a drag, or the synth would keep a dangling
        // pointer.
        if (synth->m_pMouseCapture == c)
            synth->m_pMouseCapture = nullptr;
        synth->ReleaseMouseCapture();
    }
}

bool CaptureFree(CInst* c) {
    CSynth* synth = c->GetSynth();
    // A component without a synth counts as free, as there is nobody to compete with.
    return !synth || !synth->m_pMouseCapture;
}

CString MidiText(const CMidiMessage& m) {
    const int d1 = short(m.data1), d2 = short(m.data2), ch = m.channel;
    CString text;
    switch (m.status) {
    case 128:
        text.Format("NOTEOFF note=%d vel=%d ch=%d", d1, d2, ch);
        break;
    case 144:
        text.Format("NOTEON note=%d vel=%d ch=%d", d1, d2, ch);
        break;
    case 176:
        text.Format("CC data1=%d data2=%d ch=%d", d1, d2, ch);
        break;
    case 192:
        text.Format("PROGCHG data1=%d data2=%d ch=%d", d1, d2, ch);
        break;
    case 208:
        text.Format("ATOUCH data1=%d data2=%d ch=%d", d1, d2, ch);
        break;
    case 224:
        text.Format("PBEND bend=%d ch=%d", d2, ch);
        break;
    // Any other status gives an empty text, which the text holder takes as a sign to keep its
    // value.
    default:
        break;
    }
    return text;
}

} // namespace

// ==== Drag steps ==================================================================================

namespace holderdrag {

namespace {
// 10 ^ (n / 4) with the division truncated, n >= 0.
double Decades(float n) {
    // The integer division makes whole decades: n = 7.9 gives 7 / 4 = 1 and so 10, n = 8 gives
    // 100. The limit of 1e6 keeps the conversion to int in range; the callers cap the power
    // itself.
    return std::pow(10.0, double(int(std::trunc(std::min(n, 1e6f))) / 4));
}
} // namespace

float IntStep(float dx, float dy, bool ctrl) {
    // Written as a negated comparison so that a NaN also ends here. Up to one unit of vertical
    // travel changes nothing.
    if (!(std::fabs(dy) > 1.0f))
        return 0.0f;
    if (!(dx > 0.0f))
        return 1.0f;
    // Moving right coarsens the step: dx = 4 gives 10 and dx = 6 about 31.6, while Ctrl rounds
    // down to whole decades, so 6 gives 10. The cap of 100000 is reached at dx = 20.
    return float(std::min(ctrl ? Decades(dx) : std::pow(10.0, double(dx) / 4), 100000.0));
}

float FloatStep(float dx, float dy, bool ctrl) {
    if (!(std::fabs(dy) > 1.0f))
        return 0.0f;
    // Ctrl gives powers of ten in both directions: dx = 8 gives 100, dx = -8 gives 0.01, and less
    // than 4 either way gives 1. The limits are 100000 and 0.000001.
    if (ctrl) {
        if (dx > 0.0f)
            return float(std::min(Decades(dx), 100000.0));
        if (dx < 0.0f)
            return float(1.0 / std::min(Decades(-dx), 1000000.0));
        return 1.0f;
    }
    // Without Ctrl the step to the right is dx itself; to the left it shrinks by a decade for
    // every 10 units, so dx = -10 gives 0.1.
    if (dx > 0.0f)
        return dx;
    if (dx < 0.0f)
        return float(1.0 / std::pow(10.0, double(-dx) / 10));
    return 0.0f;
}

int IntDragValue(int start, float dy, float step) {
    // Dragging up makes dy negative and raises the value: start 10, dy = -3.7 and step 1 give
    // trunc(-3.5) = -3 and so 13. A step of 0 gives trunc(-0.5) = 0 and leaves the start value.
    const double change = std::trunc(double(std::trunc(dy)) * double(step) - 0.5);
    return valueconv::SaturateToInt(double(start) - change);
}

} // namespace holderdrag

// ==== Shared holder paths =========================================================================

CInstEditHolder::CInstEditHolder(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEditBase(synth, parent, symbol, x, y) {}

void CInstEditHolder::RequestRedrawIfShown() {
    CSynth* synth = GetSynth();
    // A box whose parent is not the current module is not on display, so no redraw is asked for.
    if (synth && GetParent() && GetParent() == synth->m_pCurrentModule) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

bool CInstEditHolder::ShowOrSend(int id) {
    // With the edit window open the value stops here: output 0 gets no trigger, and true tells the
    // caller so. The text is captured by value because m_text may change before the GUI thread
    // runs the lambda.
    if (m_pEdit && ShowsInEditWindow()) {
        // The edit window lives on the GUI thread; a wave from another thread hands the text there.
        RunOnGuiThread(m_alive, [this, text = m_text] {
            // Tested again because the window may have closed between the hand-over and this run.
            if (!m_pEdit)
                return;
            // Marks the window's text change as the holder's own, so a SendValue it causes does
            // not tell the property module.
            m_busy = 1;
            m_pEdit->SetWindowText(text);
            m_busy = 0;
        });
        return true;
    }
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
    return false;
}

void CInstEditHolder::L2R_TriggerId(int id, int) {
    // Set before anything is stored or sent, so that this wave coming back through PropertyTrigger
    // is ignored and a pull with the same id does not read the input again.
    m_lastSentId = id;
    StoreFromInput(id);
    RebuildText();
    // The property module hears of the value only if it was sent on; a value shown in the edit
    // window waits there.
    if (!ShowOrSend(id) && m_isProperty && m_pBinding)
        m_pBinding->SendTrigger(id, 0);
    RequestRedrawIfShown();
}

void CInstEditHolder::RefreshOnPull(int id) {
    if (id == m_lastPullId)
        return;
    // Recorded before the input is read, so a loop of links that pulls this holder again with the
    // same id returns at the test above instead of recursing.
    m_lastPullId = id;
    // The property module asking for the value the holder is telling it gets that value.
    if (m_tellingProperty)
        return;
    // The input is read only for an id the holder did not send itself. If it sends id 7 and a
    // receiver pulls with 7, the receiver gets the value stored for that wave.
    if (id != m_lastSentId && IsNestedSend() && GetInputCount() > 0 && GetInput(0)->GetLinkCount() > 0) {
        StoreFromInput(id);
        RebuildText();
    }
}

void CInstEditHolder::SendValue() {
    // The text is the source here: the user's edit becomes the value before the property module or
    // the base passes it on.
    ValueFromText();
    if (!m_busy && m_isProperty && m_pBinding) {
        // The old flag is put back afterwards, because this call can run inside one of the methods
        // below that has already set it.
        const BYTE was = m_tellingProperty;
        m_tellingProperty = 1;
        m_pBinding->SendTrigger(NextTriggerId(), 0);
        m_tellingProperty = was;
    }
    CInstEditBase::SendValue();
}

void CInstEditHolder::UpdatePropertyBinding() {
    // The flag covers the whole base call here and in the next two methods. While it is set,
    // PropertyTrigger returns at once and RefreshOnPull leaves the value as it is.
    m_tellingProperty = 1;
    CInstEditBase::UpdatePropertyBinding();
    m_tellingProperty = 0;
}

void CInstEditHolder::PropertySend() {
    m_tellingProperty = 1;
    CInstEditBase::PropertySend();
    m_tellingProperty = 0;
}

void CInstEditHolder::SetEditItems(CPtrArray* items) {
    m_tellingProperty = 1;
    CInstEditBase::SetEditItems(items);
    m_tellingProperty = 0;
}

void CInstEditHolder::PropertyTrigger(int id, BYTE) {
    if (!m_pBinding || id == m_lastSentId || m_tellingProperty)
        return;
    // Set before ShowOrSend, so the same wave arriving again is dropped. Unlike L2R_TriggerId,
    // this path does not send to the binding, where the value came from.
    m_lastSentId = id;
    StoreFromProperty(id);
    RebuildText();
    ShowOrSend(id);
    RequestRedrawIfShown();
}

void CInstEditHolder::PropertyLoad() {
    RegisterHolderModuleResources();
    // Text, integer and float holders share this text module and convert when they pull from it;
    // the Boolean holder overrides the method with a module of its own.
    LoadPropertyModule(kEditModuleResource);
}

void CInstEditHolder::SaveData(CArchive& ar) {
    CInstEditBase::SaveData(ar);
    // The value follows the base data, and LoadData must read in the same order.
    SaveValue(ar);
}

void CInstEditHolder::LoadData(CArchive& ar, WORD version) {
    CInstEditBase::LoadData(ar, version);
    LoadValue(ar);
    // The text is derived from the loaded value, so the two agree whatever the base has read.
    RebuildText();
}

// ==== Text holder =================================================================================

CInstEditString::~CInstEditString() = default;

void CInstEditString::Store(const CString& text) {
    // An equal text keeps the parsed arrays, so repeated waves with the same list cost no new
    // parsing.
    if (text == m_value)
        return;
    m_value = text;
    m_floatsDirty = m_intsDirty = m_stringsDirty = 1;
}

void CInstEditString::StoreFromInput(int id) {
    if (GetInputCount() > 0)
        Store(GetInput(0)->R2L_GetString(id));
}

void CInstEditString::StoreFromProperty(int id) {
    Store(m_pBinding->GetModuleString(id));
}

void CInstEditString::SaveValue(CArchive& ar) {
    ar << m_value;
}

void CInstEditString::LoadValue(CArchive& ar) {
    ar >> m_value;
    // The value is read straight into m_value without Store, so the arrays have to be marked here.
    m_floatsDirty = m_intsDirty = m_stringsDirty = 1;
}

void CInstEditString::L2R_TriggerId(int id, CMidiMessage* message, int) {
    if (message) {
        const CString text = MidiText(*message);
        // A null message or one without a text leaves the value alone, but the trigger below still
        // goes out. Receivers get a plain trigger and can pull the message as text.
        if (!text.IsEmpty()) {
            Store(text);
            m_text = m_value;
        }
    }
    ShowOrSend(id);
    RequestRedrawIfShown();
}

CString CInstEditString::R2L_GetString(int id, int, int) {
    // In this case the variable's text is the answer, and neither the stored value nor the input
    // is touched.
    if (m_usesRefVar && GetSynth() && GetSynth()->m_pEntryComponent) {
        const CString* var = GetRefVarText();
        return var ? *var : CString("null");
    }
    RefreshOnPull(id);
    return m_value;
}

Area* CInstEditString::R2L_GetArea(int id, int out) {
    // The result is kept in a member and the caller gets its address, so the next pull of the same
    // kind overwrites it.
    m_area = holdertext::ParseArea(R2L_GetString(id, out, 0));
    return &m_area;
}

gfx::ARGB* CInstEditString::R2L_GetColor(int id, int out) {
    m_colour = holdertext::ParseColour(R2L_GetString(id, out, 0));
    return &m_colour;
}

gfx::Pen* CInstEditString::R2L_GetPen(int id, float zoom, int out) {
    const CString text = R2L_GetString(id, out, 0);
    // Replacing the pointer destroys the pen of the previous pull, so callers must not hold on to
    // it; the font and the string format work the same way.
    m_pPen = holdertext::MakePen(text, zoom, m_colour);
    return m_pPen.get();
}

gfx::Font* CInstEditString::R2L_GetFont(int id, float zoom, int out) {
    const CString text = R2L_GetString(id, out, 0);
    m_pFont = holdertext::MakeFont(text, zoom);
    return m_pFont.get();
}

gfx::StringFormat* CInstEditString::R2L_GetStringFormat(int id, int out) {
    const CString text = R2L_GetString(id, out, 0);
    m_pFormat = holdertext::MakeStringFormat(text);
    return m_pFormat.get();
}

CFloatBuffer* CInstEditString::R2L_GetGraph(int id, int out) {
    // Read again only when the text changed: a long list pulled at every pass of a draw loop
    // would be read a thousand times a paint.
    const CString text = R2L_GetString(id, out, 0);
    if (!m_pFloatBuffer || text != m_graphText) {
        m_pFloatBuffer = holdertext::MakeFloatBuffer(text);
        m_graphText = text;
    }
    return m_pFloatBuffer.get();
}

std::vector<float>* CInstEditString::R2L_GetFloatArray(int, int) {
    // The three array getters parse m_value as it stands, without RefreshOnPull. The vector
    // belongs to the holder and is replaced at the first pull after the text has changed.
    if (m_floatsDirty) {
        m_pFloats = holdertext::MakeFloatArray(m_value);
        m_floatsDirty = 0;
    }
    return m_pFloats.get();
}

std::vector<int>* CInstEditString::R2L_GetIntArray(int, int) {
    if (m_intsDirty) {
        m_pInts = holdertext::MakeIntArray(m_value);
        m_intsDirty = 0;
    }
    return m_pInts.get();
}

std::vector<CString>* CInstEditString::R2L_GetStringArray(int, int) {
    if (m_stringsDirty) {
        m_pStrings = holdertext::MakeStringArray(m_value);
        m_stringsDirty = 0;
    }
    return m_pStrings.get();
}

// ==== Integer holder ==============================================================================

CInstEditInt::~CInstEditInt() {
    // A box deleted during a drag must give up the mouse, or the synth would go on pointing at it.
    if (m_drag.dragging)
        Release(this);
}

void CInstEditInt::StoreFromInput(int id) {
    if (GetInputCount() > 0)
        m_value = GetInput(0)->R2L_GetInt(id);
}

void CInstEditInt::StoreFromProperty(int id) {
    m_value = m_pBinding->GetModuleOutputValue(id);
}

void CInstEditInt::ValueFromText() {
    m_value = holdertext::TextAtoi(m_text);
}

void CInstEditInt::SaveValue(CArchive& ar) {
    ar << m_value;
}

void CInstEditInt::LoadValue(CArchive& ar) {
    ar >> m_value;
}

int CInstEditInt::R2L_GetInt(int id, int) {
    RefreshOnPull(id);
    return m_value;
}

int CInstEditInt::GetCursorAt(float x, float y) {
    // The same test decides whether a press starts a drag, so the cursor changes exactly where
    // dragging works.
    return InHandle(this, x, y) ? 0 : CInstEditBase::GetCursorAt(x, y);
}

void CInstEditInt::DragStep(float x, float y, bool ctrl, bool shift) {
    // Converts grid units into steps of 8 screen pixels at any zoom: at zoom 16 a move of 2 grid
    // units is 32 pixels and gives 4.
    const float k = ParentZoom(this) / 8;
    const float dy = k * (y - m_drag.startY);
    const float dx = k * (x - m_drag.startX);
    float step = holderdrag::IntStep(dx, dy, ctrl);
    // Shift freezes the step of the previous move, so the mouse can drift sideways without
    // changing it.
    if (shift)
        step = m_drag.lastStep;
    // Computed from the start value and not from the last one, so moves do not add up rounding
    // errors.
    m_value = holderdrag::IntDragValue(m_startValue, dy, step);
    m_drag.lastStep = step;
    RebuildText();
}

namespace {

// What follows every drag step of the integer and float holders.
void AfterDragStep(CInstEditBase* box) {
    CSynth* synth = box->GetSynth();
    if (synth) {
        RedrawRequest request;
        request.component = box;
        synth->RequestRedraw(request);
    }
    const int id = box->NextTriggerId();
    // Set before sending, so the property module's echo of this id is ignored.
    box->m_lastSentId = id;
    if (box->GetOutputCount() > 0)
        box->GetOutput(0)->L2R_TriggerId(id);
    if (box->m_isProperty && box->m_pBinding)
        box->m_pBinding->SendTrigger(id, 0);
    // Painting comes after the triggers, so areas that their receivers have marked as invalid are
    // included.
    if (synth && synth->m_pView)
        synth->m_pView->RedrawInvalidAreas();
}

// The mouse path shared by the two dragging holders; false when the base should have it.
template <class Holder> bool DragMouse(Holder* h, MouseEventRecord* r) {
    switch (r->kind) {
    case kMouseLeftDown:
        // A press during a drag, or while another component holds the mouse, is swallowed and does
        // not reach the base.
        if (h->m_drag.dragging || !CaptureFree(h))
            return true;
        if (!InHandle(h, r->x, r->y))
            return false;
        // The window is asked before the value changes: during a save it refuses, and says so.
        if (CSynth* synth = h->GetSynth(); synth && !synth->AllowsUserChange(h))
            return true;
        // The start text and value are saved before the first step; the text serves the undo
        // record and the value is the base of each step.
        h->m_drag.startText = h->m_text;
        Capture(h);
        h->m_drag.dragging = 1;
        h->m_drag.lastStep = 0.0f;
        h->m_startValue = h->m_value;
        h->m_drag.startY = r->y;
        h->m_drag.startX = r->x;
        return true;
    case kMouseMoveCaptured:
        if (h->m_drag.dragging) {
            h->DragStep(r->x, r->y, KeyDown(VK_CONTROL), KeyDown(VK_SHIFT));
            AfterDragStep(h);
        }
        return true;
    case kMouseLeftUpCaptured:
        if (h->m_drag.dragging) {
            // Cleared before the last step, so the repaint in AfterDragStep shows the handle in
            // its resting colour.
            h->m_drag.dragging = 0;
            Release(h);
            h->DragStep(r->x, r->y, KeyDown(VK_CONTROL), KeyDown(VK_SHIFT));
            AfterDragStep(h);
            // The whole drag is one change for undo.
            TellViewOfChange(h, h->m_drag.startText);
        }
        return true;
    default:
        return true;
    }
}

} // namespace

void CInstEditInt::MouseEvent(MouseEventRecord* record) {
    if (record && !DragMouse(this, record))
        CInstEditBase::MouseEvent(record);
}

void CInstEditInt::DrawFace(gfx::Graphics* g, float left, float top, float zoom) {
    CInstEditBase::DrawFace(g, left, top, zoom);
    DrawHandle(this, g, left, top, zoom, m_drag.dragging != 0);
}

// ==== Float holder ================================================================================

CInstEditFloat::~CInstEditFloat() {
    if (m_drag.dragging)
        Release(this);
}

CString CInstEditFloat::FormatValue() const {
    const CAppOptions* options = GetAppOptions();
    // Without application options the shorter format is used.
    return valueconv::FloatToText(m_value, options && options->m_displayExactFloats);
}

void CInstEditFloat::StoreFromInput(int id) {
    if (GetInputCount() > 0)
        m_value = GetInput(0)->R2L_GetFloat(id);
}

void CInstEditFloat::StoreFromProperty(int id) {
    m_value = m_pBinding->GetModuleFloat(id);
}

void CInstEditFloat::ValueFromText() {
    m_value = holdertext::TextAtof(m_text);
    // The text is rewritten from the parsed number, so a typed "1.50" is shown as "1.5".
    RebuildText();
}

void CInstEditFloat::SaveValue(CArchive& ar) {
    ar << m_value;
}

void CInstEditFloat::LoadValue(CArchive& ar) {
    ar >> m_value;
}

float CInstEditFloat::R2L_GetFloat(int id, int) {
    RefreshOnPull(id);
    return m_value;
}

int CInstEditFloat::GetCursorAt(float x, float y) {
    return InHandle(this, x, y) ? 0 : CInstEditBase::GetCursorAt(x, y);
}

void CInstEditFloat::DragStep(float x, float y, bool ctrl, bool shift) {
    const float k = ParentZoom(this) / 8;
    const float dy = k * (y - m_drag.startY);
    const float dx = k * (x - m_drag.startX);
    float step = holderdrag::FloatStep(dx, dy, ctrl);
    if (shift)
        step = m_drag.lastStep;
    // Only whole units of dy count, and up is positive: start 1.0, dy = -2.6 and step 0.1 give
    // 1.2.
    m_value = m_startValue - std::trunc(dy) * step;
    m_drag.lastStep = step;
    RebuildText();
}

void CInstEditFloat::MouseEvent(MouseEventRecord* record) {
    if (record && !DragMouse(this, record))
        CInstEditBase::MouseEvent(record);
}

void CInstEditFloat::DrawFace(gfx::Graphics* g, float left, float top, float zoom) {
    CInstEditBase::DrawFace(g, left, top, zoom);
    DrawHandle(this, g, left, top, zoom, m_drag.dragging != 0);
}

// ==== Boolean holder ==============================================================================

CInstEditBool::CInstEditBool(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEditHolder(synth, parent, symbol, x, y) {
    m_width = 6.0f;
    // Called after the width is set, so that the outputs are placed for the new width.
    PlaceOutputs();
    // Matches the initial value 0, since nothing has called RebuildText yet.
    m_text = "False";
}

void CInstEditBool::StoreFromInput(int id) {
    if (GetInputCount() > 0)
        m_value = GetInput(0)->R2L_GetBoolean(id) ? 1 : 0;
}

void CInstEditBool::StoreFromProperty(int id) {
    m_value = m_pBinding->GetModuleBoolean(id) ? 1 : 0;
}

void CInstEditBool::SaveValue(CArchive& ar) {
    ar << BYTE(m_value ? 1 : 0);
}

void CInstEditBool::LoadValue(CArchive& ar) {
    ar >> m_value;
    // Any nonzero byte in the archive becomes 1, so the value stays 0 or 1.
    m_value = m_value ? 1 : 0;
}

bool CInstEditBool::R2L_GetBoolean(int id, int) {
    RefreshOnPull(id);
    return m_value != 0;
}

void CInstEditBool::PropertyTrigger(int id, BYTE kind) {
    if (!m_pBinding || id == m_lastSentId || m_tellingProperty)
        return;
    // The id counts as pulled already, so a pull during this wave cannot replace the property
    // module's value with the input's. The test above repeats the base's, so that an ignored
    // trigger does not mark its id.
    m_lastPullId = id;
    CInstEditHolder::PropertyTrigger(id, kind);
}

void CInstEditBool::PropertyLoad() {
    RegisterHolderModuleResources();
    LoadPropertyModule(kBoolModuleResource);
}

void CInstEditBool::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != kMouseLeftDown)
        return;
    // The window is asked before the value changes: during a save it refuses, and says so.
    if (CSynth* synth = GetSynth(); synth && !synth->AllowsUserChange(this))
        return;
    // Kept for the undo record, which is sent last, after the output and the property module have
    // the new value.
    const CString oldText = m_text;
    m_value = m_value ? 0 : 1;
    RebuildText();
    const int id = NextTriggerId();
    m_lastSentId = id;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
    if (m_isProperty && m_pBinding)
        m_pBinding->SendTrigger(id, 0);
    TellViewOfChange(this, oldText);
}

// ==== Property modules ============================================================================

namespace {

constexpr WORD kModuleSymbolId = 1;
constexpr WORD kModuleInputString = 2;
constexpr WORD kModuleOutputString = 4;
constexpr WORD kStringHolder = 88;
constexpr WORD kBooleanHolder = 406;

CInst* AddTo(CInstCustom* module, WORD typeId, BYTE x, BYTE y) {
    CInst* c = module->CreateInstance(nullptr, module, typeId, x, y);
    if (!c)
        throw CArchiveException(CArchiveException::badClass, "Property module: a component type is missing");
    module->GetContents()->AddInst(c);
    return c;
}

void LinkIn(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(module);
    link->SetOutput(from->GetOutput(out));
    link->SetInput(to->GetInput(in));
    module->GetContents()->AddLink(link);
    // As the link is already complete and in the contents, both ends find it when they are told.
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
}

std::vector<BYTE> g_editResource, g_boolResource;
ResourceEntry g_holderEntries[2];

} // namespace

std::vector<BYTE> MakeEditModuleResource(bool boolean) {
    // The module is a temporary without an engine; only its serialized bytes outlive this
    // function.
    auto module = std::make_unique<CInstCustom>(nullptr, nullptr, GetSymbolById(kModuleSymbolId), 0, 0);
    module->m_caption = boolean ? "Boolean" : "Edit";
    CInstCustom* m = module.get();
    CInst* input = AddTo(m, kModuleInputString, 2, 2);
    CInst* holder = AddTo(m, boolean ? kBooleanHolder : kStringHolder, 8, 2);
    CInst* output = AddTo(m, kModuleOutputString, 24, 2);
    LinkIn(m, input, 0, holder, 0);
    LinkIn(m, holder, 0, output, 0);
    // Runs once all components and links are in place, just before the module is serialized.
    m->ArrangeConnectors();
    return MakeModuleResource(m);
}

namespace {

// Each resource has its own buffer and entry: the registry keeps pointing at them.
void RegisterOnce(WORD id, bool boolean, std::vector<BYTE>& bytes, ResourceEntry& entry) {
    // Each id is tested on its own, so one failed build neither blocks the other resource nor
    // prevents a later attempt.
    if (!FindResourceData(id, kModuleResourceType).empty())
        return;
    try {
        bytes = MakeEditModuleResource(boolean);
    } catch (const std::exception& e) {
        // Without the resource the holder's property module stays empty.
        AfxMessageBox(e.what(), MB_OK);
        return;
    }
    // Filled in after the bytes are final, because building them again would move the storage the
    // registry points to.
    entry = {id, kModuleResourceType, bytes.data(), bytes.size()};
    RegisterResources(std::span<const ResourceEntry>(&entry, 1));
}

} // namespace

void RegisterHolderModuleResources() {
    RegisterOnce(CInstEditBase::kEditModuleResource, false, g_editResource, g_holderEntries[0]);
    RegisterOnce(CInstEditHolder::kBoolModuleResource, true, g_boolResource, g_holderEntries[1]);
}

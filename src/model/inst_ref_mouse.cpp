// Reference operations the window's mouse handling and gestures use: hit tests in content
// pixels, mouse records in the component's own grid units, moves, resizes and connector queries
// under one pin numbering.
#include <algorithm>

#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/inst_ref.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/mouse_event.h"
#include "platform/gfx/graphics.h"

namespace {

// Points on any of the four edges count as inside, so two boxes that share an edge both accept a
// point on it.
bool InRect(const gfx::RectF& r, float x, float y) {
    return x >= r.X && x <= r.GetRight() && y >= r.Y && y <= r.GetBottom();
}

} // namespace

gfx::RectF CInstRef::GetPanelRect(float zoom) const {
    CInstCustom* module = GetModule();
    if (!module)
        return {};
    return gfx::RectF(module->GetPanelAreaLeft() * zoom, module->GetPanelAreaTop() * zoom,
                      module->GetPanelAreaWidth() * zoom, module->GetPanelAreaHeight() * zoom);
}

// Output numbers follow the inputs: with 3 inputs, pin 4 is output 1. The box is one grid unit
// square at the connector's position, and a pin number outside both ranges gives an empty
// rectangle.
gfx::RectF CInstRef::GetPinRect(int pin, float zoom) const {
    if (IsInputPin(pin)) {
        CInstInput* in = m_pInst->GetInput(pin);
        return gfx::RectF(float(in->GetX()) * zoom, float(in->GetY()) * zoom, zoom, zoom);
    }
    if (IsOutputPin(pin)) {
        CInstOutput* out = m_pInst->GetOutput(pin - GetInputCount());
        return gfx::RectF(float(out->GetX()) * zoom, float(out->GetY()) * zoom, zoom, zoom);
    }
    return {};
}

// An unknown pin yields (0, 0) because GetPinRect is empty then; test the pin first where that
// point could be mistaken for a real position.
gfx::PointF CInstRef::GetPinCentre(int pin, float zoom) const {
    const gfx::RectF r = GetPinRect(pin, zoom);
    return gfx::PointF(r.X + r.Width / 2, r.Y + r.Height / 2);
}

gfx::RectF CInstRef::GetInputSourceRect(int in, float zoom) const {
    // This test also covers a null reference and an index out of range, so the input can be used
    // below and its link count is at least 1.
    if (!InputHasLinks(in))
        return {};
    CInstInput* input = m_pInst->GetInput(in);
    CLink* last = input->GetLink(input->GetLinkCount() - 1);
    CInstOutput* out = last ? last->GetOutput() : nullptr;
    if (!out)
        return {};
    return gfx::RectF(float(out->GetX()) * zoom, float(out->GetY()) * zoom, zoom, zoom);
}

// Orders by x, then by y for equal x. Two components at the same place are not before one another,
// and a null reference on either side gives false.
bool CInstRef::IsBefore(const CInstRef& other) const {
    if (!m_pInst || !other.m_pInst)
        return false;
    const int x = m_pInst->GetX(), ox = other.m_pInst->GetX();
    return x < ox || (x == ox && m_pInst->GetY() < other.m_pInst->GetY());
}

bool CInstRef::HitTestResizeHandle(float x, float y, float zoom) const {
    if (!m_pInst || !m_pInst->IsResizable())
        return false;
    const gfx::RectF r = GetRect(zoom);
    // The handle is one grid unit plus one pixel: at zoom 10 with the right edge at 100 it covers
    // 90 to 101, so the pointer still hits just outside the corner.
    return InRect(gfx::RectF(r.GetRight() - zoom, r.GetBottom() - zoom, zoom + 1, zoom + 1), x, y);
}

bool CInstRef::HitTestPropertiesButton(float x, float y, float zoom) const {
    CInstCustom* module = GetModule();
    if (!module || !module->HasPropertiesGui())
        return false;
    const gfx::RectF r = GetRect(zoom);
    // Two units square, one unit in from the right edge and flush with the bottom: for a box 100
    // by 50 at zoom 10 it covers x 70 to 90 and y 30 to 50.
    return InRect(gfx::RectF(r.GetRight() - 3 * zoom, r.GetBottom() - 2 * zoom, 2 * zoom, 2 * zoom), x, y);
}

bool CInstRef::MouseClick(float x, float y, float zoom) const {
    if (!m_pInst || zoom == 0)
        return false;
    // Subtracts the component's corner in pixels, then divides by the zoom: x = 130 with m_x = 5
    // at zoom 20 becomes 1.5 units. The zero test above protects the division.
    return m_pInst->MouseClick((x - float(m_pInst->m_x) * zoom) / zoom,
                               (y - float(m_pInst->m_y) * zoom) / zoom);
}

// Uses the same conversion to component-relative grid units as MouseClick; keep the two in step.
bool CInstRef::HitTestGui(float x, float y, float zoom) const {
    if (!m_pInst || zoom == 0)
        return false;
    return m_pInst->HitTestGui((x - float(m_pInst->m_x) * zoom) / zoom,
                               (y - float(m_pInst->m_y) * zoom) / zoom);
}

int CInstRef::GetPinAt(int x, int y, float zoom) const {
    if (!m_pInst)
        return -1;
    // Inputs are asked first, so an input wins where both searches would match. An output's index
    // is raised by the input count to fit the common pin numbering, and -1 means no pin.
    if (CInstInput* in = m_pInst->FindInputAt(x, y, zoom))
        return in->m_index;
    if (CInstOutput* out = m_pInst->FindOutputAt(x, y, zoom))
        return GetInputCount() + out->m_index;
    return -1;
}

BYTE CInstRef::SendMouseEvent(int kind, float x, float y, float zoom, gfx::Graphics* data) const {
    // The record and the pixel point it refers to live on this stack frame, so the receiver must
    // not keep either pointer after MouseEvent returns.
    MouseEventRecord::PixelPoint pixel{int(x), int(y)};
    MouseEventRecord record;
    record.graphics = data;
    // The position is divided by the zoom but the component's corner is not taken off, unlike in
    // MouseClick. A zoom of 0 gives 0 instead of a division by zero.
    record.x = record.panelX = zoom != 0 ? x / zoom : 0.0f;
    record.y = record.panelY = zoom != 0 ? y / zoom : 0.0f;
    record.scale = zoom;
    record.pixel = &pixel;
    record.kind = kind;
    if (m_pInst)
        m_pInst->MouseEvent(&record);
    return record.handled;
}

int CInstRef::GetCursorId(float x, float y) const {
    return m_pInst && m_pInst->GetCursorAt(x, y) == 1 ? 169 : 104;
}

void CInstRef::DrawAt(gfx::Graphics* g, float zoom, float dx, float dy) const {
    if (!m_pInst || !g)
        return;
    const gfx::SmoothingMode smoothing = g->GetSmoothingMode();
    const gfx::TextRenderingHint hint = g->GetTextRenderingHint();
    g->SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    // The origin moves by (-dx, -dy) for the drawing and back afterwards. The graphics object
    // belongs to the caller, so the translation and both quality settings are undone before
    // returning.
    g->TranslateTransform(-dx, -dy);
    m_pInst->Draw(g, zoom, 0, 0);
    g->TranslateTransform(dx, dy);
    g->SetSmoothingMode(smoothing);
    g->SetTextRenderingHint(hint);
}

void CInstRef::MoveBy(int dx, int dy, float zoom) const {
    if (m_pInst)
        m_pInst->OffsetPosition(dx, dy, zoom);
}

void CInstRef::ResizeBy(float dw, float dh) const {
    if (!m_pInst)
        return;
    int x, y, w, h;
    GetGridRect(x, y, w, h);
    // Adding 0.5 before the cut to int rounds to the nearest unit: width 5 with dw 0.6 gives 6,
    // with dw 0.4 it stays 5. Neither side goes below 2 units.
    const int width = int(std::max(2.0f, float(w) + dw + 0.5f));
    const int height = int(std::max(2.0f, float(h) + dh + 0.5f));
    m_pInst->SetSize(float(width), float(height));
}

void CInstRef::ResizeTo(int width, int height) const {
    if (m_pInst)
        m_pInst->SetSize(float(std::max(width, 2)), float(std::max(height, 2)));
}

// ---- Connectors ----------------------------------------------------------------------------------

int CInstRef::GetInputCount() const {
    return m_pInst ? m_pInst->GetInputCount() : 0;
}

int CInstRef::GetOutputCount() const {
    return m_pInst ? m_pInst->GetOutputCount() : 0;
}

// False for a null reference as well, since its input count is 0. The pin methods rely on this and
// use m_pInst without a further null test once this or IsOutputPin is true.
bool CInstRef::IsInputPin(int pin) const {
    return pin >= 0 && pin < GetInputCount();
}

bool CInstRef::IsOutputPin(int pin) const {
    return pin >= GetInputCount() && pin < GetPinCount() && GetOutputCount() > 0;
}

bool CInstRef::PinHasLinks(int pin) const {
    if (IsInputPin(pin))
        return m_pInst->GetInput(pin)->GetLinkCount() > 0;
    if (IsOutputPin(pin))
        return m_pInst->GetOutput(pin - GetInputCount())->GetLinkCount() > 0;
    return false;
}

bool CInstRef::InputHasLinks(int in) const {
    return IsInputPin(in) && m_pInst->GetInput(in)->GetLinkCount() > 0;
}

int CInstRef::GetPinType(int pin) const {
    if (IsInputPin(pin))
        return m_pInst->GetInput(pin)->GetType();
    if (IsOutputPin(pin))
        return m_pInst->GetOutput(pin - GetInputCount())->GetType();
    return 0;
}

int CInstRef::GetInputType(int in) const {
    // The range is checked here because GetPinType would read a number past the inputs as an
    // output: with 3 inputs, 3 means output 0.
    return IsInputPin(in) ? GetPinType(in) : 0;
}

int CInstRef::GetOutputType(int out) const {
    return out >= 0 && out < GetOutputCount() ? GetPinType(GetInputCount() + out) : 0;
}

// A pin outside both ranges changes nothing. The result is the component's type id and not the
// pin's type, read after the change; it is -1 for null.
short CInstRef::SetPinType(int pin, int type) const {
    if (IsInputPin(pin))
        m_pInst->SetInputType(pin, type);
    else if (IsOutputPin(pin))
        m_pInst->SetOutputType(pin - GetInputCount(), type);
    return GetTypeId();
}

bool CInstRef::IsPinAnyType(int pin) const {
    if (IsInputPin(pin))
        return m_pInst->IsInputAnyType(short(pin));
    if (IsOutputPin(pin))
        return m_pInst->IsOutputAnyType(short(pin - GetInputCount()));
    return false;
}

bool CInstRef::IsPinStream(int pin) const {
    if (IsInputPin(pin))
        return m_pInst->IsInputStream(short(pin));
    if (IsOutputPin(pin))
        return m_pInst->IsOutputStream(short(pin - GetInputCount()));
    return false;
}

bool CInstRef::HasSeveralAnyTypePins() const {
    int found = 0;
    // The scan ends at the second match, as the answer is settled then.
    for (int pin = 0; pin < GetPinCount() && found < 2; ++pin)
        if (IsPinAnyType(pin))
            ++found;
    return found > 1;
}

bool CInstRef::HasOneModulePin() const {
    if (!m_pInst)
        return false;
    // Both loops feed one counter, so one match among the inputs and one among the outputs make
    // two and the answer is false.
    int found = 0;
    for (int i = 0; i < GetInputCount(); ++i)
        if (m_pInst->IsModuleOutput(i))
            ++found;
    for (int i = 0; i < GetOutputCount(); ++i)
        if (m_pInst->IsModuleInput(i))
            ++found;
    return found == 1;
}

CString CInstRef::GetPinLabel(int pin) const {
    if (!IsInputPin(pin) && !IsOutputPin(pin))
        return CString();
    // A module's pins are named by the captions of the inner components that stand behind them; a
    // pin without such a component gets an empty label.
    if (CInstCustom* module = GetModule()) {
        CInst* inner = IsInputPin(pin) ? static_cast<CInst*>(module->GetModuleInput(pin))
                                       : static_cast<CInst*>(module->GetModuleOutput(pin - GetInputCount()));
        return inner ? inner->m_caption : CString();
    }
    if (IsInputPin(pin))
        return m_pInst->GetInput(pin)->GetLabel();
    return m_pInst->GetOutput(pin - GetInputCount())->GetLabel();
}

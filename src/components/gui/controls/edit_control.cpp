/*
 * Shows a text in an area pulled from input 1 and lets the user change it in an edit window laid
 * over that area. A left press inside the area, or a trigger on the start input, leads to
 * BeginEdit; the window then reports through OnEditChange and OnEditEnd, which pass the text on
 * with SendText. The text in m_text is what is drawn, edited, answered on output 1 and saved.
 * m_suppressSend decides whether a change goes out at once or waits, and BeginEdit sets it anew
 * for each edit.
 */
#include "components/gui/controls/edit_control.h"

#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/base/pixel_of.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"

namespace {

constexpr int kInArea = 1;
constexpr int kInFont = 2;
constexpr int kInText = 3;
constexpr int kInBack = 4;
constexpr int kInSet = 5;
constexpr int kInTrig = 6;
constexpr int kInStart = 7;
constexpr int kOutText = 1;
constexpr int kOutEditing = 2;

// Edges count as inside, and a null area holds no point, so callers may pass the result of
// PullArea unchecked.
bool Inside(const Area* a, float x, float y) {
    return a && x >= a->x && x <= a->x + a->width && y >= a->y && y <= a->y + a->height;
}

// 0xAARRGGBB to the window colour 0x00BBGGRR.
COLORREF WindowColour(gfx::ARGB c) {
    // Alpha is dropped while red and blue change places: 0xFF102030 becomes 0x00302010.
    return COLORREF(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
}

} // namespace

CInstGuiEdit::CInstGuiEdit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDrawBase(synth, parent, symbol, x, y), m_edit(this) {}

CInstGuiEdit::~CInstGuiEdit() {
    CloseSilently();
}

// The owner is null while the window is destroyed, so closing it cannot reach OnEditEnd and send
// triggers out of a component being destroyed or disconnected. It is put back so that a later edit
// can report again.
void CInstGuiEdit::CloseSilently() {
    m_edit.m_pOwner = nullptr;
    m_edit.DestroyWindow();
    m_edit.m_pOwner = this;
}

Area* CInstGuiEdit::PullArea(int id) {
    CInstInput* in = GetInputCount() > kInArea ? GetInput(kInArea) : nullptr;
    return in ? in->R2L_GetArea(id) : nullptr;
}

void CInstGuiEdit::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                 CInst* drawRecord, const gfx::RectF* clip) {
    const Area* a = PullArea(id);
    if (!a)
        return;
    gfx::RectF r(a->x * scale - x, a->y * scale - y, a->width * scale, a->height * scale);
    r.Y += scale / 8;
    r.Height -= scale / 8;
    const gfx::Font* font = GetInput(kInFont)->R2L_GetFont(id, 1.0f);
    const gfx::ARGB* colour = GetInput(kInText)->R2L_GetColor(id);
    // At scale 8 an area 3 units high is 24 pixels, 23 after the trim above, and the font size is
    // 23 - 4 + 1 = 20 pixels. The font input supplies only family and style, and a size of zero or
    // less draws no text.
    const float size = r.Height - scale / 2 + scale / 8;
    if (g && size > 0.0f) {
        const gfx::Font drawFont(font ? font->GetFamilyName() : CString("Arial"), size,
                                 font ? font->GetStyle() : int(gfx::FontStyleRegular), gfx::Unit::Pixel);
        gfx::StringFormat format;
        format.SetAlignment(gfx::StringAlignment::Near);
        format.SetLineAlignment(gfx::StringAlignment::Center);
        g->DrawString(m_text, drawFont, r, &format,
                      gfx::SolidBrush(colour ? gfx::Color(*colour) : gfx::Color(255, 0, 0, 0)));
    }
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

void CInstGuiEdit::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    CSynth* synth = GetSynth();
    if (!record || record->kind != kMouseLeftDown || (synth && synth->m_pMouseCapture) ||
        !Inside(PullArea(NextTriggerId()), record->x, record->y)) {
        CInstDrawBase::L2R_TriggerId(id, record, in);
        return;
    }
    record->handled = 1;
    BeginEdit();
    GetInput(0)->R2L_ReleaseMouse(NextTriggerId());
}

bool CInstGuiEdit::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    if (CInstDrawBase::L2R_TriggerId(kind, object, x, y, in))
        return true;
    return Inside(PullArea(NextTriggerId()), x, y);
}

int CInstGuiEdit::L2R_GetMouseCursor(int id, int in, float x, float y) {
    const int below = CInstDrawBase::L2R_GetMouseCursor(id, in, x, y);
    if (below != -1)
        return below;
    return Inside(PullArea(id), x, y) ? 1 : -1;
}

void CInstGuiEdit::L2R_TriggerId(int id, int in) {
    if (in == kInSet) {
        // A repeat of the last id is ignored, so one wave arriving by two links reads the input
        // once. The new text is stored without triggering output 1.
        if (id == m_lastSetId)
            return;
        m_lastSetId = id;
        m_text = GetInput(kInSet)->R2L_GetString(id);
    } else if (in == kInStart) {
        // The edit window lives on the GUI thread: a wave from another thread hands Start there.
        RunOnGuiThread(m_alive, [this] { BeginEdit(); });
    }
}

CString CInstGuiEdit::R2L_GetString(int, int out, int) {
    return out == kOutText ? m_text : CString();
}

bool CInstGuiEdit::R2L_GetBoolean(int, int out) {
    return out == kOutEditing && IsEditing();
}

void CInstGuiEdit::Disconnect() {
    CloseSilently();
    CInstDrawBase::Disconnect();
}

void CInstGuiEdit::CopyEditValue(CInstGuiEdit* other) {
    if (!other)
        return;
    m_text = other->m_text;
    SendText();
}

void CInstGuiEdit::SendText() {
    if (!m_suppressSend && GetOutputCount() > kOutText)
        GetOutput(kOutText)->L2R_TriggerId(NextTriggerId());
}

void CInstGuiEdit::BeginEdit() {
    CSynth* synth = GetSynth();
    if (!synth || m_edit.HasWindow())
        return;
    const Area* a = PullArea(NextTriggerId());
    if (!a)
        return;
    float x = a->x, y = a->y, w = a->width, h = a->height;
    // x, y, w and h go in as the area's own values and come back as the place in the window; on
    // failure no edit starts.
    if (!GetInput(0)->R2L_GetWndArea(NextTriggerId(), &x, &y, &w, &h))
        return;
    const RECT rect{PixelOf(x + 1.5f), PixelOf(y + 1.5f), PixelOf(x + w - 0.5f), PixelOf(y + h - 0.5f)};
    CWnd* parent = synth->m_pModalDialog ? synth->m_pModalDialog->GetWnd() : nullptr;
    if (!parent && synth->m_pView)
        parent = synth->m_pView->GetWnd();
    if (!parent || !m_edit.Create(parent, rect, kEditWindowId))
        return;

    const gfx::Font* font = GetInput(kInFont)->R2L_GetFont(NextTriggerId(), 1.0f);
    const gfx::ARGB* text = GetInput(kInText)->R2L_GetColor(NextTriggerId());
    const gfx::ARGB* back = GetInput(kInBack)->R2L_GetColor(NextTriggerId());
    if (font)
        m_edit.SetFontFace(font->GetFamilyName(), font->GetStyle());
    else
        m_edit.SetFontFace("Arial", 0);
    m_edit.SetTextColour(text ? WindowColour(*text) : 0);
    m_edit.SetBackColour(back ? WindowColour(*back) : 0xFFFFFF);

    // Sending is off while the window is filled, so a change reported by SetWindowText triggers
    // nothing. After that the trigger input decides: true keeps changes back until OnEditEnd,
    // false sends each one as it is made.
    m_suppressSend = 1;
    m_edit.SetWindowText(m_text);
    m_edit.SetFocus();
    m_edit.SetSel(0, -1);
    m_sendOnFinish = GetInput(kInTrig)->R2L_GetBoolean(NextTriggerId()) ? 1 : 0;
    m_suppressSend = m_sendOnFinish;
    if (GetOutputCount() > kOutEditing)
        GetOutput(kOutEditing)->L2R_TriggerId(NextTriggerId());
}

void CInstGuiEdit::OnEditChange() {
    // The text is stored even when sending is held back, so a pull on output 1 during the edit
    // already gets the new text.
    m_text = m_edit.GetWindowText();
    SendText();
    CSynth* synth = GetSynth();
    if (synth && !synth->m_pModalDialog && synth->m_pView)
        synth->m_pView->UpdateNavigator(false);
}

void CInstGuiEdit::OnEditEnd(const CString&, const CString&, bool, bool) {
    // Held-back changes go out here as one trigger, ahead of the trigger for the editing output.
    if (m_sendOnFinish) {
        m_suppressSend = 0;
        SendText();
    }
    if (GetOutputCount() > kOutEditing)
        GetOutput(kOutEditing)->L2R_TriggerId(NextTriggerId());
    if (CSynth* synth = GetSynth())
        synth->RequestRedraw(RedrawRequest{});
}

void CInstGuiEdit::SaveData(CArchive& ar) {
    ar << m_text;
}

void CInstGuiEdit::LoadData(CArchive& ar, WORD) {
    ar >> m_text;
}

/*
 * Lets the user pick one string from a popup window that opens over the component and captures the
 * mouse. The component splits its list input into items, copies them to the window and draws the
 * chosen string in its area. A left press there pulls font, colours and row limit, then calls
 * SelectText and Open in that order, because Open places the window by the selected row. Moves
 * shift the highlight, and the release closes the window and, if inside, calls OnPopupChoice,
 * which stores the string and fires both outputs.
 */
#include "components/gui/controls/popup_list.h"

#include <algorithm>

#include "components/gui/controls/text_component.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/base/pixel_of.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/popup_menu.h"

namespace {

constexpr int kInView = 0;
constexpr int kInArea = 1;
constexpr int kInFont = 2;
constexpr int kInText = 3;
constexpr int kInBack = 4;
constexpr int kInList = 5;
constexpr int kInRows = 6;
constexpr int kInSet = 7;
constexpr int kOutString = 1;
constexpr int kOutIndex = 2;

// A GDI cell height holds about 1.15 em of the list's faces.
constexpr float kEmPerCell = 1.0f / 1.15f;

// All four edges count as inside; a null area contains nothing.
bool Inside(const Area* a, float x, float y) {
    return a && x >= a->x && x <= a->x + a->width && y >= a->y && y <= a->y + a->height;
}

// A COLORREF holds red in its low byte, while ARGB holds blue there, so the two helpers swap the
// ends.
gfx::Color ColourOf(COLORREF c) {
    return gfx::Color(BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF));
}

COLORREF WindowColour(gfx::ARGB c) {
    // Alpha is dropped: 0xFF102030 becomes 0x302010.
    return COLORREF(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
}

} // namespace

// ==== The list window ===========================================================================

CKvGuiPopupList::~CKvGuiPopupList() {
    // Cleared first, so the window has no owner to call while it is destroyed.
    m_pOwner = nullptr;
    DestroyWindow();
}

int CKvGuiPopupList::LastTopRow() const {
    // With 20 items and 8 visible rows the last top row is 12; a list that fits gives 0.
    return std::max(int(m_items.size()) - m_visibleRows, 0);
}

void CKvGuiPopupList::SelectText(const CString& text) {
    m_selIndex = -1;
    // Among equal items the first one is selected; without a match m_selIndex stays -1.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == text) {
            m_selIndex = int(i);
            break;
        }
    if (m_selIndex >= 0)
        m_topRow = std::clamp(m_selIndex - m_visibleRows / 2, 0, LastTopRow());
}

void CKvGuiPopupList::Open(CWnd* parent, RECT rect, const CString& face, int style) {
    if (!parent)
        return;
    // The popup is created without a parent, so the control's rectangle has to be in screen
    // coordinates.
    POINT topLeft{rect.left, rect.top};
    POINT bottomRight{rect.right, rect.bottom};
    parent->ClientToScreen(&topLeft);
    parent->ClientToScreen(&bottomRight);
    rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};

    // A window closed from inside its own handler is hidden there and goes here.
    if (HasWindow() && !IsWindowVisible())
        DestroyWindow();
    if (!HasWindow()) {
        if (!Create(nullptr, RECT{0, 0, 0, 0}))
            return;
        ui::SetPopupWindowStyle(this);
    }
    m_fontFace = face;
    m_fontStyle = style == 1 ? gfx::FontStyleBold : style == 2 ? gfx::FontStyleItalic : gfx::FontStyleRegular;
    // A control 23 pixels high gives a font of 20. The minimum of 1 keeps the size above 0, the
    // value Close sets.
    m_fontSize = std::max(float(rect.bottom - rect.top), 1.0f) * kEmPerCell;

    const int count = int(m_items.size());
    m_visibleRows = std::min(m_maxRows, count);
    int widest = 0;
    if (count > 0) {
        // Text can be measured just through a graphics, and the window has not been painted yet; a
        // 1 x 1 bitmap supplies one.
        gfx::Bitmap scratch(1, 1);
        const auto g = gfx::Graphics::FromImage(&scratch);
        const gfx::Font font(m_fontFace, m_fontSize, m_fontStyle, gfx::Unit::Pixel);
        int tallest = 0;
        for (const CString& item : m_items) {
            // An empty item is measured as a space, so that it still has a row height.
            const gfx::RectF r = g->MeasureString(item.IsEmpty() ? CString(" ") : item, font,
                                                  gfx::RectF(0, 0, 10000, 10000), nullptr);
            widest = std::max(widest, int(r.Width + 0.5f));
            tallest = std::max(tallest, int(r.Height + 0.5f));
        }
        m_rowHeight = tallest;
    }
    // The 2 pixels are for the frame. An empty list has no visible rows and shows as a strip 2
    // pixels high.
    const int height = m_rowHeight * m_visibleRows + 2;
    // 4 pixels of text margin, and 8 for the arrows if the list scrolls: a widest text of 50 gives
    // 54 or 62. The control's own width is the minimum.
    int width = widest + 4 + (count > m_visibleRows ? 8 : 0);
    width = std::max(width, int(rect.right - rect.left));

    const int half = m_visibleRows / 2;
    // k is the visible row that is to lie over the control; with nothing selected it is the middle
    // one.
    int k = half;
    if (m_selIndex >= 0 && m_selIndex >= half) {
        // The selected row is centred until the end of the list stops it. With 20 items and 8
        // rows, item 10 gives top row 6 and k = 4.
        m_topRow = std::max(std::min(m_selIndex - half, count - m_visibleRows), 0);
        const unsigned after = unsigned(count - m_selIndex - 1);
        // Near the end the row sits lower. Item 18 has 1 item after it, fewer than 3, so k = 8 - 1
        // - 1 = 6, which matches top row 12.
        if (after < unsigned(m_visibleRows - half - 1))
            k = m_visibleRows - int(after) - 1;
    } else if (m_selIndex >= 0) {
        // The list starts at its top so that the highlighted row lies over the control (the
        // first row of an opening with fewer rows would not).
        k = m_selIndex;
        m_topRow = 0;
    }
    // Starts as inside, so a release without any move confirms the selected row, and the first
    // move out can start the scroll timer.
    m_inside = true;
    m_scrollStep = 0;
    // Moved up by k rows: a control at 100 with rows of 20 and k = 4 puts the window's top at 20.
    const LONG top = rect.top - m_rowHeight * k;
    m_windowRect = RECT{rect.left, top, rect.left + width, top + height};
    MoveWindow(m_windowRect);
    // Capture brings moves and the release here even when the pointer is outside the window.
    SetCapture();
    ShowWindow(true);
}

void CKvGuiPopupList::RedrawNow() {
    RECT client;
    GetClientRect(&client);
    RepaintRect(client);
}

void CKvGuiPopupList::OnPaint(gfx::Graphics& g, const RECT&) {
    RECT client;
    GetClientRect(&client);
    const float w = float(client.right - client.left), h = float(client.bottom - client.top);
    g.FillRectangle(gfx::SolidBrush(ColourOf(m_backColour)), 0.0f, 0.0f, w, h);
    // Close sets the size to 0, and then no text is drawn.
    if (m_fontSize > 0.0f) {
        const gfx::Font font(m_fontFace, m_fontSize, m_fontStyle, gfx::Unit::Pixel);
        for (int i = 0; m_topRow + i < int(m_items.size()) && i < m_visibleRows; ++i) {
            const int index = m_topRow + i;
            const bool lit = index == m_selIndex;
            const float top = float(i * m_rowHeight);
            g.FillRectangle(gfx::SolidBrush(ColourOf(lit ? m_highlightColour : m_backColour)), 0.0f, top, w,
                            float(m_rowHeight));
            g.DrawString(m_items[size_t(index)], font, gfx::PointF(2.0f, top), nullptr,
                         gfx::SolidBrush(ColourOf(lit ? m_highlightTextColour : m_textColour)));
        }
    }
    // Scroll arrows: small black triangles at the right edge.
    if (int(m_items.size()) > m_visibleRows) {
        const gfx::SolidBrush black(gfx::Color(0, 0, 0));
        // Each arrow is 6 pixels wide and 3 high. The upper one shows while rows are hidden above,
        // the lower one while rows are hidden below.
        const float a = 6.0f, right = w - 1.0f;
        if (m_topRow > 0) {
            const gfx::PointF up[3] = {{right - 8.0f, 1.0f + a / 2}, {right - 8.0f + a, 1.0f + a / 2}, {right - 8.0f + a / 2, 1.0f}};
            g.FillPolygon(black, up, 3);
        }
        if (m_topRow < LastTopRow()) {
            const float b = h - 2.0f;
            const gfx::PointF down[3] = {{right - 8.0f, b - a / 2}, {right - 8.0f + a, b - a / 2}, {right - 8.0f + a / 2, b}};
            g.FillPolygon(black, down, 3);
        }
    }
    // The frame in the dark 3-D shadow colour.
    g.DrawRectangle(gfx::Pen(gfx::Color(105, 105, 105), 1.0f), 0.5f, 0.5f, w - 1.0f, h - 1.0f);
}

// Inside the window the row under the pointer is highlighted; outside, the highlight goes and the
// distance sets the scroll speed.
void CKvGuiPopupList::OnMouseMove(UINT, POINT p) {
    // Client pixels: the window's rectangle is (0, 0, width, height).
    const LONG width = m_windowRect.right - m_windowRect.left;
    const LONG height = m_windowRect.bottom - m_windowRect.top;
    if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) {
        // Coming back inside stops the automatic scrolling.
        if (!m_inside)
            KillTimer(kScrollTimer);
        m_inside = true;
        if (m_rowHeight != 0) {
            // With rows of 20 and top row 6, y = 45 is visible row 2, item 8.
            const int row = int(p.y) / m_rowHeight + m_topRow;
            if (row != m_selIndex) {
                m_selIndex = row;
                RedrawNow();
            }
        }
        return;
    }
    if (m_selIndex != -1) {
        m_selIndex = -1;
        RedrawNow();
    }
    if (p.x >= 0 && p.x <= width) {
        // Set when the pointer crosses the edge, so further moves outside change the step without
        // setting the timer again.
        if (m_inside)
            SetTimer(kScrollTimer, kScrollElapse);
        if (p.y < 0) {
            // One row per tick for each full 50 pixels: 120 above the window gives -2. A distance
            // under 50 divides to 0 and is raised to one row.
            m_scrollStep = int(p.y) / 50;
            if (m_scrollStep == 0)
                m_scrollStep = -1;
        } else if (p.y > height) {
            // Measured from the bottom edge, as above the window from the top edge.
            m_scrollStep = int(p.y - height) / 50;
            if (m_scrollStep == 0)
                m_scrollStep = 1;
        }
    }
    m_inside = false;
}

void CKvGuiPopupList::OnTimer(UINT_PTR) {
    // The clamp stops scrolling at both ends: from row 11 with step 2 and a last top row of 12 it
    // stops at 12.
    m_topRow = std::clamp(m_topRow + m_scrollStep, 0, LastTopRow());
    if (m_scrollStep != 0)
        RedrawNow();
}

// Leaves m_selIndex and m_inside as they are, because OnLButtonUp and OnPopupChoice read them
// afterwards.
void CKvGuiPopupList::Close() {
    KillTimer(kScrollTimer);
    ReleaseCapture();
    m_fontSize = 0.0f;
    // Hidden now; the window itself goes at the next opening (this runs inside its handler).
    ShowWindow(false);
}

void CKvGuiPopupList::OnLButtonUp(UINT, POINT) {
    // Closes first, so the capture is released and the window hidden before the choice sends waves
    // on. A release outside closes without a choice.
    Close();
    if (m_inside && m_pOwner)
        m_pOwner->OnPopupChoice();
}

// ==== The component =============================================================================

CInstGuiPopupList::CInstGuiPopupList(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDrawBase(synth, parent, symbol, x, y), m_popup(this) {}

CInstGuiPopupList::~CInstGuiPopupList() {
    // The popup is a member and is destroyed after this body; it must not call a component that is
    // already going.
    m_popup.m_pOwner = nullptr;
}

void CInstGuiPopupList::Disconnect() {
    m_popup.m_pOwner = nullptr;
    m_popup.DestroyWindow();
    // The owner is put back because the component lives on and its popup can be opened again.
    m_popup.m_pOwner = this;
    CInstDrawBase::Disconnect();
}

void CInstGuiPopupList::SaveData(CArchive& ar) {
    // The string is stored, not its index, so the choice survives a reordered list.
    ar << m_selected;
}

void CInstGuiPopupList::LoadData(CArchive& ar, WORD) {
    ar >> m_selected;
}

void CInstGuiPopupList::AfterLoad() {
    // Pulls the list again after loading and keeps the loaded string if it is still an item.
    RebuildOptions();
}

Area* CInstGuiPopupList::PullArea(int id) {
    CInstInput* in = GetInputCount() > kInArea ? GetInput(kInArea) : nullptr;
    return in ? in->R2L_GetArea(id) : nullptr;
}

void CInstGuiPopupList::RebuildOptions() {
    CInstInput* list = GetInputCount() > kInList ? GetInput(kInList) : nullptr;
    const CStringArray pieces = CInstMultiLineEdit::Pieces(list ? list->R2L_GetString(NextTriggerId()) : CString());
    m_items.assign(pieces.begin(), pieces.end());
    m_popup.m_items = m_items;
    // A string that is gone from the list is replaced by the first item: "B" with the items "A"
    // and "C" becomes "A". An empty list gives an empty string.
    if (std::find(m_items.begin(), m_items.end(), m_selected) == m_items.end())
        m_selected = m_items.empty() ? CString() : m_items.front();
}

void CInstGuiPopupList::L2R_TriggerId(int, int in) {
    if (in == kInList) {
        RebuildOptions();
    } else if (in == kInSet) {
        CInstInput* set = GetInput(kInSet);
        // Without a link there is no index to follow, and the present choice stays.
        if (set->GetLinkCount() == 0)
            return;
        const int index = set->R2L_GetInt(NextTriggerId());
        // An index out of range is ignored. A valid one changes the choice without firing the
        // outputs.
        if (index >= 0 && size_t(index) < m_items.size()) {
            m_popup.m_selIndex = index;
            m_selected = m_items[size_t(index)];
        }
    }
}

CString CInstGuiPopupList::R2L_GetString(int, int out, int) {
    return out == kOutString ? m_selected : CString();
}

int CInstGuiPopupList::R2L_GetInt(int, int out) {
    if (out != kOutIndex)
        return 0;
    const auto it = std::find(m_items.begin(), m_items.end(), m_selected);
    // Equal items give the index of the first. A string not in the list gives 0, the same as the
    // first item.
    return it == m_items.end() ? 0 : int(it - m_items.begin());
}

void CInstGuiPopupList::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                      CInst* drawRecord, const gfx::RectF* clip) {
    const Area* a = PullArea(id);
    if (!a)
        return;
    // Grid units to pixels, less the drawing origin: a->x = 10 at scale 8 with x = 16 gives 64.
    const gfx::RectF r(a->x * scale - x, a->y * scale - y, a->width * scale, a->height * scale);
    const gfx::RectF t(r.X, r.Y + 0.125f * scale, r.Width, r.Height - 0.125f * scale);
    const gfx::Font* font = GetInput(kInFont)->R2L_GetFont(NextTriggerId(), 1.0f);
    const gfx::ARGB* colour = GetInput(kInText)->R2L_GetColor(NextTriggerId());
    // At scale 8 an area 2 units high gives 15 - 4 + 1 = 12 pixels. At half a unit or less the
    // size is not positive and no text is drawn.
    const float size = t.Height - 0.5f * scale + 0.125f * scale;
    if (g && size > 0.0f) {
        // Family and style come from the font input, the size from the area; Arial and black stand
        // in for null inputs.
        const gfx::Font drawFont(font ? font->GetFamilyName() : CString("Arial"), size,
                                 font ? font->GetStyle() : int(gfx::FontStyleRegular), gfx::Unit::Pixel);
        gfx::StringFormat format;
        format.SetAlignment(gfx::StringAlignment::Near);
        format.SetLineAlignment(gfx::StringAlignment::Center);
        g->DrawString(m_selected, drawFont, t, &format,
                      gfx::SolidBrush(colour ? gfx::Color(*colour) : gfx::Color(255, 0, 0, 0)));
    }
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

void CInstGuiPopupList::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    CSynth* synth = GetSynth();
    // A press goes to the base class while something else holds the mouse or if it falls outside
    // the area.
    if (!record || record->kind != kMouseLeftDown || (synth && synth->m_pMouseCapture) ||
        !Inside(PullArea(NextTriggerId()), record->x, record->y)) {
        CInstDrawBase::L2R_TriggerId(id, record, in);
        return;
    }
    record->handled = 1;
    OpenPopup();
    GetInput(kInView)->R2L_CaptureMouse(NextTriggerId());
}

bool CInstGuiPopupList::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    if (CInstDrawBase::L2R_TriggerId(kind, object, x, y, in))
        return true;
    // The whole area counts as active, besides what the base class accepts.
    return Inside(PullArea(NextTriggerId()), x, y);
}

void CInstGuiPopupList::OpenPopup() {
    CSynth* synth = GetSynth();
    // A second press while the list is open does not restart it.
    if (!synth || m_popup.IsOpen())
        return;
    const Area* a = PullArea(NextTriggerId());
    if (!a)
        return;
    // Copies, because R2L_GetWndArea receives pointers and the pulled area itself should stay as
    // it is.
    float x = a->x, y = a->y, w = a->width, h = a->height;
    if (!GetInput(kInView)->R2L_GetWndArea(NextTriggerId(), &x, &y, &w, &h))
        return;
    CWnd* parent = synth->m_pView ? synth->m_pView->GetWnd() : nullptr;
    if (!parent)
        return;
    const gfx::Font* font = GetInput(kInFont)->R2L_GetFont(NextTriggerId(), 1.0f);
    const gfx::ARGB* text = GetInput(kInText)->R2L_GetColor(NextTriggerId());
    const gfx::ARGB* back = GetInput(kInBack)->R2L_GetColor(NextTriggerId());
    const CString face = font ? font->GetFamilyName() : CString("Arial");
    const int style = font ? font->GetStyle() : 0;
    m_popup.m_textColour = text ? WindowColour(*text) : 0;
    m_popup.m_backColour = back ? WindowColour(*back) : 0xFFFFFF;
    CInstInput* rows = GetInput(kInRows);
    // 8 rows without a link; a linked value below 1 is raised to 1, so a list with items shows at
    // least one row.
    m_popup.m_maxRows = rows->GetLinkCount() == 0 ? 8 : std::max(rows->R2L_GetInt(NextTriggerId()), 1);
    // Trimmed by 1.5 units at the top and 0.5 at the bottom, so the height that sets the popup's
    // font is h - 2 units.
    const RECT rect{PixelOf(x), PixelOf(y + 1.5f), PixelOf(x + w + 1.0f), PixelOf(y + h - 0.5f)};
    m_popup.SelectText(m_selected);
    m_popup.Open(parent, rect, face, style);
}

void CInstGuiPopupList::OnPopupChoice() {
    const int index = m_popup.m_selIndex;
    // With no row highlighted the choice becomes an empty string. It is set before the outputs
    // fire, so receivers pull the new value.
    m_selected = index >= 0 && size_t(index) < m_popup.m_items.size() ? m_popup.m_items[size_t(index)] : CString();
    if (GetOutputCount() > kOutString)
        GetOutput(kOutString)->L2R_TriggerId(NextTriggerId());
    if (GetOutputCount() > kOutIndex)
        GetOutput(kOutIndex)->L2R_TriggerId(NextTriggerId());
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (synth->m_pView)
        synth->m_pView->PopupChoiceNotify(1);
    synth->RequestRedraw(RedrawRequest{});
}

/*
 * Shows a list of options as rows on a component's box, lets a click pick among them, and stores
 * the selection. The selection has two forms: m_current in single mode, and one byte per index in
 * m_selectedFlags otherwise. A click goes through HitRow to ToggleOption, which calls the virtual
 * SelectOption or DeselectOption, and the next draw reads the result back through IsSelected.
 * Drawing and hit testing share GetRowRect, so they agree on where a row lies. Stored data is
 * checked while it is read, and its selection takes the same virtual path as a click.
 */
#include "components/gui/option_selector.h"

#include <algorithm>
#include <cmath>

#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Rows are laid out in grid units: row 0 covers 2.2 to 3.8, row 1 covers 4.2 to 5.8, with a gap of
// 0.4 between them. The title bar takes the top 1.5 units.
constexpr float kRowTop = 2.2f;
constexpr float kRowPitch = 2.0f;
constexpr float kRowHeight = 1.6f;
constexpr float kTextHeight = 1.1f;
constexpr const char* kFont = "Arial";
// Output positions are grid bytes.
constexpr float kMaxStoredWidth = 255.0f;

const gfx::ARGB kCaptionColour = gfx::Color::MakeARGB(128, 255, 255, 255);

} // namespace

CInstOptionSelector::CInstOptionSelector(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CInstOptionSelector::~CInstOptionSelector() {
    m_selectedFlags.RemoveAll();
    m_options.RemoveAll();
}

// ---- Selection ----------------------------------------------------------------------------------

void CInstOptionSelector::GrowFlags(int index) {
    // The array only grows, so flags already set survive. With size 2 and index 5 the size becomes
    // 6 and entries 2 to 5 are cleared. Callers rule out negative indexes first.
    if (index >= m_selectedFlags.GetSize()) {
        const int old = m_selectedFlags.GetSize();
        m_selectedFlags.SetSize(index + 1);
        for (int i = old; i <= index; ++i)
            m_selectedFlags[i] = 0;
    }
}

void CInstOptionSelector::SetRunningOption(int index) {
    // In single mode -1 clears the selection. In multiple mode a negative index is ignored, and
    // the new flag joins those already set.
    if (m_singleSelect) {
        m_current = index;
    } else if (index >= 0) {
        GrowFlags(index);
        m_selectedFlags[index] = 1;
    }
}

void CInstOptionSelector::SelectOption(int index, bool) {
    // The index is not checked against m_options, so a stored selection can be restored before the
    // list has been filled.
    if (m_singleSelect) {
        m_current = index;
    } else if (index >= 0) {
        GrowFlags(index);
        m_selectedFlags[index] = 1;
    }
}

void CInstOptionSelector::DeselectOption(int index) {
    // Single mode clears the selection whatever index is given. In multiple mode an index past the
    // array has no flag to clear.
    if (m_singleSelect)
        m_current = -1;
    else if (index >= 0 && index < m_selectedFlags.GetSize())
        m_selectedFlags[index] = 0;
}

int CInstOptionSelector::GetRowCount() {
    // Two grid rows per option plus three for title and margins: three options give 9, while none
    // or one gives 5. The minimum leaves room for the empty text, which is drawn in the place of
    // row 0.
    return std::max(5, 2 * m_options.GetSize() + 3);
}

void CInstOptionSelector::ToggleOption(int index) {
    // A selected option can be switched off even after it has become unavailable; only switching
    // on is refused.
    if (IsSelected(index))
        DeselectOption(index);
    else if (!IsOptionUnavailable(index))
        SelectOption(index, true);
}

bool CInstOptionSelector::IsSelected(int index) const {
    if (m_singleSelect)
        return index == m_current;
    // An index past the array counts as not selected, so the flag array may be shorter than the
    // option list.
    return index >= 0 && index < m_selectedFlags.GetSize() && m_selectedFlags[index] == 1;
}

int CInstOptionSelector::GetSelectedIndex() const {
    if (m_singleSelect)
        return m_current;
    // With several options selected, the lowest index is the answer.
    for (int i = 0; i < m_selectedFlags.GetSize(); ++i) {
        if (m_selectedFlags[i] == 1)
            return i;
    }
    return -1;
}

int CInstOptionSelector::GetSelectedCount() const {
    if (m_singleSelect)
        return m_current != -1 ? 1 : 0;
    int n = 0;
    // Counts flags equal to 1, the same test SaveData uses for writing indexes, so the stored
    // count matches the entries that follow it.
    for (int i = 0; i < m_selectedFlags.GetSize(); ++i)
        n += m_selectedFlags[i] == 1;
    return n;
}

CString CInstOptionSelector::GetOptionText(int index) const {
    // An index outside the list gives an empty text, so the -1 from GetSelectedIndex can be passed
    // straight in.
    return index >= 0 && index < m_options.GetSize() ? m_options[index] : CString();
}

void CInstOptionSelector::InvalidateOptions() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // Without a parent module the rectangle is worked out at zoom 1.
    const float z = m_pParentInstCustom ? m_pParentInstCustom->GetZoom() : 1.0f;
    int bx = 0, by = 0, bw = 0, bh = 0;
    GetRect(bx, by, bw, bh, z);
    RedrawRequest request;
    request.component = this;
    request.hasRect = 1;
    // GetRect reaches one unit past the box on each side, which is taken off again here together
    // with the margin beside the rows. With m_x 10, width 12 and zoom 1 it gives 9 and 14, so the
    // area runs from 10 to 20 when aligned left and from 12 to 22 otherwise.
    request.rect.left = m_alignLeft ? LONG(float(bx) + z) : LONG(float(bx) + 3 * z);
    request.rect.right = m_alignLeft ? LONG(float(bx + bw) - 3 * z) : LONG(float(bx + bw) - z);
    request.rect.top = by;
    request.rect.bottom = LONG(float(by) + float(GetRowCount() - 1) * z);
    synth->RequestRedraw(request);
}

// ---- Geometry -----------------------------------------------------------------------------------

gfx::RectF CInstOptionSelector::GetRowRect(int i, float ox, float oy, float s) const {
    // The wide margin lies opposite the aligned side. A box 12 wide has rows from 0.5 to 10 when
    // aligned left, and from 2 to 11.5 otherwise.
    const float x = m_alignLeft ? (ox + 0.5f) * s : (ox + 2.0f) * s;
    return gfx::RectF(x, (oy + kRowTop + kRowPitch * float(i)) * s, (m_width - 2.5f) * s, kRowHeight * s);
}

int CInstOptionSelector::HitRow(float x, float y) const {
    // Rows are tested at origin 0 and scale 1, so the point must be in grid units relative to the
    // box. A point in a gap, such as y 3.9, hits no row.
    for (int i = 0; i < m_options.GetSize(); ++i) {
        const gfx::RectF r = GetRowRect(i, 0, 0, 1);
        if (x >= r.X && x <= r.X + r.Width && y >= r.Y && y <= r.Y + r.Height)
            return i;
    }
    return -1;
}

void CInstOptionSelector::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // One grid unit is added on the left and one on the right. SetSize takes the same two units
    // off, so the width reported here can be fed back to it.
    x = int((float(m_x) - 1.0f) * zoom);
    y = int(float(m_y) * zoom);
    w = int((m_width + 2.0f) * zoom);
    h = int(float(GetRowCount()) * zoom);
}

void CInstOptionSelector::SetSize(float width, float height) {
    (void)height;
    // The given width includes the two units added by GetRect: 14 gives a box of 12, and anything
    // below 8 gives the minimum of 6. The height is ignored, since GetRowCount decides it.
    m_width = std::max(width - 2.0f, 6.0f);
    // Outputs follow the right edge; each keeps its row.
    for (int i = 0; i < GetOutputCount(); ++i)
        GetOutput(i)->m_x = BYTE(int(m_width));
}

// ---- Mouse --------------------------------------------------------------------------------------

void CInstOptionSelector::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != kMouseLeftDown)
        return;
    // The event point is in the grid of the parent, while HitRow wants it relative to the box.
    const int row = HitRow(record->x - float(m_x), record->y - float(m_y));
    if (row < 0)
        return;
    // The window is asked before the selection changes: during a save it refuses, and says so.
    if (CSynth* synth = GetSynth(); synth && !synth->AllowsUserChange(this))
        return;
    ToggleOption(row);
    if (CSynth* synth = GetSynth())
        synth->RequestRedraw(RedrawRequest());
}

bool CInstOptionSelector::MouseClick(float x, float y) {
    const int n = m_options.GetSize();
    // Without this test the last row below would have index -1.
    if (n == 0)
        return false;
    const gfx::RectF first = GetRowRect(0, 0, 0, 1);
    const gfx::RectF last = GetRowRect(n - 1, 0, 0, 1);
    // Tests the whole block from the first row to the last, gaps included, so it can be true where
    // HitRow gives -1. The point is taken relative to the box, without the subtraction made in
    // MouseEvent.
    return x >= first.X && x <= first.X + first.Width && y >= first.Y && y <= last.Y + last.Height;
}

// ---- Persistence --------------------------------------------------------------------------------

void CInstOptionSelector::SaveData(CArchive& ar) {
    // LoadData must read in this order. Size comes first, then a lone index in single mode, or a
    // count followed by that many indexes. The mode itself is not stored, so it must be the same
    // when loading.
    ar << m_width << m_height;
    if (m_singleSelect) {
        ar << m_current;
        return;
    }
    ar << GetSelectedCount();
    for (int i = 0; i < m_selectedFlags.GetSize(); ++i) {
        if (m_selectedFlags[i] == 1)
            ar << i;
    }
}

void CInstOptionSelector::LoadData(CArchive& ar, WORD version) {
    // Data of older versions is not read at all, and the size and selection stay as they are.
    if (version < 13)
        return;
    float width = 0, height = 0;
    ar >> width >> height;
    // The outputs sit on the right edge, a grid column: a wider box is damage.
    if (!std::isfinite(width) || !std::isfinite(height) || width > kMaxStoredWidth)
        throw CArchiveException(CArchiveException::badSchema, "Option selector: bad size");
    // Assigned only after the check, so a bad size leaves the members unchanged. A width that is
    // too small is not an error; SetSize raises it at the end.
    m_width = width;
    m_height = height;
    // Single mode stores no count, so one pass through the loop below reads its lone index.
    int n = 1;
    if (!m_singleSelect) {
        // The count is widened to 64 bits before it is multiplied: 1073741824 times four is
        // 4294967296, which does not fit in 32 bits.
        ar >> n;
        // Each index takes four bytes: a count the rest of the stream cannot hold is damage.
        if (n < 0 || ULONGLONG(n) * 4 > ar.Remaining())
            throw CArchiveException(CArchiveException::badSchema, "Option selector: bad selection count");
    }
    for (int k = 0; k < n; ++k) {
        int index = -1;
        // The index is read before it is judged, so a skipped entry still moves the stream on to
        // the next one.
        ar >> index;
        // A stored index far beyond any list would only grow the flag array.
        if (!m_singleSelect && (index < 0 || index > 0xFFFF))
            continue;
        // In single mode a stored -1, meaning no selection, reaches both virtual calls, so
        // overrides have to accept it.
        if (!IsOptionUnavailable(index))
            SelectOption(index, false);
    }
    // The two units make up for those SetSize takes off: a stored 12 goes in as 14 and comes out
    // as 12. The call also moves the outputs to the right edge.
    SetSize(m_width + 2.0f, m_height);
}

// ---- Drawing ------------------------------------------------------------------------------------

CString CInstOptionSelector::FitText(gfx::Graphics* g, const CString& text, const gfx::Font& font, float maxWidth,
                                     float rowHeight) {
    const gfx::RectF box(0, 0, 1024, rowHeight);
    auto width = [&](const CString& t) { return g->MeasureString(t, font, box).Width; };
    if (width(text) < maxWidth)
        return text;
    const std::string s = text.GetString();
    // Drops one more char from the end on each pass, so "Output" is tried as "Outpu...", then
    // "Outp...", down to "..." alone. The first candidate that fits is the longest; if none does,
    // the dots are returned anyway.
    for (size_t n = s.size(); n-- > 0;) {
        CString candidate((s.substr(0, n) + "...").c_str());
        if (width(candidate) < maxWidth)
            return candidate;
    }
    return "...";
}

void CInstOptionSelector::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    // The face takes a pixel origin. The caption goes 1.5 grid units above the box.
    DrawFace(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    DrawLabelBox(g, &kCaptionColour, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, zoom * kTextHeight,
                 int(m_width * zoom));
}

void CInstOptionSelector::DrawFace(gfx::Graphics* g, float x, float y, float s) {
    // Besides being pointless to draw, a scale of zero would break the division by s further down.
    if (!g || s <= 0)
        return;
    const float w = m_width * s;
    const float h = float(GetRowCount()) * s;
    const gfx::ARGB shadow = gfx::Color::MakeARGB(128, 128, 128, 128);
    const gfx::ARGB body = gfx::Color::MakeARGB(255, 96, 96, 96);
    FillRoundRectColor(g, &shadow, x + 0.4f * s, y + 0.4f * s, w, h, s);
    FillRoundRectColor(g, &body, x, y, w, h, s);
    // GetRowRect multiplies by the scale itself, so the pixel origin is turned back into grid
    // units: x 200 at scale 10 becomes 20.
    const float ox = x / s, oy = y / s;
    if (m_options.GetSize() == 0)
        DrawEmptyText(g, ox, oy, s);
    for (int i = 0; i < m_options.GetSize(); ++i)
        DrawOption(g, i, ox, oy, s);
    DrawTitle(g, x, y, s);
}

void CInstOptionSelector::DrawTitle(gfx::Graphics* g, float x, float y, float s) {
    // Connector glyphs at the face's origin.
    g->TranslateTransform(x, y);
    for (int i = 0; i < GetOutputCount(); ++i)
        GetOutput(i)->DrawGlyph(g, s, 0, 0);
    for (int i = 0; i < GetInputCount(); ++i)
        GetInput(i)->DrawGlyph(g, s, 0, 0);
    // Must undo the shift above exactly, because everything drawn later uses absolute positions.
    g->TranslateTransform(-x, -y);
    const gfx::ARGB white = 0xFFFFFFFF;
    FillRoundRectColor(g, &white, x, y, m_width * s, 1.5f * s, s);
    const gfx::RectF title(x, y + 0.125f * s, m_width * s, 1.5f * s);
    editor::DrawTextInRect(g, m_pSymbol ? m_pSymbol->m_name : CString(), kFont, kTextHeight * s, gfx::Color(0, 0, 0),
                   gfx::StringAlignment::Center, gfx::StringAlignment::Center, &title, gfx::FontStyleRegular, true);
}

void CInstOptionSelector::DrawOption(gfx::Graphics* g, int i, float ox, float oy, float s) {
    const gfx::RectF row = GetRowRect(i, ox, oy, s);
    const bool selected = IsSelected(i);
    const bool unavailable = IsOptionUnavailable(i);
    // The link runs from the middle of the selected row to the right edge of the box at the height
    // of row 0. For option 2 that is from y 7 to y 3 in grid units. It is drawn before the row,
    // whose fill then covers the overlapping end.
    if (selected && m_showLink && m_singleSelect) {
        gfx::Pen link{gfx::Color(m_linkColour), 0.4f * s};
        g->DrawLine(link, row.X + row.Width - 0.25f * s, (oy + 3.0f + 2.0f * float(m_current)) * s,
                    (ox + m_width) * s, (oy + 3.0f) * s);
    }
    // The selected colour wins over the grey of an unavailable option.
    gfx::Color fill = selected ? gfx::Color(m_selectedColour)
                               : (unavailable ? gfx::Color(115, 115, 115) : gfx::Color(128, 128, 128));
    // The row height serves as the diameter of the arcs, so the rounded end is a half circle.
    const float r = row.Height;
    gfx::GraphicsPath path;
    // Only the end away from the aligned side is rounded. Two quarter arcs form the right end
    // here, while the other branch uses one arc of 180 degrees on the left.
    if (m_alignLeft) {
        path.AddLine(row.X, row.Y, row.X + row.Width - r / 2, row.Y);
        path.AddArc(row.X + row.Width - r, row.Y, r, r, 270, 90);
        path.AddArc(row.X + row.Width - r, row.Y, r, r, 0, 90);
        path.AddLine(row.X + row.Width - r / 2, row.Y + r, row.X, row.Y + r);
    } else {
        path.AddLine(row.X + r / 2, row.Y, row.X + row.Width, row.Y);
        path.AddLine(row.X + row.Width, row.Y, row.X + row.Width, row.Y + r);
        path.AddLine(row.X + row.Width, row.Y + r, row.X + r / 2, row.Y + r);
        path.AddArc(row.X, row.Y, r, r, 90, 180);
    }
    path.CloseFigure();
    g->FillPath(gfx::SolidBrush(fill), path);
    DrawOptionText(g, i, row, s);
    // The outline comes last, so neither the fill nor the text covers it.
    if (selected)
        g->DrawPath(gfx::Pen(gfx::Color(m_linkColour), 0.25f * s), path);
}

void CInstOptionSelector::DrawOptionText(gfx::Graphics* g, int i, const gfx::RectF& row, float s) {
    const bool selected = IsSelected(i);
    gfx::RectF r = row;
    // Selected text sits a little further in. When aligned right only the width shrinks, which
    // moves the text away from the right edge by the same amount.
    const float inset = (selected ? 0.5f * s : 0.25f * s) + m_textIndent * s;
    if (m_alignLeft)
        r.X += inset;
    r.Width -= inset;
    const gfx::Color colour = !selected && IsOptionUnavailable(i) ? gfx::Color(192, 192, 192) : gfx::Color(255, 255, 255);
    const int style = selected ? gfx::FontStyleBold : gfx::FontStyleRegular;
    // Measured with the same face, height and style as the drawing below; bold text is usually
    // wider, so a selected option may be cut earlier.
    gfx::Font font(kFont, kTextHeight * s, style, gfx::Unit::Pixel);
    const CString text = FitText(g, GetOptionText(i), font, r.Width - 0.25f * s, row.Height);
    r.Y += 0.1f * s;
    editor::DrawTextInRect(g, text, kFont, kTextHeight * s, colour,
                   m_alignLeft ? gfx::StringAlignment::Near : gfx::StringAlignment::Far, gfx::StringAlignment::Center,
                   &r, style, true);
}

void CInstOptionSelector::DrawEmptyText(gfx::Graphics* g, float ox, float oy, float s) {
    const gfx::RectF first = GetRowRect(0, ox, oy, s);
    // Uses the place of row 0 without drawing a row shape. The box is half a unit wider than a
    // row, less the indent, and extends toward the wide margin.
    const float x = m_alignLeft ? first.X + m_textIndent * s : first.X - 0.5f * s;
    gfx::RectF box(x, first.Y, first.Width + 0.5f * s - m_textIndent * s, first.Height);
    gfx::Font font(kFont, kTextHeight * s, gfx::FontStyleRegular, gfx::Unit::Pixel);
    const CString text = FitText(g, GetEmptyText(), font, box.Width - 0.25f * s, box.Height);
    editor::DrawTextInRect(g, text, kFont, kTextHeight * s, gfx::Color(255, 255, 255), gfx::StringAlignment::Center,
                   gfx::StringAlignment::Center, &box, gfx::FontStyleRegular, true);
}

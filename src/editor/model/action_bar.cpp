// The bar of icons under the selection: which operations it offers, where its cells lie, and
// its drawing.
#include <cmath>
#include <vector>

#include "editor/model/schematic_modifier.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// The names are indexed by action code, not by position in the bar. GetActionName looks codes up
// here, GetActionCodes picks which codes a selection gets and DrawActionIcon switches on the same
// numbers, so a new or moved entry has to change in all three places together with
// kActionCodeCount.
const char* const kActionNames[CSchematicModifier::kActionCodeCount] = {
    "Delete",           "Set Name",         "Move Into Module",   "Make Module",
    "Link Selected",    "Add to Toolbox",   "Toggle Edit Panel",  "Toggle Show in Parent",
    "Properties",       "Create VST",       "Create VST/VSTi",    "Toggle Auto Sync",
    "Toggle Front Panel", "Toggle Minimize", "Create Standalone", "Show This Panel",
};

const gfx::Color kGrey(255, 64, 64, 64);
// The diagonal stroke that marks an icon's state as off; its alpha of 180 keeps the shape beneath
// visible.
const gfx::Color kFaintStroke(180, 64, 64, 64);

// A module that may be entered: not saved locked and flag bit 4 clear.
bool CanOpen(const CInstRef& r) {
    // A reference without a module gives a null pointer here and counts as not enterable.
    CInstCustom* m = r.GetModule();
    return m && m->CanOpen();
}

// Shrunk on every side by fractions of the cell width.
gfx::RectF Inset(const gfx::RectF& c, float fx, float fy) {
    // Both margins come from the width, so equal fractions give equal margins even in a cell that
    // is not square. A cell 20 wide with fx = 1/4 loses 5 on the left and right and keeps 10.
    const float dx = c.Width * fx, dy = c.Width * fy;
    return gfx::RectF(c.X + dx, c.Y + dy, c.Width - 2 * dx, c.Height - 2 * dy);
}

// Works on a copy because DrawActionBar passes one pen to all the icons; caps set on that pen
// would show up in the icons drawn after it.
gfx::Pen RoundCaps(const gfx::Pen& pen) {
    gfx::Pen p(pen);
    p.SetStartCap(gfx::LineCap::Round);
    p.SetEndCap(gfx::LineCap::Round);
    return p;
}

// The highlight behind a cell whose state is on.
void DrawCellBackground(gfx::Graphics& g, const gfx::RectF& c, float z) {
    // Grows by 7% of the width on each side: a cell 20 wide gets a box 22.8 wide, reaching 1.4
    // into its neighbours. Callers draw it before their strokes so that the icon stays on top.
    const float grow = c.Width * 0.07f;
    const gfx::RectF r(c.X - grow, c.Y - grow, c.Width + 2 * grow, c.Height + 2 * grow);
    const gfx::SolidBrush fill(gfx::Color(30, 64, 64, 64));
    const gfx::Pen edge(gfx::Color(160, 128, 128, 128), z / 8);
    editor::FillRoundRect(&g, &fill, r.X, r.Y, r.Width, r.Height, z / 4);
    editor::DrawRoundRect(&g, &edge, r.X, r.Y, r.Width, r.Height, z / 4);
}

// Three letters: the first right-aligned, the second centred, the third left-aligned.
void DrawLetters(gfx::Graphics& g, gfx::RectF c, float z, const char* letters, bool lower) {
    // The letters need more room than the cell has. For a cell at X = 0 that is 20 wide, widened
    // is 30 and r runs from -4 to 26 after the nudge of widened / 30.
    const float widened = c.Width * 1.5f;
    gfx::RectF r(c.X - c.Width / 4, c.Y, widened, c.Height);
    r.X += widened / 30;
    if (lower)
        r.Y += r.Height / 10;
    const float size = 1.1f * z;
    const gfx::Color colour(255, 64, 64, 64);
    // The first letter ends where a box of a third of the width from a sixth in ends; its box
    // reaches further left so that a wide letter is not cut.
    const gfx::RectF first(r.X + widened / 6 + widened / 3 - widened, r.Y, widened, r.Height);
    // With the numbers above, the first box ends at 11 and this one starts at 11, which is also
    // the centre of the second letter. The three letters therefore keep their places relative to
    // one another at any zoom.
    const gfx::RectF third(r.GetRight() - widened / 2, r.Y, widened, r.Height);
    const auto centre = gfx::StringAlignment::Center;
    // Reads three characters without checking the length, so letters must hold at least three.
    const char letterOne[2] = {letters[0], 0}, letterTwo[2] = {letters[1], 0}, letterThree[2] = {letters[2], 0};
    editor::DrawTextInRect(&g, CString(letterOne), "Arial", size, colour, gfx::StringAlignment::Far, centre,
                           &first, gfx::FontStyleBold, true);
    editor::DrawTextInRect(&g, CString(letterTwo), "Arial", size, colour, centre, centre, &r,
                           gfx::FontStyleBold, true);
    editor::DrawTextInRect(&g, CString(letterThree), "Arial", size, colour, gfx::StringAlignment::Near, centre,
                           &third, gfx::FontStyleBold, true);
}

} // namespace

// The push order is the order of the icons from left to right, and a code's place in the list is
// its cell index. Code 0 comes first whatever is selected. Two selected components pass the size
// tests for 3 and 4 but not for 1, and the remaining codes depend on what the components are. The
// list is rebuilt on every call and nothing is cached, so it follows the current selection.
std::vector<WORD> CSchematicModifier::GetActionCodes() const {
    std::vector<WORD> codes{0};
    const size_t n = m_selection.size();
    const bool single = n == 1;
    const CInstRef first = n > 0 ? m_selection.front() : CInstRef();
    const bool module = single && first.IsModule();
    if (single)
        codes.push_back(1);
    if (module && CanOpen(first))
        codes.push_back(2);
    if (n >= 1)
        codes.push_back(3);
    if (n > 1)
        codes.push_back(4);
    if (IsModuleSelected())
        codes.push_back(5);
    if (module && CanOpen(first) && first.CanToggleProperties())
        codes.push_back(8);
    if (module && CanOpen(first) && first.CanToggleFrontPanel())
        codes.push_back(12);
    if (module && HasVisiblePanel(first))
        codes.push_back(13);
    if (AnyHasVisiblePanel())
        codes.push_back(7);
    if (AnyHasFrontPanel())
        codes.push_back(6);
    if (module && first.HasOnlyStreamConnectors())
        codes.push_back(10);
    if (module)
        codes.push_back(14);
    return codes;
}

WORD CSchematicModifier::GetActionCount() const {
    // Builds the whole list just to count it, which keeps the count in step with GetActionCodes.
    return WORD(GetActionCodes().size());
}

int CSchematicModifier::GetActionCode(int index) const {
    // Turns a cell index from ActionIndexAt into a code. The index is valid only while the
    // selection and the state of its components stay the same, because the list is rebuilt here.
    // An index out of range, including the -1 of a missed hit, gives -1, and GetActionName turns
    // that into an empty string.
    const std::vector<WORD> codes = GetActionCodes();
    return index >= 0 && index < int(codes.size()) ? codes[size_t(index)] : -1;
}

CString CSchematicModifier::GetActionName(int code) {
    return code >= 0 && code < kActionCodeCount ? CString(kActionNames[code]) : CString();
}

// Cells are squares of two zoom units placed side by side, starting half a unit in from the left
// edge of the area and one pixel below it. With zoom 10, area.X = 100 and a bottom of 200, cell 2
// starts at X = 100 + 5 + 40 = 145, Y = 201 and is 20 by 20.
gfx::RectF CSchematicModifier::GetActionCellRect(gfx::RectF area, int index) const {
    const float z = GetZoom();
    return gfx::RectF(area.X + z / 2 + float(index) * 2 * z, area.GetBottom() + 1, 2 * z, 2 * z);
}

gfx::RectF CSchematicModifier::GetActionCellRectAt(int index) const {
    return GetActionCellRect(GetSelectionArea(true), index);
}

// The point must be in the coordinates of GetSelectionArea, not in client coordinates. Hits match
// the picture as long as DrawActionBar is given that same area.
int CSchematicModifier::ActionIndexAt(float x, float y) const {
    const gfx::RectF area = GetSelectionArea(true);
    if (area.IsEmptyArea())
        return -1;
    const int n = GetActionCount();
    for (int i = 0; i < n; ++i) {
        const gfx::RectF c = GetActionCellRect(area, i);
        // The right and bottom edges are excluded, so a point on the border of two cells belongs
        // to the right-hand one alone.
        if (x >= c.X && x < c.GetRight() && y >= c.Y && y < c.GetBottom())
            return i;
    }
    return -1;
}

// One zoom unit wider than the shape DrawActionBar draws: with zoom 10 and three actions this
// gives 85 by 22, while the drawn bar is 75 wide.
gfx::RectF CSchematicModifier::GetActionBarRect(float x, float y) const {
    const float z = GetZoom();
    return gfx::RectF(x, y, z * (2 * float(GetActionCount()) + 2.5f), 2 * z + 2);
}

gfx::RectF CSchematicModifier::GetActionBarRect(gfx::RectF at) const {
    return GetActionBarRect(at.X, at.Y);
}

// Builds the outline in client coordinates, fills and strokes it, then draws the icons over it.
// Cells are laid out in content coordinates and converted one by one, while the bar's size is
// added after the conversion, so the two line up only if ContentRectToClient keeps lengths
// unchanged.
void CSchematicModifier::DrawActionBar(gfx::Graphics& g, gfx::RectF area) {
    if (!m_pSynth)
        return;
    const float z = GetZoom();
    const std::vector<WORD> codes = GetActionCodes();
    const int n = int(codes.size());
    const gfx::RectF a = ContentRectToClient(area);
    const float x = a.X, b = a.GetBottom();
    // The cells end at z / 2 + 2nz, which leaves one zoom unit free at the right for the rounded
    // end. The height is a cell plus one pixel above and one below.
    const float w = z * (2 * float(n) + 1.5f), h = 2 * z + 2;

    gfx::GraphicsPath path;
    // The selection is at least as wide as the bar, so the top edge lies wholly beneath it and the
    // right end can be one quarter circle of radius h that starts at the top edge.
    if (a.Width >= w) {
        path.AddLine(x, b, x + w, b);
        path.AddArc(x + w - 2 * h, b + h - 2 * h, 2 * h, 2 * h, 0, 90);
        if (n > 1 && x <= x + w - 2 * h)
            path.AddLine(x + w - 2 * h, b + h, x + 2 * z, b + h);
    } else {
        // The bar sticks out past the selection, so its top right corner is exposed and gets its
        // own quarter circle of radius z, like the bottom right one.
        path.AddLine(x, b, x + w - 2 * z, b);
        path.AddArc(x + w - 2 * z, b, 2 * z, 2 * z, 270, 90);
        path.AddArc(x + w - 2 * z, b + h - 2 * z, 2 * z, 2 * z, 0, 90);
        // With one action w is 3.5z, and this line would run from 1.5z back to the right to 2z. It
        // is left out, and the path joins the two arcs itself.
        if (n > 1)
            path.AddLine(x + w - 2 * z, b + h, x + 2 * z, b + h);
    }
    path.AddArc(x, b + h - 2 * z, 2 * z, 2 * z, 90, 90);
    path.AddLine(x, b + h - 2 * z, x, b);
    path.CloseFigure();

    // Only the first selected component decides the outline colour, even when several are
    // selected.
    const bool flagged = !m_selection.empty() && m_selection.front().m_flag != 0;
    const gfx::Pen outline(flagged ? gfx::Color(200, 64, 120, 255) : gfx::Color(255, 255, 255, 255), z / 4);
    // Filled first so that the whole outline stays visible.
    g.FillPath(gfx::SolidBrush(gfx::Color(170, 255, 255, 255)), path);
    g.DrawPath(outline, path);

    const gfx::Pen icons(kGrey, 0.2f * z);
    for (int i = 0; i < n; ++i)
        DrawActionIcon(g, codes[size_t(i)], ContentRectToClient(GetActionCellRect(area, i)), icons);
}

// Expects the cell in client coordinates and draws in proportion to its width. Several icons also
// show the present state of the selection through a highlight, a diagonal stroke or a different
// shape. An unknown code draws nothing.
void CSchematicModifier::DrawActionIcon(gfx::Graphics& g, int code, gfx::RectF cell, const gfx::Pen& pen) {
    const float z = GetZoom();
    const bool single = m_selection.size() == 1;
    const CInstRef first = m_selection.empty() ? CInstRef() : m_selection.front();
    switch (code) {
    case 0: {
        const gfx::RectF r = Inset(cell, 1 / 4.f, 1 / 4.f);
        g.DrawLine(pen, r.X, r.Y, r.GetRight(), r.GetBottom());
        g.DrawLine(pen, r.GetRight(), r.Y, r.X, r.GetBottom());
        break;
    }
    case 1: {
        const gfx::RectF r = Inset(cell, 1 / 3.3f, 1 / 3.8f);
        // One polyline through the four corners forms an N.
        const gfx::PointF pts[] = {{r.X, r.GetBottom()}, {r.X, r.Y}, {r.GetRight(), r.GetBottom()}, {r.GetRight(), r.Y}};
        g.DrawLines(RoundCaps(pen), pts, 4);
        break;
    }
    case 2: {
        const gfx::RectF r = Inset(cell, 1 / 3.5f, 1 / 3.5f);
        const gfx::PointF pts[] = {{r.X, r.Y}, {r.GetRight(), r.Y}, {r.X + r.Width / 2, r.GetBottom()}};
        g.DrawPolygon(RoundCaps(pen), pts, 3);
        break;
    }
    case 3: {
        const gfx::RectF r = Inset(cell, 1 / 4.f, 1 / 3.8f);
        editor::DrawRoundRect(&g, &pen, r.X, r.Y, r.Width, r.Height, r.Width / 2);
        break;
    }
    case 4: {
        const gfx::RectF r = Inset(cell, 1 / 4.f, 1 / 4.f);
        // With r 10 wide, the circles measure 4.5 across and their centres are 7.7 apart, so the
        // link between the rims is about 3.2 long. The test on len avoids a division by zero and a
        // link drawn backwards when the cell has no size.
        const float d = r.Width / 2.2f;
        g.DrawEllipse(pen, r.X, r.GetBottom() - d, d, d);
        g.DrawEllipse(pen, r.GetRight() - d, r.Y, d, d);
        const gfx::PointF c1(r.X + d / 2, r.GetBottom() - d / 2), c2(r.GetRight() - d / 2, r.Y + d / 2);
        const float len = std::hypot(c2.X - c1.X, c2.Y - c1.Y);
        if (len > d) {
            const float ux = (c2.X - c1.X) / len * d / 2, uy = (c2.Y - c1.Y) / len * d / 2;
            g.DrawLine(pen, c1.X + ux, c1.Y + uy, c2.X - ux, c2.Y - uy);
        }
        break;
    }
    case 5: {
        const gfx::RectF r = Inset(cell, 1 / 5.f, 1 / 5.f);
        g.DrawLine(pen, r.X + r.Width / 2, r.Y, r.X + r.Width / 2, r.GetBottom());
        g.DrawLine(pen, r.X, r.Y + r.Height / 2, r.GetRight(), r.Y + r.Height / 2);
        break;
    }
    case 6: {
        const gfx::RectF r = Inset(cell, 1 / 3.8f, 1 / 4.f);
        const float bodyTop = r.Y + r.Height * 0.45f;
        g.DrawRectangle(pen, r.X, bodyTop, r.Width, r.GetBottom() - bodyTop);
        const float sw = r.Width * 0.6f, sh = r.Height * 0.8f;
        // A padlock: the shackle sits centred on the body while some edit panel flag is clear, and
        // is otherwise shifted right by a quarter of the width and tilted.
        if (AnyEditPanelFlagClear())
            g.DrawArc(pen, r.X + (r.Width - sw) / 2, bodyTop - sh / 2, sw, sh, 180, 180);
        else
            g.DrawArc(pen, r.X + (r.Width - sw) / 2 + r.Width / 4, bodyTop - sh / 2, sw, sh, 140, 180);
        break;
    }
    case 7: {
        const gfx::RectF r = Inset(cell, 1 / 4.f, 1 / 4.f);
        g.DrawRectangle(pen, r);
        gfx::RectF inner = r;
        inner.Inflate(-r.Width / 4, -r.Height / 4);
        g.DrawRectangle(gfx::Pen(pen.GetColor(), 0.1f * z), inner);
        if (!AnyShowsInParent())
            g.DrawLine(gfx::Pen(kFaintStroke, z / 8), r.X, r.GetBottom(), r.GetRight(), r.Y);
        break;
    }
    case 8: {
        if (single && first.IsModule() && first.HasPropertiesGui())
            DrawCellBackground(g, cell, z);
        const gfx::RectF r = Inset(cell, 1 / 3.2f, 1 / 3.8f);
        const gfx::Pen p = RoundCaps(pen);
        const float half = r.Height / 2, cx = r.X + r.Width / 2;
        g.DrawLine(p, r.X, r.Y, r.X, r.GetBottom());
        g.DrawLine(p, r.X, r.Y, cx, r.Y);
        // The bowl of a P. Its diameter is half the letter's height, so the half circle starts on
        // the top bar and ends on the middle one.
        g.DrawArc(p, cx - half / 2, r.Y, half, half, -90, 180);
        g.DrawLine(p, r.X, r.Y + half, cx, r.Y + half);
        break;
    }
    case 9:
        DrawLetters(g, cell, z, "VST", false);
        break;
    case 10:
        DrawLetters(g, cell, z, "VST", true);
        break;
    case 11: {
        const gfx::RectF r = Inset(cell, 1 / 4.f, 1 / 4.f);
        gfx::Pen blue(gfx::Color(255, 85, 120, 235), pen.GetWidth());
        g.DrawArc(blue, r.X, r.Y, r.Width, r.Height, -20, 110);
        g.DrawArc(blue, r.X, r.Y, r.Width, r.Height, 160, 110);
        gfx::Pen head(gfx::Color(255, 85, 120, 235), pen.GetWidth() * 1.6f);
        // The short lines exist to give the arrowheads a direction, up on the left and down on the
        // right; the wider pen makes the heads larger.
        head.SetEndCap(gfx::LineCap::ArrowAnchor);
        g.DrawLine(head, r.X, r.Y + r.Height * 0.3f, r.X, r.Y + r.Height * 0.25f);
        g.DrawLine(head, r.GetRight(), r.Y + r.Height * 0.7f, r.GetRight(), r.Y + r.Height * 0.75f);
        if (!(single && first.IsSynced()))
            g.DrawLine(gfx::Pen(kFaintStroke, z / 8), r.X, r.GetBottom(), r.GetRight(), r.Y);
        break;
    }
    case 12: {
        if (!single)
            break;
        if (HasVisiblePanel(first))
            DrawCellBackground(g, cell, z);
        const gfx::RectF r = Inset(cell, 1 / 4.f, 1 / 3.8f);
        gfx::GraphicsPath dial;
        dial.AddLine(r.X + r.Width / 2, r.Y + r.Height / 2, r.GetRight(), r.Y + r.Height / 2);
        // The arc starts where the line from the centre ends and stops 50 degrees short of a full
        // turn. The figure is left open, so no line closes the gap.
        dial.AddArc(r, 0, 310);
        const gfx::Pen p = first.CanToggleFrontPanel() ? pen : gfx::Pen(gfx::Color(128, 64, 64, 64), pen.GetWidth());
        g.DrawPath(p, dial);
        break;
    }
    case 13: {
        if (!single)
            break;
        const gfx::RectF r = Inset(cell, 1 / 3.8f, 1 / 4.f);
        const gfx::RectF win(r.X, r.Y + r.Height / 2.2f, r.Width * 7 / 8, 0.6f * r.Height);
        const gfx::SolidBrush paper(gfx::Color(255, 235, 235, 235));
        // The picture depends on the state: one window with an arrow leaving its top right corner
        // if it can be minimised, otherwise two overlapping windows.
        if (SingleCanMinimise()) {
            gfx::RectF front = win;
            front.X -= win.Width / 4;
            g.FillRectangle(paper, front);
            g.DrawRectangle(pen, front);
            const gfx::PointF from(front.GetRight(), front.Y), to(from.X + front.Width / 2, from.Y - front.Width / 2);
            g.DrawLine(gfx::Pen(kGrey, 0.2f * z), from, to);
            const float s = front.Width / 4;
            const gfx::PointF headPts[] = {to, {to.X - s, to.Y}, {to.X, to.Y + s}};
            g.FillPolygon(gfx::SolidBrush(kGrey), headPts, 3);
        } else {
            gfx::RectF back = win;
            back.X += win.Width / 4;
            back.Y -= 0.7f * win.Height;
            g.DrawRectangle(pen, back);
            gfx::RectF front = win;
            front.X -= win.Width / 4;
            // The front window is filled after the back one is drawn, so that it hides the lines
            // behind it.
            g.FillRectangle(paper, front);
            g.DrawRectangle(pen, front);
        }
        break;
    }
    case 14:
        DrawLetters(g, cell, z, "EXE", true);
        break;
    case 15: {
        const gfx::RectF r = Inset(cell, 1 / 4.5f, 1 / 4.5f);
        // The circle's centre and radius are both 0.35 of the width, so its rim crosses the
        // diagonal at about 0.6, where the handle starts.
        const float d = 0.7f * r.Width;
        g.DrawEllipse(pen, r.X, r.Y, d, d);
        g.DrawLine(pen, r.X + 0.6f * r.Width, r.Y + 0.6f * r.Width, r.GetRight() - 0.05f * r.Width,
                   r.GetBottom() - 0.05f * r.Width);
        break;
    }
    default:
        break;
    }
}

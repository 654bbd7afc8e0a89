/*
 * Paints the schematic of the shown module and the marks of its selection. DrawModuleView,
 * RedrawInstanceArea and RedrawArea lay down the world square and grid, then call DrawContents,
 * which turns reference lists into pointer arrays and lets the module draw itself. The two area
 * redraws finish with DrawSelectionOverlay, which must come last because it draws the selected
 * components again over what is already there. Content positions count from the corner of the
 * world square, and client positions are content positions minus the view origin. Zoom, view
 * origin and selection are read from the modifier in each step, so they must stay unchanged during
 * one paint.
 */
#include <algorithm>
#include <cmath>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "editor/model/schematic_modifier.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/base/byte_hold.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Side of the square world in grid steps. One step is as many pixels as the zoom, so zoom 10 gives
// a world 2550 pixels wide.
constexpr float kWorldUnits = 255.0f;
const gfx::Color kBackground(255, 216, 216, 216);
const gfx::Color kWorld(255, 212, 212, 212);

// Rectangles that merely touch count as disjoint: (0, 0, 10, 10) and (10, 0, 5, 5) give l = 10 and
// r = 10, so the default rectangle is returned, which callers detect with IsEmptyArea.
gfx::RectF Intersect(const gfx::RectF& a, const gfx::RectF& b) {
    const float l = std::max(a.X, b.X), t = std::max(a.Y, b.Y);
    const float r = std::min(a.GetRight(), b.GetRight()), bt = std::min(a.GetBottom(), b.GetBottom());
    return r > l && bt > t ? gfx::RectF(l, t, r - l, bt - t) : gfx::RectF();
}

// Null references are dropped, so the array can be shorter than the list and its indices need not
// match. It holds bare pointers, so the instances must outlive the draw that uses it.
CObArray ToArray(const std::vector<CInstRef>& list) {
    CObArray array;
    for (const CInstRef& r : list)
        if (r.m_pInst)
            array.Add(r.m_pInst);
    return array;
}

// One of the component's outputs feeds one of its own inputs.
bool HasLinkToItself(CInst* c) {
    // The test on c sits in the loop condition, so a null component simply yields false.
    for (int o = 0; c && o < c->GetOutputCount(); ++o) {
        CInstOutput* out = c->GetOutput(o);
        for (int i = 0; out && i < out->GetLinkCount(); ++i) {
            CLink* link = out->GetLink(i);
            if (link && link->GetInput() && link->GetInput()->GetOwner() == c)
                return true;
        }
    }
    return false;
}

// The resize grip in the bottom-right corner of a box.
void DrawResizeGrip(gfx::Graphics& g, const gfx::Pen& pen, const gfx::RectF& r, float z) {
    // At zoom 12 this is a 24 pixel square in the corner of the box, and shrinking it by 4 on each
    // side leaves 16 pixels, so the grip stays clear of the outline.
    gfx::RectF grip(r.GetRight() - 2 * z, r.GetBottom() - 2 * z, 2 * z, 2 * z);
    grip.Inflate(-z / 3, -z / 3);
    // Both strokes end at the middle of a grip edge, exactly where the quarter arc from 0 to 90
    // degrees starts and ends, so the three pieces join into one curve.
    g.DrawLine(pen, grip.GetRight(), grip.Y + grip.Height / 3, grip.GetRight(), grip.Y + grip.Height / 2);
    g.DrawLine(pen, grip.X + grip.Width / 3, grip.GetBottom(), grip.X + grip.Width / 2, grip.GetBottom());
    g.DrawArc(pen, grip, 0.0f, 90.0f);
}

} // namespace

// Without a window the answer is false, so drawing without one takes the ordinary colours.
bool CSchematicModifier::WindowPlainView() const {
    return m_pWnd && m_pWnd->m_bPlainView;
}

// Common route to the module's own drawing. A null list and an empty list both arrive there as an
// empty array, so a caller that means "draw nothing" has to return before calling this.
void CSchematicModifier::DrawContents(gfx::Graphics& g, const std::vector<CInstRef>* drawList,
                                      const std::vector<CInstRef>* selectedList, const RECT* clip,
                                      bool glyphMode, bool linksOnTop, bool noLinks) {
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return;
    const CObArray draw = drawList ? ToArray(*drawList) : CObArray();
    const CObArray selected = selectedList ? ToArray(*selectedList) : CObArray();
    // The module draws its inside under the engine's view lock, moved by the view origin.
    const gfx::PointF o = GetViewOrigin();
    shown->DrawContentsAt(&g, GetZoom(), o.X, o.Y, &draw, &selected, true, nullptr, clip, glyphMode, linksOnTop,
                          noLinks);
}

// The area is in client pixels, while lines sit at whole multiples of the zoom in content
// coordinates. With zoom 10, origin 25 and area.X 0, the inflated edge is -2, int(23 / 10) + 1 =
// 3, and the first line falls at 30 - 25 = 5.
void CSchematicModifier::DrawGrid(gfx::Graphics& g, gfx::RectF area, gfx::PointF origin) const {
    const float z = GetZoom();
    // A zero zoom would divide by zero and give the loops a step that never advances. Written as a
    // negation, the test also stops a NaN.
    if (!(z > 0))
        return;
    const gfx::Pen light(gfx::Color(255, 205, 205, 205), 1.0f);
    const gfx::Pen dark(gfx::Color(255, 192, 192, 192), 1.0f);
    const float s = z;
    // The first line is always the one past the left or top edge, so a line exactly on the edge
    // would be lost without this margin. At zoom 10 an edge at content 30 would start at 40;
    // widened to 28 it starts at 30.
    area.Inflate(2, 2);
    // Every fifth line is dark, counted from the content origin so the pattern moves along with
    // scrolling. The 0.1 keeps a quotient such as 4.9999 from being cut down to 4.
    auto isDark = [&](float v, float o) { return int((v + o) / s + 0.1f) % 5 == 0; };
    for (float x = s * float(int((area.X + origin.X) / s) + 1) - origin.X; x <= area.GetRight(); x += s)
        g.DrawLine(isDark(x, origin.X) ? dark : light, x, area.Y, x, area.GetBottom());
    for (float y = s * float(int((area.Y + origin.Y) / s) + 1) - origin.Y; y <= area.GetBottom(); y += s)
        g.DrawLine(isDark(y, origin.Y) ? dark : light, area.X, y, area.GetRight(), y);
}

// The world part of a client area: grey with the grid, black in the stand-alone build.
void CSchematicModifier::FillWorldPart(gfx::Graphics& g, gfx::RectF clientArea) {
    const float z = GetZoom();
    const gfx::PointF o = GetViewOrigin();
    const float w = kWorldUnits * z;
    // The area is moved into content coordinates to be cut against the world square, which starts
    // at 0, 0 there. The result is moved back before filling.
    gfx::RectF moved(clientArea.X + o.X, clientArea.Y + o.Y, clientArea.Width, clientArea.Height);
    gfx::RectF world = Intersect(gfx::RectF(0, 0, w, w), moved);
    world.Offset(-o.X, -o.Y);
    if (world.IsEmptyArea())
        return;
    if (g_isStandaloneExe) {
        g.FillRectangle(gfx::SolidBrush(gfx::Color(255, 0, 0, 0)), world);
    } else if (m_pWnd && !WindowPlainView()) {
        g.FillRectangle(gfx::SolidBrush(kWorld), world);
        DrawGrid(g, world, o);
    }
}

void CSchematicModifier::DrawModuleView(gfx::Graphics& g, gfx::RectF clip, bool plainContents) {
    const float z = GetZoom();
    const gfx::PointF o = GetViewOrigin();
    // The stand-alone build's black is assigned last, so it wins over the plain view's white.
    gfx::Color fill = WindowPlainView() ? gfx::Color(255, 255, 255, 255) : kBackground;
    if (g_isStandaloneExe)
        fill = gfx::Color(255, 0, 0, 0);
    g.FillRectangle(gfx::SolidBrush(fill), clip);
    if (!g_isStandaloneExe) {
        FillWorldPart(g, clip);
        // At zoom 10 the pen is 19 wide and the rectangle runs from -18.5 to 2568.5. The inset
        // alignment puts the stroke inside that outline, so its inner edge lies at 0.5 and 2549.5
        // and the band surrounds the world instead of covering it.
        const float w = 1.5f * z + 4;
        const float side = kWorldUnits * z;
        gfx::Pen frame(gfx::Color(50, 164, 164, 164), w);
        frame.SetAlignment(gfx::PenAlignment::Inset);
        g.DrawRectangle(frame, 0.5f - w - o.X, 0.5f - w - o.Y, 2 * w + side - 1, 2 * w + side - 1);
    }
    if (!m_pSynth)
        return;
    // Declared only here, so background, grid and frame are drawn before smoothing is switched on.
    editor::CSmoothScope smooth(&g);
    const bool linksOnTop = GetAppOptions()->m_linksOnTop;
    if (plainContents)
        DrawContents(g, nullptr, nullptr, nullptr, false, linksOnTop, false);
    else
        DrawContents(g, nullptr, &m_selection, nullptr, false, linksOnTop, false);
}

// Draws the world from its own corner, whatever the scroll position. The target needs kWorldUnits
// times the zoom pixels each way to hold it all.
void CSchematicModifier::DrawWholeModule(gfx::Graphics& g, bool withoutSelection) {
    const float z = GetZoom();
    const float side = kWorldUnits * z;
    if (g_isStandaloneExe) {
        g.FillRectangle(gfx::SolidBrush(gfx::Color(255, 0, 0, 0)), 0, 0, side, side);
    } else {
        g.FillRectangle(gfx::SolidBrush(kWorld), 0, 0, side, side);
        DrawGrid(g, gfx::RectF(0, 0, side, side), gfx::PointF(0, 0));
    }
    const float w = 1.5f * z + 4;
    gfx::Pen frame(gfx::Color(50, 164, 164, 164), w);
    frame.SetAlignment(gfx::PenAlignment::Inset);
    g.DrawRectangle(frame, 0.5f - w, 0.5f - w, 2 * w + side - 1, 2 * w + side - 1);
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return;
    const CObArray selected = withoutSelection ? CObArray() : ToArray(m_selection);
    const CObArray none;
    // Called directly with a zero offset, since DrawContents would shift the picture by the view
    // origin.
    shown->DrawContentsAt(&g, z, 0.0f, 0.0f, &none, &selected, true, nullptr, nullptr, false,
                          GetAppOptions()->m_linksOnTop, false);
}

void CSchematicModifier::DrawInstances(gfx::Graphics& g, const std::vector<CInstRef>& list) {
    // An empty list must not go on to DrawContents: it would become the same empty array that
    // DrawModuleView passes when it draws the module's contents in full.
    if (!m_pSynth || list.empty())
        return;
    DrawContents(g, &list, nullptr, nullptr, false, GetAppOptions()->m_linksOnTop, false);
}

void CSchematicModifier::RedrawInstanceArea(gfx::Graphics& g, gfx::RectF area, CInstRef component) {
    FillWorldPart(g, area);
    // A selected component is left out here because the overlay below draws the whole selection
    // itself.
    if (m_pSynth && component.IsValid() && !IsSelected(component)) {
        const std::vector<CInstRef> only{component};
        // Left and top lose their fraction while right and bottom round up, so 10.4 to 20.2
        // becomes 10 to 21 and partly covered pixels are included.
        const RECT clip{LONG(area.X), LONG(area.Y), LONG(std::ceil(area.GetRight())),
                        LONG(std::ceil(area.GetBottom()))};
        CByteHold single(m_pSynth->m_singleRedraw, 1);
        // Smoothed as the whole view is, so the patch matches what a full redraw shows.
        editor::CSmoothScope smooth(&g);
        DrawContents(g, &only, nullptr, &clip, false, GetAppOptions()->m_linksOnTop, false);
    }
    DrawSelectionOverlay(g, area, true, false, true, false);
}

// No clip rectangle is passed to DrawContents here, so keeping the contents within the area
// depends on the clip already set on g.
void CSchematicModifier::RedrawArea(gfx::Graphics& g, gfx::RectF area, bool connectorLabels) {
    g.FillRectangle(gfx::SolidBrush(g_isStandaloneExe ? gfx::Color(255, 0, 0, 0) : kBackground), area);
    FillWorldPart(g, area);
    if (m_pSynth) {
        editor::CSmoothScope smooth(&g);
        DrawContents(g, nullptr, &m_selection, nullptr, false, GetAppOptions()->m_linksOnTop, false);
    }
    DrawSelectionOverlay(g, area, true, false, connectorLabels, false);
}

// With three synced copies, statistics on, 14 modules and components together and 12 links, the
// text is "x3 (14/12)". A lone copy with statistics off gives an empty text, which callers take as
// "no label".
CString CSchematicModifier::GetSelectionLabelText(CInstRef c, int* copiesOut) const {
    CInstCustom* module = c.GetModule();
    int copies = 1;
    if (module && module->m_nSyncId != 0)
        copies = std::max(1, module->CountSyncCopies());
    // Written before the early return, so the caller gets a valid count of at least 1 even when
    // the text is empty.
    if (copiesOut)
        *copiesOut = copies;
    const bool stats = GetAppOptions()->m_showModuleStatistics;
    CString text;
    if (copies <= 1 && !stats)
        return text;
    if (copies > 1)
        text.Format("x%d ", copies);
    if (stats && module && module->GetInstCount() > 0) {
        SchematicStats s;
        module->GetContents()->GatherStats(s, true, true, true, false);
        CString counts;
        counts.Format("(%d/%d)", s.modules + s.components, s.links);
        text += counts;
    }
    return text;
}

void CSchematicModifier::DrawSelectionLabel(gfx::Graphics& g, CInstRef c, gfx::RectF r) {
    if (m_bPlainDraw)
        return;
    int copies = 1;
    const CString text = GetSelectionLabelText(c, &copies);
    if (text.IsEmpty())
        return;
    const float z = GetZoom();
    // The label starts further in when it carries a copy count: at zoom 10 by 30 pixels instead of
    // 12.5. The width shrinks by the same amount, so the right edge stays put.
    const float k = copies > 1 ? 3.0f : 1.25f;
    const gfx::RectF box(r.X + k * z, r.Y, r.Width - k * z, r.Height);
    editor::DrawTextInRect(&g, text, "Arial", z, gfx::Color(192, 255, 255, 255), gfx::StringAlignment::Near,
                   gfx::StringAlignment::Far, &box, 0, true);
}

void CSchematicModifier::DrawSelectionOverlay(gfx::Graphics& g, gfx::RectF update, bool decorations,
                                              bool makeModulePreview, bool connectorLabels,
                                              bool /*rubberBand*/) {
    const bool plainView = WindowPlainView();
    // Outside plain view the hold is given the present value, so a plain draw already requested by
    // the caller stays in force.
    CByteHold plain(m_bPlainDraw, plainView ? BYTE(1) : m_bPlainDraw);
    editor::CSmoothScope smooth(&g);
    if (m_selection.empty() || !m_pSynth)
        return;
    const gfx::RectF redraw = GetSelectionRedrawArea(true);
    const gfx::PointF o = GetViewOrigin();
    // The selection's redraw area is in content coordinates, so the update rectangle has to be
    // moved there before the two are compared.
    const gfx::RectF updateContent(update.X + o.X, update.Y + o.Y, update.Width, update.Height);
    if (Intersect(redraw, updateContent).IsEmptyArea())
        return;
    const float z = GetZoom();
    const gfx::RectF s = GetSelectionArea(true);
    // The first selected reference decides the colours for the whole selection.
    const bool flagged = m_selection.front().m_flag != 0;
    const gfx::SolidBrush brush(flagged ? gfx::Color(70, 255, 255, 255) : gfx::Color(150, 64, 120, 255));
    const gfx::Pen pen(flagged ? gfx::Color(200, 64, 120, 255) : gfx::Color(255, 255, 255, 255), z / 4);
    const RECT clip{LONG(update.X), LONG(update.Y), LONG(std::ceil(update.GetRight())),
                    LONG(std::ceil(update.GetBottom()))};
    const bool linksOnTop = false;
    const bool drawMarks = m_pWnd && !plainView;

    const bool single = m_selection.size() == 1;
    const bool selfLinked = single && HasLinkToItself(m_selection.front().m_pInst);
    // One component: the tab form while decorations are on and it has no link to itself.
    const bool tabForm = single && decorations && !selfLinked;
    // The background a module's panel area is cleared to, under the update rectangle.
    auto clearToBackground = [&]() {
        if (g_isStandaloneExe || (m_pWnd && !plainView))
            FillWorldPart(g, update);
        else
            g.FillRectangle(gfx::SolidBrush(plainView ? gfx::Color(255, 255, 255, 255) : kBackground), update);
    };
    // The contents are drawn twice around the tint. This pass, in glyph mode and with links, lies
    // beneath it; the later one, without links, puts the components back on top, so the links stay
    // under the tint.
    DrawContents(g, &m_selection, nullptr, &clip, true, linksOnTop, false);
    if (!m_bPlainDraw || plainView) {
        for (const CInstRef& c : m_selection) {
            // In a preview of several items, those that aren't modules get no tint here; they are
            // greyed near the end instead.
            if (makeModulePreview && !single && !c.IsModule())
                continue;
            const gfx::RectF r = ContentRectToClient(c.GetRect(z));
            // A module that shows its panel in its box keeps the box inside its connector
            // columns out of the tint; another module keeps its panel rectangle out.
            const bool module = c.IsModule();
            const bool inBox = module && c.IsShownInParent();
            gfx::GraphicsPath boxArea;
            // The connector columns at both sides stay tinted: at zoom 10 a box 100 wide keeps 11
            // to 90 as its inner area.
            if (inBox)
                editor::AddRoundRectPath(&boxArea, r.X + z + 1, r.Y, r.Width - 2 * z - 1, r.Height, z, false);
            if (drawMarks) {
                const gfx::GraphicsState beforeFill = g.Save();
                if (inBox)
                    g.SetClip(boxArea, gfx::CombineMode::Exclude);
                if (tabForm)
                    editor::FillRoundRectTab(&g, &brush, r.X, r.Y, r.Width, r.Height, 2 * z);
                else
                    editor::FillRoundRect(&g, &brush, r.X, r.Y, r.Width, r.Height, 2 * z);
                g.Restore(beforeFill);
            }
            if (!module)
                continue;
            // The panel area goes back to the background; the draw below paints the panel afresh.
            // The caller's clip stays: outside it the panel would not be drawn again.
            const gfx::GraphicsState beforeClear = g.Save();
            if (inBox) {
                g.SetClip(boxArea, gfx::CombineMode::Intersect);
            } else {
                const gfx::RectF p = c.GetPanelRect(z);
                // One pixel is taken off the width below, so a panel this narrow would leave
                // nothing to clear. The saved state must still be restored before moving on, or
                // the clip stack would be unbalanced.
                if (p.Width <= 1 || p.Height <= 0) {
                    g.Restore(beforeClear);
                    continue;
                }
                g.IntersectClip(gfx::RectF(r.X + p.X + 2 * z + 1, r.Y + p.Y, p.Width - 1, p.Height));
            }
            // This fills the entire update rectangle, and only the clip set above confines it to
            // the panel. Filling before the clip is set would wipe the other components.
            clearToBackground();
            g.Restore(beforeClear);
        }
    }
    DrawContents(g, &m_selection, nullptr, &clip, false, linksOnTop, true);
    for (const CInstRef& c : m_selection) {
        const gfx::RectF r = ContentRectToClient(c.GetRect(z));
        if (single) {
            DrawSelectionLabel(g, c, r);
            if (drawMarks) {
                if (tabForm)
                    editor::DrawRoundRectTab(&g, &pen, r.X, r.Y, r.Width, r.Height, 2 * z);
                else
                    editor::DrawRoundRect(&g, &pen, r.X, r.Y, r.Width, r.Height, 2 * z);
                if (decorations && c.m_pInst->IsResizable())
                    DrawResizeGrip(g, pen, r, z);
            }
        } else if (!m_bPlainDraw) {
            editor::DrawRoundRect(&g, &pen, r.X, r.Y, r.Width, r.Height, 2 * z);
            DrawSelectionLabel(g, c, r);
        }
    }
    // Marks the selected items that would not be modules, drawn after the second pass so the grey
    // covers them.
    if (makeModulePreview && decorations && !m_bPlainDraw) {
        const gfx::SolidBrush taken(gfx::Color(75, 128, 128, 128));
        for (const CInstRef& c : m_selection)
            if (!c.IsModule()) {
                const gfx::RectF r = ContentRectToClient(c.GetRect(z));
                editor::FillRoundRect(&g, &taken, r.X, r.Y, r.Width, r.Height, 2 * z);
            }
    }
    if (decorations && !m_bPlainDraw) {
        // A single component linked to itself was denied the tab form above, so it gets the dashed
        // tab outline that otherwise surrounds a group.
        if (m_selection.size() >= 2 || selfLinked) {
            gfx::Pen dashed(gfx::Color(100, 255, 255, 255), z / 4);
            dashed.SetDashStyle(gfx::DashStyle::Dash);
            const gfx::RectF sc = ContentRectToClient(s);
            editor::DrawRoundRectTab(&g, &dashed, sc.X, sc.Y, sc.Width, sc.Height, 2 * z);
        }
        if (connectorLabels && m_selection.size() == 1)
            DrawPinLabels(g);
        DrawActionBar(g, s);
    }
    // The editing marks of the selected modules' panels edited in their boxes: the window's own
    // panel model for the panel it edits (brought up to date first), a passing one for others.
    if (!m_bPlainDraw && drawMarks) {
        for (const CInstRef& c : m_selection) {
            if (!c.IsModule() || c.IsEditPanelOff())
                continue;
            // drawMarks is true only when there is a window, which is why m_pWnd needs no test
            // here.
            CGuiSelection& edited = m_pWnd->m_guiSelection;
            if (edited.GetModule() == c) {
                edited.Rebuild(c);
                edited.DrawOverlay(&g, z, o.X, o.Y);
            } else {
                CGuiSelection(c).DrawOverlay(&g, z, o.X, o.Y);
            }
        }
    }
}

// The front-panel editing overlay: item and group outlines, the selection frame, the readout,
// the panel frame with its edge lines and grips, and markers for items outside the panel.
#include <algorithm>
#include <cmath>

#include "common/app_options.h"
#include "editor/model/gui_selection.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

using gui_rects::Overlap;
using gui_rects::Union;

gfx::Pen MakePen(gfx::Color colour, float width, gfx::DashStyle dash = gfx::DashStyle::Solid) {
    gfx::Pen pen(colour, width);
    pen.SetDashStyle(dash);
    return pen;
}

void RoundRect(gfx::Graphics* g, const gfx::Pen& pen, const gfx::RectF& r, float corner) {
    editor::DrawRoundRect(g, &pen, r.X, r.Y, r.Width, r.Height, corner);
}

// Two decimals, half away from zero.
double TwoDecimals(double v) {
    // trunc drops the fraction, so the half is added away from zero first: -1.236 becomes -123.6,
    // then -124.1, and comes out as -1.24.
    return std::trunc(v * 100.0 + (v < 0 ? -0.5 : 0.5)) / 100.0;
}

// The red marks for an item at G that lies outside the panel K (both panel pixels).
void DrawOffPanelMarker(gfx::Graphics* g, const gfx::Pen& pen, const gfx::RectF& G, const gfx::RectF& K, float z) {
    // Half the width of the z / 4 pen the caller passes. A stroke centred f outside the edge
    // therefore fills the band next to the panel without covering its contents.
    const float f = z / 8.0f;
    const bool above = G.GetBottom() <= K.Y;
    const bool below = K.GetBottom() <= G.Y;
    auto verticalStroke = [&](float x) {
        // Follows the item's vertical span, cut to the panel. The outer min and max pull the ends
        // back by one grid unit, so a short span near a corner still gives a visible stroke: with
        // K from 0 to 100, z = 10 and an item from 95 to 97, it runs from 90 to 97.
        g->DrawLine(pen, x, std::min(K.GetBottom() - z, std::max(K.Y, G.Y)), x,
                    std::max(K.Y + z, std::min(K.GetBottom(), G.GetBottom())));
    };
    auto horizontalStroke = [&](float y) {
        g->DrawLine(pen, std::min(K.GetRight() - z, std::max(K.X, G.X)), y,
                    std::max(K.X + z, std::min(K.GetRight(), G.GetRight())), y);
    };
    // Sideways positions are tested first because an item beyond a corner needs two strokes, one
    // grid unit long each, that meet at that corner. With no overlap in height missing, one stroke
    // along the side is enough.
    if (G.GetRight() <= K.X || K.GetRight() <= G.X) {
        const bool left = G.GetRight() <= K.X;
        const float edge = left ? K.X : K.GetRight();
        const float x = left ? edge - f : edge + f;
        const float inward = left ? z : -z;
        if (above) {
            g->DrawLine(pen, x, K.Y, x, K.Y + z);
            g->DrawLine(pen, edge, K.Y - f, edge + inward, K.Y - f);
        } else if (below) {
            g->DrawLine(pen, x, K.GetBottom() - z, x, K.GetBottom());
            g->DrawLine(pen, edge, K.GetBottom() + f, edge + inward, K.GetBottom() + f);
        } else {
            verticalStroke(x);
        }
    } else if (above) {
        horizontalStroke(K.Y - f);
    } else if (below) {
        horizontalStroke(K.GetBottom() + f);
    }
}

} // namespace

// ==== Outlines ==================================================================================

void GuiItem::DrawOutline(gfx::Graphics* g, float zoom, bool selected, bool singleSelection) const {
    // Draws in panel pixels, so g must already be translated to the panel's corner, as DrawOverlay
    // does.
    if (!g || !m_pObject)
        return;
    const gfx::RectF P = GetRect(zoom);
    if (P.IsEmptyArea())
        return;
    editor::CSmoothScope smooth(g);
    if (!selected) {
        RoundRect(g, MakePen(gfx::Color(100, 255, 255, 255), 0.1875f * zoom, gfx::DashStyle::Dash), P, zoom);
        return;
    }
    RoundRect(g, MakePen(gfx::Color(255, 255, 255, 255), zoom / 4.0f), P, zoom);
    if (!singleSelection)
        return;
    // The resize mark sits in the last grid unit of the bottom right corner and is drawn for a
    // single selection only, in line with ResizeSingle, which ignores any other count.
    const gfx::RectF E(P.GetRight() - zoom, P.GetBottom() - zoom, zoom, zoom);
    gfx::GraphicsPath grip;
    // The three pieces are added in drawing order, each starting where the one before ends: down
    // the right side to mid-height, a quarter turn to the middle of the bottom, then left. At zoom
    // 12 the first line covers 4 to 6 pixels below the top of E.
    grip.AddLine(E.GetRight(), E.Y + E.Height / 3.0f, E.GetRight(), E.Y + E.Height / 2.0f);
    grip.AddArc(E.X, E.Y, E.Width, E.Height, 0.0f, 90.0f);
    grip.AddLine(E.X + E.Width / 2.0f, E.GetBottom(), E.X + E.Width / 3.0f, E.GetBottom());
    g->DrawPath(MakePen(gfx::Color(150, 64, 100, 250), zoom / 4.0f), grip);
}

void GuiGroup::DrawOutline(gfx::Graphics* g, float zoom) const {
    // With one area the group's bounds would merely trace that item's own outline. GetInvalidRect
    // skips the same groups, so the two tests have to stay in step.
    if (!g || !HasSeveralAreas())
        return;
    const gfx::RectF b = GetBounds();
    editor::CSmoothScope smooth(g);
    RoundRect(g, MakePen(gfx::Color(75, 255, 255, 255), 0.1875f * zoom, gfx::DashStyle::Dot),
              gfx::RectF(b.X * zoom, b.Y * zoom, b.Width * zoom, b.Height * zoom), zoom);
}

// ==== Readout, grip and repaint rectangles ======================================================

gfx::RectF CGuiSelection::GetReadoutRect(float zoom) const {
    if (m_selection.empty())
        return {};
    const gfx::RectF S = GetSelectionBounds(zoom);
    const float h = 1.4f * zoom;
    // The readout goes above the selection if a full line fits there, otherwise directly below it.
    // At zoom 10 the line is 14 pixels high: a selection starting at 14 puts it at 0, one starting
    // at 13 sends it to the bottom edge.
    const float top = S.Y >= h ? S.Y - h : S.GetBottom();
    return gfx::RectF(S.X, top, 20.0f * zoom, h);
}

gfx::RectF CGuiSelection::GetResizeGripRect(float zoom) const {
    if (m_selection.empty())
        return {};
    const gfx::RectF S = GetSelectionBounds(zoom);
    // A square of half a grid unit centred on the corner, so it can be caught from just outside
    // the selection too. At zoom 16 it reaches 4 pixels to each side.
    return gfx::RectF(S.GetRight() - zoom / 4.0f, S.GetBottom() - zoom / 4.0f, zoom / 2.0f, zoom / 2.0f);
}

CString CGuiSelection::GetReadoutText(float zoom) const {
    // The zoom is a divisor below; the negated test also turns away NaN.
    if (m_selection.empty() || !(zoom > 0))
        return CString();
    CString text;
    for (size_t i = 0; i < m_selection.size(); ++i) {
        const CString label = m_selection[i].GetModuleName();
        if (label.IsEmpty())
            continue;
        text += label;
        text += i + 1 < m_selection.size() ? ", " : " ";
    }
    const gfx::RectF S = GetSelectionBounds(zoom);
    const CAppOptions* options = GetAppOptions();
    CString position;
    // Both forms divide out the current zoom, so zooming the view does not change the numbers. A
    // selection at 30 pixels with zoom 10 reads 3 in grid units, or 36 in pixels with a default
    // zoom of 12.
    if (options->m_showMeasurementsInPixels) {
        const double d = options->m_defaultZoom;
        position.Format("(%.6g,%.6g) pxl", TwoDecimals(S.X * d / zoom), TwoDecimals(S.Y * d / zoom));
    } else {
        position.Format("(%.6g,%.6g) sqr", TwoDecimals(S.X / zoom), TwoDecimals(S.Y / zoom));
    }
    return text + position;
}

RECT CGuiSelection::GetInvalidRect(float zoom, float viewX, float viewY) const {
    if (m_selection.empty() || !m_module.IsModule())
        return RECT{};
    gfx::RectF U = Union(GetSelectionBounds(zoom), GetReadoutRect(zoom));
    for (const GuiGroup& group : m_groups) {
        if (!group.HasSeveralAreas())
            continue;
        // A group's dotted outline is repainted along with any selected member, since moving that
        // member can change the group's bounds.
        const bool holdsSelected = std::any_of(m_selection.begin(), m_selection.end(),
                                               [&](const GuiItem& item) { return group.Contains(item); });
        if (holdsSelected) {
            const gfx::RectF b = group.GetBounds();
            U = Union(U, gfx::RectF(b.X * zoom, b.Y * zoom, b.Width * zoom, b.Height * zoom));
        }
    }
    gfx::RectF K = PanelArea(zoom);
    K.Inflate(-zoom, -zoom);
    // A selection clear of the inner panel is stretched to reach it, so that the edge band with
    // its red marker is repainted as well. With the inner panel from 10 to 90, a selection from
    // 150 to 170 becomes 90 to 170.
    if (!Overlap(U, K)) {
        const float l = std::min(U.X, K.GetRight()), t = std::min(U.Y, K.GetBottom());
        const float r = std::max(U.GetRight(), K.X), b = std::max(U.GetBottom(), K.Y);
        U = gfx::RectF(l, t, r - l, b - t);
    }
    U.Offset(-viewX, -viewY);
    int ox = 0, oy = 0;
    PanelToContent(ox, oy, zoom);
    // Pens are centred on the outlines and spill over them, so the rectangle grows by a quarter
    // unit, at least 2 pixels: 3 at zoom 12, 2 at zoom 4.
    const int grow = std::max(2, int(zoom / 4.0f));
    RECT rc;
    rc.left = LONG(std::trunc(U.X + 0.5f)) + ox - grow;
    rc.top = LONG(std::trunc(U.Y + 0.5f)) + oy - grow;
    rc.right = LONG(std::trunc(U.GetRight() + 0.5f)) + ox + grow;
    rc.bottom = LONG(std::trunc(U.GetBottom() + 0.5f)) + oy + grow;
    return rc;
}

// ==== The overlay ===============================================================================

void CGuiSelection::DrawOverlay(gfx::Graphics* g, float zoom, float viewX, float viewY) const {
    CInstCustom* module = m_module.GetModule();
    if (!g || !module || !(zoom > 0))
        return;
    const float z = zoom;
    const gfx::GraphicsState outer = g->Save();
    const gfx::SmoothingMode smoothing = g->GetSmoothingMode();
    const gfx::PointF origin = PanelOrigin(zoom, false);
    // From here on (0, 0) is the panel's corner, which the rectangles from GetRect, GetReadoutRect
    // and PanelArea rely on.
    g->TranslateTransform(origin.X - viewX, origin.Y - viewY);
    const gfx::RectF K = PanelArea(zoom);

    // Marks inside the panel.
    const gfx::GraphicsState clipped = g->Save();
    // Outlines and readout are cut at the panel's edge. This clip has to be undone before the
    // frame is drawn, because the frame lies wholly outside K.
    g->IntersectClip(K);
    const bool single = m_selection.size() == 1;
    for (const GuiItem& item : m_items)
        item.DrawOutline(g, z, IsSelected(item), single);
    for (const GuiGroup& group : m_groups)
        group.DrawOutline(g, z);
    if (m_selection.size() > 1)
        RoundRect(g, MakePen(gfx::Color(150, 255, 255, 255), 0.2f * z, gfx::DashStyle::Dash),
                  GetSelectionBounds(z), z);
    if (!m_selection.empty()) {
        gfx::RectF R = GetReadoutRect(z);
        const CString T = GetReadoutText(z);
        // The dark copy is drawn first, one pixel lower at any zoom, so the white text on top
        // stays readable on light panels.
        gfx::RectF shadow = R;
        shadow.Offset(0.0f, 1.0f);
        editor::DrawTextInRect(g, T, "Arial", 1.2f * z, gfx::Color(64, 64, 64), gfx::StringAlignment::Near,
                               gfx::StringAlignment::Center, &shadow, gfx::FontStyleBold, true);
        editor::DrawTextInRect(g, T, "Arial", 1.2f * z, gfx::Color(255, 255, 255), gfx::StringAlignment::Near,
                               gfx::StringAlignment::Center, &R, gfx::FontStyleBold, true);
    }
    g->Restore(clipped);

    // The panel frame and its edge lines.
    g->SetSmoothingMode(gfx::SmoothingMode::None);
    gfx::RectF B = K;
    // B is larger than K by exactly the pen width, and the inset pen draws inward from B, so the
    // frame fills the gap between the two.
    B.Inflate(z / 4.0f, z / 4.0f);
    gfx::Pen frame = MakePen(gfx::Color(90, 64, 64, 64), z / 4.0f);
    frame.SetAlignment(gfx::PenAlignment::Inset);
    g->DrawRectangle(frame, B);
    const gfx::Pen edge = MakePen(gfx::Color(200, 64, 64, 64), z / 4.0f);
    const float e = z / 8.0f;
    // The flags count the sides as PanelEdgeAt does: 0 left, 1 top, 2 right, 3 bottom. A darker
    // line appears where the flag is not set, moved in by half its width to stay within the frame.
    if (!module->GetPanelAreaFlag(0))
        g->DrawLine(edge, B.X + e, B.Y, B.X + e, B.GetBottom());
    if (!module->GetPanelAreaFlag(1))
        g->DrawLine(edge, B.X, B.Y + e, B.GetRight(), B.Y + e);
    if (!module->GetPanelAreaFlag(2))
        g->DrawLine(edge, B.GetRight() - e, B.Y, B.GetRight() - e, B.GetBottom());
    if (!module->GetPanelAreaFlag(3))
        g->DrawLine(edge, B.X, B.GetBottom() - e, B.GetRight(), B.GetBottom() - e);

    // Items that lie outside the panel, beyond the inner band of one grid unit.
    const gfx::Pen red = MakePen(gfx::Color(255, 255, 0, 0), z / 4.0f);
    gfx::RectF inner = K;
    inner.Inflate(-z, -z);
    for (const GuiItem& item : m_items) {
        const gfx::RectF G = item.GetRect(z);
        // The empty test comes before Overlap because an object without area has nothing to point
        // at, wherever it lies.
        if (!item.IsValid() || G.IsEmptyArea() || Overlap(G, inner))
            continue;
        DrawOffPanelMarker(g, red, G, K, z);
    }

    // Grips in the middle of each side of the frame, pointing inwards.
    g->SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    const gfx::GraphicsState beforeGrips = g->Save();
    g->IntersectClip(B);
    const gfx::Pen grip = MakePen(gfx::Color(230, 255, 255, 255), z / 8.0f);
    const float shortLen = z / 4.0f, longLen = z / 4.0f + 1.0f;
    const float midX = B.X + B.Width / 2.0f, midY = B.Y + B.Height / 2.0f;
    // The multipliers space four strokes evenly around the middle, with gaps as wide as the pen:
    // at zoom 16 the offsets are -6, -2, 2 and 6 for a pen of 2 pixels.
    for (const float k : {-3.0f, -1.0f, 1.0f, 3.0f}) {
        const float o = k * z / 8.0f;
        g->DrawLine(grip, B.X, midY + o, B.X + shortLen, midY + o);
        g->DrawLine(grip, midX + o, B.Y, midX + o, B.Y + shortLen);
        g->DrawLine(grip, B.GetRight(), midY + o, B.GetRight() - longLen, midY + o);
        g->DrawLine(grip, midX + o, B.GetBottom(), midX + o, B.GetBottom() - longLen);
    }
    g->Restore(beforeGrips);

    g->SetSmoothingMode(smoothing);
    g->Restore(outer);
}

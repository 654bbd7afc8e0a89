// The link under the pointer: its marks, the frozen-link tooltip and the link menu's commands.
#include <algorithm>

#include "editor/undo/layout_actions.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/inst.h"
#include "model/inst_output.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/keyboard.h"

namespace {

// Asks a link proposal between the same two ends for its colour, so the marks match what such a
// link would get.
gfx::Color LinkColour(const CLinkRef& link) {
    const CLinkEnds e = link.GetEnds();
    return CLinkProposal(e.start, e.startPin, e.end, e.endPin).Colour();
}

} // namespace

const char* const CSchematicWnd::kFrozenLinkText =
    "Frozen Link\nLinks shown as dotted red lines have been frozen by the software because they form part of an "
    "infinite loop.\nIn most cases you should remove such links from your schematic. If more than one link is "
    "frozen it may be that only the link that feeds back needs to be removed, the others then just need to be "
    "replaced";

// m_editLink is kept between events, and the link it names can be deleted meanwhile. It is
// therefore looked up among the current links before use; the search takes time in proportion to
// their number.
bool CSchematicWnd::IsEditLinkLive() const {
    if (!m_editLink.IsValid())
        return false;
    for (const CLinkRef& l : m_modifier.GetAllLinks())
        if (l == m_editLink)
            return true;
    return false;
}

// Takes client pixels and gives the first link within tolerance, so where links cross, the order
// of GetAllLinks decides. The out pointer may be null, and on a miss its target is left alone.
bool CSchematicWnd::FindLinkAt(int x, int y, CLinkRef* out) const {
    const float z = m_modifier.GetZoom();
    const gfx::PointF c = m_modifier.ClientToContent(POINT{x, y});
    for (const CLinkRef& l : m_modifier.GetAllLinks())
        if (l.HitTest(c, LinkHoverTolerance(z), z)) {
            if (out)
                *out = l;
            return true;
        }
    return false;
}

void CSchematicWnd::InvalidateEditLink() {
    if (!IsEditLinkLive())
        return;
    const float z = m_modifier.GetZoom();
    const gfx::RectF b = m_modifier.ContentRectToClient(m_editLink.GetBounds(z));
    // The edges are rounded first and the size is taken from them. With zoom 8, a left edge of
    // 20.3 and a right edge of 50.2 become 12 and 58, a width of 46. The extra zoom unit leaves
    // room for the marks.
    const int l = int(b.X - z + 0.5f), t = int(b.Y - z + 0.5f);
    const int r = int(b.GetRight() + z + 0.5f), btm = int(b.GetBottom() + z + 0.5f);
    RedrawStrip(gfx::RectF(float(l), float(t), float(r - l), float(btm - t)));
}

// Keeps m_bLinkHover and m_editLink in step with the pointer and tells whether it is on a link. In
// front panel mode the last state is returned unchanged.
bool CSchematicWnd::UpdateLinkHover(int x, int y) {
    if (m_modifier.IsFrontPanelMode())
        return m_bLinkHover != 0;
    const gfx::PointF c = m_modifier.ClientToContent(POINT{x, y});
    const float z = m_modifier.GetZoom();
    CInstRef hit;
    bool other = false;
    // As in BeginLinkGesture, a resize handle or a selected component wins over a link beneath it,
    // so no link is marked that a press there would not reach.
    if (m_modifier.HitTestInstance(int(c.X), int(c.Y), &hit) && hit.IsValid())
        other = hit.HitTestResizeHandle(c.X, c.Y, z) || m_modifier.IsSelected(hit);
    if (other || m_nHoverBarItem != -1) {
        if (m_bLinkHover) {
            // Cleared before the repaint: DrawLinkHover returns at once when it is 0, which is
            // what removes the marks.
            m_bLinkHover = 0;
            InvalidateEditLink();
            // With a bar item under the pointer the tooltip is left as it is.
            if (m_nHoverBarItem == -1 && m_linkTooltip)
                m_linkTooltip(nullptr, RECT{});
        }
        return false;
    }
    CLinkRef found;
    if (FindLinkAt(x, y, &found)) {
        if (m_bCaptureClickEnded) {
            RedrawAll();
            m_bCaptureClickEnded = 0;
        }
        if (found.IsFrozen() && m_linkTooltip)
            m_linkTooltip(kFrozenLinkText, RECT{x - 3, y - 3, x + 3, y + 3});
        // Going straight from one link to another, the old one is repainted while m_editLink still
        // names it. Replacing m_editLink first would leave the old marks on screen.
        if (m_bLinkHover && !(found == m_editLink)) {
            m_bLinkHover = 0;
            InvalidateEditLink();
        }
        m_editLink = found;
        m_bLinkHover = 1;
        // Repainted on each call, even on the same link, because the marks depend on the pointer
        // position and the keys held.
        InvalidateEditLink();
        return true;
    }
    if (m_bLinkHover) {
        m_bLinkHover = 0;
        if (m_linkTooltip)
            m_linkTooltip(nullptr, RECT{});
        InvalidateEditLink();
    }
    return false;
}

// Draws the hovered link again, then marks for what a click would do: a dashed straight line with
// Shift, a crossed disc with Control, otherwise squares on the bend points. The Synchronise
// Painter gets no marks.
void CSchematicWnd::DrawLinkHover(gfx::Graphics* g) {
    if (!g || !m_bLinkHover || !IsEditLinkLive())
        return;
    const gfx::SmoothingMode smoothing = g->GetSmoothingMode();
    const float z = m_modifier.GetZoom();
    const gfx::PointF o = m_modifier.GetViewOrigin();
    // Starts as the pointer position, so the disc still has a place if FindSegment finds no nearer
    // point.
    gfx::PointF nearest = m_modifier.ClientToContent(m_ptMouse);
    float t = 0.0f;
    m_editLink.FindSegment(nearest, LinkHoverTolerance(z), z, &t, &nearest);
    m_editLink.Draw(*g, o.X, o.Y, z, m_bDraggingLinkPoint != 0, gfx::PointF(-1.0f, -1.0f));
    const gfx::Color colour = LinkColour(m_editLink);
    // Weighs the channels by how bright they look, to choose a marker that stands out. Pure red
    // gives 76 and a white marker; yellow gives 226 and a dark grey one.
    const int brightness = int(0.3 * colour.GetR() + 0.59 * colour.GetG() + 0.11 * colour.GetB());
    const gfx::Color marker = brightness <= 128 ? gfx::Color(255, 255, 255, 255) : gfx::Color(255, 96, 96, 96);
    if (!m_bSyncPainter) {
        // A negative key state means the key is down. Shift on a link without bends falls through
        // to the other cases.
        if (ui::GetKeyState(VK_SHIFT) < 0 && m_editLink.HasBendPoints()) {
            // A faint preview of the line that removing all points would leave.
            gfx::Pen dashed(gfx::Color(64, colour.GetR(), colour.GetG(), colour.GetB()), z * 2 / 8);
            dashed.SetDashStyle(gfx::DashStyle::Dash);
            g->DrawLine(dashed, m_modifier.ContentToClient(m_editLink.GetStartPoint(z)),
                        m_modifier.ContentToClient(m_editLink.GetEndPoint(z)));
        } else if (ui::GetKeyState(VK_CONTROL) < 0) {
            // At zoom 8 the radius is 5 and the disc's box 11 pixels wide. The inset of 3 on each
            // side below leaves 5 for the cross.
            const float r = z * 5 / 8;
            const gfx::PointF at = m_modifier.ContentToClient(gfx::PointF(nearest.X - r, nearest.Y - r));
            gfx::RectF sq(at.X, at.Y, 2 * r + 1, 2 * r + 1);
            const gfx::SolidBrush fill(colour);
            g->FillEllipse(fill, sq);
            g->FillEllipse(fill, sq);
            g->DrawEllipse(gfx::Pen(colour, z * 3 / 8), sq);
            const float s = z * 3 / 8;
            sq = gfx::RectF(sq.X + s, sq.Y + s, sq.Width - 2 * s, sq.Height - 2 * s);
            const gfx::Pen cross(marker, z * 1.6f / 8);
            g->DrawLine(cross, sq.X, sq.Y, sq.GetRight(), sq.GetBottom());
            g->DrawLine(cross, sq.GetRight(), sq.Y, sq.X, sq.GetBottom());
        } else {
            const float side = z * 3 / 8;
            const gfx::SolidBrush fill(marker);
            for (const gfx::PointF& b : m_editLink.GetBendPoints(z)) {
                const gfx::PointF p = m_modifier.ContentToClient(b);
                g->FillRectangle(fill, p.X - side / 2, p.Y - side / 2, side, side);
            }
        }
    }
    g->SetSmoothingMode(smoothing);
}

void CSchematicWnd::DeleteEditLink() {
    if (!IsEditLinkLive()) {
        m_bLinkHover = 0;
        return;
    }
    // Read while the link still exists, since the action needs both ends and the link is gone
    // afterwards.
    const CLinkEnds e = m_editLink.GetEnds();
    m_bLinkHover = 0;
    InvalidateEditLink();
    if (e.start.IsValid() && e.end.IsValid())
        PerformAction(new ActDeleteLink(&m_modifier, e.start, e.startPin, e.end, e.endPin));
    // Dropped so that later commands do not act on the deleted link.
    m_editLink = CLinkRef();
    m_modifier.RedrawViews(this);
}

// ==== The link menu =============================================================================

static void RepaintWhole(CSchematicWnd& w) {
    // The four commands below end with this once past their checks; an early return repaints
    // nothing.
    w.RedrawAll();
    w.RedrawNow();
    w.m_modifier.RefreshNavigator(false);
}

void CSchematicWnd::OnLinkDelete() {
    if (!IsEditLinkLive())
        return;
    DeleteEditLink();
    RepaintWhole(*this);
}

void CSchematicWnd::OnLinkDeletePoint() {
    if (!IsEditLinkLive())
        return;
    const float z = m_modifier.GetZoom();
    // Uses the stored pointer position rather than asking for the current one, and the same radius
    // as the menu's enable tests, so the command finds the point they found.
    const int i = m_editLink.FindBendPoint(m_modifier.ClientToContent(m_ptMouse), z / 2, z, nullptr);
    if (i < 0)
        return;
    // Copied before the deletion, as the action needs the list that undo restores.
    const std::vector<gfx::PointF> before = m_editLink.GetBendPoints(z);
    m_editLink.DeleteBendPoint(i);
    PerformAction(new ActChangeLinkPoints(&m_modifier, m_editLink, before, m_editLink.GetBendPoints(z)));
    RepaintWhole(*this);
}

void CSchematicWnd::OnLinkRemovePoints() {
    if (!IsEditLinkLive() || !m_editLink.HasBendPoints())
        return;
    const float z = m_modifier.GetZoom();
    // Here the link is not changed first: the action gets the present points and an empty list,
    // and performing it straightens the link.
    PerformAction(new ActChangeLinkPoints(&m_modifier, m_editLink, m_editLink.GetBendPoints(z), {}));
    RepaintWhole(*this);
}

void CSchematicWnd::OnLinkAddPoint() {
    if (!IsEditLinkLive())
        return;
    POINT p = m_ptMouse;
    SnapToGrid(p);
    const float z = m_modifier.GetZoom();
    const std::vector<gfx::PointF> before = m_editLink.GetBendPoints(z);
    m_linkPointIndex = m_editLink.InsertBendPoint(m_modifier.ClientToContent(p), z);
    PerformAction(new ActChangeLinkPoints(&m_modifier, m_editLink, before, m_editLink.GetBendPoints(z)));
    RepaintWhole(*this);
}

// True means the id belongs to this menu, even if the command found nothing to do.
bool CSchematicWnd::OnLinkCommand(UINT id) {
    switch (id) {
    case kLinkDeleteCmd: OnLinkDelete(); return true;
    case kLinkDeletePointCmd: OnLinkDeletePoint(); return true;
    case kLinkRemovePointsCmd: OnLinkRemovePoints(); return true;
    case kLinkAddPointCmd: OnLinkAddPoint(); return true;
    default: return false;
    }
}

void CSchematicWnd::OnUpdateLinkDelete(CCmdUI* ui) {
    ui->Enable(true);
}

void CSchematicWnd::OnUpdateLinkDeletePoint(CCmdUI* ui) {
    const float z = m_modifier.GetZoom();
    ui->Enable(IsEditLinkLive() &&
               m_editLink.FindBendPoint(m_modifier.ClientToContent(m_ptMouse), z / 2, z, nullptr) >= 0);
}

// The opposite of the delete test with the same radius: on a live link exactly one of the two is
// enabled, so a second point cannot be added on top of an existing one.
void CSchematicWnd::OnUpdateLinkAddPoint(CCmdUI* ui) {
    const float z = m_modifier.GetZoom();
    ui->Enable(IsEditLinkLive() &&
               m_editLink.FindBendPoint(m_modifier.ClientToContent(m_ptMouse), z / 2, z, nullptr) < 0);
}

void CSchematicWnd::OnUpdateLinkRemovePoints(CCmdUI* ui) {
    // The same condition that OnLinkRemovePoints checks, so an enabled item has points to remove.
    ui->Enable(IsEditLinkLive() && m_editLink.HasBendPoints());
}

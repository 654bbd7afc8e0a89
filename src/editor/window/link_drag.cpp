// Dragging a link end from a connector (a new link from an output, or the input end of an
// input's last link) and dragging a bend point. Each ends in one undoable edit. The screen is
// repainted synchronously; nothing here pumps events.
#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/undo/layout_actions.h"
#include "editor/undo/link_actions.h"
#include "common/app_options.h"
#include "editor/window/schematic_wnd.h"
#include "platform/gfx/path.h"
#include "platform/ui/keyboard.h"

namespace {

// The box around a line, grown on each side to cover the pen. Points (10, 40) and (30, 20) with a
// growth of 2.4 give 8, 18, 32, 42. Without the growth a level or upright line would have an empty
// box.
RECT Bounds(POINT a, POINT b, float grow) {
    const int g = int(grow + 0.5f);
    return RECT{std::min(a.x, b.x) - g, std::min(a.y, b.y) - g, std::max(a.x, b.x) + g, std::max(a.y, b.y) + g};
}

// Plain minimum and maximum, with no special case for an empty rectangle: a zero one would stretch
// the result to the origin. Callers therefore test for empty before joining.
RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Each edge is rounded by itself, not the width: left 10.4 with width 5.3 gives 10 and 16.
RECT Rounded(const gfx::RectF& r) {
    return RECT{LONG(r.X + 0.5f), LONG(r.Y + 0.5f), LONG(r.GetRight() + 0.5f), LONG(r.GetBottom() + 0.5f)};
}

POINT RoundedPoint(gfx::PointF p) {
    return POINT{LONG(p.X + 0.5f), LONG(p.Y + 0.5f)};
}

} // namespace

// Decides what a button press starts. The order sets the priority: a resize handle, then a
// connector, then a selected component, then a link. False means the press was not used here and
// the caller may treat it as something else.
bool CSchematicWnd::BeginLinkGesture(UINT flags, POINT p, CInstRef hit) {
    if (m_bSyncPainter || m_modifier.IsFrontPanelMode() || !CanEditSchematic())
        return false;
    const gfx::PointF c = ContentPoint(p);
    const float z = m_modifier.GetZoom();
    if (hit.IsValid()) {
        if (hit.HitTestResizeHandle(c.X, c.Y, z))
            return false;
        const int n = hit.GetPinAt(int(c.X), int(c.Y), z);
        if (n >= 0 && hit.IsOutputPin(n)) {
            BeginLinkDrag(RoundedPoint(m_modifier.ContentToClient(hit.GetPinCentre(n, z))), p);
            return true;
        }
        // A linked input is picked up by its input end, so the fixed end is the middle of the
        // source's rectangle. An input without links falls through to the tests below.
        if (n >= 0 && hit.IsInputPin(n) && hit.InputHasLinks(n)) {
            const RECT src = Rounded(m_modifier.ContentRectToClient(hit.GetInputSourceRect(n, z)));
            BeginLinkDrag(POINT{(src.left + src.right) / 2, (src.top + src.bottom) / 2}, p);
            return true;
        }
        // A link under a component counts only on a component that is not selected.
        if (m_modifier.IsSelected(hit))
            return false;
    }
    CLinkRef link;
    if (!FindLinkAt(p.x, p.y, &link))
        return false;
    // Control is tested before Shift, so holding both deletes the link. Each branch sets
    // m_editLink first because the functions it calls work on that member.
    if (flags & MK_CONTROL) {
        m_editLink = link;
        DeleteEditLink();
        RedrawNow();
    } else if (flags & MK_SHIFT) {
        m_editLink = link;
        OnLinkRemovePoints();
    } else {
        m_editLink = link;
        BeginBendPointDrag(p);
    }
    return true;
}

// ==== Link end ==================================================================================

void CSchematicWnd::BeginLinkDrag(POINT fixedEnd, POINT p) {
    // The drag repaints only the areas it touches, so a full redraw that is still due has to
    // happen before it starts.
    if (m_bRedrawAllPending) {
        RedrawAll();
        m_bRedrawAllPending = 0;
    }
    // A tooltip in the way is hidden; the repaint below is synchronous, nothing is pumped.
    if (m_linkTooltip)
        m_linkTooltip(nullptr, RECT{});
    // Set before the first move, since GetDraggedInputLink gives no link while this is 0.
    m_bMakingLink = 1;
    SetCapture();
    m_linkStart = fixedEnd;
    // A move from the press point to itself gives the target flag, pointer and frame their first
    // values.
    MoveLinkDrag(p, p);
}

// Works out the dragged link from the press point each time instead of storing it. An invalid
// result during a drag means it began somewhere other than a linked input; callers use this to
// choose between the two previews.
CLinkRef CSchematicWnd::GetDraggedInputLink() const {
    if (!m_bMakingLink)
        return {};
    const float z = m_modifier.GetZoom();
    const gfx::PointF d = m_modifier.ClientToContent(m_ptDown);
    const int x = int(d.X + 0.5f), y = int(d.Y + 0.5f);
    CInstRef ref;
    if (!m_modifier.HitTestInstance(x, y, &ref) || !ref.IsValid())
        return {};
    const int n = ref.GetPinAt(x, y, z);
    if (n < 0 || !ref.IsInputPin(n))
        return {};
    return CLinkRef(ref.GetLastInputLink(n));
}

RECT CSchematicWnd::DraggedInputLinkArea(POINT end) const {
    const CLinkRef link = GetDraggedInputLink();
    if (!link.IsValid())
        return RECT{};
    const float z = m_modifier.GetZoom();
    std::vector<gfx::PointF> control = link.GetControlPoints(z);
    // The link draws to its own input where the point lies outside the world.
    const gfx::PointF e = m_modifier.ClientToContent(end);
    // Only the local copy of the points is changed; the link itself stays as it was until the drag
    // is committed.
    if (e.X > 0 && e.Y > 0)
        control.back() = e;
    gfx::RectF b;
    // More than two points means the link has bends and is drawn as a curve, which can swing
    // outside the box of its points, so the path is measured. Two points need only their own box.
    if (control.size() > 2) {
        gfx::GraphicsPath path;
        path.AddCurve(control.data(), int(control.size()), GetAppOptions()->m_linkCurvature);
        b = path.GetBounds();
    } else {
        const gfx::PointF s = control.front(), t = control.back();
        b = gfx::RectF(std::min(s.X, t.X), std::min(s.Y, t.Y), std::fabs(s.X - t.X), std::fabs(s.Y - t.Y));
    }
    // The pens, the arrow head and the order marks at the input end, which run along the
    // link's last direction and grow with the link's place on the input.
    const float grow = 3 * z + float(std::max(link.GetInputOrder(), 0)) * z / 2;
    // The margin is added after conversion, in client pixels. At zoom 8 and input order 2 it is 24
    // + 8 = 32 on each side; a negative order counts as 0.
    const gfx::RectF c = m_modifier.ContentRectToClient(b);
    return Rounded(gfx::RectF(c.X - grow, c.Y - grow, c.Width + 2 * grow, c.Height + 2 * grow));
}

void CSchematicWnd::MoveLinkDrag(POINT prev, POINT p) {
    const float z = m_modifier.GetZoom();
    const gfx::PointF c = ContentPoint(p);
    // Starts valid and is cleared only over a connector that cannot take the link. Over empty
    // space it stays 1, so a release there still reaches CommitLinkEdit.
    m_bLinkTargetValid = 1;
    gfx::RectF target;
    m_ptMouse = p;
    CInstRef t;
    const bool hit = m_modifier.HitTestInstance(int(c.X), int(c.Y), &t) && t.IsValid();
    const int n = hit ? t.GetPinAt(int(c.X), int(c.Y), z) : -1;
    if (n >= 0 && t.IsInputPin(n)) {
        const gfx::PointF d = m_modifier.ClientToContent(m_ptDown);
        const int dx = int(d.X + 0.5f), dy = int(d.Y + 0.5f);
        CInstRef downRef;
        const int downPin = m_modifier.HitTestInstance(dx, dy, &downRef) && downRef.IsValid()
                                ? downRef.GetPinAt(dx, dy, z)
                                : -1;
        // True while the pointer is still on the connector that was pressed; CanLinkAt is told so.
        const bool same = downRef == t && downPin == n;
        const gfx::PointF s = m_modifier.ClientToContent(m_linkStart);
        if (m_modifier.CanLinkAt(int(s.X), int(s.Y), int(c.X), int(c.Y), same)) {
            target = t.GetPinRect(n, z);
            // The pointer snaps to the connector's centre, and EndLinkDrag later commits this
            // point, not the raw mouse position.
            m_ptMouse = RoundedPoint(m_modifier.ContentToClient(t.GetPinCentre(n, z)));
        } else {
            m_bLinkTargetValid = 0;
        }
    } else if (n >= 0) {
        // An output connector cannot be the target end.
        m_bLinkTargetValid = 0;
    }
    const gfx::RectF before = m_rcLinkTarget;
    if (target.IsEmptyArea()) {
        m_rcLinkTarget = gfx::RectF();
    } else {
        const gfx::RectF r = m_modifier.ContentRectToClient(target);
        m_rcLinkTarget = gfx::RectF(r.X - z, r.Y - z, r.Width + 2 * z, r.Height + 2 * z);
    }
    // The target connector's frame is the second highlight box (its line lies outside the box).
    m_highlight[1].Set(!m_rcLinkTarget.IsEmptyArea(), m_rcLinkTarget, false);
    auto framed = [z](gfx::RectF r) {
        r.Inflate(z, z);
        return r;
    };
    // From a linked input the preview is that link bent to the pointer; from an output a line.
    RECT area = GetDraggedInputLink().IsValid()
                    ? Union(DraggedInputLinkArea(prev), DraggedInputLinkArea(m_ptMouse))
                    : Union(Bounds(m_linkStart, prev, 2 * z), Bounds(m_linkStart, m_ptMouse, 2 * z));
    // The previous frame is included as well as the new one, or it would stay on screen after the
    // pointer left the connector.
    if (!before.IsEmptyArea())
        area = Union(area, Rounded(framed(before)));
    if (!m_rcLinkTarget.IsEmptyArea())
        area = Union(area, Rounded(framed(m_rcLinkTarget)));
    DrawCachedImage(area);
}

void CSchematicWnd::EndLinkDrag() {
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
    m_bMakingLink = 0;
    // Over a refused connector nothing is committed, and the drag ends with just the clean-up
    // below.
    if (m_bLinkTargetValid) {
        const gfx::PointF a = m_modifier.ClientToContent(m_ptDown);
        const gfx::PointF b = m_modifier.ClientToContent(m_ptMouse);
        CommitLinkEdit(int(a.X + 0.5f), int(a.Y + 0.5f), int(b.X + 0.5f), int(b.Y + 0.5f));
    }
    // The frame is dropped before the repaint, so that it is not drawn once more.
    m_rcLinkTarget = gfx::RectF();
    m_highlight[1].Hide(false);
    RedrawNow();
}

// ==== Bend points ===============================================================================

void CSchematicWnd::BeginBendPointDrag(POINT p) {
    SetCapture();
    m_modifier.DeselectAll(true);
    RedrawNow();
    m_bDraggingLinkPoint = 1;
    const float z = m_modifier.GetZoom();
    // Copied before a point may be inserted below, so undo removes a new point along with its
    // movement.
    m_linkPointsBefore = m_editLink.GetBendPoints(z);
    m_linkPointIndex = m_editLink.FindBendPoint(ContentPoint(p), z / 2, z, nullptr);
    // No bend point lies near the press, so one is made at the grid position. SnapToGrid changes
    // p, and the first move uses the changed value.
    if (m_linkPointIndex < 0) {
        SnapToGrid(p);
        m_linkPointIndex = m_editLink.InsertBendPoint(m_modifier.ClientToContent(p), z);
    }
    MoveBendPoint(p, p);
}

void CSchematicWnd::MoveBendPoint(POINT prev, POINT p) {
    (void)prev;
    if (!IsEditLinkLive() || m_linkPointIndex < 0)
        return;
    const float z = m_modifier.GetZoom();
    const gfx::PointF c = ContentPoint(p);
    auto area = [&] {
        const gfx::RectF b = m_modifier.ContentRectToClient(m_editLink.GetBounds(z));
        return Rounded(gfx::RectF(b.X - z, b.Y - z, b.Width + 2 * z, b.Height + 2 * z));
    };
    // Measured before the move and again after it, because shifting one point reshapes the curve
    // around it. Repainting only the new bounds would leave parts of the old curve.
    const RECT before = area();
    m_editLink.MoveBendPoint(m_linkPointIndex, c.X, c.Y, z);
    DrawCachedImage(Union(before, area()));
}

void CSchematicWnd::EndBendPointDrag() {
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
    m_bDraggingLinkPoint = 0;
    m_linkPointIndex = -1;
    // The link already has its new shape here; the action records the point lists from before and
    // after. If the link vanished during the drag there is nothing to record.
    if (IsEditLinkLive()) {
        const float z = m_modifier.GetZoom();
        PerformAction(new ActChangeLinkPoints(&m_modifier, m_editLink, m_linkPointsBefore, m_editLink.GetBendPoints(z)));
    }
    m_linkPointsBefore.clear();
    RedrawNow();
}

// Moving the selection with the mouse (with parking over the toolbox and its drag image), the
// resize of a component box, and the dispatch of the editing gestures from the mouse handlers.
// A gesture step repaints synchronously and never pumps events, so no timer or input runs in
// the middle of one.
#include <algorithm>
#include <memory>

#include "common/app_options.h"
#include "editor/undo/layout_actions.h"
#include "editor/window/rect_union.h"
#include "editor/window/schematic_wnd.h"
#include "editor/window/toolbox_drag_image.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/window_at.h"

namespace {

// The right and bottom edges lie outside, so neighbouring rectangles never both claim a point.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// ==== Selection drag ============================================================================

void CSchematicWnd::BeginSelectionDrag(POINT p) {
    // Capture keeps the moves and the release coming while the pointer is outside the window;
    // EndSelectionDrag gives it back.
    SetCapture();
    RedrawAll();
    m_bDraggingSelection = 1;
    // EndSelectionDrag resumes these updates, so each drag begun here has to end there.
    m_modifier.SuspendNavigatorUpdates();
    m_dragSteps = POINT{0, 0};
    const gfx::RectF a = m_modifier.GetSelectionArea(true);
    if (m_bSnapToGrid)
        SnapToGrid(p);
    const gfx::PointF c = m_modifier.ClientToContent(p);
    // Despite its name this is the pointer's offset from the selection's top left corner, in
    // content pixels: a press at (130, 90) on a selection at (100, 80) stores (30, 10).
    // AutoScrollDrag uses it to work out where that corner would go.
    m_ptDragStart = POINT{RoundHalfUp(c.X - a.X), RoundHalfUp(c.Y - a.Y)};
    // EndSelectionDrag clears this flag again by walking the same list, so m_dragItems must be
    // filled before the drag begins.
    for (const CInstRef& r : m_dragItems)
        if (r.IsModule())
            r.SetFlag2();
}

// The selection moved so that it lies (whole grid steps) at the pointer offset from the press.
static POINT MoveDraggedTo(CSchematicModifier& m, POINT applied, float dx, float dy) {
    // The steps already applied are taken back before the full offset from the press is applied,
    // so rounding never adds up over many moves. With 2 steps applied and an offset now worth 3,
    // the selection goes back 2, then forward 3, and 3 is returned as the new total.
    const std::vector<CInstRef> list = m.GetSelection();
    if (applied.x || applied.y)
        m.OffsetInstancesBy(list, -applied.x, -applied.y);
    return m.OffsetInstances(list, dx, dy);
}

// Over the toolbox a selection with a module goes back to its starting place and a drag image
// follows the pointer instead; elsewhere the selection itself moves. A drag-out never parks.
void CSchematicWnd::DragSelection(UINT flags, POINT prev, POINT p) {
    (void)flags;
    if (!m_bDragOut && IsOverToolbox(p) && m_modifier.IsModuleSelected()) {
        ParkDraggedSelection(prev);
        POINT f = p;
        ClientToMainFrame(f);
        // The picture is made once, on the first move over the toolbox, then only shown and hidden
        // until the drag ends.
        if (!m_pDragImage && m_bDraggingSelection) {
            const float z = m_modifier.GetZoom();
            std::vector<CInstRef> modules;
            for (const CInstRef& r : m_dragItems)
                if (r.IsModule())
                    modules.push_back(r);
            const gfx::RectF u = m_modifier.GetInstancesArea(modules, false, false);
            // One grid square is added to the size, and a minimum of 1 keeps the bitmap from
            // having no width or height.
            const int w = int(u.Width + z), h = int(u.Height + z);
            auto picture = std::make_unique<gfx::Bitmap>(std::max(1, w), std::max(1, h));
            {
                // The inner block ends the Graphics object before the bitmap is handed to the drag
                // image.
                gfx::Graphics g(picture.get());
                for (const CInstRef& r : modules)
                    r.DrawAt(&g, z, -u.X, -u.Y);
            }
            m_pDragImage = new CToolboxDragImage(std::move(picture));
            // If the drag cannot start, the image is dropped and the next move over the toolbox
            // tries again.
            if (!m_pDragImage->BeginDrag(ui::TopLevelWindow(this), m_ptDragStart)) {
                delete m_pDragImage;
                m_pDragImage = nullptr;
            }
        }
        if (m_pDragImage) {
            m_pDragImage->DragMove(f);
            m_pDragImage->Show(true);
        }
        return;
    }
    if (m_pDragImage)
        m_pDragImage->Show(false);
    // The drag image is hidden before this return. As the scrolling comes after it, a pointer held
    // still near the border does not keep scrolling.
    if (p.x == prev.x && p.y == prev.y)
        return;
    // The old area is taken before anything moves, so that the place the selection leaves is
    // repainted as well.
    const RECT before = GetSelectionArea(true);
    const gfx::PointF origin = m_modifier.GetViewOrigin();
    m_bDragParked = 0;
    // This may change both p and m_ptDown, so it has to run before the offset between them is
    // used. A drag-out is held inside the world but does not scroll.
    AutoScrollDrag(p, !m_bDragOut);
    // A scroll moved everything on screen: the whole window is drawn again, not only the selection.
    const gfx::PointF scrolled = m_modifier.GetViewOrigin();
    const bool wholeWindow = scrolled.X != origin.X || scrolled.Y != origin.Y;
    m_dragSteps = MoveDraggedTo(m_modifier, m_dragSteps, float(p.x - m_ptDown.x), float(p.y - m_ptDown.y));
    EraseLinkProposals();
    if (m_dragItems.size() == 1)
        ProposeLinks();
    const RECT after = GetSelectionArea(true);
    InvalidateLinkProposals();
    DrawCachedImage(wholeWindow ? ClientRect() : editor::UnionOf(before, after));
}

// Puts the selection back once, on the first move over the toolbox. The steps become 0 with it, so
// the next move outside starts from the original place and takes nothing back twice.
void CSchematicWnd::ParkDraggedSelection(POINT prev) {
    if (m_bDragParked)
        return;
    (void)prev;
    if (m_dragSteps.x || m_dragSteps.y)
        m_modifier.OffsetInstancesBy(m_modifier.GetSelection(), -m_dragSteps.x, -m_dragSteps.y);
    m_dragSteps = POINT{0, 0};
    m_bDragParked = 1;
    RedrawNow();
}

// Moves p so that the selection stays inside the world and, if asked, scrolls when p is near a
// window border. Returns whether p was changed, not whether the view scrolled.
bool CSchematicWnd::AutoScrollDrag(POINT& p, bool scroll) {
    const float z = m_modifier.GetZoom();
    // Written as a negation so that a zoom that is not a number is refused along with zero and
    // negative ones.
    if (!(z > 0.0f))
        return false;
    const gfx::PointF o = m_modifier.GetViewOrigin();
    gfx::PointF n = o;
    const gfx::RectF s = m_modifier.GetSelectionArea(true);
    const float world = WorldSizePixels();
    const gfx::PointF c = m_modifier.ClientToContent(p);
    // This is where the selection's top left corner would lie in content pixels if it followed the
    // pointer.
    const float rx = c.X - float(m_ptDragStart.x), ry = c.Y - float(m_ptDragStart.y);
    float qx = float(p.x), qy = float(p.y);
    const RECT rc = ClientRect();
    // Within three grid squares of the border the view moves by one and a half squares, and never
    // past 0 on this side.
    if (scroll && qx >= 0 && qx < 3 * z)
        n.X = std::max(0.0f, o.X - 1.5f * z);
    if (scroll && qy >= 0 && qy < 3 * z)
        n.Y = std::max(0.0f, o.Y - 1.5f * z);
    // The overshoot is added back to the pointer: rx = -12 with p.x = 40 gives 52, which puts the
    // corner at 0.
    if (rx < 0)
        qx -= rx;
    if (ry < 0)
        qy -= ry;
    if (scroll && float(rc.right) - 3 * z < qx && qx <= float(rc.right))
        n.X = o.X + 1.5f * z;
    if (scroll && float(rc.bottom) - 3 * z < qy && qy <= float(rc.bottom))
        n.Y = o.Y + 1.5f * z;
    // The far side works the same way: with a world of 2550, a width of 200 and rx = 2400, the
    // overshoot is 50 and the pointer is taken back by 50.
    if (rx > world - s.Width)
        qx -= rx + s.Width - world;
    if (ry > world - s.Height)
        qy -= ry + s.Height - world;
    if (n.X != o.X || n.Y != o.Y) {
        // Both origins are rounded before subtracting, so the shift is in whole pixels. The press
        // point moves with the content: after a scroll of 15 to the right it lies 15 further left,
        // the offset from the press grows by 15, and the selection stays under the pointer.
        const LONG dx = LONG(RoundHalfUp(n.X) - RoundHalfUp(o.X));
        const LONG dy = LONG(RoundHalfUp(n.Y) - RoundHalfUp(o.Y));
        m_ptDown.x -= dx;
        m_ptDown.y -= dy;
        m_ptMouse.x -= dx;
        m_ptMouse.y -= dy;
        m_modifier.SetViewOrigin(gfx::PointF(float(RoundHalfUp(n.X)), float(RoundHalfUp(n.Y))));
        RedrawAll();
    }
    const POINT q{LONG(RoundHalfUp(qx)), LONG(RoundHalfUp(qy))};
    const bool changed = q.x != p.x || q.y != p.y;
    p = q;
    return changed;
}

// Ends the drag in one of three ways: taken back, offered to the toolbox, or committed as a move.
// Returns true when it was cancelled or moved by at least one step.
bool CSchematicWnd::ReleaseSelectionDrag(POINT p) {
    // The screen point and the toolbox test need the real pointer position, so they are taken
    // before AutoScrollDrag changes p.
    POINT screen = p;
    ClientToScreen(&screen);
    const bool overToolbox = IsOverToolbox(p);
    AutoScrollDrag(p, true);
    bool cancelled = false;
    if (m_bDragOut) {
        // The steps are undone last to first, so that each one finds the state it left behind.
        if (!Inside(ClientRect(), p)) {
            // The drop is taken back: what it created goes again.
            for (auto it = m_pendingActions.rbegin(); it != m_pendingActions.rend(); ++it) {
                (*it)->Undo();
                delete *it;
            }
            m_pendingActions.clear();
            const std::vector<CInstRef> made = m_dragItems;
            m_modifier.DeselectAll(false);
            m_modifier.DeleteInstances(made);
            for (const CInstRef& r : made)
                CSchematicModifier::DestroyTakenOut(r);
            // Emptied because these components are destroyed, and EndSelectionDrag would otherwise
            // call into them.
            m_dragItems.clear();
            m_bDragOut = 0;
            m_dragSteps = POINT{0, 0};
            cancelled = true;
        }
    } else if (overToolbox && m_modifier.IsModuleSelected()) {
        if (m_pDragImage)
            m_pDragImage->Show(false);
        // The toolbox under the pointer takes them, whichever window it feeds.
        if (auto* toolbox = dynamic_cast<IToolboxDropSource*>(ui::WindowFromPoint(screen)))
            toolbox->OfferComponents(screen, m_dragItems);
        // The selection counts as not moved here, even when the window under the pointer is no
        // drop source and the cast gives null.
        cancelled = true;
        std::vector<ModifierAction*> pending;
        // Swapped out first, because EndSelectionDrag deletes whatever is still in
        // m_pendingActions and these steps go on to PerformAction.
        pending.swap(m_pendingActions);
        for (ModifierAction* a : pending) {
            a->Undo();
            PerformAction(a);
        }
    }
    POINT moved{0, 0};
    // A parked selection is left where it started, with 0 steps, even though the pointer has
    // moved.
    if (!cancelled) {
        // The release may come at another pixel than the last move.
        if (!m_bDragParked || m_bDragOut)
            m_dragSteps =
                MoveDraggedTo(m_modifier, m_dragSteps, float(p.x - m_ptDown.x), float(p.y - m_ptDown.y));
        const float z = m_modifier.GetZoom();
        // Copied because EndSelectionDrag sets m_dragSteps to 0 and the return value still needs
        // it. The commit takes pixels: 3 steps at zoom 10 become 30.
        moved = m_dragSteps;
        CommitSelectionMove(int(float(moved.x) * z), int(float(moved.y) * z));
    }
    EndSelectionDrag();
    return cancelled || moved.x || moved.y;
}

void CSchematicWnd::EndSelectionDrag() {
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
    if (m_pDragImage) {
        m_pDragImage->EndDrag();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    // The flags must be cleared before the list that names the modules is emptied.
    for (const CInstRef& r : m_dragItems)
        if (r.IsModule())
            r.ClearFlag2();
    m_dragItems.clear();
    // The list owns its steps, so a step that is handed on must have left it by now.
    for (ModifierAction* a : m_pendingActions)
        delete a;
    m_pendingActions.clear();
    m_dragSteps = POINT{0, 0};
    m_bDraggingSelection = 0;
    m_modifier.ResumeNavigatorUpdates();
}

// ==== Dispatch ==================================================================================

void CSchematicWnd::BeginBodyGesture(UINT flags, POINT p, CInstRef hit) {
    (void)flags;
    const gfx::PointF c = ContentPoint(p);
    const float z = m_modifier.GetZoom();
    const bool onGrip = hit.HitTestResizeHandle(c.X, c.Y, z);
    // With several components selected a press on the grip does not resize; it goes on to the
    // caption test and the drag.
    if (onGrip && m_modifier.GetSelection().size() == 1) {
        RedrawNow();
        RedrawAll();
        m_bResizing = 1;
        SetCapture();
        int x, y, w, h;
        m_modifier.GetSelection().front().GetGridRect(x, y, w, h);
        // Kept in grid units with right and bottom as x + w and y + h; ReleaseEditGesture gets the
        // old size back from it.
        m_rcResizeStart = RECT{x, y, x + w, y + h};
        m_resizeStartPanel = PanelAreaState::Of(m_modifier.GetSelection().front());
        return;
    }
    if (hit.HitTestCaption(this, c.X, c.Y, z) && !hit.GetName().IsEmpty()) {
        m_labelRef = hit;
        BeginLabelEdit(); // schematic_labels.cpp
        return;
    }
    if (!HasSelection())
        return;
    m_dragItems = m_modifier.GetSelection();
    if (m_dragItems.size() == 1)
        ProposeLinks();
    BeginSelectionDrag(p);
}

// Returns true when a gesture used the move, which leaves the caller free to treat it as plain
// hovering otherwise.
bool CSchematicWnd::MoveEditGesture(UINT flags, POINT p) {
    if (m_bDraggingSelection) {
        DragSelection(flags, m_ptPrevMouse, p);
        return true;
    }
    if (m_bMakingLink) {
        MoveLinkDrag(m_ptPrevMouse, p);
        return true;
    }
    if (m_bDraggingLinkPoint) {
        MoveBendPoint(m_ptPrevMouse, p);
        return true;
    }
    if (m_bResizing) {
        POINT g = m_ptPrevMouse, l = p;
        if (HasSelection()) {
            // The box does not grow until the pointer has caught up with its edge: with the right
            // edge at 200, a move from 180 to 190 changes nothing, because l.x is set back to g.x.
            const gfx::RectF r = m_modifier.ContentRectToClient(
                m_modifier.GetSelection().front().GetRect(m_modifier.GetZoom()));
            if (l.x > g.x && r.GetRight() > float(l.x))
                l.x = g.x;
            if (l.y > g.y && r.GetBottom() > float(l.y))
                l.y = g.y;
        }
        // Both points are snapped before subtracting, so the size changes only when the pointer
        // reaches another grid point.
        SnapToGrid(g);
        SnapToGrid(l);
        const RECT before = GetSelectionArea(true);
        m_modifier.ResizeFirstSelected(float(l.x - g.x), float(l.y - g.y));
        DrawCachedImage(editor::UnionOf(before, GetSelectionArea(true)));
        return true;
    }
    return false;
}

// Only the end of a selection drag writes *redraw; the other gestures leave the caller's value as
// it was.
bool CSchematicWnd::ReleaseEditGesture(UINT flags, POINT p, bool* redraw) {
    (void)flags;
    if (m_bDraggingSelection) {
        *redraw = ReleaseSelectionDrag(p);
        return true;
    }
    if (m_bMakingLink) {
        EndLinkDrag();
        return true;
    }
    if (m_bDraggingLinkPoint) {
        EndBendPointDrag();
        return true;
    }
    if (m_bResizing) {
        m_bResizing = 0;
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
        if (HasSelection()) {
            int x, y, w, h;
            m_modifier.GetSelection().front().GetGridRect(x, y, w, h);
            const int oldW = m_rcResizeStart.right - m_rcResizeStart.left;
            const int oldH = m_rcResizeStart.bottom - m_rcResizeStart.top;
            if (w != oldW || h != oldH) {
                // Each step of the drag clamped the panel area; the step starts where the drag
                // did, so that redo gives what the release showed.
                const CInstRef item = m_modifier.GetSelection().front();
                // A drag from 4 by 3 to 7 by 3 is first set back to 4 by 3, and the action then
                // makes it 7 by 3.
                item.ResizeTo(oldW, oldH);
                m_resizeStartPanel.RestoreTo(item);
                PerformAction(new ActResizeSelected(&m_modifier, oldW, oldH, w, h, m_resizeStartPanel));
            }
        }
        m_modifier.RefreshNavigator(true);
        return true;
    }
    return false;
}

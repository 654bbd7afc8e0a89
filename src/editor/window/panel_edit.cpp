// Front-panel editing in the schematic window: the gestures on a panel edited in its module's
// box (select, move, resize one object, drag the panel's edges, rubber band), arrow-key nudges,
// the stacking menu, the double-click jump to an item's module and the recovery of items that
// lie off the panel. A gesture shows its change live and records one action at its release; the
// live change is taken back first, so the action applies it exactly once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "common/app_options.h"
#include "editor/undo/panel_actions.h"
#include "editor/window/rect_union.h"
#include "editor/window/schematic_menu.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/keyboard.h"

namespace {

// Turns mouse and key input over a module's front panel into changes to m_guiSelection and
// undoable actions. OnPanelLButtonDown hit-tests the press and sets at most one gesture flag,
// OnPanelMouseMove follows that flag to show the change, and OnPanelLButtonUp records it and
// clears the flags, so they must run in that order. They share m_ptDown, m_ptPrevMouse and the
// start values saved at the press. Key nudges and stacking commands get no module, so they call
// RefreshPanelEdit first; presses, double-clicks and the recovery start with BeginPanelEdit.
RECT Normalised(POINT a, POINT b) {
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

RECT Inflated(RECT r, int by) {
    return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// Rounds to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t Whole(float v) {
    return std::int32_t(std::lround(v));
}

// Positive-area overlap.
bool Overlaps(const gfx::RectF& a, const gfx::RectF& b) {
    // The comparisons are strict, so rectangles that merely share an edge do not overlap, and
    // neither does one of zero width or height.
    return std::max(a.X, b.X) < std::min(a.GetRight(), b.GetRight()) &&
           std::max(a.Y, b.Y) < std::min(a.GetBottom(), b.GetBottom());
}

} // namespace

// ==== Keeping the panel model current ===========================================================

bool CSchematicWnd::IsUnderRoot(CInstRef ref) const {
    // Walks from the component itself up through its parents, so the root module counts as being
    // under the root. Without a synth or a root module the answer is false.
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || !synth->m_pRootModule || !ref.IsValid() || CSchematicModifier::IsTakenOut(ref))
        return false;
    for (CInstRef r = ref; r.IsValid(); r = r.GetParent())
        if (r.GetInst() == synth->m_pRootModule)
            return true;
    return false;
}

// Brings the selection up to date with a module that may have changed or left the tree since the
// last gesture. Without a valid module it changes nothing.
void CSchematicWnd::RefreshPanelEdit() {
    const CInstRef module = m_guiSelection.GetModule();
    if (!module.IsValid())
        return;
    m_savedPanelSelection.clear();
    if (!IsUnderRoot(module)) {
        m_guiSelection.Reset();
        return;
    }
    // Copied before Rebuild, so that it can be looked up among the rebuilt groups below.
    const GuiGroup clicked = m_guiSelection.GetClickedGroup();
    m_guiSelection.Rebuild(module);
    // The clicked group stays only while the panel still has it.
    const auto& groups = m_guiSelection.GetGroups();
    m_guiSelection.m_clickedGroup =
        std::find(groups.begin(), groups.end(), clicked) != groups.end() ? clicked : GuiGroup();
}

void CSchematicWnd::ResetPanelEdit() {
    m_guiSelection.Reset();
    m_savedPanelSelection.clear();
}

// The hit tests and selection calls that follow a press work on m_guiSelection and not on the
// module passed in, so this has to run before them.
void CSchematicWnd::BeginPanelEdit(CInstRef module) {
    m_guiSelection.Rebuild(module);
    m_panelModule = module;
}

bool CSchematicWnd::IsPanelEditHit(CInstRef hit, gfx::PointF c) const {
    if (!hit.IsModule() || hit.IsEditPanelOff() || !m_modifier.IsSelected(hit))
        return false;
    const float z = m_modifier.GetZoom();
    // The module's own resize handle wins over the panel, so a press there is not taken as a panel
    // edit.
    if (hit.HitTestResizeHandle(c.X, c.Y, z))
        return false;
    // Tests with a temporary selection, which leaves m_guiSelection as it was.
    return CGuiSelection(hit).IsNearPanel(int(c.X), int(c.Y), z);
}

// Covers the selection as it stands now. Callers take it before and after a change and redraw the
// union, so that both the old and the new place are repainted.
RECT CSchematicWnd::PanelInvalidRect() const {
    const gfx::PointF o = m_modifier.GetViewOrigin();
    return m_guiSelection.GetInvalidRect(m_modifier.GetZoom(), o.X, o.Y);
}

// Depends on the two points, the snap flag and the current selection and zoom. OnPanelMouseMove
// and OnPanelLButtonUp rely on this to work out an earlier offset again and take it back, instead
// of storing it.
gfx::PointF CSchematicWnd::PanelSnappedDelta(POINT from, POINT to, bool snap) const {
    const gfx::PointF a = ContentPoint(from), b = ContentPoint(to);
    float dx = b.X - a.X, dy = b.Y - a.Y;
    m_guiSelection.SnapDelta(dx, dy, m_modifier.GetZoom(), snap, false);
    return gfx::PointF(dx, dy);
}

// Works from the rectangle saved at the press and the whole distance since then, so rounding does
// not build up from move to move. Edges 0 to 3 are left, top, right and bottom.
gfx::RectF CSchematicWnd::PanelEdgeRect(int x, int y) const {
    POINT down = m_ptDown, at{x, y};
    SnapToGrid(down);
    SnapToGrid(at);
    const float dx = float(at.x - down.x), dy = float(at.y - down.y);
    const float z = m_modifier.GetZoom();
    gfx::RectF r = m_rcPanelStart;
    // The opposite edge stays put and the panel keeps at least one grid unit.
    switch (m_panelEdge) {
    case 0: {
        // With z = 8, X = 40 and Width = 80, a drag of 100 to the right is cut to 72. X becomes
        // 112 and Width 8, so the right edge stays at 120.
        const float d = std::min(dx, r.Width - z);
        r.X += d;
        r.Width -= d;
        break;
    }
    case 1: {
        const float d = std::min(dy, r.Height - z);
        r.Y += d;
        r.Height -= d;
        break;
    }
    case 2:
        // X is untouched, so the left edge stays. A Width of 80 dragged by -100 would be -20 and
        // is raised to z.
        r.Width = std::max(r.Width + dx, z);
        break;
    case 3:
        r.Height = std::max(r.Height + dy, z);
        break;
    default:
        break;
    }
    return r;
}

// Measures from the object's top left corner to the snapped pointer. The result is zero or
// negative when the pointer is at or beyond that corner, so callers compare it with one grid unit
// before using it.
gfx::PointF CSchematicWnd::PanelResizeSize(int x, int y) const {
    POINT s{x, y};
    SnapToGrid(s);
    return gfx::PointF(float(s.x - m_ptPanelGripOrigin.x), float(s.y - m_ptPanelGripOrigin.y));
}

void CSchematicWnd::ApplyPanelBand(UINT flags, POINT p) {
    const RECT band = Normalised(m_ptDown, p);
    const gfx::RectF content = m_modifier.ClientRectToContent(band);
    // Stored in content coordinates, while the band above is in client pixels. The rounded values
    // are also the ones used for the selection test.
    m_rcRubberBand = RECT{LONG(content.X + 0.5f), LONG(content.Y + 0.5f), LONG(content.GetRight() + 0.5f),
                          LONG(content.GetBottom() + 0.5f)};
    const gfx::RectF rect(float(m_rcRubberBand.left), float(m_rcRubberBand.top),
                          float(m_rcRubberBand.right - m_rcRubberBand.left),
                          float(m_rcRubberBand.bottom - m_rcRubberBand.top));
    const float z = m_modifier.GetZoom();
    const bool keep = (flags & MK_SHIFT) != 0;
    // Each step starts again from the selection saved at the press, so an item the band touched
    // earlier is let go once the band shrinks away from it.
    m_guiSelection.SetSelection(m_savedPanelSelection, false);
    if (GetAppOptions()->m_dragSelectEnclose)
        m_guiSelection.RubberBandSelect(rect, z, keep);
    else
        m_guiSelection.RubberBandSelectTouching(rect, z, keep);
}

// ==== Press, moves, release =====================================================================

void CSchematicWnd::OnPanelLButtonDown(CInstRef module, UINT flags, int x, int y) {
    // Capture keeps the moves and the release coming to this window when the pointer leaves it.
    // The hit tests below go from the panel's edges to the readout, the resize grip, an item and
    // at last empty space, and the first match wins.
    SetCapture();
    BeginPanelEdit(module);
    const gfx::PointF c = ContentPoint(POINT{x, y});
    const int px = int(c.X), py = int(c.Y);
    const float z = m_modifier.GetZoom();
    // A readout click sets none of these again, so the moves that follow it change nothing.
    m_bPanelEdgeDrag = m_bPanelMoving = m_bPanelResizeObject = m_bPanelRubberBand = 0;

    const int edge = m_guiSelection.PanelEdgeAt(px, py, z);
    if (edge >= 0) {
        m_panelEdge = edge;
        m_rcPanelStart = module.GetPanelRect(z);
        // The drag sets the area (and the edge flags with it) as it goes: undo takes these back.
        m_panelEdgeStartArea = PanelAreaState::Of(module);
        m_panelEdgeStartFlags = ActResizeGuiClientArea::EdgeFlagsOf(module);
        m_bPanelEdgeDrag = 1;
    } else {
        // The readout's text is measured on the back buffer's graphics, or a scratch one.
        gfx::Bitmap scratch(1, 1);
        gfx::Graphics scratchGraphics(&scratch);
        gfx::Graphics* g = m_backBuffer.GetGraphics() ? m_backBuffer.GetGraphics() : &scratchGraphics;
        if (m_guiSelection.ReadoutHit(px, py, z, g)) {
            GetAppOptions()->m_showMeasurementsInPixels = !GetAppOptions()->m_showMeasurementsInPixels;
        } else if (m_guiSelection.ResizeGripHit(px, py, z) && m_guiSelection.GetSelectionCount() == 1) {
            m_bPanelResizeObject = 1;
            m_rcObjectStart = m_guiSelection.GetSelection().front().GetRect(z);
            // Starts as the size at the press, so a release below one grid unit with no usable
            // move before it keeps the object's size.
            m_panelLiveSize = gfx::PointF(m_rcObjectStart.Width, m_rcObjectStart.Height);
            const gfx::PointF o = m_modifier.GetViewOrigin();
            m_ptPanelGripOrigin = m_guiSelection.SelectionTopLeft(z, o.X, o.Y);
        } else if (m_guiSelection.MouseDownSelect(flags, px, py, z)) {
            m_bPanelMoving = 1;
        } else {
            // Has to come before the selection is saved: without Shift the band starts from the
            // cleared selection, with Shift from the items already selected.
            if (!(flags & MK_SHIFT))
                m_guiSelection.ClearSelection();
            m_bPanelRubberBand = 1;
            m_savedPanelSelection = m_guiSelection.GetSelection();
            m_rcRubberBand = RECT{};
        }
        m_guiSelection.SetDragOrigin(z);
        // Tells the first move that there is no live offset to take back, and the release that a
        // plain click moved nothing.
        m_bPanelNoMoveYet = 1;
        RedrawSelectionArea();
    }
    m_bPanelDrag = 1;
}

void CSchematicWnd::OnPanelMouseMove(UINT flags, int x, int y) {
    m_toolTip.Hide();
    UpdateCursor(flags, x, y);
    const float z = m_modifier.GetZoom();
    const POINT p{x, y};
    if (m_bPanelEdgeDrag) {
        const gfx::RectF r = PanelEdgeRect(x, y);
        m_guiSelection.GetModule().SetPanelAreaFromPixels(r.X, r.Y, r.Width, r.Height, z);
        RedrawSelectionArea();
    } else if (m_bPanelResizeObject) {
        const gfx::PointF size = PanelResizeSize(x, y);
        const RECT r1 = PanelInvalidRect();
        m_guiSelection.ResizeSingle(size.X, size.Y, z);
        // A size below one grid unit is not applied: the last one that was stays on show.
        if (size.X >= z && size.Y >= z)
            m_panelLiveSize = size;
        DrawCachedImage(editor::UnionOf(r1, PanelInvalidRect()));
    } else if (m_bPanelRubberBand) {
        // m_ptPrevMouse must still hold the previous move's point here; it is not updated in this
        // method. The 2 pixels of margin take in the band's outline.
        const RECT oldBand = Inflated(Normalised(m_ptDown, m_ptPrevMouse), 2);
        const RECT newBand = Normalised(m_ptDown, p);
        const RECT r1 = PanelInvalidRect();
        ApplyPanelBand(flags, p);
        DrawCachedImage(editor::UnionOf(editor::UnionOf(r1, PanelInvalidRect()),
                                        editor::UnionOf(Inflated(newBand, 2), oldBand)));
    } else if (m_bPanelMoving) {
        // A repeated message at the same point is dropped, so pressing or releasing Ctrl shows
        // only at the next real movement.
        if (x == m_ptPrevMouse.x && y == m_ptPrevMouse.y)
            return;
        const bool snap = (flags & MK_CONTROL) == 0;
        const RECT r1 = PanelInvalidRect();
        if (!m_bPanelNoMoveYet) {
            // Uses the snap state the last offset was applied with, since Ctrl may have changed
            // since. If the last offset was 16 and the new one is 24, the items go back 16 and
            // then forward 24 from where they started.
            const gfx::PointF d1 = PanelSnappedDelta(m_ptDown, m_ptPrevMouse, m_bPanelLiveSnap != 0);
            m_guiSelection.MoveSelectionBy(-d1.X, -d1.Y, z);
        }
        const gfx::PointF d2 = PanelSnappedDelta(m_ptDown, p, snap);
        m_guiSelection.MoveSelectionBy(d2.X, d2.Y, z);
        m_bPanelLiveSnap = snap ? 1 : 0;
        m_bPanelNoMoveYet = 0;
        DrawCachedImage(editor::UnionOf(r1, PanelInvalidRect()));
    }
}

void CSchematicWnd::OnPanelLButtonUp(UINT flags, int x, int y) {
    // Capture may already have passed to another window, so it is released only while this one
    // holds it.
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
    const float z = m_modifier.GetZoom();
    const POINT p{x, y};
    if (m_bPanelEdgeDrag) {
        const gfx::RectF r = PanelEdgeRect(x, y);
        const std::int32_t oldArea[4] = {Whole(m_rcPanelStart.X), Whole(m_rcPanelStart.Y),
                                         Whole(m_rcPanelStart.Width), Whole(m_rcPanelStart.Height)};
        const std::int32_t newArea[4] = {Whole(r.X), Whole(r.Y), Whole(r.Width), Whole(r.Height)};
        // Compared in whole pixels, so a drag that ends where it began records no action. The live
        // area is not put back here; the action gets the area and edge flags from the press
        // instead.
        if (!std::equal(oldArea, oldArea + 4, newArea))
            PerformAction(
                new ActResizeGuiClientArea(&m_modifier, m_guiSelection.GetModule(), oldArea, newArea,
                                           m_panelEdgeStartArea, m_panelEdgeStartFlags));
    } else if (m_bPanelResizeObject && m_guiSelection.GetSelectionCount() == 1) {
        // A release below one grid unit records the last size that was shown.
        const GuiItem item = m_guiSelection.GetSelection().front();
        gfx::PointF size = PanelResizeSize(x, y);
        if (!(size.X >= z && size.Y >= z))
            size = m_panelLiveSize;
        const RECT r1 = PanelInvalidRect();
        // Puts the starting size back before the action is performed, so that the action starts
        // from the object as it was at the press.
        m_guiSelection.ResizeSingle(m_rcObjectStart.Width, m_rcObjectStart.Height, z);
        // The action takes grid units and not pixels: 48 by 16 pixels at z = 8 is passed as 6 by
        // 2.
        if (size.X != m_rcObjectStart.Width || size.Y != m_rcObjectStart.Height)
            PerformAction(new ActResizeGuiObject(&m_modifier, item, size.X / z, size.Y / z));
        DrawCachedImage(editor::UnionOf(r1, PanelInvalidRect()));
    } else if (m_bPanelRubberBand) {
        // The release point may differ from the last move, so the band is applied once more before
        // its state is cleared.
        ApplyPanelBand(flags, p);
        m_savedPanelSelection.clear();
        m_rcRubberBand = RECT{};
        m_bPanelRubberBand = 0;
        RedrawNow();
    } else if (m_bPanelMoving && !m_bPanelNoMoveYet) {
        // The live offset is the one of the last move, which need not be the release point.
        const gfx::PointF live = PanelSnappedDelta(m_ptDown, m_ptPrevMouse, m_bPanelLiveSnap != 0);
        // The live offset comes off first, because the action adds the whole offset itself and the
        // items would otherwise move twice.
        m_guiSelection.MoveSelectionBy(-live.X, -live.Y, z);
        const gfx::PointF d = PanelSnappedDelta(m_ptDown, p, (flags & MK_CONTROL) == 0);
        // A zero offset records no action, but the items have just been moved back, so the window
        // still needs a redraw.
        if (d.X != 0.0f || d.Y != 0.0f)
            PerformAction(new ActOffsetGuiSelection(&m_modifier, m_guiSelection.GetSelection(), d.X, d.Y));
        else
            RedrawNow();
    }
    m_bPanelDrag = m_bPanelMoving = m_bPanelEdgeDrag = m_bPanelResizeObject = 0;
    m_bPanelNoMoveYet = 1;
}

// ==== Keys ======================================================================================

void CSchematicWnd::NudgePanelSelection(UINT vk) {
    // The module may have changed since the last mouse gesture, so the selection is refreshed
    // before it is counted.
    RefreshPanelEdit();
    if (m_guiSelection.GetSelectionCount() == 0)
        return;
    m_bKeyNudge = 1;
    m_toolTip.Hide();
    const float z = m_modifier.GetZoom();
    const bool ctrl = ui::GetKeyState(VK_CONTROL) < 0, shift = ui::GetKeyState(VK_SHIFT) < 0;
    const float defaultZoom = GetAppOptions()->m_defaultZoom;
    float s = z;
    // Without Ctrl the step is one grid unit. Ctrl makes it one pixel as seen at the default zoom,
    // so 2 pixels at zoom 16 with a default of 8, and Ctrl with Shift makes it one pixel at the
    // current zoom. A default zoom of zero or less also gives 1 and avoids the division.
    if (ctrl)
        s = shift ? 1.0f : (defaultZoom > 0.0f ? z / defaultZoom : 1.0f);
    const RECT r1 = PanelInvalidRect();
    m_guiSelection.SetDragOrigin(z);
    float dx = 0.0f, dy = 0.0f;
    switch (vk) {
    case VK_LEFT:
        dx = -s;
        break;
    case VK_UP:
        dy = -s;
        break;
    case VK_RIGHT:
        dx = s;
        break;
    case VK_DOWN:
        dy = s;
        break;
    default:
        return;
    }
    // Ctrl turns snapping off, since its steps can be finer than the grid.
    m_guiSelection.SnapDelta(dx, dy, z, !ctrl, false);
    // Snapping can reduce the step to nothing, and then no undo step is recorded.
    if (dx != 0.0f || dy != 0.0f)
        PerformAction(new ActOffsetGuiSelection(&m_modifier, m_guiSelection.GetSelection(), dx, dy));
    DrawCachedImage(editor::UnionOf(r1, PanelInvalidRect()));
    m_modifier.RefreshNavigator(false);
}

// ==== Right button, stacking commands and double-click ==========================================

bool CSchematicWnd::OnPanelRButtonDown(CInstRef module, UINT /*flags*/, int x, int y) {
    BeginPanelEdit(module);
    const gfx::PointF c = ContentPoint(POINT{x, y});
    const float z = m_modifier.GetZoom();
    // False tells the caller that no group lies under the pointer. Once a group is selected the
    // answer is true, even if the menu fails to load.
    if (!m_guiSelection.SelectGroupAt(int(c.X), int(c.Y), z))
        return false;
    RedrawSelectionArea();
    // items points into this menu, so the owner has to stay alive until tracking has ended.
    const std::unique_ptr<CPopupMenu> menu = LoadSchematicMenu(kSchematicMenuId);
    CPopupMenu* items = menu ? GetSubMenu(*menu, 5) : nullptr;
    if (!items)
        return true;
    m_bContextMenuOpen = 1;
    const bool forward = m_guiSelection.CanBringGroupForward(),
               backward = m_guiSelection.CanSendGroupBackward();
    items->EnableMenuItem(kPanelItemToFrontCmd, forward);
    items->EnableMenuItem(kPanelItemForwardCmd, forward);
    items->EnableMenuItem(kPanelItemToBackCmd, backward);
    items->EnableMenuItem(kPanelItemBackwardCmd, backward);
    items->TrackPopupMenu(TPM_RIGHTBUTTON, ClientPointToScreen(POINT{x, y}), this);
    return true;
}

bool CSchematicWnd::OnPanelItemCommand(UINT id) {
    // Relies on the four command ids being consecutive, with To Front first and Backward last. The
    // switch below sends any id it does not name to Backward.
    if (id < kPanelItemToFrontCmd || id > kPanelItemBackwardCmd)
        return false;
    RefreshPanelEdit();
    const GuiGroup group = m_guiSelection.GetClickedGroup();
    // The command belongs to the panel even with no group to act on, so it still counts as
    // handled.
    if (!group.IsValid())
        return true;
    const int last = group.GetLastPosition(), current = group.GetPosition();
    int position = current;
    switch (id) {
    case kPanelItemToFrontCmd:
        position = last;
        break;
    case kPanelItemToBackCmd:
        position = 0;
        break;
    case kPanelItemForwardCmd:
        position = current + 1;
        break;
    default:
        position = current - 1;
        break;
    }
    // A command that arrives for a greyed item keeps the receiver inside its list.
    position = std::clamp(position, 0, std::max(last, 0));
    PerformAction(new ActReorderGuiItem(&m_modifier, group, std::int16_t(position)));
    return true;
}

// The four wrappers ignore the returned flag, since their fixed ids are in range and so count as
// handled.
void CSchematicWnd::OnPanelItemToFront() {
    OnPanelItemCommand(kPanelItemToFrontCmd);
}

void CSchematicWnd::OnPanelItemToBack() {
    OnPanelItemCommand(kPanelItemToBackCmd);
}

void CSchematicWnd::OnPanelItemForward() {
    OnPanelItemCommand(kPanelItemForwardCmd);
}

void CSchematicWnd::OnPanelItemBackward() {
    OnPanelItemCommand(kPanelItemBackwardCmd);
}

void CSchematicWnd::OnPanelDoubleClick(CInstRef module, UINT flags, int x, int y) {
    BeginPanelEdit(module);
    const gfx::PointF c = ContentPoint(POINT{x, y});
    const int px = int(c.X), py = int(c.Y);
    const float z = m_modifier.GetZoom();
    gfx::Bitmap scratch(1, 1);
    gfx::Graphics scratchGraphics(&scratch);
    gfx::Graphics* g = m_backBuffer.GetGraphics() ? m_backBuffer.GetGraphics() : &scratchGraphics;
    // The readout is tested first, so a double-click on it neither changes the selection nor jumps
    // anywhere.
    if (m_guiSelection.ReadoutHit(px, py, z, g) || !m_guiSelection.SelectForContext(flags, px, py, z))
        return;
    const CInstRef item = m_guiSelection.GetSingleSelectedComponent();
    if (!item.IsValid() || !module.IsUnlocked())
        return;
    // The item is a component inside itemModule, and itemModule is shown as a box inside outer. So
    // outer is the module to open and itemModule the one to select, and without a module around it
    // there is nowhere to jump.
    const CInstRef itemModule = item.GetParent();
    const CInstRef outer = itemModule.GetParent();
    if (!outer.IsModule())
        return;
    // itemModule is selected as part of outer's view, so that view is opened before the old
    // selection is dropped and the new one made.
    m_modifier.ShowModule(outer);
    m_modifier.DeselectAll(true);
    m_modifier.Select(itemModule, true);
    RedrawNow();
}

// ==== Items off the panel =======================================================================

CInstRef CSchematicWnd::PanelModuleToRecover() const {
    // Shared by the command and its update handler, so both apply the same conditions: one
    // selected module whose edit panel is not off.
    const CInstRef module = SingleSelected();
    if (!module.IsModule() || module.IsEditPanelOff())
        return CInstRef();
    return module;
}

std::vector<GuiItem> CSchematicWnd::StrayPanelItems(CInstRef module) const {
    std::vector<GuiItem> stray;
    if (!module.IsModule())
        return stray;
    const float z = m_modifier.GetZoom();
    const gfx::RectF panel = module.GetPanelRect(z);
    // Item rectangles are measured from the panel's own corner, so the panel's position is left
    // out.
    gfx::RectF inner(0.0f, 0.0f, panel.Width, panel.Height);
    // An item must reach more than one grid unit into the panel to count as on it. An 80 by 40
    // panel at z = 8 leaves 8 to 72 across, so a 16 wide item at X = 64 is on the panel and one at
    // X = 72 is stray.
    inner.Inflate(-z, -z);
    const CGuiSelection selection(module);
    for (const GuiItem& item : selection.GetItems())
        if (!Overlaps(item.GetRect(z), inner))
            stray.push_back(item);
    return stray;
}

void CSchematicWnd::RecoverPanelItems() {
    const CInstRef module = PanelModuleToRecover();
    if (!module.IsValid())
        return;
    BeginPanelEdit(module);
    const float z = m_modifier.GetZoom();
    // One undo step each.
    for (const GuiItem& item : StrayPanelItems(module)) {
        // The list of strays was built in full before the loop, so the actions do not disturb it.
        // Each item goes to the panel's top left corner: one at (-24, 200) is moved by 24 and
        // -200.
        const gfx::RectF area = item.GetRect(z);
        PerformAction(new ActOffsetGuiSelection(&m_modifier, std::vector<GuiItem>{item}, -area.X, -area.Y));
    }
    RefreshAfterCommand();
}

void CSchematicWnd::OnUpdateRecoverPanelItems(CCmdUI* ui) {
    if (!ui)
        return;
    const CInstRef module = PanelModuleToRecover();
    // Searches the items again at each update, so the command greys out as soon as no stray is
    // left.
    ui->Enable(module.IsValid() && !StrayPanelItems(module).empty());
}

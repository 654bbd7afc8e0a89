// The pointer cursor of the schematic window: chosen from the window's state and what lies under
// the pointer, kept in m_nCursorId, shown again whenever the pointer's shape is asked for.
#include <cmath>
#include <iterator>

#include "editor/model/gui_selection.h"
#include "editor/window/editor_resources.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "platform/ui/keyboard.h"

namespace {

// The system's diagonal sizing cursor; its id is 0.
constexpr int kSizeCursor = -1;

// A key that is held sets the top bit of its state, which makes the signed value negative; the
// toggle bit alone does not count.
bool KeyDown(int vk) {
    return ui::GetKeyState(vk) < 0;
}

// The mouse message's flags count as well as the key state.
bool ShiftDown(UINT flags) {
    return (flags & MK_SHIFT) != 0 || KeyDown(VK_SHIFT);
}

bool CtrlDown(UINT flags) {
    return (flags & MK_CONTROL) != 0 || KeyDown(VK_CONTROL);
}

// Edges run from 0 to 3, and edges 0 and 2 share one cursor while 1 and 3 share the other.
int EdgeCursor(int edge) {
    return edge == 0 || edge == 2 ? 142 : 143;
}

// A choice is kSizeCursor, a positive resource id to load, or 0 for a default-constructed cursor.
ui::Cursor CursorOf(int choice) {
    if (choice == kSizeCursor)
        return ui::Cursor{ui::CursorShape::SizeNWSE};
    return choice > 0 ? LoadEditorCursor(choice) : ui::Cursor{};
}

} // namespace

bool CSchematicWnd::IsPanGesture(UINT flags) const {
    return ((flags & MK_RBUTTON) != 0 || KeyDown(VK_SPACE)) && m_bSchematicEditable;
}

// Validity is tested first because the other tests are calls on the component.
bool CSchematicWnd::IsPanelOpenForEditing(CInstRef ref) const {
    return ref.IsValid() && ref.IsModule() && !ref.IsEditPanelOff() && m_modifier.IsSelected(ref);
}

namespace {

// The cursor of a pan: grabbed with the left button down, open while one could start.
int PanCursor(UINT flags, bool leftDown) {
    // While m_bPanning is still set but the left button, the right button and Space are all up,
    // the result is 0.
    if (leftDown)
        return 155;
    return KeyDown(VK_SPACE) || (flags & MK_RBUTTON) ? 156 : 0;
}

} // namespace

// The first state that applies wins: painter, panel drag, selection drag, link drag, pan, and only
// then what lies under the pointer. The return value is the resource id, which is 0 for the sizing
// cursor too; m_bSizeCursor tells those two apart.
int CSchematicWnd::UpdateCursor(UINT flags, int x, int y) {
    const POINT p{x, y};
    const gfx::PointF c = ContentPoint(p);
    const float z = m_modifier.GetZoom();
    const bool panelMode = m_modifier.IsFrontPanelMode();
    const bool panning = IsPanGesture(flags) || m_bPanning;

    // Over the hovered link: straighten, delete, drag a bend point, or bend it.
    auto linkCursor = [&]() {
        // Shift comes before Ctrl, but only for a link that has bend points; with both keys down
        // on a straight link the Ctrl case applies.
        if (ShiftDown(flags) && m_editLink.HasBendPoints())
            return 174;
        if (CtrlDown(flags))
            return 0;
        if (m_bDraggingLinkPoint)
            return 171;
        return m_editLink.FindBendPoint(c, z / 2, z, nullptr) >= 0 ? 160 : 172;
    };

    auto choose = [&]() -> int {
        if (m_bSyncPainter) {
            // Panning stays possible while the painter is on, so it is tested before the module
            // under the pointer.
            if (panning)
                return PanCursor(flags, m_bLButtonDown);
            if (CtrlDown(flags))
                return 0;
            const CInstRef hit = HitAt(c);
            return hit.IsValid() && hit.IsModule() ? 177 : 178;
        }
        // m_bPanelDrag alone decides nothing: until one of the four kinds of drag is set, the
        // choice goes on to the tests below.
        if (m_bPanelDrag && (m_bPanelEdgeDrag || m_bPanelRubberBand || m_bPanelResizeObject || m_bPanelMoving)) {
            if (m_bPanelEdgeDrag)
                return EdgeCursor(m_panelCursor.draggedEdge ? m_panelCursor.draggedEdge() : m_panelEdge);
            if (m_bPanelRubberBand)
                return 0;
            if (m_bPanelResizeObject)
                return kSizeCursor;
            return 171;
        }
        // This mirrors ReleaseSelectionDrag: a drag-out let go outside the window is taken back,
        // and a selection with a module is offered to the toolbox when let go over it.
        if (m_bDraggingSelection) {
            const RECT rc = ClientRect();
            if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom)
                return m_bDragOut ? 105 : m_bLButtonDown ? 157 : 0;
            if (m_bDragOut)
                return 167;
            return IsOverToolbox(p) && m_modifier.IsModuleSelected() ? 105 : 167;
        }
        if (m_bMakingLink) {
            if (!m_bLinkTargetValid)
                return 165;
            return m_highlight[1].m_bShown ? 164 : 163;
        }
        if (panning)
            return PanCursor(flags, m_bLButtonDown);
        const CInstRef hit = HitAt(c);
        // In front panel mode only modules count. Any other component falls through to the end and
        // gives 0, since the link test there needs an invalid hit.
        if (hit.IsValid() && (!panelMode || hit.IsModule())) {
            const bool panelOpen = IsPanelOpenForEditing(hit);
            if (panelOpen) {
                // Edges are tested before the resize handle and the properties button, so an edge
                // wins where they overlap. A result outside 0 to 3 means no edge.
                const int edge = m_panelCursor.edgeAt ? m_panelCursor.edgeAt(hit, c)
                                                      : CGuiSelection(hit).PanelEdgeAt(int(c.X), int(c.Y), z);
                if (edge >= 0 && edge <= 3)
                    return EdgeCursor(edge);
            }
            if (hit.HitTestResizeHandle(c.X, c.Y, z))
                return kSizeCursor;
            if (hit.HitTestPropertiesButton(c.X, c.Y, z))
                return 175;
            if (panelOpen) {
                // The panel-editing model answers where no test stands in for it.
                const PanelCursorQueries& q = m_panelCursor;
                const CGuiSelection& gs = m_guiSelection;
                const int ix = int(c.X), iy = int(c.Y);
                // The readout, grip and object tests speak for the module being edited, so they
                // count only when that module is the one under the pointer.
                const bool edited = (q.editedModule ? q.editedModule() : gs.GetModule()) == hit;
                if (edited && (q.readoutAt ? q.readoutAt(c) : gs.ReadoutHit(ix, iy, z, nullptr)))
                    return 173;
                // The condition on a single selected object belongs to the model's answer only;
                // gripAt, when set, decides alone.
                if (edited && (q.gripAt ? q.gripAt(c) : gs.GetSelectionCount() == 1 && gs.ResizeGripHit(ix, iy, z)))
                    return kSizeCursor;
                if (edited && (q.objectAt ? q.objectAt(c) : gs.IsItemAt(ix, iy, z)))
                    return 160;
                if (hit.HitTestGui(c.X, c.Y, z))
                    return 0;
            }
            const bool labelHover = m_labelRef.IsValid() && m_bLabelHover;
            // A caption without a name gives 169 only while Ctrl is held.
            if (labelHover && !panelMode && hit.HitTestCaption(this, c.X, c.Y, z))
                return !hit.GetName().IsEmpty() || CtrlDown(flags) ? 169 : 0;
            // This comes before the CanEditSchematic test, so a component that answers the click
            // shows its own cursor even where the schematic cannot be edited.
            if (!labelHover && hit.MouseClick(c.X, c.Y, z))
                return hit.GetCursorId(c.X, c.Y);
            if (!CanEditSchematic())
                return 0;
            // A link can start at any output pin, but at an input pin only when links are already
            // attached, because such a drag takes hold of the existing link.
            const int pin = hit.GetPinAt(int(c.X), int(c.Y), z);
            if (pin >= 0 && (hit.IsOutputPin(pin) || (hit.IsInputPin(pin) && hit.PinHasLinks(pin))))
                return 164;
            if (m_bLinkHover && IsEditLinkLive())
                return linkCursor();
            return m_bLButtonDown ? 157 : 158;
        }
        // A link can also be hovered over empty space, where no component is hit.
        if (!hit.IsValid() && m_bLinkHover && IsEditLinkLive())
            return linkCursor();
        return 0;
    };

    // The choice is split for OnSetCursor: 160 gives m_nCursorId 160 and m_bSizeCursor 0, while
    // kSizeCursor (-1) gives 0 and 1.
    const int choice = choose();
    SetCursor(CursorOf(choice));
    m_bSizeCursor = choice == kSizeCursor ? 1 : 0;
    m_nCursorId = choice > 0 ? choice : 0;
    return m_nCursorId;
}

const char* const CSchematicWnd::kSyncPainterText = "Synchronise Painter On: press Escape to exit";

BOOL CSchematicWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    if (wnd != this)
        return CWnd::OnSetCursor(wnd, hitTest, message);
    // UpdateCursor has done the choosing, so only its result is shown here. With id 0 the two
    // flags decide between the sizing cursor and the arrow.
    if (m_nCursorId)
        SetCursor(LoadEditorCursor(m_nCursorId));
    else
        SetCursor(ui::Cursor{m_bResizing || m_bSizeCursor ? ui::CursorShape::SizeNWSE : ui::CursorShape::Arrow});

    CString text;
    if (m_bSyncPainter) {
        text = kSyncPainterText;
    } else {
        const std::vector<CInstRef>& selection = m_modifier.GetSelection();
        const size_t n = selection.size();
        if (n > 1) {
            text.Format("%d Components Selected", int(n));
        } else if (n == 1) {
            const CInstRef one = selection.front();
            if (!one.IsModule()) {
                text = "1 Component Selected";
            } else if (!one.HasFrontPanelGui()) {
                text = "1 Module Selected";
            } else {
                // The same panel is measured twice: at the current zoom for pixels and at zoom 1
                // for grid squares. At zoom 10, a panel of 12 by 8 squares reads "120 x 80 pixels
                // (12 x 8 grid squares)".
                const gfx::RectF now = one.GetPanelRect(m_modifier.GetZoom());
                const gfx::RectF grid = one.GetPanelRect(1.0f);
                text.Format("1 Module Selected, %d x %d pixels (%d x %d grid squares)", int(std::lround(now.Width)),
                            int(std::lround(now.Height)), int(std::lround(grid.Width)), int(std::lround(grid.Height)));
            }
        }
    }

    UINT stringId = 0;
    // Hover prompts replace the selection or painter text set above, and -1 means that no action
    // bar item is hovered.
    if (m_nHoverBarItem == -1) {
        if (m_bLinkHover)
            text = "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten";
        else if (m_labelRef.IsValid() && m_bLabelHover)
            text = "Click to set or change the name for the component. You can then tab between name fields";
    } else {
        // The prompts of the action bar's commands, by action code.
        static constexpr UINT kPrompts[] = {32781, 32795, 32797, 32802, 32800, 32799, 32830, 32831,
                                            32888, 32829, 32829, 32847, 32873, 32877, 32771, 32773};
        // The table is indexed by action code, so its order must follow the codes. A code outside
        // 0 to 15 leaves stringId at 0, and the text built above is shown instead.
        const int code = m_modifier.GetActionCode(m_nHoverBarItem);
        if (code >= 0 && code < int(std::size(kPrompts)))
            stringId = kPrompts[code];
    }
    if (stringId)
        SetStatusTextById(stringId);
    else
        SetStatusText(text);
    // TRUE reports the message as handled, so no other window sets the cursor afterwards.
    return TRUE;
}

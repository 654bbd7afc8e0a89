// Keys of the schematic window: the key table, the selection nudge and the zoom steps. Every
// key, handled or not, then goes on to the engine's key listeners.
#include <algorithm>
#include <cmath>

#include "common/app_options.h"
#include "editor/undo/layout_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "platform/base/message_sink.h"
#include "platform/ui/keyboard.h"

namespace {

const char* const kClearSyncQuestion = "Clear all module synchronisation?";

// A held key sets the high bit of the state, so it reads as negative. The toggle bit alone leaves
// the value positive and doesn't count.
bool Down(UINT vk) {
    return ui::GetKeyState(int(vk)) < 0;
}

} // namespace

// Upper-case letters equal their virtual-key codes, so the table compares directly with the key.
// Letters that aren't listed create nothing. The type id 0 can't be used here, because
// KeyComponentType returns it for "no component".
const CSchematicWnd::KeyComponent CSchematicWnd::kKeyComponents[] = {
    {'A', 236}, {'B', 406}, {'C', 154}, {'D', 29},  {'F', 11}, {'G', 16},  {'I', 138},
    {'M', 1},   {'O', 139}, {'P', 400}, {'R', 402}, {'S', 88}, {'T', 401},
};

WORD CSchematicWnd::KeyComponentType(UINT vk) {
    for (const KeyComponent& k : kKeyComponents)
        if (k.vk == vk)
            return k.typeId;
    return 0;
}

// This program has no separate run-time view window: the schematic window is the engine's view.
bool CSchematicWnd::HasSeparateRuntimeView() const {
    return false;
}

// The front-panel editing model's selection.
int CSchematicWnd::PanelSelectionCount() const {
    return m_guiSelection.GetSelectionCount();
}

// Arrow keys go to the front panel only when its module is still valid and selected, its panel can
// be edited in place and at least one panel item is selected. If one of these fails, the same keys
// move the selected components instead.
bool CSchematicWnd::PanelTakesArrowKeys() const {
    const CInstRef module = m_panelModule;
    return module.IsValid() && module.IsModule() && m_modifier.IsSelected(module) &&
           module.HasFrontPanelGui() && !module.IsEditPanelOff() && PanelSelectionCount() > 0;
}

void CSchematicWnd::CloseRuntimeViewAndRefresh() {
    m_modifier.CloseRuntimeView();
    RedrawNow();
    m_modifier.RefreshNavigator(true);
}

void CSchematicWnd::AskClearSyncIds() {
    // Any answer but Yes leaves the ids untouched and skips the redraw.
    if (AfxMessageBox(kClearSyncQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (CSynth* synth = m_modifier.GetSynth())
        synth->ClearSyncIds();
    RedrawNow();
    m_modifier.RefreshNavigator(true);
}

// The order of the tests matters: keys with a fixed meaning first, then digits, function keys and
// Ctrl+Shift+S, and the component letters last. Each branch returns, so one key does one thing.
// OnKeyDown calls this only while the schematic can be edited.
void CSchematicWnd::DispatchKey(UINT vk) {
    const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
    switch (vk) {
    case VK_TAB:
        if (shift)
            m_modifier.FocusPreviousKeyboardComponent(CInstRef());
        else
            m_modifier.FocusNextKeyboardComponent(CInstRef());
        return;
    case VK_RETURN:
        CloseRuntimeViewAndRefresh();
        return;
    case VK_SHIFT:
        // While a component holds the mouse, its cursor and the link hover are left alone. A key
        // message carries no position, so the last known mouse point is used, with the modifier
        // passed in as if it were a mouse flag.
        if (!m_bComponentCapture) {
            UpdateCursor(MK_SHIFT, m_ptMouse.x, m_ptMouse.y);
            UpdateLinkHover(m_ptMouse.x, m_ptMouse.y);
        }
        return;
    case VK_CONTROL:
        if (!m_bComponentCapture) {
            UpdateCursor(MK_CONTROL, m_ptMouse.x, m_ptMouse.y);
            UpdateLinkHover(m_ptMouse.x, m_ptMouse.y);
            // Only Ctrl needs this step: a component without a name shows its label area just
            // while Ctrl is down, so the hover can change without a mouse move.
            UpdateLabelHover(MK_CONTROL, m_ptMouse.x, m_ptMouse.y);
        }
        return;
    case VK_ESCAPE:
        // Escape does one thing per press, in this order: with Shift it closes the run-time view,
        // then it stops the sync painter, then it clears the selection. A selection that is being
        // dragged is kept.
        if (shift) {
            CloseRuntimeViewAndRefresh();
        } else if (m_bSyncPainter) {
            StopSyncPainter();
        } else if (HasSelection() && !m_bDraggingSelection) {
            m_modifier.DeselectAll(true);
            RedrawNow();
        }
        return;
    case VK_SPACE:
        UpdateCursor(0, m_ptMouse.x, m_ptMouse.y);
        return;
    case VK_PRIOR:
    case VK_NEXT:
        // The option swaps the two keys.
        if ((vk == VK_PRIOR) == (GetAppOptions()->m_pgupOutOfModule != 0))
            GoIntoSelectionOrForward();
        else
            GoToParentModule();
        return;
    case VK_HOME:
        ResetView();
        return;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (PanelTakesArrowKeys())
            NudgePanelSelection(vk);
        else
            NudgeSelection(vk);
        return;
    case VK_DELETE:
        DeleteSelection();
        return;
    case VK_OEM_PLUS:
        ZoomIn();
        return;
    case VK_OEM_MINUS:
        ZoomOut();
        return;
    default:
        break;
    }
    // The digit row has the codes of its characters, so '1' gives entry 0 and '9' gives entry 8.
    // The number pad has other codes and doesn't get here.
    if (vk >= '1' && vk <= '9') {
        if (!HasSeparateRuntimeView())
            m_modifier.JumpToHistoryEntry(int(vk - '1'));
        return;
    }
    // The key code itself names the bookmark: Shift with a function key toggles it, the key alone
    // goes to it.
    if (vk >= VK_F1 && vk <= VK_F24) {
        if (shift)
            m_modifier.ToggleBookmark(vk);
        else
            m_modifier.GoToBookmark(vk);
        return;
    }
    // This has to stand before the letter lookup: 'S' is also a component letter, and the test
    // below returns for a key with Shift or Ctrl.
    if (vk == 'S' && shift && ctrl) {
        AskClearSyncIds();
        return;
    }
    // A component by its letter, only without modifiers (Ctrl and Alt letters are commands).
    const WORD type = KeyComponentType(vk);
    if (!type || shift || ctrl || Down(VK_MENU))
        return;
    // A callback, when one is set, replaces the window's own way of creating the component.
    if (m_createByKey)
        m_createByKey(type);
    else
        CreateComponentByKey(type);
}

void CSchematicWnd::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    // The area under the hidden tip is painted again now, from the back buffer: no events are
    // run from inside a key handler.
    if (m_toolTip.m_tip.HasWindow() && m_toolTip.m_tip.IsWindowVisible()) {
        m_toolTip.Hide();
        RepaintRect(ClientRect());
    }
    // While a save runs, a key is answered with a refusal, but a modifier pressed alone isn't,
    // since it is often just the start of a combination.
    if (CanEditSchematic())
        DispatchKey(vk);
    else if (SaveRunning() && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU)
        RefuseEdit();
    // This call stands outside the editing test, so the engine's listeners also get keys that the
    // editor refused or used itself.
    m_modifier.OnKeyDown(vk, repeat, flags);
}

void CSchematicWnd::OnKeyUp(UINT vk, UINT repeat, UINT flags) {
    m_bKeyNudge = 0;
    UpdateCursor(0, m_ptMouse.x, m_ptMouse.y);
    if (vk == VK_CONTROL || vk == VK_SHIFT)
        UpdateLinkHover(m_ptMouse.x, m_ptMouse.y);
    m_modifier.OnKeyUp(vk, repeat, flags);
}

// Moves the selection one step and scrolls the view after it when it sticks out of the window. The
// step is as many content pixels as the zoom value, so 8 pixels at zoom 8. Component redraws are
// held until the end, so a return added in between would have to clear m_bHoldComponentRedraws
// too.
void CSchematicWnd::NudgeSelection(UINT vk) {
    m_bHoldComponentRedraws = 1;
    const float step = m_modifier.GetZoom();
    float dx = 0.0f, dy = 0.0f;
    if (vk == VK_LEFT)
        dx = -step;
    else if (vk == VK_UP)
        dy = -step;
    else if (vk == VK_RIGHT)
        dx = step;
    else if (vk == VK_DOWN)
        dy = step;
    // Two forms of the same area: content coordinates are checked against the limits of the world,
    // client coordinates against the visible window.
    const gfx::RectF sel = m_modifier.GetSelectionArea(true);
    const gfx::RectF selClient = m_modifier.ContentRectToClient(sel);
    const RECT client = ClientRect();
    const float world = WorldSizePixels();
    const gfx::PointF oldOrigin = m_modifier.GetViewOrigin();
    gfx::PointF origin = oldOrigin;
    // The view scrolls by more than the selection moves, so repeated presses bring it back into
    // sight. At zoom 8 the view moves 12 pixels and the selection 8, a gain of 4 for each press.
    const float margin = 1.5f * step;
    bool changed = false;

    if (selClient.X < 0.0f)
        origin.X = std::max(0.0f, origin.X - margin);
    // A step that would cross the edge is dropped, not shortened: with the selection at 5 and a
    // step of 8 it would land on -3, so it stays at 5.
    if (sel.X + dx < 0.0f)
        dx = 0.0f;
    if (selClient.GetRight() > float(client.right))
        origin.X = std::max(0.0f, origin.X + margin);
    if (sel.GetRight() + dx > world)
        dx = 0.0f;

    if (selClient.Y < 0.0f)
        origin.Y = std::max(0.0f, origin.Y - margin);
    if (sel.Y + dy < 0.0f)
        dy = 0.0f;
    if (selClient.GetBottom() > float(client.bottom))
        origin.Y = std::max(0.0f, origin.Y + margin);
    if (sel.GetBottom() + dy > world)
        dy = 0.0f;

    if (origin.X != oldOrigin.X || origin.Y != oldOrigin.Y) {
        // The stored press point is in client coordinates. It moves against the scroll so that it
        // stays over the same content: if the origin grows by 12, the point's x drops by 12.
        m_ptDown.x -= LONG(std::lround(origin.X - oldOrigin.X));
        m_ptDown.y -= LONG(std::lround(origin.Y - oldOrigin.Y));
        m_modifier.SetViewOrigin(origin);
        changed = true;
    }
    // A nudge stopped at the edge performs no action, though the view may still have scrolled.
    if (dx != 0.0f || dy != 0.0f) {
        PerformAction(new ActOffsetSelected(&m_modifier, dx, dy));
        changed = true;
    }
    if (changed) {
        m_modifier.RefreshNavigator(false);
        RedrawNow();
    }
    m_bHoldComponentRedraws = 0;
}

void CSchematicWnd::ZoomIn() {
    const float z = m_modifier.GetZoom();
    // The outer maximum keeps a zoom that is already above kMaxZoom where it is. Without it,
    // zooming in would make the picture smaller.
    StepZoom(std::max(z, std::min(z + 1.0f, kMaxZoom)));
}

void CSchematicWnd::ZoomOut() {
    StepZoom(std::max(m_modifier.GetZoom() - 1.0f, kMinZoom));
}

void CSchematicWnd::StepZoom(float zoom) {
    if (!CanEditSchematic() && !CanEditPanel())
        return;
    if (zoom != m_modifier.GetZoom())
        m_modifier.SetZoomFromSlider(zoom, true); // redraws the window
    // This runs even when the zoom didn't change. After a change, other content lies under the
    // same client point, so the hover state has to be worked out again.
    OnMouseMove(0, m_ptMouse);
}

// Right button and context menus of the schematic window: a right click goes to a component
// that takes the mouse, opens the connector-type chooser, accepts the link proposals of a
// selection drag, pans while the left button is down, or selects and opens a submenu of the
// context menu. In a stand-alone program a click nobody took goes on to the parent window.
#include <algorithm>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "editor/model/gui_selection.h"
#include "editor/window/conn_type_chooser.h"
#include "editor/window/schematic_menu.h"
#include "editor/window/schematic_wnd.h"
#include "engine/audio_lock.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/mouse_event.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/window_at.h"

namespace {

// A command of the context menu: what it runs, its update handler (null: always enabled) and
// whether it changes the schematic.
struct ContextCommand {
    UINT id;
    // Null for the link commands, which makes OnContextCommand report them as not handled.
    void (*run)(CSchematicWnd& w);
    void (CSchematicWnd::*update)(CCmdUI* ui);
    // Entries with false, such as copying or moving to the parent, also run while the schematic
    // can't be edited.
    bool edits;
};

// Looked up by id, so the order is free but an id may stand here only once: the first match wins.
// The lambdas capture nothing, which lets them convert to plain function pointers.
const ContextCommand kCommands[] = {
    {kPasteCmd, [](CSchematicWnd& w) { w.Paste(); }, &CSchematicWnd::OnUpdatePaste, true},
    {kPasteSyncCmd, [](CSchematicWnd& w) { w.PasteSyncAtPointer(); }, &CSchematicWnd::OnUpdatePasteSync, true},
    {kSelectAllCmd, [](CSchematicWnd& w) { w.SelectAll(); }, nullptr, true},
    {kUndoCmd, [](CSchematicWnd& w) { w.Undo(); }, &CSchematicWnd::OnUpdateUndo, true},
    {kRedoCmd, [](CSchematicWnd& w) { w.Redo(); }, &CSchematicWnd::OnUpdateRedo, true},
    {kMoveToParentCmd, [](CSchematicWnd& w) { w.GoToParentModule(); }, &CSchematicWnd::OnUpdateMoveToParent, false},
    {kResetViewCmd, [](CSchematicWnd& w) { w.ResetView(); }, nullptr, false},
    {kCutCmd, [](CSchematicWnd& w) { w.Cut(); }, &CSchematicWnd::OnUpdateSelection, true},
    {kCopyCmd, [](CSchematicWnd& w) { w.Copy(); }, &CSchematicWnd::OnUpdateSelection, false},
    {kDeleteCmd, [](CSchematicWnd& w) { w.DeleteSelection(); }, &CSchematicWnd::OnUpdateSelection, true},
    {kRenameCmd, [](CSchematicWnd& w) { w.RenameSelected(); }, &CSchematicWnd::OnUpdateSingleSelection, true},
    {kRemoveLinksCmd, [](CSchematicWnd& w) { w.RemoveLinks(); }, &CSchematicWnd::OnUpdateLinkSelection, true},
    {kMakeModuleCmd, [](CSchematicWnd& w) { w.MakeModule(); }, &CSchematicWnd::OnUpdateSelection, true},
    {kAddToToolboxCmd, [](CSchematicWnd& w) { w.AddToToolbox(); }, &CSchematicWnd::OnUpdateSelection, false},
    {kMoveIntoModuleCmd, [](CSchematicWnd& w) { w.EnterSelectedModule(); }, &CSchematicWnd::OnUpdateMoveIntoModule,
     false},
    {kToggleEditPanelCmd, [](CSchematicWnd& w) { w.ToggleEditPanel(); }, &CSchematicWnd::OnUpdateToggleEditPanel,
     true},
    {kToggleShowInParentCmd, [](CSchematicWnd& w) { w.ToggleShowInParent(); },
     &CSchematicWnd::OnUpdateToggleShowInParent, true},
    {kToggleFrontPanelCmd, [](CSchematicWnd& w) { w.ToggleAutoGui(); }, &CSchematicWnd::OnUpdateToggleAutoGui, true},
    {kToggleMinimiseCmd, [](CSchematicWnd& w) { w.ToggleMinimise(); }, &CSchematicWnd::OnUpdateToggleMinimise, true},
    {kTogglePropertiesCmd, [](CSchematicWnd& w) { w.ToggleAutoPropertiesGui(); },
     &CSchematicWnd::OnUpdateToggleAutoPropertiesGui, true},
    {kToggleAutoSyncCmd, [](CSchematicWnd& w) { w.ToggleAutoSync(); }, &CSchematicWnd::OnUpdateToggleAutoSync, true},
    {kUnsyncCmd, [](CSchematicWnd& w) { w.UnsyncSelection(); }, &CSchematicWnd::OnUpdateUnsyncSelection, true},
    {kSyncIdenticalCmd, [](CSchematicWnd& w) { w.SyncIdenticalModules(); },
     &CSchematicWnd::OnUpdateSyncIdenticalModules, true},
    {kCreateVstCmd, [](CSchematicWnd& w) { w.CreateVstFromSelection(); }, &CSchematicWnd::OnUpdateCreateVst, false},
    {kCreateStandaloneCmd, [](CSchematicWnd& w) { w.CreateStandaloneFromSelection(); },
     &CSchematicWnd::OnUpdateCreateStandalone, false},
    {kLinkSelectedCmd, [](CSchematicWnd& w) { w.LinkSelected(); }, &CSchematicWnd::OnUpdateMultipleSelection, true},
    {kDeselectAllCmd, [](CSchematicWnd& w) { w.DeselectAll(); }, &CSchematicWnd::OnUpdateSelection, false},
    // The link submenu runs through OnLinkCommand; only its update handlers are here.
    {CSchematicWnd::kLinkDeleteCmd, nullptr, &CSchematicWnd::OnUpdateLinkDelete, true},
    {CSchematicWnd::kLinkDeletePointCmd, nullptr, &CSchematicWnd::OnUpdateLinkDeletePoint, true},
    {CSchematicWnd::kLinkRemovePointsCmd, nullptr, &CSchematicWnd::OnUpdateLinkRemovePoints, true},
    {CSchematicWnd::kLinkAddPointCmd, nullptr, &CSchematicWnd::OnUpdateLinkAddPoint, true},
};

const ContextCommand* FindCommand(UINT id) {
    for (const ContextCommand& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The module is selected and its front panel is edited in place in its box.
bool PanelEditOpen(const CSchematicModifier& m, CInstRef ref) {
    // The test for a module comes first, so the panel questions are put only to modules.
    return ref.IsModule() && !ref.IsEditPanelOff() && m.IsSelected(ref);
}

} // namespace

// ==== Commands ==================================================================================

bool CSchematicWnd::OnContextCommand(UINT id) {
    // The result tells whether the id was dealt with here, not whether the command ran. An unknown
    // id, or one with no run function, gives false.
    const ContextCommand* c = FindCommand(id);
    if (!c || !c->run)
        return false;
    // A refused command still returns true, so that the caller doesn't offer it elsewhere. The
    // user is told only when a running save is the cause.
    if (c->edits && !CanEditSchematic()) {
        if (SaveRunning())
            RefuseEdit();
        return true;
    }
    c->run(*this);
    return true;
}

void CSchematicWnd::UpdateContextMenuItems(CPopupMenu& menu) {
    // The ids are copied out first, so the menu is changed only after the walk over its items has
    // ended.
    std::vector<UINT> ids;
    for (const CPopupMenu::Item& item : menu.GetItems())
        if (!item.submenu)
            ids.push_back(item.id);
    for (UINT id : ids) {
        const ContextCommand* c = FindCommand(id);
        if (!c || !c->update)
            continue;
        // Each item gets a fresh object, so nothing set for one carries over to the next. Only
        // what the handler really set is applied: a negative m_check, for example, leaves the
        // check mark as it was.
        CCmdUI ui;
        (this->*(c->update))(&ui);
        if (ui.m_enableSet)
            menu.EnableMenuItem(id, ui.m_enabled);
        if (ui.m_check >= 0)
            menu.CheckMenuItem(id, ui.m_check != 0);
        if (ui.m_textSet)
            menu.SetMenuItemText(id, ui.m_text);
    }
}

// Takes a client point and opens one submenu there. The whole menu stays in a local variable,
// because the popup being tracked belongs to it.
void CSchematicWnd::ShowContextMenu(UINT menuId, int subMenu, int x, int y) {
    std::unique_ptr<CPopupMenu> menu = LoadSchematicMenu(menuId);
    CPopupMenu* popup = menu ? GetSubMenu(*menu, subMenu) : nullptr;
    if (!popup)
        return;
    m_bContextMenuOpen = 1;
    // Commands that work at the pointer, such as the synchronised paste, should use the place
    // where the menu was opened and not where the mouse went afterwards.
    m_ptMouse = POINT{x, y};
    UpdateContextMenuItems(*popup);
    POINT screen{x, y};
    ClientToScreen(&screen);
    // The window owns the menu: its commands come back through WindowProc.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen, this);
}

// ==== Right button down =========================================================================

void CSchematicWnd::OnRButtonDown(UINT flags, POINT p) {
    CSynth* synth = m_modifier.GetSynth();
    // A window with no engine, or one that ignores input while it loads, takes nothing.
    const bool consumed = synth && !synth->m_bIgnoreEditorInput && RightButtonDownHere(flags, p);
    // In the editor the click ends here whatever the result. Only a stand-alone program passes on
    // a click that wasn't consumed.
    if (!g_isStandaloneExe || consumed)
        return;
    m_bComponentCapture = 0;
    if (CWnd* parent = ui::ParentWindow(this)) {
        // The point goes through screen coordinates into those of the parent: for a window at
        // (100, 50) in its parent, (10, 20) becomes (110, 70).
        POINT at = p;
        ClientToScreen(&at);
        ui::ScreenToClient(parent, &at);
        parent->OnRButtonDown(0, at);
    }
}

// Tries the possible meanings of a right click in a fixed order and returns true when it is used
// up. The caller has already made sure that there is an engine. Opening a menu or panning doesn't
// count as consumed, which matters only in a stand-alone program, where the schematic is normally
// not edited.
bool CSchematicWnd::RightButtonDownHere(UINT flags, POINT p) {
    CSynth* synth = m_modifier.GetSynth();
    ReturnFocusIfAsked();
    const bool editable = CanEditSchematic();

    // A selection drag takes the proposed links at once.
    if (m_bDraggingSelection) {
        if (editable) {
            // A proposal that was accepted before is skipped, so a second right click during the
            // same drag doesn't add the same link twice.
            for (const CLinkProposal& l : m_proposedLinks)
                if (std::find(m_acceptedLinks.begin(), m_acceptedLinks.end(), l) == m_acceptedLinks.end())
                    m_acceptedLinks.push_back(l);
            CommitLinks();
        }
        return true;
    }

    bool consumed = false;
    // A resize, a link being drawn or a component holding the mouse must run to its end, so the
    // click is ignored during these.
    if (!m_bResizing && !m_bMakingLink && !m_bComponentCapture) {
        // The right button pressed while the left is held starts a pan, which OnRButtonUp ends.
        if (m_bLButtonDown && !m_bRubberBand && editable) {
            UpdateCursor(flags, p.x, p.y);
            m_bRubberBand = 0;
            BeginPan(true);
        } else if (!m_bRubberBand) {
            const gfx::PointF c = ContentPoint(p);
            const float z = m_modifier.GetZoom();
            const CInstRef hit = HitAt(c);
            if (hit.IsValid()) {
                m_toolTip.Show(CString(), RECT{});
                const int pin = hit.GetPinAt(int(c.X), int(c.Y), z);
                // Only a pin of a component for which HasOneModulePin holds opens the type
                // chooser. The frame around the connector is hidden first so that it doesn't stay
                // on under the chooser.
                if (pin >= 0 && hit.HasOneModulePin() && editable && !m_bSyncPainter) {
                    m_nCursorId = 0; // the arrow
                    m_highlight[0].Hide(true);
                    POINT screen = p;
                    ClientToScreen(&screen);
                    CConnTypeChooser::Show(this, screen.x, screen.y, hit, pin);
                    return true;
                }
                const bool takesClick = hit.MouseClick(c.X, c.Y, z);
                bool panelMenu = false;
                if (PanelEditOpen(m_modifier, hit) && editable && !m_bSyncPainter &&
                    CGuiSelection(hit).IsNearPanel(int(c.X), int(c.Y), z))
                    panelMenu = OnPanelRButtonDown(hit, flags, p.x, p.y);
                // The selection changes only when neither the component nor its panel used the
                // click and it wasn't on the caption. Without Shift, a component outside the
                // selection becomes the only one selected. One that is already in it leaves the
                // selection whole, so that the menu can act on all of it.
                if (!takesClick && !hit.HitTestCaption(this, c.X, c.Y, z) && editable && !panelMenu) {
                    if (flags & MK_SHIFT) {
                        m_modifier.SelectAt(int(c.X), int(c.Y), true);
                    } else if (!m_modifier.IsSelected(hit)) {
                        m_modifier.DeselectAll(true);
                        m_modifier.Select(hit, true);
                    }
                }
                if (takesClick && !panelMenu && !m_bSyncPainter) {
                    CViewLock lock(synth);
                    if (!m_bComponentCapture) {
                        // The capture is set up before the event is sent, so that the release
                        // reaches this component even if the pointer has left it by then.
                        m_captureRef = hit;
                        m_bComponentCapture = 1;
                        SetCapture();
                    }
                    // In a stand-alone program the click counts as consumed whatever the component
                    // answers, so it isn't sent to the parent as well.
                    consumed = SendMouse(hit, kMouseRightDown, c) != 0 || g_isStandaloneExe;
                } else if (editable && !panelMenu) {
                    // Shows the new selection before the menu opens over it.
                    RedrawNow();
                    const std::vector<CInstRef>& s = m_modifier.GetSelection();
                    // One selected module gives submenu 2, one other component submenu 1, and any
                    // other count submenu 3.
                    const int sub = s.size() == 1 ? (s.front().IsModule() ? kModuleSubMenu : kComponentSubMenu)
                                                  : kSelectionSubMenu;
                    ShowContextMenu(kSchematicMenuId, sub, p.x, p.y);
                }
            } else if (editable) {
                // On empty space, with no link under the pointer or with the sync painter on, an
                // option decides between leaving the module and opening the general menu.
                if (!m_bLinkHover || m_bSyncPainter) {
                    if (GetAppOptions()->m_rightClickOutOfModule)
                        GoToParentModule();
                    else
                        ShowContextMenu(kSchematicMenuId, kSchematicSubMenu, p.x, p.y);
                } else {
                    std::unique_ptr<CPopupMenu> menu = LoadSchematicMenu(kSchematicMenuId);
                    // A hovered link gets its own submenu. The hover flag is cleared and the point
                    // stored before the items are updated, so the handlers see the same state as
                    // the command that follows.
                    if (CPopupMenu* links = menu ? GetSubMenu(*menu, kLinkSubMenu) : nullptr) {
                        m_bContextMenuOpen = 1;
                        m_bLinkHover = 0;
                        // The link commands work at the menu's point.
                        m_ptMouse = p;
                        UpdateContextMenuItems(*links);
                        POINT screen = p;
                        ClientToScreen(&screen);
                        links->TrackPopupMenu(TPM_RIGHTBUTTON, screen, this);
                    }
                }
            }
        }
    }

    return consumed;
}

// ==== Right button up and double-click ==========================================================

void CSchematicWnd::OnRButtonUp(UINT /*flags*/, POINT p) {
    // Runs before the tests below, because a pan is started without a component capture and would
    // otherwise go on after the button is up.
    EndPan();
    if (m_bPanelDrag || !m_bComponentCapture)
        return;
    CSynth* synth = m_modifier.GetSynth();
    {
        // The lock covers only the event. It is released before the capture is given up and the
        // window redrawn.
        CViewLock lock(synth);
        SendMouse(m_captureRef, kMouseRightUp, ContentPoint(p));
    }
    // An engine that still has a mouse capture of its own keeps the component's capture alive
    // after the release. Otherwise both the flag and the reference are cleared, and the system
    // capture is given back only if this window still holds it.
    if (!synth || !synth->m_pMouseCapture) {
        m_bComponentCapture = 0;
        m_captureRef = CInstRef();
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
    }
    RedrawAll();
}

// A double-click goes to the component under the pointer if it takes clicks there. Otherwise, when
// editing is allowed, it leads to the parent module.
void CSchematicWnd::OnRButtonDblClk(UINT flags, POINT p) {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || synth->m_bIgnoreEditorInput)
        return;
    ReturnFocusIfAsked();
    bool handled = false;
    const gfx::PointF c = ContentPoint(p);
    const CInstRef hit = HitAt(c);
    if (!m_bLinkHover && hit.IsValid() && !m_bSyncPainter && hit.MouseClick(c.X, c.Y, m_modifier.GetZoom())) {
        CViewLock lock(synth);
        if (!m_bComponentCapture) {
            m_captureRef = hit;
            m_bComponentCapture = 1;
            SetCapture();
        }
        // Windows sends the double-click message in place of the second press, so the press is
        // sent to the component first and each release has its matching press.
        SendMouse(hit, kMouseRightDown, c);
        SendMouse(hit, kMouseRightDouble, c);
        handled = true;
    }
    if (!CanEditSchematic() || handled)
        return;
    // Reached for empty space, for a hovered link and for a component that doesn't take the mouse.
    GoToParentModule();
    RedrawToolbox();
    const bool shift = (flags & MK_SHIFT) != 0;
    const bool ctrl = (flags & MK_CONTROL) != 0;
    // The plain view is toggled by Shift+Ctrl+Alt, or by Shift in the top left corner, where x and
    // y are at most 1. Alt isn't part of the mouse flags, so it is asked for separately.
    if ((shift && ctrl && s_isAltDown()) || (shift && p.x < 2 && p.y < 2)) {
        m_bPlainView = m_bPlainView ? 0 : 1;
        RedrawNow();
    }
}

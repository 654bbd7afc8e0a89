// The editing commands of the schematic window and their update handlers. Each command that
// changes the schematic builds one undo action and hands it to PerformAction.
#include <algorithm>

#include "common/app_options.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "platform/base/message_sink.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/cursor.h"
#include "platform/ui/keyboard.h"

namespace {

bool AltKeyDown() {
    // A negative state means that the key is held down.
    return ui::GetKeyState(VK_MENU) < 0;
}

// The component and connector at a content point; pin -1 when none.
void ConnectorAt(const CSchematicModifier& m, int x, int y, CInstRef* ref, int* pin) {
    *ref = CInstRef();
    *pin = -1;
    // A hit on a component may still leave the pin at -1 while ref is valid, so callers have to
    // test the pin and not the ref.
    if (m.HitTestInstance(x, y, ref) && ref->IsValid())
        *pin = ref->GetPinAt(x, y, m.GetZoom());
}

} // namespace

// Paste and Copy read the Alt key through this pointer, so another function can supply the answer
// in place of the keyboard.
bool (*CSchematicWnd::s_isAltDown)() = &AltKeyDown;
const char* const CSchematicWnd::kCannotEnterText = "The selected component is not a module that can be opened";
const char* const CSchematicWnd::kCannotPasteHereText =
    "The clipboard contains components that cannot be pasted here";

// ==== Action bar and link edits =================================================================

bool CSchematicWnd::RunActionBarCommand(int item) {
    // Maps the bar item to an action code and runs it. The result is false for an item without a
    // code and after a rename, which opens the label editor; a command refused for lack of editing
    // rights still returns true.
    int code = m_modifier.GetActionCode(item);
    if (code < 0)
        return false;
    // Drops the bar's hover state before the command runs, except while links are proposed and for
    // the toggles 6, 7 and 11.
    if (m_proposedLinks.empty() && code != 6 && code != 7 && code != 11) {
        m_nHoverBarItem = -1;
        m_rcBarPreview = gfx::RectF();
    }
    // Entering a module, code 2, needs only panel editing; the other commands handled below need
    // the schematic to be editable.
    if (!CanEditSchematic() && !((code == 2 || code == 15) && CanEditPanel()))
        return true;
    switch (code) {
    case 0: DeleteSelection(); break;
    case 1:
        RedrawNow();
        RenameSelected();
        return false;
    case 2: EnterSelectedModule(); break;
    case 3: MakeModule(); break;
    case 4:
        m_acceptedLinks = m_proposedLinks;
        StartLinkFlash();
        break;
    case 5: AddToToolbox(); break;
    case 6: ToggleEditPanel(); break;
    case 7: ToggleShowInParent(); break;
    case 8: ToggleAutoPropertiesGui(); break;
    case 9:
    case 10: CreateVstFromSelection(); break;
    case 11: ToggleAutoSync(); break;
    case 12: ToggleAutoGui(); break;
    case 13: ToggleMinimise(); break;
    case 14: CreateStandaloneFromSelection(); break;
    default: break;
    }
    return true;
}

// Turns a finished link drag into at most one undo action, chosen by what lies under its two ends.
// A drag from an input edits the links that input already has; a drag from an output can only
// create a link. Combinations without a meaning, such as input to output, leave the action null
// and record nothing.
void CSchematicWnd::CommitLinkEdit(int x1, int y1, int x2, int y2) {
    CInstRef ref1, ref2;
    int pin1 = -1, pin2 = -1;
    ConnectorAt(m_modifier, x1, y1, &ref1, &pin1);
    ConnectorAt(m_modifier, x2, y2, &ref2, &pin2);
    // A drag that did not start on a connector has nothing to edit.
    if (pin1 < 0)
        return;
    ModifierAction* action = nullptr;
    if (ref1.IsInputPin(pin1)) {
        if (pin2 < 0) {
            // Dropped away from any connector: the input loses its top link.
            action = new ActDeleteTopLink(&m_modifier, ref1, pin1);
        } else if (ref2 == ref1 && pin2 == pin1) {
            // The last link to the front; one link alone has no order to change.
            if (ref1.GetInst()->GetInput(pin1)->GetLinkCount() > 1)
                action = new ActMoveLinkPos(&m_modifier, ref1, pin1, -1, 0);
        } else if (ref2.IsInputPin(pin2)) {
            // Dropped on a different input: the link moves there.
            action = new ActMoveLink(&m_modifier, ref1, pin1, ref2, pin2);
        }
    } else if (pin2 >= 0 && ref2.IsInputPin(pin2)) {
        // From an output only an input is a valid target; a drop on empty space or on another
        // output does nothing.
        action = new ActCreateNewLink(&m_modifier, ref1, pin1, ref2, pin2, false, false);
    }
    if (action)
        PerformAction(action);
}

// ==== Structure =================================================================================

void CSchematicWnd::DeleteSelection() {
    if (!HasSelection())
        return;
    StopSyncPainter();
    PerformAction(new ActDeleteSelected(&m_modifier));
    // The hovered or edited link may have gone with the selection, so both are reset before the
    // redraw can use them.
    m_bLinkHover = 0;
    m_editLink = CLinkRef();
    RedrawNow();
    m_modifier.RefreshNavigator(true);
    RedrawToolbox();
}

void CSchematicWnd::MakeModule() {
    if (!HasSelection())
        return;
    StopSyncPainter();
    PerformAction(new ActmakeModule(&m_modifier));
    m_bLinkHover = 0;
    RedrawNow();
}

void CSchematicWnd::RemoveLinks() {
    if (!HasSelection())
        return;
    PerformAction(new ActRemoveLinks(&m_modifier, m_modifier.GetSelection()));
    RedrawNow();
    m_modifier.RefreshNavigator(false);
}

// ==== Navigation ================================================================================

void CSchematicWnd::EnterSelectedModule() {
    if (!(m_bSchematicEditable || m_bPanelEditable))
        return;
    const CInstRef one = SingleSelected();
    // Nothing selected, or more than one component, ends here without a message.
    if (!one.IsValid())
        return;
    // Only an unlocked module can be opened. If EnterModule itself fails the view stays as it is,
    // silently; the message below is for locked modules and other components.
    if (one.IsModule() && one.IsUnlocked()) {
        if (m_modifier.EnterModule(one)) {
            RedrawNow();
            RedrawToolbox();
        }
        return;
    }
    AfxMessageBox(kCannotEnterText, MB_OK | MB_ICONWARNING);
}

void CSchematicWnd::GoIntoSelectionOrForward() {
    const CInstRef one = SingleSelected();
    // A selected module takes precedence over the forward history. This holds for a locked one
    // too: it brings up the message of EnterSelectedModule and does not navigate.
    if (one.IsValid() && one.IsModule()) {
        EnterSelectedModule();
        return;
    }
    if (m_modifier.NavigatorForward()) {
        RedrawNow();
        RedrawToolbox();
    }
}

bool CSchematicWnd::GoToParentModule() {
    if (!m_modifier.GoToParentModule())
        return false;
    RedrawNow();
    // The pointer has stayed still while the content under it changed, so its last position is
    // replayed as a move to bring the hover state up to date.
    OnMouseMove(0, m_ptMouse);
    RedrawToolbox();
    return true;
}

void CSchematicWnd::ResetView() {
    m_modifier.ResetZoom();
    m_nHoverBarItem = -1;
    m_rcBarPreview = gfx::RectF();
    RedrawNow();
    OnMouseMove(0, m_ptMouse);
}

// ==== Clipboard =================================================================================

void CSchematicWnd::Paste() {
    CEditorClipboard* clip = CEditorClipboard::GetClipboard();
    if (clip && !clip->IsEmpty())
        PasteAtPointer(*clip, false);
}

void CSchematicWnd::PasteAtPointer(CEditorClipboard& clip, bool synced) {
    // Every item is checked before an action is built, so a refused paste changes nothing and
    // leaves no undo step.
    if (!clip.AllItems(&PlaceItemCallback, &m_modifier)) {
        AfxMessageBox(kCannotPasteHereText, MB_OK | MB_ICONWARNING);
        return;
    }
    float dx = 0.0f, dy = 0.0f;
    // With Alt held both offsets stay 0 and the pointer has no influence on the position.
    if (!s_isAltDown()) {
        const gfx::RectF area = clip.GetBounds(m_modifier.GetZoom());
        // Half the block plus one, so the fraction that is cut off cannot push an edge out of the
        // window: a width of 101 gives 51.
        const int halfW = int(area.Width / 2) + 1;
        const int halfH = int(area.Height / 2) + 1;
        RECT inner = ClientRect();
        inner.left += halfW;
        inner.right -= halfW;
        inner.top += halfH;
        inner.bottom -= halfH;
        // The pointer is the window's own last position: the system cursor may be elsewhere
        // (offscreen, or a platform that hides it).
        POINT p = m_ptMouse;
        // The inner area holds the points where the centred block still fits. In a client area 800
        // wide with a half width of 51, it runs from 51 up to but not including 749.
        if (p.x < inner.left || p.x >= inner.right || p.y < inner.top || p.y >= inner.bottom) {
            if (synced) {
                // A block wider or taller than the window leaves no inner area: the middle shows
                // as much of it as can be shown.
                p = POINT{(inner.left + inner.right) / 2, (inner.top + inner.bottom) / 2};
            } else {
                // Moves the pointer to the nearest point that fits: 790 becomes 748 in that
                // window. The inner max covers a block wider than the window, where right falls
                // below left; the result is then inner.left.
                p.x = std::max(inner.left, std::min(p.x, std::max(inner.left, inner.right - 1)));
                p.y = std::max(inner.top, std::min(p.y, std::max(inner.top, inner.bottom - 1)));
            }
            // Stored here as well, because moving the system cursor may fail and later commands
            // read this position.
            m_ptMouse = p;
            POINT screen = p;
            ClientToScreen(&screen);
            ui::SetCursorPos(screen.x, screen.y); // best effort
        }
        const gfx::PointF c = m_modifier.ClientToContent(p);
        // The offset carries the block's centre to the pointer. A block at X 100 with width 40 has
        // its centre at 120; with the pointer at content 300, dx is 180.
        dx = c.X - (area.X + area.Width / 2);
        dy = c.Y - (area.Y + area.Height / 2);
    }
    auto* paste = new ActPaste(&m_modifier, m_modifier.GetShownModuleRef(), m_modifier.m_pasteCount, synced, dx, dy);
    // Asked before PerformAction, since afterwards paste may point to a deleted object and must
    // not be used to find out.
    const bool kept = !EditsRefused(); // a window that refuses edits deletes the action
    PerformAction(paste);
    if (kept)
        paste->SelectPasted();
    // Raised after the action has taken the old value, so the next paste is built with a different
    // count.
    ++m_modifier.m_pasteCount;
    RedrawNow();
    m_modifier.RefreshNavigator(true);
}

void CSchematicWnd::Cut() {
    // Refusal is tested before the copy, so a cut that is not allowed leaves the clipboard as it
    // was.
    if (!HasSelection() || RefuseEdit())
        return;
    m_modifier.ApplyPendingRootUpdate();
    // The copy reads the selection and therefore has to precede the deletion.
    m_modifier.Copy(false);
    DeleteSelection();
    // Runs last and from the root module, so it works on the schematic without the cut components.
    m_modifier.ClearLoneSyncIds(m_modifier.GetRootModuleRef());
}

void CSchematicWnd::Copy() {
    if (!HasSelection())
        return;
    // Alt switches the copy to its other mode, which Cut never asks for.
    m_modifier.Copy(s_isAltDown());
    m_modifier.ClearLoneSyncIds(m_modifier.GetRootModuleRef());
}

// ==== Selection =================================================================================

void CSchematicWnd::SelectAll() {
    // Panel editing alone is not enough to select everything, while DeselectAll works in any mode.
    if (!m_bSchematicEditable)
        return;
    m_modifier.SelectAll();
    RedrawNow();
}

void CSchematicWnd::DeselectAll() {
    m_modifier.DeselectAll(true);
    RedrawNow();
}

void CSchematicWnd::RenameSelected() {
    if (!HasSelection())
        return;
    // With several components selected only the first is renamed. The check above matters, as
    // front() on an empty list is undefined.
    m_labelRef = m_modifier.GetSelection().front();
    BeginLabelEdit(); // schematic_labels.cpp
}

void CSchematicWnd::AddToToolbox() {
    if (m_pToolboxSource)
        m_pToolboxSource->OfferComponents(POINT{0, 0}, m_modifier.GetSelection());
}

void CSchematicWnd::LinkSelected() {
    // Both lists hold the same links when the flash starts, the state that action code 4 reaches
    // by accepting links already proposed.
    m_acceptedLinks = m_modifier.ProposeChainLinks();
    m_proposedLinks = m_acceptedLinks;
    StartLinkFlash();
}

CInstRef CSchematicWnd::LargestPanelModule() const {
    return m_modifier.FindLargestPanelModule();
}

CInstRef CSchematicWnd::SelectedModuleRef() const {
    const CInstRef one = SingleSelected();
    // Gives an empty reference unless exactly one component is selected and it is a module.
    return one.IsModule() ? one : CInstRef();
}

// ==== Update handlers ===========================================================================

void CSchematicWnd::OnUpdateUndo(CCmdUI* ui) {
    ui->Enable(CanUndo());
}

void CSchematicWnd::OnUpdateRedo(CCmdUI* ui) {
    ui->Enable(CanRedo());
}

void CSchematicWnd::OnUpdatePaste(CCmdUI* ui) {
    CEditorClipboard* clip = CEditorClipboard::GetClipboard();
    ui->Enable(clip && !clip->IsEmpty());
}

void CSchematicWnd::OnUpdateMoveIntoModuleNoText(CCmdUI* ui) {
    const CInstRef one = SingleSelected();
    // The same module test that EnterSelectedModule makes, so a locked module leaves the command
    // disabled.
    ui->Enable(one.IsModule() && one.IsUnlocked());
}

void CSchematicWnd::OnUpdateMoveIntoModule(CCmdUI* ui) {
    OnUpdateMoveIntoModuleNoText(ui);
    // The text after the tab is the shortcut shown in the menu. One option swaps the two page
    // keys, and OnUpdateMoveToParent shows the opposite key, so the two entries never name the
    // same one.
    ui->SetText(GetAppOptions()->m_pgupOutOfModule ? "Move &Into Module\tPGUP" : "Move &Into Module\tPGDN");
}

void CSchematicWnd::OnUpdateMoveToParent(CCmdUI* ui) {
    // The root module has no parent to move to.
    ui->Enable(!m_modifier.IsAtRootModule());
    ui->SetText(GetAppOptions()->m_pgupOutOfModule ? "Move T&o Parent\tPGDN" : "Move T&o Parent\tPGUP");
}

void CSchematicWnd::OnUpdateSelection(CCmdUI* ui) {
    ui->Enable(HasSelection());
}

void CSchematicWnd::OnUpdateSingleSelection(CCmdUI* ui) {
    ui->Enable(m_modifier.GetSelection().size() == 1);
}

void CSchematicWnd::OnUpdateMultipleSelection(CCmdUI* ui) {
    ui->Enable(m_modifier.GetSelection().size() > 1);
}

void CSchematicWnd::OnUpdateModuleSelection(CCmdUI* ui) {
    ui->Enable(m_modifier.IsModuleSelected());
}

void CSchematicWnd::OnUpdateLinkSelection(CCmdUI* ui) {
    // The links are gathered only when something is selected; a selection without links keeps the
    // command disabled.
    ui->Enable(HasSelection() && !m_modifier.GetSelectedLinks().empty());
}

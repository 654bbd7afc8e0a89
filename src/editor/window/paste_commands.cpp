// Synchronised paste at the pointer, components by key, connector-type changes, and the values
// File Dialog and Colour Dialog components change by themselves: each one undo step.
#include <algorithm>

#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/property_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "platform/ui/cmd_ui.h"

namespace {

// CreateComponentByKey shifts a new component back when its right or bottom edge would pass this
// limit.
constexpr int kWorldSize = 255; // grid units

} // namespace

void CSchematicWnd::PasteSyncAtPointer() {
    CEditorClipboard* clip = CEditorClipboard::GetClipboard();
    if (clip && clip->HasModule())
        PasteAtPointer(*clip, true); // edit_commands.cpp
}

// The state depends on the module now shown, so it can change with the view while the clipboard
// stays the same.
void CSchematicWnd::OnUpdatePasteSync(CCmdUI* ui) {
    CEditorClipboard* clip = CEditorClipboard::GetClipboard();
    ui->Enable(clip && clip->HasSyncedModule(m_modifier.GetShownModuleRef()));
}

// False means that the type may not be placed or that a runtime view exists; a creation that fails
// still returns true, with nothing recorded.
bool CSchematicWnd::CreateComponentByKey(WORD typeId) {
    const short type = short(typeId);
    if (!m_modifier.CanPlaceTypeId(type) || m_modifier.HasRuntimeView())
        return false;
    const float z = m_modifier.GetZoom();
    gfx::PointF at;
    if (const CInstRef one = SingleSelected(); one.IsValid()) {
        // Just below the selected component.
        const gfx::RectF r = one.GetRect(z);
        // With z = 10 and a selected component at X 100, type 1 goes to X 120, types 138 and 402
        // to 100, and other types to 110.
        const float offset = typeId == 1 ? 2 * z : (typeId == 138 || typeId == 402) ? 0.0f : z;
        at = gfx::PointF(r.X + offset, r.GetBottom() + z);
    } else {
        // One grid square inside the world at most.
        const gfx::PointF c = m_modifier.ClientToContent(m_ptMouse);
        at = gfx::PointF(std::min(c.X, 254 * z), std::min(c.Y, 254 * z));
    }
    const CInstRef made = m_modifier.CreateInstanceOfType(m_modifier.GetShownModuleRef(), RoundHalfUp(at.X),
                                                          RoundHalfUp(at.Y), type);
    if (!made.IsValid())
        return true;
    int x, y, w, h;
    made.GetGridRect(x, y, w, h);
    // The shift back is capped at x, so the component never lands at a negative position: x = 250,
    // w = 10 moves it by 5 to 245, while x = 3, w = 260 moves it by 3 to 0, not by 8.
    const int overRight = std::min(x + w - kWorldSize, x);
    const int overBottom = std::min(y + h - kWorldSize, y);
    if (overRight > 0 || overBottom > 0)
        made.MoveBy(-std::max(overRight, 0), -std::max(overBottom, 0), z);
    // The component already stands in its final place, so the step carries zero offsets.
    PerformAction(new ActDropItems(&m_modifier, 0, 0, {made}));
    m_modifier.SetSelection({made});
    RedrawNow();
    m_modifier.RefreshNavigator(true);
    RedrawToolbox();
    return true;
}

// Connector indexes run from 0 to GetPinCount() - 1; the component is tested before its pin count
// is read.
void CSchematicWnd::ChangeConnectorType(CInstRef component, int connectorIndex, int connectorType) {
    // The chooser may hand over a component that an edit took out meanwhile.
    if (!component.IsValid() || CSchematicModifier::IsTakenOut(component) || connectorIndex < 0 ||
        connectorIndex >= component.GetPinCount())
        return;
    PerformAction(new ActChangeConnectorType(&m_modifier, component, connectorIndex, connectorType));
    RedrawNow();
}

// The component makes this change by itself, so the step goes through RecordComponentChange and
// not PerformAction. False means that nothing was recorded.
bool CSchematicWnd::RecordFileDialogChange(CInst* component, const CString& oldPath, const CString& newPath,
                                           bool flag) {
    if (!component || m_bReadOnly)
        return false;
    RecordComponentChange(new ActFileDialog(&m_modifier, CInstRef(component), oldPath, newPath, flag));
    RedrawNow();
    m_modifier.RefreshNavigator(true);
    return true;
}

// The colours are stored as int with the same bits, so 0xFF000000 becomes -16777216.
bool CSchematicWnd::RecordColourDialogChange(CInst* component, DWORD oldColour, DWORD newColour, bool flag) {
    if (!component || m_bReadOnly)
        return false;
    RecordComponentChange(
        new ActColourDialog(&m_modifier, CInstRef(component), int(oldColour), int(newColour), flag));
    RedrawNow();
    m_modifier.RefreshNavigator(true);
    return true;
}

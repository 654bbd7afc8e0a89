/*
 * Builds the schematic window's context menu in memory from constant tables, afresh for each
 * request. LoadSchematicMenu puts six submenus under one root, and GetSubMenu picks the one that
 * fits what was clicked. The root owns its submenus, so the caller must keep it for as long as a
 * submenu is in use. Items carry just an id and a text; their state and action are found elsewhere
 * by that id.
 */
#include "editor/window/schematic_menu.h"

namespace {

struct Entry {
    UINT id;
    // The character after "&" is the item's access key, and the part after the tab is shown as its
    // shortcut. That part is only text: it doesn't bind a key.
    const char* text;
};

// Empty space: the schematic as a whole.
constexpr Entry kSchematicItems[] = {
    {kPasteCmd, "&Paste\tCtrl+V"},
    {kPasteSyncCmd, "Paste S&ynchronised"},
    {kSelectAllCmd, "Select &All\tCtrl+A"},
    {kUndoCmd, "&Undo\tCtrl+Z"},
    {kRedoCmd, "&Redo\tCtrl+Y"},
    {kMoveToParentCmd, "Move T&o Parent"},
    {kResetViewCmd, "Reset &View"},
};

// One component that is not a module.
constexpr Entry kComponentItems[] = {
    {kCutCmd, "Cu&t\tCtrl+X"},
    {kCopyCmd, "&Copy\tCtrl+C"},
    {kDeleteCmd, "&Delete\tDel"},
    {kRenameCmd, "Set &Name"},
    {kRemoveLinksCmd, "Remove &Links"},
    {kMakeModuleCmd, "&Make Module"},
    {kAddToToolboxCmd, "Add to T&oolbox"},
};

// One module.
constexpr Entry kModuleItems[] = {
    {kMoveIntoModuleCmd, "Move &Into Module"},
    {kCutCmd, "Cu&t\tCtrl+X"},
    {kCopyCmd, "&Copy\tCtrl+C"},
    {kDeleteCmd, "&Delete\tDel"},
    {kRenameCmd, "Set &Name"},
    {kRemoveLinksCmd, "Remove &Links"},
    {kToggleEditPanelCmd, "&Edit Front Panel"},
    {kToggleShowInParentCmd, "Show in &Parent"},
    {kToggleFrontPanelCmd, "&Front Panel"},
    {kToggleMinimiseCmd, "Mi&nimise"},
    {kTogglePropertiesCmd, "P&roperties"},
    {kToggleAutoSyncCmd, "A&uto Sync"},
    {kUnsyncCmd, "Uns&ynchronise"},
    {kCreateVstCmd, "Create &VST/VSTi..."},
    {kCreateStandaloneCmd, "Create &Standalone..."},
    {kAddToToolboxCmd, "Add to T&oolbox"},
};

// Several components.
constexpr Entry kSelectionItems[] = {
    {kCutCmd, "Cu&t\tCtrl+X"},
    {kCopyCmd, "&Copy\tCtrl+C"},
    {kDeleteCmd, "&Delete\tDel"},
    {kMakeModuleCmd, "&Make Module"},
    {kLinkSelectedCmd, "Lin&k Selected"},
    {kRemoveLinksCmd, "Remove &Links"},
    {kSyncIdenticalCmd, "S&ynchronise Identical Modules"},
    {kDeselectAllCmd, "D&eselect All"},
    {kAddToToolboxCmd, "Add to T&oolbox"},
};

// The array is taken by reference, so its length comes from the type and a new table row needs no
// count. Rows appear in table order.
template <size_t N> std::unique_ptr<CPopupMenu> CommandMenu(const Entry (&entries)[N]) {
    auto m = std::make_unique<CPopupMenu>();
    for (const Entry& e : entries)
        m->AppendItem(MF_STRING, e.id, CString(e.text));
    return m;
}

std::unique_ptr<CPopupMenu> LinkMenu() {
    // UpdateContextMenuItems looks handlers up by id alone, so these numbers have to equal the
    // kLink...Cmd constants of CSchematicWnd.
    auto m = std::make_unique<CPopupMenu>();
    m->AppendItem(MF_STRING, 32843, CString("Delete Link"));
    m->AppendItem(MF_STRING, 32844, CString("Delete Point"));
    m->AppendItem(MF_STRING, 32845, CString("Remove All Points"));
    m->AppendItem(MF_STRING, 32846, CString("Add Point"));
    return m;
}

std::unique_ptr<CPopupMenu> PanelItemMenu() {
    // These ids have no entry in the window's command table, so its update step leaves the items
    // as they are built here.
    auto m = std::make_unique<CPopupMenu>();
    m->AppendItem(MF_STRING, kPanelItemToFrontCmd, CString("Bring to Front"));
    m->AppendItem(MF_STRING, kPanelItemToBackCmd, CString("Send to Back"));
    m->AppendItem(MF_STRING, kPanelItemForwardCmd, CString("Bring Forward"));
    m->AppendItem(MF_STRING, kPanelItemBackwardCmd, CString("Send Backward"));
    return m;
}

} // namespace

std::unique_ptr<CPopupMenu> LoadSchematicMenu(UINT menuId) {
    if (menuId != kSchematicMenuId)
        return nullptr;
    auto menu = std::make_unique<CPopupMenu>();
    // The order of these calls is the contract with the index constants in the header: the first
    // popup is kSchematicSubMenu (0), the last kPanelItemSubMenu (5). A popup put in between would
    // shift all those after it.
    menu->AppendPopup(MF_POPUP, CommandMenu(kSchematicItems), CString("Schematic"));
    menu->AppendPopup(MF_POPUP, CommandMenu(kComponentItems), CString("Component"));
    menu->AppendPopup(MF_POPUP, CommandMenu(kModuleItems), CString("Module"));
    menu->AppendPopup(MF_POPUP, CommandMenu(kSelectionItems), CString("Selection"));
    menu->AppendPopup(MF_POPUP, LinkMenu(), CString("Link"));
    menu->AppendPopup(MF_POPUP, PanelItemMenu(), CString("Panel Item"));
    return menu;
}

CPopupMenu* GetSubMenu(CPopupMenu& menu, int index) {
    const auto& items = menu.GetItems();
    // An index out of range gives null, and so does an item that is a plain command without a
    // submenu.
    if (index < 0 || index >= int(items.size()))
        return nullptr;
    return items[size_t(index)].submenu;
}

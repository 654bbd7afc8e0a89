#include "editor/window/schematic_menu.h"

namespace {

std::unique_ptr<CPopupMenu> LinkMenu() {
    auto m = std::make_unique<CPopupMenu>();
    m->AppendItem(MF_STRING, 32843, CString("Delete Link"));
    m->AppendItem(MF_STRING, 32844, CString("Delete Point"));
    m->AppendItem(MF_STRING, 32845, CString("Remove All Points"));
    m->AppendItem(MF_STRING, 32846, CString("Add Point"));
    return m;
}

std::unique_ptr<CPopupMenu> PanelItemMenu() {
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
    // Submenus 0 to 3: the schematic, component, module and selection commands.
    for (const char* text : {"Schematic", "Component", "Module", "Selection"})
        menu->AppendPopup(MF_POPUP, std::make_unique<CPopupMenu>(), CString(text));
    menu->AppendPopup(MF_POPUP, LinkMenu(), CString("Link"));
    menu->AppendPopup(MF_POPUP, PanelItemMenu(), CString("Panel Item"));
    return menu;
}

CPopupMenu* GetSubMenu(CPopupMenu& menu, int index) {
    const auto& items = menu.GetItems();
    if (index < 0 || index >= int(items.size()))
        return nullptr;
    return items[size_t(index)].submenu;
}

// The schematic window's context menu (a menu of six submenus, each tracked alone).
#pragma once
#include <memory>

#include "platform/ui/popup_menu.h"

inline constexpr UINT kSchematicMenuId = 172;

// Submenu 4: the hovered link; submenu 5: the front-panel item stacking commands.
inline constexpr UINT kPanelItemToFrontCmd = 32880;
inline constexpr UINT kPanelItemToBackCmd = 32881;
inline constexpr UINT kPanelItemForwardCmd = 32882;
inline constexpr UINT kPanelItemBackwardCmd = 32883;

// The menu with that id, null for an unknown id.
std::unique_ptr<CPopupMenu> LoadSchematicMenu(UINT menuId);
// Its submenu (owned by the menu), null when there is none.
CPopupMenu* GetSubMenu(CPopupMenu& menu, int index);

// The schematic window's context menu (a menu of six submenus, each tracked alone).
#pragma once
#include <memory>

#include "platform/ui/popup_menu.h"

inline constexpr UINT kSchematicMenuId = 172;

// Submenus 0 to 3: empty space, one component, one module, a selection of several.
inline constexpr int kSchematicSubMenu = 0;
inline constexpr int kComponentSubMenu = 1;
inline constexpr int kModuleSubMenu = 2;
inline constexpr int kSelectionSubMenu = 3;
inline constexpr int kLinkSubMenu = 4;
inline constexpr int kPanelItemSubMenu = 5;

// Commands of submenus 0 to 3. An operation that has a status prompt string keeps that string's
// id; the clipboard and undo commands have the usual edit ids; the rest are ids of our own.
inline constexpr UINT kCreateStandaloneCmd = 32771;
inline constexpr UINT kDeleteCmd = 32781;
inline constexpr UINT kRenameCmd = 32795;
inline constexpr UINT kMoveIntoModuleCmd = 32797;
inline constexpr UINT kAddToToolboxCmd = 32799;
inline constexpr UINT kLinkSelectedCmd = 32800;
inline constexpr UINT kMakeModuleCmd = 32802;
inline constexpr UINT kCreateVstCmd = 32829;
inline constexpr UINT kToggleEditPanelCmd = 32830;
inline constexpr UINT kToggleShowInParentCmd = 32831;
inline constexpr UINT kToggleAutoSyncCmd = 32847;
inline constexpr UINT kToggleFrontPanelCmd = 32873;
inline constexpr UINT kToggleMinimiseCmd = 32877;
inline constexpr UINT kTogglePropertiesCmd = 32888;
inline constexpr UINT kMoveToParentCmd = 32930;
inline constexpr UINT kResetViewCmd = 32931;
inline constexpr UINT kDeselectAllCmd = 32932;
inline constexpr UINT kRemoveLinksCmd = 32933;
inline constexpr UINT kUnsyncCmd = 32934;
inline constexpr UINT kSyncIdenticalCmd = 32935;
inline constexpr UINT kPasteSyncCmd = 32936;
inline constexpr UINT kCopyCmd = 57634;
inline constexpr UINT kCutCmd = 57635;
inline constexpr UINT kPasteCmd = 57637;
inline constexpr UINT kSelectAllCmd = 57642;
inline constexpr UINT kUndoCmd = 57643;
inline constexpr UINT kRedoCmd = 57644;

// Submenu 4: the hovered link; submenu 5: the front-panel item stacking commands.
inline constexpr UINT kPanelItemToFrontCmd = 32880;
inline constexpr UINT kPanelItemToBackCmd = 32881;
inline constexpr UINT kPanelItemForwardCmd = 32882;
inline constexpr UINT kPanelItemBackwardCmd = 32883;

// The menu with that id, null for an unknown id.
std::unique_ptr<CPopupMenu> LoadSchematicMenu(UINT menuId);
// Its submenu (owned by the menu), null when there is none.
CPopupMenu* GetSubMenu(CPopupMenu& menu, int index);

// Popup menus: a tree of items with submenus, column breaks and check marks, tracked at a screen
// point on behalf of an owner window that gets the chosen command as WM_COMMAND. The Qt backend
// shows a QMenu, or a popup of its own when a menu has column breaks (a QMenu has none); a test
// installs its own backend to answer the menu. GUI thread only.
#pragma once
#include <memory>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/ui/wnd.h"

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;

class CPopupMenu {
public:
    struct Item {
        CString text;
        UINT flags = MF_STRING;  // MF_POPUP, MF_MENUBARBREAK (starts a new column), MF_CHECKED, MF_GRAYED
        UINT id = 0;             // command id; 0 for a submenu
        CPopupMenu* submenu = nullptr; // owned by this menu
    };

    CPopupMenu() = default;
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    void AppendItem(UINT flags, UINT id, const CString& text);
    // Takes the submenu; returns it.
    CPopupMenu* AppendPopup(UINT flags, std::unique_ptr<CPopupMenu> submenu, const CString& text);
    // Sets or clears the check mark of the item with the command id, in this menu or below;
    // false when there is none.
    bool CheckMenuItem(UINT id, bool check);
    // Grays or enables the item with the command id, in this menu or below; a grayed item cannot
    // be chosen. False when there is none.
    bool EnableMenuItem(UINT id, bool enable);
    // Replaces the text of the item with the command id; false when there is none.
    bool SetMenuItemText(UINT id, const CString& text);
    // The item with the command id, in this menu or below; null when there is none.
    const Item* FindMenuItem(UINT id) const;
    const std::vector<Item>& GetItems() const { return m_items; }
    // True when this menu or a submenu has a column break.
    bool HasColumnBreaks() const;

    // Shows the menu with its top-left corner at the screen point and waits for a choice; the
    // chosen command is sent to the owner as WM_COMMAND. Returns the command, 0 when none (a
    // grayed item counts as none).
    UINT TrackPopupMenu(UINT flags, POINT screen, CWnd* owner) const;

private:
    Item* FindItem(UINT id);

    std::vector<Item> m_items;
    std::vector<std::unique_ptr<CPopupMenu>> m_submenus;
};

namespace ui {

class PopupMenuBackend {
public:
    virtual ~PopupMenuBackend() = default;
    // The chosen command id, 0 when the menu closed without one.
    virtual UINT Track(const CPopupMenu& menu, POINT screen, UINT flags) = 0;
    // The height of a menu item (the system metric for menu-bar buttons).
    virtual int GetMenuItemHeight() = 0;
};

// Null puts the Qt backend back.
void SetPopupMenuBackend(PopupMenuBackend* backend);
int GetMenuItemHeight();

// Makes a top-level window a frameless popup that stays on top (WS_POPUP, WS_EX_TOPMOST); its
// rectangle is then in screen pixels.
void SetPopupWindowStyle(CWnd* window);

} // namespace ui

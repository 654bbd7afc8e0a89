// The keyboard state of the process in Windows virtual-key codes (US layout): fed by the key and
// button events of every window, readable and settable by tests. GUI thread only.
#pragma once
#include "platform/base/win_types.h"

// Windows virtual-key codes the program's own key handling names.
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12; // Alt
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21; // Page Up
inline constexpr UINT VK_NEXT = 0x22;  // Page Down
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F24 = 0x87;
inline constexpr UINT VK_OEM_PLUS = 0xBB;
inline constexpr UINT VK_OEM_MINUS = 0xBD;

namespace ui {

// Negative while the key is down, as GetKeyState.
short GetKeyState(int vk);
// Codes outside 1..255 are ignored.
void SetKeyDown(int vk, bool down);
void ClearKeyState();
// The key that types c, in the low byte, with 0x100 when Shift is needed; -1 when no key types it.
short VkKeyScanA(char c);

// ---- Key messages ------------------------------------------------------------------------------
// The virtual key of a Qt key (a Qt::Key value); keypad: the key came from the numeric keypad.
// 0 for a key that has none.
UINT VirtualKeyOfQtKey(int qtKey, bool keypad);
// The set-1 scan code of a virtual key on a US keyboard, with 0x100 for an extended key (the
// navigation block, keypad Enter and Divide); 0 when none.
UINT ScanCodeOf(UINT vk, bool keypad);
// The flags of a key message (the high word of lParam): scan code, extended bit, previous key
// state (0x4000: the key was already down) and transition (0x8000: released).
UINT KeyMessageFlags(UINT vk, bool keypad, bool wasDown, bool released);

} // namespace ui

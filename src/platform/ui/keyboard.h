// The keyboard state of the process in Windows virtual-key codes (US layout): fed by the key and
// button events of every window, readable and settable by tests. GUI thread only.
#pragma once
#include "platform/base/win_types.h"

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

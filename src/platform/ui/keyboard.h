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

} // namespace ui

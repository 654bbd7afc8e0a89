#include "platform/ui/keyboard.h"

#include <array>
#include <cstring>

namespace ui {
namespace {

std::array<bool, 256> g_down{};

constexpr short kShift = 0x100;

// The US punctuation keys: unshifted, shifted, virtual key.
struct Punct {
    char plain, shifted;
    BYTE vk;
};
constexpr Punct kPunct[] = {{';', ':', 186},  {'=', '+', 187}, {',', '<', 188}, {'-', '_', 189},
                            {'.', '>', 190},  {'/', '?', 191}, {'`', '~', 192}, {'[', '{', 219},
                            {'\\', '|', 220}, {']', '}', 221}, {'\'', '"', 222}};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

short GetKeyState(int vk) {
    return vk > 0 && vk < 256 && g_down[vk] ? short(-128) : short(0);
}

void SetKeyDown(int vk, bool down) {
    if (vk > 0 && vk < 256)
        g_down[vk] = down;
}

void ClearKeyState() {
    g_down.fill(false);
}

short VkKeyScanA(char c) {
    if (c >= 'a' && c <= 'z')
        return short(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return short(kShift | c);
    if (c >= '0' && c <= '9')
        return short(c);
    if (const char* p = c ? std::strchr(kShiftedDigits, c) : nullptr)
        return short(kShift | ('0' + (p - kShiftedDigits)));
    switch (c) {
    case ' ':
        return 32;
    case '\t':
        return 9;
    case '\r':
        return 13;
    case '\b':
        return 8;
    default:
        break;
    }
    for (const Punct& p : kPunct) {
        if (c == p.plain)
            return p.vk;
        if (c == p.shifted)
            return short(kShift | p.vk);
    }
    return -1;
}

} // namespace ui

/*
 * Keeps one process-wide table of pressed keys and translates between characters, Qt keys, Windows
 * virtual keys and set-1 scan codes by table lookup. VirtualKeyOfQtKey gives the virtual key that
 * KeyMessageFlags then turns into message flags through ScanCodeOf; both steps need the same
 * keypad flag, since the keypad shares virtual keys with the main block. The translations never
 * read the table of pressed keys, so a caller that takes wasDown from GetKeyState must ask before
 * SetKeyDown records the press.
 */
#include "platform/ui/keyboard.h"

#include <Qt>
#include <array>
#include <cstring>

namespace ui {
namespace {

std::array<bool, 256> g_down{};

// Sits above the low byte that holds the virtual key; kExtended has the same value but belongs to
// scan codes, so the two kinds of result must not be mixed.
constexpr short kShift = 0x100;

// The US punctuation keys: unshifted, shifted, virtual key.
struct Punct {
    char plain, shifted;
    BYTE vk;
};
constexpr Punct kPunct[] = {{';', ':', 186},  {'=', '+', 187}, {',', '<', 188}, {'-', '_', 189},
                            {'.', '>', 190},  {'/', '?', 191}, {'`', '~', 192}, {'[', '{', 219},
                            {'\\', '|', 220}, {']', '}', 221}, {'\'', '"', 222}};
// The index is the digit: '!' at 1 is Shift+1, ')' at 0 is Shift+0.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

constexpr UINT kExtended = 0x100;

// Keys whose virtual key is not their character.
struct NamedKey {
    int qt;
    UINT vk;
};
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Backspace, 8},    {Qt::Key_Tab, 9},     {Qt::Key_Backtab, 9},   {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},      {Qt::Key_Enter, 13},  {Qt::Key_Shift, 16},    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},         {Qt::Key_AltGr, 18},  {Qt::Key_Pause, 19},    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},      {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
    {Qt::Key_Home, 36},        {Qt::Key_Left, 37},   {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},        {Qt::Key_Print, 44},  {Qt::Key_Insert, 45},   {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},        {Qt::Key_Meta, 91},   {Qt::Key_Menu, 93},     {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
};

// Set-1 scan codes of the other keys (US layout).
struct ScanCode {
    UINT vk, scan;
};
// Keys may share a code and differ only in the extended bit: 46 and 110 both have 0x53, but 46 off
// the keypad gives 0x153.
constexpr ScanCode kScanCodes[] = {
    {8, 0x0E},   {9, 0x0F},   {12, 0x4C},  {13, 0x1C},  {16, 0x2A},  {17, 0x1D},  {18, 0x38},
    {19, 0x45},  {20, 0x3A},  {27, 0x01},  {32, 0x39},  {33, 0x49},  {34, 0x51},  {35, 0x4F},
    {36, 0x47},  {37, 0x4B},  {38, 0x48},  {39, 0x4D},  {40, 0x50},  {44, 0x37},  {45, 0x52},
    {46, 0x53},  {91, 0x5B},  {93, 0x5D},  {106, 0x37}, {107, 0x4E}, {109, 0x4A}, {110, 0x53},
    {111, 0x35}, {144, 0x45}, {145, 0x46}, {186, 0x27}, {187, 0x0D}, {188, 0x33}, {189, 0x0C},
    {190, 0x34}, {191, 0x35}, {192, 0x29}, {219, 0x1A}, {220, 0x2B}, {221, 0x1B}, {222, 0x28},
};
// The navigation block, Print, the Windows keys and Num Lock send extended codes; the keypad's
// own Enter and Divide too.
constexpr UINT kExtendedKeys[] = {33, 34, 35, 36, 37, 38, 39, 40, 44, 45, 46, 91, 93, 111, 144};
constexpr const char* kLetterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
// A letter's code is its row start plus its place in the row: 'S' is 0x1E + 1 = 0x1F.
constexpr UINT kLetterRowStart[] = {0x10, 0x1E, 0x2C};
// Keypad 0 to 9.
constexpr UINT kNumpadScan[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

} // namespace

// As a short, -128 is 0xFF80, so a sign test and a mask of 0x8000 both see the key down; the low
// bit stays 0.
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
    // For a zero c, strchr would match the terminator at place 10, hence the test; '%' is at 5 and
    // gives 0x135.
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

UINT VirtualKeyOfQtKey(int k, bool keypad) {
    // Must come before the common digit test, which would turn keypad 5 into 53 instead of 101.
    // Keypad keys not matched here, such as Enter, go on to the common tables.
    if (keypad) {
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return UINT(96 + (k - Qt::Key_0));
        switch (k) {
        case Qt::Key_Asterisk:
            return 106;
        case Qt::Key_Plus:
            return 107;
        case Qt::Key_Minus:
            return 109;
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return 110;
        case Qt::Key_Slash:
            return 111;
        default:
            break;
        }
    }
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return UINT(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return UINT(112 + (k - Qt::Key_F1));
    for (const NamedKey& n : kNamedKeys)
        if (n.qt == k)
            return n.vk;
    // The other printable keys are their character: the key that types it (Shift+1 is '1').
    if (k > 0x20 && k < 0x7F) {
        const short scan = VkKeyScanA(char(k));
        return scan < 0 ? 0 : UINT(scan & 0xFF);
    }
    if (k == Qt::Key_Space)
        return 32;
    return 0;
}

UINT ScanCodeOf(UINT vk, bool keypad) {
    if (vk >= 'A' && vk <= 'Z') {
        for (int row = 0; row < 3; ++row)
            if (const char* p = std::strchr(kLetterRows[row], char(vk)))
                return kLetterRowStart[row] + UINT(p - kLetterRows[row]);
    }
    if (vk >= '1' && vk <= '9')
        return 0x02 + (vk - '1');
    if (vk == '0')
        return 0x0B;
    if (vk >= 96 && vk <= 105)
        return kNumpadScan[vk - 96];
    // F1 to F10 run on from 0x3B, F11 and F12 from 0x57, F13 to F23 from 0x64, and F24 stands
    // alone at 0x76.
    if (vk >= 112 && vk <= 121)
        return 0x3B + (vk - 112);
    if (vk == 122 || vk == 123)
        return 0x57 + (vk - 122);
    if (vk >= 124 && vk <= 134)
        return 0x64 + (vk - 124);
    if (vk == 135)
        return 0x76;
    for (const ScanCode& c : kScanCodes) {
        if (c.vk != vk)
            continue;
        // Enter (13) gives 0x1C, or 0x11C from the keypad; Home (36) gives 0x147, or 0x47 from the
        // keypad.
        bool extended = false;
        for (UINT e : kExtendedKeys)
            extended = extended || e == vk;
        // The keypad's navigation keys (Num Lock off) are the same keys without the prefix;
        // its Enter is Enter with it.
        if (keypad)
            extended = vk == 13 || vk == 111;
        return c.scan | (extended ? kExtended : 0);
    }
    return 0;
}

UINT KeyMessageFlags(UINT vk, bool keypad, bool wasDown, bool released) {
    UINT flags = ScanCodeOf(vk, keypad);
    // A released key was down just before, so a release sets both bits: keypad Enter going up
    // gives 0x11C | 0xC000 = 0xC11C.
    if (wasDown || released)
        flags |= 0x4000;
    if (released)
        flags |= 0x8000;
    return flags;
}

} // namespace ui

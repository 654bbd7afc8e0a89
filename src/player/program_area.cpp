#include "player/program_area.h"

#include "app/program_resources.h"

namespace {

constexpr unsigned kCapacity = unsigned(kProgramResourceAreaSize);

} // namespace

// An empty area: the magic, version 1, its capacity and no records. Exports rewrite it in the
// program file, so it is written data the compiler must not take for constant. The magic's only
// copy in the program file is this one (the finder builds its own at run time).
// clang-format off
extern "C" {
__attribute__((section("fgres"), used, aligned(16))) unsigned char g_playerResourceArea[kProgramResourceAreaSize] = {
    'F', 'L', 'O', 'W', 'G', 'R', 'I', 'D', '-', 'R', 'E', 'S', 0x1A, 0x00, 0xC3, 0x5E,
    1, 0, 0, 0,
    (unsigned char)(kCapacity), (unsigned char)(kCapacity >> 8), (unsigned char)(kCapacity >> 16),
    (unsigned char)(kCapacity >> 24),
};
}
// clang-format on

void RegisterPlayerResourceArea() {
    RegisterProgramResourceArea(g_playerResourceArea, sizeof g_playerResourceArea);
}

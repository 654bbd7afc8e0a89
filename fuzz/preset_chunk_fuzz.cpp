// libFuzzer target: any bytes of any size as a bank or single-program chunk of a small preset
// schematic; every size is handed over exactly, so a read past it shows under ASan.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preset_fuzz_schematic.h"

namespace {

// Made once; taken down at exit before the static lists it is registered in.
presetfuzz::Schematic* g_schematic = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    g_schematic = new presetfuzz::Schematic;
    std::atexit([] {
        delete g_schematic;
        g_schematic = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    presetfuzz::Schematic& schematic = *g_schematic;
    if (size < 1)
        return 0;
    const bool single = (data[0] & 1) != 0;
    // A copy of exactly the given size, so that the sanitizer sees any overread.
    std::vector<uint8_t> chunk(data + 1, data + size);
    schematic.manager->SetChunk(chunk.empty() ? nullptr : chunk.data(), int(chunk.size()), single);
    float* out = nullptr;
    const int written = schematic.manager->GetChunk(&out, single);
    if (written > 0 && out) {
        volatile uint8_t sink = reinterpret_cast<const uint8_t*>(out)[written - 1];
        (void)sink;
    }
    return 0;
}

// libFuzzer target: any text as a preset text file, read into a small preset schematic in the
// table and column layouts; the first byte chooses the Curr input.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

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
    schematic.file->m_currentOnly = data[0] & 1;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    schematic.file->ReadFile(in, schematic.synth->NextTriggerId());
    return 0;
}

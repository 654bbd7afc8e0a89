// libFuzzer target: any text as a preset text file, read into a small preset schematic in the
// table and column layouts; the first byte chooses the Curr input.
#include <cstdint>
#include <sstream>
#include <string>

#include "preset_fuzz_schematic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept for the whole run: no teardown order to get wrong at exit.
    static presetfuzz::Schematic& schematic = *new presetfuzz::Schematic;
    if (size < 1)
        return 0;
    schematic.file->m_currentOnly = data[0] & 1;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    schematic.file->ReadFile(in, schematic.synth->NextTriggerId());
    return 0;
}

// libFuzzer target: arbitrary text as an SFZ instrument. Every list must hold one entry per
// region, and a failed parse none.
#include <cstdint>
#include <string>

#include "components/samples/sfz_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSfzData sfz;
    sfz.m_sfzFolder = "/nonexistent-sfz-folder/";
    sfz.ParseText(std::string(reinterpret_cast<const char*>(data), size));
    const size_t regions = sfz.m_samples.size();
    if (sfz.m_status != CSfzData::statusOk && regions != 0)
        __builtin_trap();
    for (const auto& list : sfz.m_intLists)
        if (list.size() != regions)
            __builtin_trap();
    for (const auto& list : sfz.m_floatLists)
        if (list.size() != regions)
            __builtin_trap();
    if (!sfz.m_regions.empty())
        __builtin_trap();
    return 0;
}

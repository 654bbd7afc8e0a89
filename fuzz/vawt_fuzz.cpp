// libFuzzer target: arbitrary bytes as a wavetable file. A buffer comes back only with every
// sample its header promises read from the file.
#include <cstdint>
#include <cstdio>

#include "components/samples/wavetable_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    VawtHeader header;
    int values = 0;
    BYTE* buffer = VawtHeader::Read(file, size, &header, &values);
    std::fclose(file);
    if (buffer) {
        if (values <= 0 || std::uint64_t(values) * 4 + VawtHeader::kBytes > size ||
            (long long)header.samplesPerWave * header.waveCount != values)
            __builtin_trap();
        FreeMemBuffer(buffer);
    }
    return 0;
}

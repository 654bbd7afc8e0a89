// libFuzzer target: arbitrary bytes as a wave file through the RIFF reader. The data it reports
// must lie inside the file, and reading it all (twice, with a rewind) must deliver exactly that.
#include <cstdint>
#include <vector>

#include "platform/wave/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWaveFileReader reader;
    if (!reader.OpenMemory(data, size))
        return 0;
    const std::uint32_t total = reader.GetDataSize();
    if (total > size)
        __builtin_trap();
    std::vector<std::uint8_t> buffer(257);
    for (int pass = 0; pass < 2; ++pass) {
        std::uint64_t got = 0;
        for (std::size_t n; (n = reader.Read(buffer.data(), buffer.size())) > 0;)
            got += n;
        if (got != total)
            __builtin_trap();
        reader.ResetFile();
    }
    return 0;
}

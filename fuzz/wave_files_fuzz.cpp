// libFuzzer target: arbitrary bytes as a wave file through the wave class and the PCM
// conversion, and through the loop walk of the instrument reader. What is converted must lie
// inside the data the file holds.
#include <cstdint>
#include <cstdio>

#include "components/samples/sfz_parser.h"
#include "components/samples/wave_file.h"
#include "platform/wave/riff_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRiffWave wave;
    WaveFormat format;
    if (wave.OpenMemory(data, size, &format) == 0) {
        const int bits = format.bitsPerSample;
        if (wave.DataSize() > size)
            __builtin_trap();
        if (bits == 16 || bits == 24) {
            int values = 0;
            BYTE* buffer = ReadPcmValues(wave, bits, wave.DataSize() / std::uint32_t(bits / 8), &values);
            if (buffer && std::uint64_t(values) * std::uint64_t(bits / 8) > wave.DataSize())
                __builtin_trap();
            FreeMemBuffer(buffer);
        }
    }
    if (size > 0)
        if (std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
            int start = 0, end = 0;
            CSfzData::ReadWavLoop(file, &start, &end);
            std::fclose(file);
        }
    return 0;
}

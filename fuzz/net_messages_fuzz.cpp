// libFuzzer target: arbitrary bytes cut into reads, each split into messages as the Network
// Server delivers them. Every byte of a read must come back: the texts joined by their zero
// bytes give the read again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/message_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes seed the lengths of the reads.
    std::uint32_t seed = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8;
    data += 2;
    size -= 2;
    std::size_t start = 0;
    do {
        seed = seed * 214013u + 2531011u;
        const std::size_t length = std::min<std::size_t>(size - start, (seed >> 16) % 97);
        const std::string read(reinterpret_cast<const char*>(data + start), length);
        const std::vector<CString> texts = SplitReceivedMessages(data + start, length);
        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                joined += '\0';
            joined += texts[i].str();
        }
        // A read that ends in a zero byte has no text after it.
        if (!read.empty() && read.back() == '\0')
            joined += '\0';
        if (texts.empty() || joined != read) {
            std::fprintf(stderr, "a read of %zu bytes split into %zu texts loses bytes\n", length,
                         texts.size());
            std::abort();
        }
        start += length;
    } while (start < size);
    return 0;
}

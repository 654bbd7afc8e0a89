// libFuzzer target: arbitrary bytes and counts through the instruction listing. The bytes sit at
// the end of a block of exactly the count, so a read past the count is caught by the sanitizer.
#include <cstdint>
#include <cstring>
#include <memory>

#include "asm/disasm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks how much of the rest the listing is told about.
    const size_t count = (size - 1) * data[0] / 255;
    auto bytes = std::make_unique<BYTE[]>(count ? count : 1);
    std::memcpy(bytes.get(), data + 1, count);
    CString listing = DisassembleCode(bytes.get(), int(count));
    int position = 0;
    while (position < int(count)) {
        const int before = position;
        DisassembleInstruction(bytes.get(), position, int(count));
        if (position == before)
            break;
        if (position > int(count))
            __builtin_trap();
    }
    HexDump(bytes.get(), int(count));
    (void)listing;
    return 0;
}

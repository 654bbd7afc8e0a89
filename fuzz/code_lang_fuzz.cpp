// libFuzzer target: arbitrary text through the DSP code compiler, its colouring pass and the
// stream assembler (see tools/fuzz).
#include <cstdio>
#include <cstdlib>

#include "code_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = FeedCodeText(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

// libFuzzer target: arbitrary text through the four event code passes (see tools/fuzz).
#include <cstdio>
#include <cstdlib>

#include "event_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = FeedEventText(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

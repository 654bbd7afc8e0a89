// libFuzzer target: arbitrary Code component records through its reader and writer.
#include "event_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedCodeEditRecord(data, size);
    return 0;
}

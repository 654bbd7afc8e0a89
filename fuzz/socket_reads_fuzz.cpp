// libFuzzer target: arbitrary reads, with and without the address record, through the socket
// kit adapter of the Network Client and the Network Server (see tools/fuzz).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/synth.h"
#include "socket_fuzz_entry.h"

namespace {

std::unique_ptr<CSynth> g_synth;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    PrepareSocketReadFeed();
    g_synth = std::make_unique<CSynth>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedSocketReads(data, size, g_synth.get());
    return 0;
}

// libFuzzer target: arbitrary received bytes, terminators and hex settings through COM Receive
// String and COM Port (see tools/fuzz).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "com_fuzz_entry.h"
#include "engine/synth.h"

namespace {

std::unique_ptr<CSynth> g_synth;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    PrepareComReceiveFeed();
    g_synth = std::make_unique<CSynth>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedComReceive(data, size, g_synth.get());
    return 0;
}

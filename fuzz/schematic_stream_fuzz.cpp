// libFuzzer target: arbitrary bytes through the schematic stream reader (see tools/fuzz).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/synth.h"
#include "stream_fuzz_entry.h"

namespace {

std::unique_ptr<CSynth> g_synth;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    PrepareSchematicStreamFeed();
    g_synth = std::make_unique<CSynth>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedSchematicStream(data, size, g_synth.get());
    return 0;
}

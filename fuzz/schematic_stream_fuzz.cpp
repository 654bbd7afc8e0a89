// libFuzzer target: arbitrary bytes through the schematic stream reader (see tools/fuzz), with the
// bitmap components and the bitmap store's block.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "components/gui/bitmap_store.h"
#include "components/gui/bitmaps/bitmap_components.h"
#include "engine/synth.h"
#include "platform/gfx/graphics.h"
#include "stream_fuzz_entry.h"

namespace {

std::unique_ptr<CSynth> g_synth;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    PrepareSchematicStreamFeed();
    gfx::Startup();
    RegisterBitmapComponents();
    InstallBitmapStoreCalls();
    g_synth = std::make_unique<CSynth>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedSchematicStream(data, size, g_synth.get());
    g_bitmapFileStore.Purge(true); // pictures of components read without an engine
    return 0;
}

// libFuzzer target: arbitrary bytes as an action journal (see tools/fuzz).
#include <memory>

#include "editor_fuzz_entry.h"
#include "engine/synth.h"
#include "platform/arena/arena.h"

namespace {

std::unique_ptr<CSynth> g_synth;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    PrepareEditorFeed();
    g_synth = std::make_unique<CSynth>();
    // The root module lives in the arena; the heap blocks it holds are not leaks.
    ArenaExposeToLeakChecker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedJournal(data, size, g_synth.get());
    return 0;
}

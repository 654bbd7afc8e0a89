// Saving a small text through the replacing writer, as Text Save does on the GUI thread: over a
// file that is there, and as a new file each time. Reports the time per save and the longest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/base/file_replace.h"

namespace {

std::string BenchFolder() {
    const char* base = std::getenv("FG_BENCH_DIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/file_replace_bench.XXXXXX";
    if (!mkdtemp(folder.data()))
        std::abort();
    return folder;
}

void Save(benchmark::State& state, bool overExisting) {
    const std::string folder = BenchFolder();
    const std::string text(2048, 'x');
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string target = folder + "/text" + (overExisting ? "" : std::to_string(n));
        const auto start = std::chrono::steady_clock::now();
        if (!ReplaceFileContents(target, text.data(), text.size()))
            state.SkipWithError("the save failed");
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        longest = std::max(longest, took.count());
        ++n;
    }
    state.counters["longest_ms"] = longest;
    for (int i = 0; i < n; ++i)
        unlink((folder + "/text" + std::to_string(i)).c_str());
    unlink((folder + "/text").c_str());
    rmdir(folder.c_str());
}

void BM_SaveOverExistingFile(benchmark::State& state) { Save(state, true); }
void BM_SaveNewFile(benchmark::State& state) { Save(state, false); }

BENCHMARK(BM_SaveOverExistingFile)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveNewFile)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

// Time to build a band-limited table set from its partials, and to load it from a cache file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/wave_tables.h"

namespace {

// Times two ways to get a table set: computing it, and reading it back from a file written
// beforehand. Both benchmarks initialise the basic tables first and reuse one vector, so neither
// step is timed. Here argument 0 selects the saw and any other value the triangle.
void BM_ComputeSet(benchmark::State& state) {
    InitBasicTables();
    std::vector<float> set(kWaveSetFloats);
    const bool triangle = state.range(0) != 0;
    for (auto _ : state) {
        (triangle ? ComputeTriangleWaveTables : ComputeSawWaveTables)(set.data());
        benchmark::DoNotOptimize(set.data());
    }
    state.SetLabel(triangle ? "triangle" : "saw");
}
BENCHMARK(BM_ComputeSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadSetFromCache(benchmark::State& state) {
    InitBasicTables();
    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/wave_table_bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const CString path = CString(folder) + kSawTableFileName;
    std::vector<float> set(kWaveSetFloats);
    // Computed and saved once; the loop then only loads, into the same vector.
    ComputeSawWaveTables(set.data());
    if (!SaveWaveTableFile(path, set.data())) {
        state.SkipWithError("cannot write the cache file");
        return;
    }
    for (auto _ : state) {
        if (!LoadWaveTableFile(path, set.data()))
            state.SkipWithError("cache file rejected");
        benchmark::DoNotOptimize(set.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kWaveSetBytes));
    // With an error code remove_all reports a failure instead of throwing, and a failed clean-up
    // does not affect the result.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_LoadSetFromCache)->Unit(benchmark::kMillisecond);

} // namespace

// W1: 64 held voices (16 voice groups), each a naive saw into one low-pass section, times 0.01,
// summed by Poly to Mono; 60 s at 44.1 kHz rendered offline by calling the engine's per-sample
// program from a plain loop. Reports ns per voice-sample (goal: at most 1.0 on one core), for the
// whole chain (variant 0), for the filter on constant coefficients (1) and for the saw alone (2).
#include <benchmark/benchmark.h>

#include "w1_schematic.h"

namespace {

constexpr int kVoices = 64;
constexpr int kSeconds = 60;

// Arg: the variant of the schematic (0 the W1 chain; 1 and 2 leave parts out, to show where
// the time goes).
void BM_W1(benchmark::State& state) {
    InitCatalogue();
    InitSymbolTables();
    RegisterAllComponentClasses();
    CEngineAppHooks hooks;
    hooks.isExported = [] { return true; };
    hooks.isStandaloneExe = [] { return false; };
    SetEngineAppHooks(hooks);
    w1::CSchematic schematic(w1::CSchematic::Variant(state.range(0)));
    std::vector<int> notes;
    for (int v = 0; v < kVoices; ++v)
        notes.push_back(36 + v % 48);
    schematic.Hold(notes);
    if (schematic.GroupCount() != kVoices / 4) {
        state.SkipWithError("the voices did not get their 16 groups");
        return;
    }
    const int samples = int(schematic.Synth()->GetSampleRate()) * kSeconds;
    float sink = 0.0f;
    for (auto _ : state) {
        schematic.Render(samples);
        sink += schematic.Output();
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(double(state.iterations()) * samples * kVoices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["groups"] = schematic.GroupCount();
}
BENCHMARK(BM_W1)
    ->ArgName("variant")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

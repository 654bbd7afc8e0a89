// A poly schematic rendered offline through the engine's host block: Voices to Poly velocity ->
// Poly to Mono -> Mono Out in plug-in mode, 4 to 64 voices, blocks of 512 frames. Reports the
// time per sample of the whole block (program, output copy, voice housekeeping).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/engine_env.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol_table.h"
#include "registry/component_registry.h"

namespace {

// Builds a three-component poly patch, starts a number of voices and times whole host blocks
// rendered from it. The Patch constructor does the setup in a fixed order: registration,
// application hooks, synth, components and links, compilation, then the voices. The timed loop
// only calls OnHostBlock, with one output channel and no inputs.
constexpr int kBlock = 512;
constexpr int kMonoOutTypeId = 332;

struct Patch {
    std::unique_ptr<CSynth> synth;

    CInstCustom* Root() { return synth->m_pRootModule; }
    CInst* Add(int typeId) {
        CInst* c = Root()->CreateInstance(synth.get(), Root(), WORD(typeId), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // Unlike the input, the output is often taken as number 0; here it is a parameter because the
    // velocity leaves the voices component at output 2.
    void Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }

    explicit Patch(int voiceCount) {
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        CEngineAppHooks hooks;
        // Exported and not a standalone program: together these answers put the engine in plug-in
        // mode, and they are set before the synth exists.
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
        synth = std::make_unique<CSynth>();
        auto* voices = static_cast<CInstVoicesToPoly*>(Add(kVoicesToPolyTypeId));
        CInst* section = Add(kPolyToMonoTypeId);
        Link(voices, 2, section, 0);
        Link(section, 0, Add(kMonoOutTypeId), 0);
        // Compiles the finished patch once, before the first voice starts and outside the timed
        // loop.
        synth->Recompile(true);
        // Voices are numbered from 1 and get equal values. Nothing here ends them, so the load is
        // meant to stay the same from block to block.
        for (int v = 1; v <= voiceCount; ++v)
            voices->L2R_VoiceNew(synth->NextTriggerId(), v, 60, 100, nullptr, nullptr, 0);
    }
};

void BM_HostBlockPerSample(benchmark::State& state) {
    Patch patch(int(state.range(0)));
    std::vector<float> out(kBlock, 0.0f);
    float* outputs[] = {out.data()};
    for (auto _ : state) {
        OnHostBlock(*patch.synth, nullptr, outputs, kBlock, 0, true, true);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate is billionths of samples per second, and its inverse is nanoseconds per sample:
    // 1000 blocks in 0.512 s give 0.000512 / 0.512 = 0.001, inverted 1000 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(double(state.iterations()) * kBlock * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The last sample of the last block; the buffer starts at zero, so any other value shows that
    // something was rendered.
    state.counters["out"] = out[kBlock - 1];
}
BENCHMARK(BM_HostBlockPerSample)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

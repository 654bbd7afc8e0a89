// The Poly to Mono glue: Voices to Poly velocity -> Poly to Mono -> Mono to Float in plug-in
// mode, with 1 to 250 voice groups of four voices. Reports the glue's time per group per sample
// (one call of the section's function, one masked add).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "catalogue/component_factory.h"
#include "engine/engine_env.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "registry/component_registry.h"

namespace {

// Builds a small voice patch once and then times its compiled per-sample program. Patch creates
// and links the components, compiles them, and only then starts the voices. The benchmark takes
// the data and code pointers from the finished synth and calls the program kSamples times per
// iteration. The result is divided by the number of groups, so cost that does not grow with the
// groups shows most at small counts.
constexpr int kSamples = 44100;

struct Patch {
    std::unique_ptr<CSynth> synth;
    CInstVoicesToPoly* voices = nullptr;

    CInstCustom* Root() { return synth->m_pRootModule; }
    CInst* Add(int typeId) {
        CInst* c = Root()->CreateInstance(synth.get(), Root(), WORD(typeId), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // Both ends are set and the link is in the module's contents before either connector hears
    // that its links changed, so whoever reacts finds a finished connection.
    void Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }

    explicit Patch(int groups) {
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        CEngineAppHooks hooks;
        // Exported but not a standalone program means plug-in mode. The hooks are installed before
        // the synth is created and compiled.
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
        synth = std::make_unique<CSynth>();
        voices = static_cast<CInstVoicesToPoly*>(Add(kVoicesToPolyTypeId));
        CInst* section = Add(kPolyToMonoTypeId);
        Link(voices, 2, section, 0);
        Link(section, 0, Add(227), 0);
        synth->Recompile(true);
        // Voice numbers start at 1: with 10 groups, voices 1 to 40 are started, all with note 60
        // and velocity 100.
        for (int v = 1; v <= 4 * groups; ++v)
            voices->L2R_VoiceNew(synth->NextTriggerId(), v, 60, 100, nullptr, nullptr, 0);
    }
};

void BM_PolyGluePerGroup(benchmark::State& state) {
    const int groups = int(state.range(0));
    Patch patch(groups);
    CallRegs regs;
    regs.edi = Addr32(patch.synth->m_pSoundProcess->GetData());
    const BYTE* code = patch.synth->m_pCode;
    std::uint32_t count = 0;
    for (auto _ : state) {
        // Opened once per 44100 calls, so its cost is spread over the block and does not fall on
        // each sample.
        const CCompiledFpuScope fpu;
        for (int n = 0; n < kSamples; ++n) {
            regs.ecx = count++;
            CallCompiled(code, regs);
        }
    }
    // An inverted rate is seconds per unit: 2 iterations with 10 groups are 882000 group-samples,
    // and 8.82 ms for them would show as 10 ns.
    state.counters["per_group_sample"] =
        benchmark::Counter(double(state.iterations()) * kSamples * groups,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PolyGluePerGroup)->Arg(1)->Arg(10)->Arg(50)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

} // namespace

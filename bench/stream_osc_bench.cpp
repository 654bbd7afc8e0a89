// 64 band-limited sawtooth oscillators summed by a chain of Stream Adds into a Mono to Float,
// compiled by the engine in plug-in mode and run offline for 60 seconds at 44.1 kHz through the
// trampoline. Reports the time per voice-sample (one oscillator, one sample).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "registry/component_registry.h"

namespace {

constexpr int kOscillators = 64;
constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// A constant reaching the stream through its Float output's mirror slot.
class CConstant : public CInst {
public:
    using CInst::CInst;
    float R2L_GetFloat(int, int) override { return m_value; }
    float m_value = 0.0f;
};

struct Patch {
    std::unique_ptr<CSymbol> constantSymbol;
    std::unique_ptr<CSynth> synth;

    CInstCustom* Root() { return synth->m_pRootModule; }
    CInst* Add(int typeId) {
        CInst* c = Root()->CreateInstance(synth.get(), Root(), WORD(typeId), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    CInst* Constant(float value) {
        auto* c = new CConstant(synth.get(), Root(), constantSymbol.get(), 0, 0);
        c->m_value = value;
        Root()->GetContents()->AddInst(c);
        return c;
    }
    void Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }

    Patch() {
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        CEngineAppHooks hooks;
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
        constantSymbol = std::make_unique<CSymbol>();
        constantSymbol->m_typeId = 9000;
        constantSymbol->SetBounds(-1, 0, 8, 4);
        constantSymbol->AddOutput(2, 6, 1, "");
        synth = std::make_unique<CSynth>();

        CInst* sum = nullptr;
        for (int i = 0; i < kOscillators; ++i) {
            CInst* saw = Add(27);
            // Spread over a few octaves so the oscillators read different tables.
            Link(Constant(float(55.0 * (1.0 + 0.11 * i) / 22050.0)), 0, saw, 0);
            if (!sum) {
                sum = saw;
                continue;
            }
            CInst* add = Add(15);
            Link(sum, 0, add, 0);
            Link(saw, 0, add, 1);
            sum = add;
        }
        Link(sum, 0, Add(227), 0);
        synth->Recompile(true);
    }
};

void BM_SawtoothsSummed(benchmark::State& state) {
    Patch patch;
    BYTE* data = patch.synth->m_pSoundProcess->GetData();
    const BYTE* code = patch.synth->m_pCode;
    CallRegs regs;
    regs.edi = Addr32(data);
    std::uint32_t count = 0;
    for (auto _ : state) {
        const CCompiledFpuScope fpu;
        for (int n = 0; n < kRate * kSeconds; ++n) {
            regs.ecx = count++;
            CallCompiled(code, regs);
        }
    }
    const double voiceSamples = double(kOscillators) * kRate * kSeconds;
    // Seconds per voice-sample (shown with an SI prefix, "n" for nanoseconds).
    state.counters["per_voice_sample"] = benchmark::Counter(
        double(state.iterations()) * voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SawtoothsSummed)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

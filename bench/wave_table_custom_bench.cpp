// The build of a band-limited set from 2048 points (1024 tables of 2048 samples), and 64 Wave
// Table Reads of one such set summed by a chain of Stream Adds into a Mono to Float, compiled by
// the engine in plug-in mode and run offline for 10 seconds at 44.1 kHz through the trampoline.
// Reports the build time and the time per voice-sample (one reader, one sample).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/samples/mem.h"
#include "components/samples/wave_table_custom.h"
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

// Sizes shared by both benchmarks and the patch. One pass of the read benchmark calls the compiled
// code kRate * kSeconds = 441,000 times, and each call advances all 64 readers by one sample.
constexpr int kReaders = 64;
constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr int kPoints = 2048;

// One cycle of a ramp from -1 to just under 1 (the last point is 2047 / 2048 * 2 - 1 = 0.999) plus
// three sine periods of height 0.3. The jump from the last point back to the first gives the shape
// harmonics at every order, so the high tables have something to filter.
std::vector<float> Shape() {
    std::vector<float> points(kPoints);
    for (int i = 0; i < kPoints; ++i)
        points[size_t(i)] =
            float(i) / kPoints * 2.0f - 1.0f + 0.3f * float(std::sin(6.0 * M_PI * i / kPoints));
    return points;
}

// Output 0 a constant Float, output 1 a Mem.
class CBenchSource : public CInst {
public:
    using CInst::CInst;
    // The getters ignore their arguments, so a source holds one value. Each reader therefore needs
    // a source of its own for its frequency.
    float R2L_GetFloat(int, int) override { return m_value; }
    Mem* R2L_GetMem(int, int) override { return m_pMem; }
    float m_value = 0.0f;
    // Not owned: every source points at the one Mem that Patch deletes.
    Mem* m_pMem = nullptr;
};

// Holds all that the compiled code reads, so it must outlive the calls. The sources keep using
// sourceSymbol, which is a member and so goes only after the destructor body has taken the engine
// down.
struct Patch {
    std::unique_ptr<CSymbol> sourceSymbol;
    float* set = nullptr;
    Mem* mem = nullptr;
    std::unique_ptr<CSynth> synth;

    CInstCustom* Root() { return synth->m_pRootModule; }
    CInst* Add(int typeId) {
        CInst* c = Root()->CreateInstance(synth.get(), Root(), WORD(typeId), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    CBenchSource* Source(float value) {
        auto* c = new CBenchSource(synth.get(), Root(), sourceSymbol.get(), 0, 0);
        c->m_value = value;
        c->m_pMem = mem;
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // Both ends are set before the link joins the contents, and only then are the two connectors
    // told. Each output may feed several inputs.
    void Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }

    Patch() {
        // The catalogue, symbols and component classes come first because Add creates components
        // by type number. The hooks must be in place before Recompile, since they select plug-in
        // mode.
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        CEngineAppHooks hooks;
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
        sourceSymbol = std::make_unique<CSymbol>();
        sourceSymbol->m_typeId = 9000;
        sourceSymbol->SetBounds(-1, 0, 8, 4);
        // The order of these two calls fixes the indices used by Link below: 0 for the float, 1
        // for the Mem.
        sourceSymbol->AddOutput(2, 6, 1, "");
        sourceSymbol->AddOutput(35, 6, 2, "");
        const std::vector<float> points = Shape();
        set = AllocWaveSet(kPoints, kPoints / 2);
        ComputeWaveTableSet(points.data(), kPoints, kPoints / 2, false, set);
        // The Mem presents the set as bytes; the set itself is still released on its own by
        // FreeWaveSet.
        mem = new Mem(reinterpret_cast<BYTE*>(set), int(WaveSetBytes(kPoints, kPoints / 2)), 1);
        synth = std::make_unique<CSynth>();

        // Running end of the chain. Reader 0 starts it, and each later reader is joined by one
        // add, so 64 readers take 63 adds. The frequency inputs run from 0.0005 to 0.032.
        CInst* sum = nullptr;
        for (int i = 0; i < kReaders; ++i) {
            CInst* reader = Add(528);
            // Frequencies spread over the tables; phase and sync from a constant 0.
            Link(Source(0.0005f * float(i + 1)), 0, reader, 0);
            // One source serves three float inputs with 0 and passes the Mem to input 2.
            CBenchSource* zero = Source(0.0f);
            Link(zero, 0, reader, 1);
            Link(zero, 1, reader, 2);
            Link(zero, 0, reader, 3);
            if (!sum) {
                sum = reader;
                continue;
            }
            CInst* add = Add(15);
            Link(sum, 0, add, 0);
            Link(reader, 0, add, 1);
            sum = add;
        }
        Link(sum, 0, Add(227), 0);
        // Compiled once, after the last link, so the code covers the whole chain.
        synth->Recompile(true);
    }
    ~Patch() {
        synth.reset(); // the readers unregister before the set goes
        delete mem;
        FreeWaveSet(set);
    }
};

void BM_BuildSet2048(benchmark::State& state) {
    // Shape and allocation stay outside the loop, so only the computation is timed, each pass
    // overwriting the same set.
    const std::vector<float> points = Shape();
    float* set = AllocWaveSet(kPoints, kPoints / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeWaveTableSet(points.data(), kPoints, kPoints / 2, false, set));
    FreeWaveSet(set);
}

void BM_WaveTableReads(benchmark::State& state) {
    Patch patch;
    BYTE* data = patch.synth->m_pSoundProcess->GetData();
    const BYTE* code = patch.synth->m_pCode;
    CallRegs regs;
    // The compiled code takes the address of its data block in edi and the sample count in ecx.
    // The address has to fit in 32 bits.
    regs.edi = Addr32(data);
    std::uint32_t count = 0;
    for (auto _ : state) {
        // Entered once per pass, so its cost is spread over 441,000 calls.
        const CCompiledFpuScope fpu;
        for (int n = 0; n < kRate * kSeconds; ++n) {
            regs.ecx = count++;
            CallCompiled(code, regs);
        }
    }
    // 64 * 44100 * 10 = 28,224,000 voice-samples per pass. The rate flag divides by the measured
    // time and the invert flag turns that over into seconds per voice-sample: a pass of 0.28224 s
    // reports 10 ns.
    const double voiceSamples = double(kReaders) * kRate * kSeconds;
    state.counters["per_voice_sample"] = benchmark::Counter(
        double(state.iterations()) * voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BuildSet2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveTableReads)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

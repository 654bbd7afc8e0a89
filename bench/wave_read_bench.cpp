// 64 Wave Reads of one mono Mem, and 64 Wave Array Reads of a list of mono waves, each summed by
// a chain of Stream Adds into a Mono to Float, compiled by the engine in plug-in mode and run
// offline for 10 seconds at 44.1 kHz through the trampoline. Reports the time per voice-sample
// (one reader, one sample).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/samples/mem.h"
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

// Builds a patch of 64 sample readers summed to one output and times its compiled program. Patch
// serves both kinds of reader, chosen by type id, and owns the waves, the list of pointers to them
// and the synth. The sources inside the synth only borrow those pointers, so the waves and the
// list must outlive it. Run takes the data and code pointers after the patch has been compiled,
// and its timed loop does nothing but call that code.
constexpr int kReaders = 64;
constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr int kWaveSamples = 4096;
constexpr int kWaves = 8;

// Output 0 a constant Float, output 1 a Mem, output 2 a Mem list.
class CBenchSource : public CInst {
public:
    using CInst::CInst;
    // The three getters ignore their arguments, so the type that is asked for decides the answer,
    // not the output index.
    float R2L_GetFloat(int, int) override { return m_value; }
    Mem* R2L_GetMem(int, int) override { return m_pMem; }
    MemArray* R2L_GetMemArray(int, int) override { return m_pArray; }
    float m_value = 0.0f;
    Mem* m_pMem = nullptr;
    MemArray* m_pArray = nullptr;
};

struct Wave {
    // Sizes are in bytes, four per float sample: 4096 samples take 16384. The buffer member is
    // declared before mem and so is initialised first, which the Mem's constructor call relies on.
    explicit Wave(int samples) : buffer(AllocMemBuffer(samples * 4)), mem(new Mem(buffer, samples * 4, 1)) {
        auto* f = reinterpret_cast<float*>(buffer);
        // A ramp from 0 to 96/97 that starts again every 97 samples; sample 100, for example,
        // holds 3/97.
        for (int i = 0; i < samples; ++i)
            f[i] = float(i % 97) / 97.0f;
    }
    // The Mem goes before the buffer it was given, and the buffer is freed separately here.
    ~Wave() {
        delete mem;
        FreeMemBuffer(buffer);
    }
    BYTE* buffer;
    Mem* mem;
};

struct Patch {
    std::unique_ptr<CSymbol> sourceSymbol;
    // Held by pointer, so a growing vector moves no Wave. A copied Wave would free its raw
    // pointers twice.
    std::vector<std::unique_ptr<Wave>> waves;
    // Borrows the Mems owned by waves. The sources keep this member's address, so a Patch must
    // stay where it was built.
    MemArray list;
    std::unique_ptr<CSynth> synth;

    CInstCustom* Root() { return synth->m_pRootModule; }
    CInst* Add(int typeId) {
        CInst* c = Root()->CreateInstance(synth.get(), Root(), WORD(typeId), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // Call only once waves is filled, since front() on an empty vector is undefined. Every source
    // carries the first wave and the whole list, and the links decide which of them is used.
    CBenchSource* Source(float value) {
        auto* c = new CBenchSource(synth.get(), Root(), sourceSymbol.get(), 0, 0);
        c->m_value = value;
        c->m_pMem = waves.front()->mem;
        c->m_pArray = &list;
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

    // typeId 451 (Wave Read) or 452 (Wave Array Read).
    explicit Patch(int typeId) {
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
        sourceSymbol->AddOutput(2, 6, 1, "");
        sourceSymbol->AddOutput(35, 6, 2, "");
        sourceSymbol->AddOutput(36, 6, 3, "");
        // The waves must exist before the first Source call below.
        for (int w = 0; w < kWaves; ++w) {
            waves.push_back(std::make_unique<Wave>(kWaveSamples));
            list.push_back(waves.back()->mem);
        }
        synth = std::make_unique<CSynth>();

        CInst* sum = nullptr;
        for (int i = 0; i < kReaders; ++i) {
            CInst* reader = Add(typeId);
            // Spreads the readers over the wave: readers 0, 1 and 2 get 0, 37 and 74, and the last
            // one, 63, gets 2331. The remainder keeps the value below 4096 if there are more
            // readers.
            CBenchSource* source = Source(float(i * 37 % kWaveSamples));
            Link(source, typeId == 451 ? 1 : 2, reader, 0);
            // The array reader also needs a wave number, which wraps at 8: reader 10 gets wave 2.
            // It comes from a second source because each source holds a single float.
            if (typeId == 452)
                Link(Source(float(i % kWaves)), 0, reader, 1);
            // The sample position goes to input 1 of a Wave Read, but to input 2 of a Wave Array
            // Read, whose input 1 is taken by the wave number.
            Link(source, 0, reader, typeId == 451 ? 1 : 2);
            // The first reader starts the sum by itself and each later one brings an Add, so 64
            // readers need 63 Adds.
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
        synth->Recompile(true);
    }
    // Reverse member order would destroy the synth first anyway; the explicit reset keeps that
    // true if the members are reordered.
    ~Patch() {
        synth.reset(); // the readers unregister before the Mems go
    }
};

void Run(benchmark::State& state, int typeId) {
    Patch patch(typeId);
    BYTE* data = patch.synth->m_pSoundProcess->GetData();
    const BYTE* code = patch.synth->m_pCode;
    CallRegs regs;
    // The program gets the address of its data in edi and the running sample number in ecx.
    regs.edi = Addr32(data);
    std::uint32_t count = 0;
    for (auto _ : state) {
        const CCompiledFpuScope fpu;
        for (int n = 0; n < kRate * kSeconds; ++n) {
            regs.ecx = count++;
            CallCompiled(code, regs);
        }
    }
    // One iteration is 64 * 44100 * 10 = 28224000 voice-samples, so an iteration of 0.28224 s
    // would be reported as 10 ns.
    const double voiceSamples = double(kReaders) * kRate * kSeconds;
    state.counters["per_voice_sample"] = benchmark::Counter(
        double(state.iterations()) * voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WaveReads(benchmark::State& state) {
    Run(state, 451);
}
void BM_WaveArrayReads(benchmark::State& state) {
    Run(state, 452);
}
BENCHMARK(BM_WaveReads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WaveArrayReads)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

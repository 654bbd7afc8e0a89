// Build time of the compile frame over one generated chain of 5,000 stream components: the
// offsets, the lane data and both programs (CComp::CompileAll), as a rebuild after an edit does.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/code_buffer.h"
#include "engine/comp.h"
#include "engine/inst_dyn_base2.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "io/audio_midi/direct_sound_out.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/message_sink.h"

namespace {

// Builds a long chain of stream components once and then times the rebuild of its layout, data and
// programs. The calls in the loop depend on each other: the end offset from AllocateOffsets sizes
// the sound process, InitData fills that process, and CompileAll writes the programs for it. All
// three share one pass id and one input list. The chain and the two code buffers are reused from
// one iteration to the next.
constexpr int kChain = 5000;

class CChainStage : public CInstDynBase2 {
public:
    CChainStage(CSynth* synth, CInstCustom* parent, CSymbol* symbol)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        // Static, so all stages pass the address of the same pointer and share one slot for the
        // class's code.
        static CCode* classCode = nullptr;
        // Each stage adds one to its input, so its result depends on the stage before it and the
        // chain cannot be compiled in an arbitrary order.
        m_codeText = "float one=1;movaps xmm0,in0;addps xmm0,one;movaps out0,xmm0;";
        BuildSharedCode(&classCode);
    }
};

struct Chain {
    Chain() {
        InitSymbolTables();
        InstallDirectSoundOutCalls();
        symbol.m_typeId = 9000;
        symbol.SetBounds(-1, 0, 8, 4);
        symbol.AddInput(5, 0, 1, "");
        symbol.AddOutput(5, 6, 1, "");
        synth = std::make_unique<CSynth>();
        CInstCustom* root = synth->m_pRootModule;
        CInst* previous = nullptr;
        // kChain stream components, then a plain component whose input the frame compiles.
        for (int i = 0; i <= kChain; ++i) {
            // The loop includes i == kChain: 0 to 4999 give stages and 5000 gives the plain
            // component, so there are 5001 components and 5000 links.
            CInst* c = i < kChain ? new CChainStage(synth.get(), root, &symbol)
                                  : new CInst(synth.get(), root, &symbol, 0, 0);
            root->GetContents()->AddInst(c);
            // The first stage has no predecessor, so its input stays unlinked.
            if (previous) {
                auto* link = new CLink(root);
                link->SetInput(c->GetInput(0));
                link->SetOutput(previous->GetOutput(0));
                root->GetContents()->AddLink(link);
            }
            previous = c;
        }
        // The list holds just this one input; the stages are reached from it by going back through
        // the links.
        inputs.Add(previous->GetInput(0));
        // Both buffers are grown to the maximum code size here, which keeps that allocation out of
        // the timed loop.
        GrowCodeBuffer(&init, &initCapacity, GetMaxCodeSize());
        GrowCodeBuffer(&main, &mainCapacity, GetMaxCodeSize());
    }
    CSymbol symbol;
    std::unique_ptr<CSynth> synth;
    CPtrArray inputs;
    BYTE* init = nullptr;
    BYTE* main = nullptr;
    int initCapacity = 0;
    int mainCapacity = 0;
};

// The chain's program is longer than 90000 bytes: the frame says so on every build.
class CSilentSink : public IMessageSink {
public:
    // Returns the default answer for the message type without showing anything, so a message
    // during the timed loop does not wait for a user.
    int Show(const CString&, const CString&, UINT type) override { return DefaultMessageAnswer(type); }
};

void BM_CompileChainOf5000(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // static objects keep the costly setup to the first call.
    static CSilentSink silent;
    SetMessageSink(&silent);
    static Chain chain;
    CSynth* synth = chain.synth.get();
    int length = 0;
    for (auto _ : state) {
        const int pass = synth->NextTriggerId();
        const int end = CComp::AllocateOffsets(pass, &chain.inputs, nullptr, nullptr);
        // Created and destroyed inside the iteration, so both are part of the measured time.
        CSoundProcess process(synth, end);
        CComp::InitData(pass, &chain.inputs, nullptr, &process);
        // The lock covers the compile alone; offsets and initial data are prepared before it is
        // taken.
        synth->Lock();
        CComp::CompileAll(pass, &chain.inputs, chain.init, chain.initCapacity, chain.main, chain.mainCapacity,
                          &process);
        synth->Unlock();
        length = end;
        benchmark::DoNotOptimize(chain.main[0]);
    }
    SetMessageSink(nullptr);
    state.counters["components"] = kChain;
    state.counters["data bytes"] = length;
}
BENCHMARK(BM_CompileChainOf5000)->Unit(benchmark::kMillisecond);

} // namespace

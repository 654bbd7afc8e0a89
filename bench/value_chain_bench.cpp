// One wave and its pulls through a chain of Int Adds: the source sends, every Add forwards once,
// and the end of the chain pulls the value back through every Add.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/value/value_components.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace {

// Builds a chain of adders between a source that answers 1 and a sink that stores what it pulls,
// then times one trigger per iteration. The chain is built once, before the timing, and the stored
// value is checked afterwards. Symbols, synth and symbol tables are released in a fixed order,
// because the components refer to the symbols.
constexpr int kIntAdd = 292;

class CChainSource : public CInst {
public:
    using CInst::CInst;
    int R2L_GetInt(int, int) override { return 1; }
};

// Pulls its input on every push.
class CChainSink : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    // Pulls with the id it was pushed with, so both directions belong to the same wave.
    void L2R_TriggerId(int id, int) override { m_sum = GetInput(0)->R2L_GetInt(id); }
    int m_sum = 0;
};

// Always links from output 0; only the input index can be chosen.
void Link(CInstCustom* module, CInst* from, CInst* to, int in) {
    auto* link = new CLink(module);
    link->SetOutput(from->GetOutput(0));
    link->SetInput(to->GetInput(in));
    module->GetContents()->AddLink(link);
}

void BM_IntAddChainWave(benchmark::State& state) {
    const int length = int(state.range(0));
    InitCatalogue();
    InitSymbolTables();
    RegisterValueComponents();
    {
        // Declared before the synth, so the symbols outlive it on the early return as well, where
        // locals are destroyed in reverse order.
        CSymbol sourceSymbol;
        sourceSymbol.AddOutput(ctInt, 4, 1, "");
        CSymbol sinkSymbol;
        sinkSymbol.AddInput(ctInt, 0, 1, "");
        auto synth = std::make_unique<CSynth>();
        CInstCustom* root = synth->m_pRootModule;
        auto* source = new CChainSource(synth.get(), root, &sourceSymbol, 0, 0);
        root->GetContents()->AddInst(source);
        CInst* previous = source;
        for (int i = 0; i < length; ++i) {
            CInst* add = root->CreateInstance(synth.get(), root, kIntAdd, 0, 0);
            // A null result means the type could not be created; the run ends before the pointer
            // is used.
            if (!add) {
                state.SkipWithError("no Int Add class");
                return;
            }
            root->GetContents()->AddInst(add);
            // Only input 0 of each Add is linked, so nothing is added on the way and the source's
            // 1 should reach the sink unchanged.
            Link(root, previous, add, 0);
            previous = add;
        }
        auto* sink = new CChainSink(synth.get(), root, &sinkSymbol, 0, 0);
        root->GetContents()->AddInst(sink);
        Link(root, previous, sink, 0);

        for (auto _ : state) {
            // Each iteration starts a new wave under its own trigger id.
            source->GetOutput(0)->L2R_TriggerId(synth->NextTriggerId());
            benchmark::DoNotOptimize(sink->m_sum);
        }
        // m_sum starts at 0, so this also catches a wave that never reached the sink.
        if (sink->m_sum != 1)
            state.SkipWithError("wrong sum");
        // Counts Adds, not waves: with a length of 1000, 50 iterations are 50000 items.
        state.SetItemsProcessed(state.iterations() * length);
        synth.reset();
    }
    FreeSymbolTables();
}
BENCHMARK(BM_IntAddChainWave)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

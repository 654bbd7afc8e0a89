// The transforms at the sizes the displays use: Graph FFT of 16384 points (its cap) on a trigger,
// and FFTMagnitudes of 2048 points as an FFT display calls it each frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/value/fft.h"
#include "components/value/value_components.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace {

// Times the Fourier transform in two ways: through a Graph FFT component inside a small schematic,
// and through a direct call of FFTMagnitudes. The schematic feeds the component from a source that
// hands out a prepared array; a trigger starts the work and the result is read back from the
// output. Both use the same noise generator, and their item rates count input points.
constexpr int kGraphFFT = 178;

std::vector<float> Noise(int n) {
    // The fixed seed gives the same values on every run, so that timings stay comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

class CArraySource : public CInst {
public:
    using CInst::CInst;
    // Hands out the address of its own vector, so serving the input costs no copy.
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_values; }
    std::vector<float> m_values;
};

void BM_GraphFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    InitCatalogue();
    InitSymbolTables();
    RegisterValueComponents();
    {
        // Declared before the synth, and so destroyed after it: the source component created below
        // is given this symbol's address.
        CSymbol sourceSymbol;
        sourceSymbol.AddOutput(ctFloatArray, 4, 1, "");
        auto synth = std::make_unique<CSynth>();
        CInstCustom* root = synth->m_pRootModule;
        auto* source = new CArraySource(synth.get(), root, &sourceSymbol, 0, 0);
        source->m_values = Noise(n);
        root->GetContents()->AddInst(source);
        CInst* fft = root->CreateInstance(synth.get(), root, kGraphFFT, 0, 0);
        if (!fft) {
            state.SkipWithError("no Graph FFT class");
            return;
        }
        root->GetContents()->AddInst(fft);
        auto* link = new CLink(root);
        link->SetOutput(source->GetOutput(0));
        link->SetInput(fft->GetInput(0));
        root->GetContents()->AddLink(link);

        for (auto _ : state) {
            // Each iteration sends a trigger under a new id and then asks for the array, so the
            // time covers the work whether it is done on the trigger or on the read.
            fft->L2R_TriggerId(synth->NextTriggerId(), 0);
            benchmark::DoNotOptimize(fft->R2L_GetFloatArray(0, 0)->data());
        }
        if (fft->R2L_GetFloatArray(0, 0)->size() != size_t(n))
            state.SkipWithError("wrong size");
        state.SetItemsProcessed(state.iterations() * n);
        synth.reset();
    }
    FreeSymbolTables();
}
BENCHMARK(BM_GraphFFT)->Arg(16384)->Unit(benchmark::kMicrosecond);

void BM_FFTMagnitudes(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<float> input = Noise(n);
    std::vector<float> values(input.size());
    for (auto _ : state) {
        // The transform overwrites its argument, so without this copy each iteration would work on
        // the previous result. The sizes match, so the copy needs no new memory, but it is part of
        // the measured time.
        values = input;
        FFTMagnitudes(values.data(), n);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FFTMagnitudes)->Arg(2048)->Arg(16384)->Unit(benchmark::kMicrosecond);

} // namespace

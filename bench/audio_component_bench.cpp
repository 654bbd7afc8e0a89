// The output components' block: the compiled section run once per frame, the channel copies and
// the 16-bit conversion, for a section of two constants on the two first channels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/direct_sound_out.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "registry/component_registry.h"

namespace {

// Sets up a small schematic without a driver and times the block method of each output component
// on it. The catalogue, symbol tables and component classes must be ready before the synth creates
// instances. Each benchmark then adds the output, links two sources to its inputs, compiles the
// section and only after that asks for blocks. The components belong to the root's contents, so
// the benchmarks delete none of them.
struct Schematic {
    Schematic() {
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        synth = std::make_unique<CSynth>();
    }
    ~Schematic() {
        // The synth goes first, so that the symbol tables outlive its components.
        synth.reset();
        FreeSymbolTables();
    }
    CInstCustom* Root() { return synth->m_pRootModule; }
    CInst* Add(int type) {
        CInst* c = Root()->CreateInstance(synth.get(), Root(), WORD(type), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    void Link(CInst* from, CInst* to, int in) {
        auto* link = new CLink(Root());
        // The signal runs from output 0 of one component to the chosen input of the other; both
        // ends are set before the link joins the contents, and both are told of the change
        // afterwards.
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(0));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }
    std::unique_ptr<CSynth> synth;
};

// Two channel inputs from the stored record (no driver needed), each fed by a Float to Poly.
void AsioOutBlock(benchmark::State& state) {
    const int frames = int(state.range(0));
    Schematic s;
    auto* out = static_cast<CInstAsioOut*>(s.Add(160));
    // Sixteen bytes: two floats at 0 and 4, then the ints -1 at 8 and the channel count 2 at 12.
    std::vector<BYTE> record(16, 0);
    const float w = 12, h = 8;
    const int none = -1, channels = 2;
    std::memcpy(record.data(), &w, 4);
    std::memcpy(record.data() + 4, &h, 4);
    std::memcpy(record.data() + 8, &none, 4);
    std::memcpy(record.data() + 12, &channels, 4);
    CMemFile file(record.data(), record.size());
    CArchive ar(&file, CArchive::load);
    // Loading comes before linking, because the channel count in the record provides the inputs 0
    // and 1 that the links attach to.
    out->LoadData(ar, 20);
    s.Link(s.Add(19), out, 0);
    s.Link(s.Add(19), out, 1);
    out->CompileSection();
    std::vector<float> storage(size_t(frames) * 2);
    float* outputs[2] = {storage.data(), storage.data() + frames};
    for (auto _ : state) {
        out->ProcessBlock(nullptr, outputs, 0, 2, frames, 0);
        benchmark::DoNotOptimize(storage.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(AsioOutBlock)->Arg(256)->Arg(4096);

void DirectSoundOutBlock(benchmark::State& state) {
    Schematic s;
    auto* out = static_cast<CInstDirectSoundOut*>(s.Add(169));
    s.Link(s.Add(19), out, 0);
    s.Link(s.Add(19), out, 1);
    out->CompileSection();
    std::vector<short> samples(512);
    for (auto _ : state) {
        out->FillOutput(512, samples.data());
        benchmark::DoNotOptimize(samples.data());
    }
    // 512 samples on two channels are 256 frames, so the item rate compares with the ASIO one.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(DirectSoundOutBlock);

} // namespace

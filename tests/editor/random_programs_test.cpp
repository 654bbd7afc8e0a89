// Random schematics (random_schematic.h), built and played through the host block path and
// through ASIO Out on a JACK server of the test's own. For each seed: no crash or hang, no
// freed arena block written (freed blocks are kept marked until checked), nothing written past
// the end of a data area (guard bytes), no message box (each is an internal error here), the same
// schematic built twice, built in the reverse order, after the delete and undo of each Mono Out,
// of a section's end and of a voice source (those two also while notes sound: what the sections
// keep advances once a sample), and after a random edit and its undo, playing bit-identical (and twice with Signal Analysers attached, deleted and undone
// while it plays), outputs that do not involve a poly section unchanged when the sections are left
// out (but for the poly streams the main program reads itself), finite outputs from chains of
// finite parts, and a Delay of fixed length playing its input that many samples later; what the
// taps read after each block counts as an output. Impulses that are a section's voice source are
// triggered at fixed blocks. Some seeds are also
// played through a host output (TP Out) beside the schematic: its channels and the taps its
// program runs give the engine's own program's samples.
//
// Seeds run in worker processes (this program started again), a batch each, under a bound per
// seed: a crash or a hang fails that seed, and the batch goes on after it. FG_RANDOM_SEEDS
// ("A-B") and FG_RANDOM_JOBS (workers side by side) choose more runs than the suite's own
// (tools/random_programs).
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/gui/displays/mono_to_graph.h"
#include "components/routing/router.h"
#include "components/stream/stream_taps.h"
#include "codelang/run_once.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/audio_drivers.h"
#include "engine/data_area_guard.h"
#include "engine/engine_env.h"
#include "engine/host_wrapper.h"
#include "engine/sound_process.h"
#include "engine/synth_host.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/host/tp_out.h"
#include "io/audio_midi/jack_client_names.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/arena/arena_free_hook.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "random_schematic.h"
#include "registry/component_registry.h"
#include "support/freed_marker.h"
#include "support/jack_server.h"
#include "support/sanitized_build.h"
#include "support/test_env.h"
#include "support/worker_batches.h"

namespace randomprog {
namespace {

using testenv::Quarantine;

// Guard bytes after every data area, checked as it is freed.
inline constexpr int kGuardBytes = 64;

std::string GuardReport(int& before) {
    const int now = DataAreaGuardBreaches();
    const int written = now - before;
    before = now;
    return written ? std::to_string(written) + " data area(s) written past their end" : std::string();
}

void InitWorker(bool plugin) {
    FreeSymbolTables();
    CInstCustom::SetInstanceFactory(nullptr);
    InitCatalogue();
    InitSymbolTables();
    RegisterAllComponentClasses();
    if (plugin) {
        CEngineAppHooks hooks = GetEngineAppHooks();
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
    }
    static int argc = 1;
    static char name[] = "random_programs";
    static char* argv[] = {name, nullptr};
    if (!CQtApplication::Instance())
        new CQtApplication(argc, argv);
    SetDataAreaGuardBytes(kGuardBytes);
    Quarantine::Install();
}

using Series = std::vector<std::vector<float>>; // per Mono Out, every sample played; then per tap, its readings

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The MIDI of a run: notes on and off at fixed blocks, five at once at most (two voice groups).
struct MidiStep {
    int block;
    WORD status, note, velocity;
};
const std::vector<MidiStep>& Script() {
    static const std::vector<MidiStep> script = {
        {0, 0x90, 60, 100}, {1, 0x90, 64, 90},  {3, 0x90, 67, 80}, {3, 0x90, 71, 70}, {3, 0x90, 74, 60},
        {6, 0x80, 60, 0},   {8, 0x80, 64, 0},   {8, 0x80, 67, 0},  {10, 0x90, 62, 127}, {12, 0x80, 71, 0},
        {12, 0x80, 74, 0},  {13, 0x80, 62, 0},
    };
    return script;
}
inline constexpr int kBlocks = 16, kFrames = 64;
// The blocks before which the recipe's voice-source Impulses are triggered.
inline constexpr int kTriggerBlocks[] = {1, 6, 11};
// The block before which the Signal Analysers analyse (twice: both must agree).
inline constexpr int kAnalyseBlock = 5;

// The recipe's Signal Analysers as made in an engine.
std::vector<CInstRunOnce*> AnalysersOf(const Recipe& r, const Made& made) {
    std::vector<CInstRunOnce*> v;
    for (int n : r.Analysers())
        if (auto* a = dynamic_cast<CInstRunOnce*>(made.insts[size_t(n)]))
            v.push_back(a);
    return v;
}

// Each analyser analyses twice; the first difference of the two, or empty (an analysis runs a
// copy of what it analyses: state a component keeps starts where the program left it, both times).
std::string AnalyseTwice(const std::vector<CInstRunOnce*>& analysers) {
    for (CInstRunOnce* a : analysers) {
        a->Analyse(-1);
        const std::vector<float> once = *a->R2L_GetFloatArray(0, 0);
        a->Analyse(-1);
        const std::vector<float>& twice = *a->R2L_GetFloatArray(0, 0);
        if (once.size() != twice.size() ||
            (!once.empty() && std::memcmp(once.data(), twice.data(), once.size() * sizeof(float)) != 0))
            return "two analyses of one Signal Analyser differ";
    }
    return {};
}

// The component of a node while it is in the root (an edit and its undo may have made another).
CInst* InRoot(CSynth& synth, CInst* c) {
    CInstCustom* root = synth.m_pRootModule;
    for (int i = 0; c && i < root->GetInstCount(); ++i)
        if (root->GetContents()->GetInst(i) == c)
            return c;
    return nullptr;
}

// What a tap holds after a block: a Mono to Float's last sample; each channel's samples of the
// block from a Mono to Graph's ring, oldest first.
std::vector<float> TapReading(CInst* c) {
    std::vector<float> v;
    auto back = [](int position, int i, int size) { return ((position - i) % size + size) % size; };
    if (auto* f = dynamic_cast<CInstMonoToFloat*>(c)) {
        v.push_back(f->GetSample());
    } else if (auto* g = dynamic_cast<CInstMonoToGraph*>(c)) {
        const int wrap = std::max(g->m_wrapAt, 1);
        for (int i = kFrames; i > 0; --i)
            v.push_back(g->m_samples[back(g->m_writeIndex, i, wrap) & 2047]);
    } else if (auto* g2 = dynamic_cast<CInstMonoToGraph2*>(c); g2 && g2->m_capture) {
        const int size = std::clamp(g2->m_size, 1, CInstMonoToGraph2::kMaxSamples);
        for (int ch = 0; ch < g2->m_channels; ++ch)
            for (int i = kFrames; i > 0; --i)
                v.push_back(g2->m_capture[size_t(ch) * size_t(size) + size_t(back(g2->m_position, i, size))]);
    }
    return v;
}

// A Mono to Graph's ring starts from zeros (its buffer comes from the arena as it was left).
void ClearTap(CInst* c) {
    if (auto* g2 = dynamic_cast<CInstMonoToGraph2*>(c); g2 && g2->m_capture)
        std::memset(g2->m_capture, 0, sizeof(float) * size_t(g2->m_channels) * CInstMonoToGraph2::kMaxSamples);
}

// Links input i of an output (ASIO Out, TP Out) from what Mono Out first + i reads, for its
// first two inputs.
void ReadLikeMonoOuts(const Recipe& r, const Made& made, CInst* out, std::size_t first) {
    for (std::size_t i = 0; i < 2 && first + i < r.monoOuts.size() && int(i) < out->GetInputCount(); ++i)
        for (const Edge& l : r.links)
            if (l.to == r.monoOuts[first + i] && made.insts[size_t(l.from)]) {
                CInst* from = made.insts[size_t(l.from)];
                CInstRef(from).MakeLink(from->GetInputCount() + l.out, CInstRef(out), int(i), true);
            }
}

// A plug-in-mode engine driven by the test host.
struct HostEngine {
    HostEngine() : synth(std::make_unique<CSynth>()), host(std::make_unique<CTestHostWrapper>(*synth)) {}
    ~HostEngine() {
        window.reset();
        CEditorClipboard::DestroyClipboard();
        host.reset();
        synth.reset();
    }
    CSchematicWnd& Window() {
        if (!window) {
            window = std::make_unique<CSchematicWnd>();
            window->Create(nullptr, RECT{0, 0, 320, 240});
            window->SetSynth(synth.get());
        }
        return *window;
    }
    // Every Mono Out of the recipe, in its order (the engine's list changes order with edits),
    // then what each tap read after each block; the Signal Analysers analyse before block
    // kAnalyseBlock unless told not to. duringPlay runs before each block (its number). With a
    // host output beside, the host plays through it alone (the two programs share what the
    // components keep), and `beside` gets its two channels, then what each tap read.
    Series Play(const Recipe& r, const Made& made, bool analyse = true,
                const std::function<void(int)>& duringPlay = nullptr) {
        std::vector<CInst*> taps;
        for (int node : r.Taps()) {
            taps.push_back(InRoot(*synth, made.insts[size_t(node)]));
            ClearTap(taps.back());
        }
        impulses.clear();
        for (int node : r.triggered)
            impulses.push_back(InRoot(*synth, made.insts[size_t(node)]));
        const Series all = PlayAll(analyse ? AnalysersOf(r, made) : std::vector<CInstRunOnce*>(), duringPlay, taps);
        Series mine;
        for (int node : r.monoOuts) {
            const auto& outs = synth->m_hostOutputs;
            const auto at = std::find(outs.begin(), outs.end(), made.insts[size_t(node)]);
            mine.push_back(at == outs.end() ? std::vector<float>() : all[size_t(at - outs.begin())]);
        }
        mine.insert(mine.end(), all.end() - long(taps.size()), all.end());
        return mine;
    }
    // The outputs in the engine's order, then the taps' readings.
    Series PlayAll(const std::vector<CInstRunOnce*>& analysers = {}, const std::function<void(int)>& duringPlay = nullptr,
                   const std::vector<CInst*>& taps = {}) {
        const std::size_t outs = synth->m_hostOutputs.size();
        const std::vector<CInst*> playing(synth->m_hostOutputs.begin(), synth->m_hostOutputs.end());
        Series series(outs + taps.size());
        beside.assign(2 + taps.size(), {});
        auto read = [&taps](Series& into, std::size_t at) {
            for (std::size_t t = 0; t < taps.size(); ++t)
                if (taps[t]) {
                    const std::vector<float> now = TapReading(taps[t]);
                    into[at + t].insert(into[at + t].end(), now.begin(), now.end());
                }
        };
        std::vector<std::vector<float>> none;
        for (int b = 0; b < kBlocks; ++b) {
            if (duringPlay)
                duringPlay(b);
            if (b == kAnalyseBlock && analysisFault.empty())
                analysisFault = AnalyseTwice(analysers);
            if (std::find(std::begin(kTriggerBlocks), std::end(kTriggerBlocks), b) != std::end(kTriggerBlocks))
                for (CInst* impulse : impulses)
                    if (impulse)
                        impulse->L2R_TriggerId(synth->NextTriggerId(), 0);
            for (const MidiStep& m : Script())
                if (m.block == b)
                    host->Midi(m.status, 1, m.note, m.velocity);
            if (hostOut) {
                std::vector<float> pairs(2 * kFrames, 0.0f);
                host->Output(pairs, kFrames, true);
                for (int i = 0; i < 2 * kFrames; ++i)
                    beside[size_t(i % 2)].push_back(pairs[size_t(i)]);
                read(beside, 2);
                continue;
            }
            // Mono Outs added while it plays are played too; the series follow those of the start.
            const auto& now = synth->m_hostOutputs;
            std::vector<std::vector<float>> block(now.size(), std::vector<float>(kFrames, 0.0f));
            host->MonoBlock(none, block, kFrames, 0, true, true);
            for (std::size_t o = 0; o < outs; ++o) {
                const auto at = std::find(now.begin(), now.end(), playing[o]);
                const std::vector<float> silent(kFrames, 0.0f);
                const std::vector<float>& got = at == now.end() ? silent : block[size_t(at - now.begin())];
                series[o].insert(series[o].end(), got.begin(), got.end());
            }
            read(series, outs);
        }
        return series;
    }
    // A host output beside the schematic, reading the sources of Mono Outs 2 and 3; Play then
    // plays through it.
    bool AddHostOut(const Recipe& r, const Made& made) {
        CInstCustom* root = synth->m_pRootModule;
        hostOut = dynamic_cast<CInstTPOut*>(root->CreateInstance(synth.get(), root, kTpOut, 240, 240));
        if (!hostOut)
            return false;
        root->GetContents()->AddInst(hostOut);
        ReadLikeMonoOuts(r, made, hostOut, 1);
        synth->Recompile(true);
        return hostOut->m_compiled;
    }
    std::unique_ptr<CSynth> synth;
    std::unique_ptr<CTestHostWrapper> host;
    std::unique_ptr<CSchematicWnd> window;
    std::string analysisFault;
    CInstTPOut* hostOut = nullptr;
    Series beside;
    std::vector<CInst*> impulses; // triggered while it plays
};

// The name of series o when the first `outs` are Mono Outs and the rest taps.
std::string SeriesName(std::size_t o, std::size_t outs) {
    return o < outs ? "Mono Out " + std::to_string(o) : "tap " + std::to_string(o - outs);
}

// The first difference of series o of a and series ob of b (o by default); empty when they
// agree bit for bit. `outs`: how many of the series are Mono Outs.
std::string Differ(const Series& a, const Series& b, std::size_t o, std::size_t outs = SIZE_MAX,
                   std::size_t ob = SIZE_MAX) {
    if (ob == SIZE_MAX)
        ob = o;
    const std::string name = SeriesName(o, outs);
    if (o >= a.size() || ob >= b.size())
        return name + " missing";
    for (std::size_t i = 0; i < a[o].size() && i < b[ob].size(); ++i)
        if (!SameBits(a[o][i], b[ob][i])) {
            char text[160];
            std::snprintf(text, sizeof text, "%s, sample %zu: %.9g vs %.9g", name.c_str(), i, double(a[o][i]),
                          double(b[ob][i]));
            return text;
        }
    return a[o].size() == b[ob].size() ? std::string() : name + ": lengths differ";
}

// The first sample where a Delay's output is not its input `length` samples later (zeros before),
// or empty. Two NaNs count as the same sample.
std::string DelayShiftDiffers(const Series& played, const DelayCheck& d) {
    const std::vector<float>& in = played[size_t(d.in)];
    const std::vector<float>& out = played[size_t(d.out)];
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float want = i >= std::size_t(d.length) && i - std::size_t(d.length) < in.size() ? in[i - std::size_t(d.length)] : 0.0f;
        if (!SameBits(out[i], want) && !(std::isnan(out[i]) && std::isnan(want))) {
            char text[160];
            std::snprintf(text, sizeof text, "the Delay of %d samples at Mono Out %d, sample %zu: %.9g, its input gives %.9g",
                          d.length, d.out, i, double(out[i]), double(want));
            return text;
        }
    }
    return {};
}

// Where each ring a component keeps (a Mono to Graph's, a Delay's) is written next, with its size.
struct Ring {
    int position, size;
};
std::vector<Ring> RingsOf(const Made& made) {
    std::vector<Ring> rings;
    for (CInst* c : made.insts) {
        if (auto* g = dynamic_cast<CInstMonoToGraph*>(c))
            rings.push_back({g->m_writeIndex, std::max(g->m_wrapAt, 1)});
        else if (auto* g2 = dynamic_cast<CInstMonoToGraph2*>(c))
            rings.push_back({g2->m_position, std::clamp(g2->m_size, 1, CInstMonoToGraph2::kMaxSamples)});
        else if (auto* d = dynamic_cast<CInstDynDelay*>(c))
            rings.push_back({d->m_position, std::max(d->m_length, 1)});
    }
    return rings;
}

// A ring advances as often in every block it runs in (its rate is its place's, not the number of
// voice groups a section runs); empty, or the first block where one advanced otherwise.
std::string RingsAdvanceUnevenly(const std::vector<std::vector<Ring>>& blocks) {
    for (std::size_t k = 0; !blocks.empty() && k < blocks[0].size(); ++k) {
        int step = 0;
        for (std::size_t b = 1; b < blocks.size(); ++b) {
            const Ring& was = blocks[b - 1][k];
            const Ring& now = blocks[b][k];
            if (was.size != now.size)
                continue; // a new length starts the ring again
            const int moved = ((now.position - was.position) % now.size + now.size) % now.size;
            if (moved == 0)
                continue; // not run (a section without voices yet)
            if (step != 0 && moved != step) {
                char text[160];
                std::snprintf(text, sizeof text, "ring %zu advanced %d samples in block %zu, %d before", k, moved,
                              b - 1, step);
                return text;
            }
            step = moved;
        }
    }
    return {};
}

// A random edit through the window (a link made, a component deleted, its links removed),
// then its undo.
std::string EditAndUndo(CSchematicWnd& w, CSynth& synth, unsigned seed) {
    std::mt19937 rng(seed * 7919u + 1u);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    CSchematicModifier& m = w.m_modifier;
    CInstCustom* root = synth.m_pRootModule;
    // A Delay and a Mono to Graph keep the length they were made with until a value reaches
    // their length input, which an undo sends: they, a module holding one and what feeds them
    // are left alone.
    std::function<bool(CInst*)> keepsLength = [&keepsLength](CInst* c) {
        if (!c || !c->m_pSymbol)
            return false;
        if (c->m_pSymbol->m_typeId == kDelay || c->m_pSymbol->m_typeId == kMonoToGraph2)
            return true;
        auto* module = dynamic_cast<CInstCustom*>(c);
        for (int i = 0; module && i < module->GetInstCount(); ++i)
            if (keepsLength(module->GetContents()->GetInst(i)))
                return true;
        return false;
    };
    auto feedsLength = [&keepsLength](CInst* c) {
        if (keepsLength(c))
            return true;
        for (CLink* l : CInstRef(c).GetLinks(false, true))
            if (keepsLength(l->GetInput() ? l->GetInput()->GetOwner() : nullptr))
                return true;
        return false;
    };
    std::vector<CInst*> all;
    for (int i = 0; i < root->GetInstCount(); ++i)
        if (!feedsLength(root->GetContents()->GetInst(i)))
            all.push_back(root->GetContents()->GetInst(i));
    if (all.empty())
        return "nothing";
    const int op = pick(3);
    if (op == 0) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            CInst* from = all[size_t(pick(int(all.size())))];
            CInst* to = all[size_t(pick(int(all.size())))];
            if (from == to || from->GetOutputCount() == 0 || to->GetInputCount() == 0)
                continue;
            const int out = pick(from->GetOutputCount()), in = pick(to->GetInputCount());
            if (!m.CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in))
                continue;
            w.PerformAction(new ActCreateNewLink(&m, CInstRef(from), out, CInstRef(to), in, false, true));
            ProcessGuiEvents(0);
            w.Undo();
            ProcessGuiEvents(0);
            return "link " + std::to_string(out) + ">" + std::to_string(in) + " and its undo";
        }
        return "no link allowed";
    }
    CInst* c = all[size_t(pick(int(all.size())))];
    m.SetSelection({CInstRef(c)});
    if (op == 1)
        w.DeleteSelection();
    else
        w.RemoveLinks();
    ProcessGuiEvents(0);
    w.Undo();
    ProcessGuiEvents(0);
    m.SetSelection({});
    return std::string(op == 1 ? "delete" : "remove links") + " of a " + c->GetRuntimeClassName() + " and its undo";
}

// The type of every connector of every component made.
std::vector<std::vector<int>> PinTypes(const Made& made) {
    std::vector<std::vector<int>> types;
    for (CInst* c : made.insts) {
        types.emplace_back();
        for (int pin = 0; c && pin < c->GetInputCount() + c->GetOutputCount(); ++pin)
            types.back().push_back(CInstRef(c).GetPinType(pin));
    }
    return types;
}

// The editor's delete of one component and its undo.
void DeleteAndUndo(CSchematicWnd& w, CInst* c) {
    CSchematicModifier& m = w.m_modifier;
    m.SetSelection({CInstRef(c)});
    w.DeleteSelection();
    ProcessGuiEvents(0);
    w.Undo();
    ProcessGuiEvents(0);
    m.SetSelection({});
}

// While it plays: before block 2 a new Signal Analyser is attached to the source of each of the
// recipe's, and before block 8 every analyser is deleted and the delete undone.
std::function<void(int)> AnalysersWhilePlaying(HostEngine& e, const Recipe& r, const Made& made) {
    auto extra = std::make_shared<std::vector<CInst*>>();
    return [&e, &r, &made, extra](int block) {
        CInstCustom* root = e.synth->m_pRootModule;
        if (block == 2) {
            for (int n : r.Analysers()) {
                CInst* a = made.insts[size_t(n)];
                CInstInput* in = a ? a->GetInput(0) : nullptr;
                CLink* l = in && in->GetLinkCount() > 0 ? in->GetLink(0) : nullptr;
                CInstOutput* from = l ? l->GetOutput() : nullptr;
                CInst* added = from ? root->CreateInstance(e.synth.get(), root, kAnalyser, 250, BYTE(2 + 4 * extra->size())) : nullptr;
                if (!added)
                    continue;
                root->GetContents()->AddInst(added);
                CInst* source = from->GetOwner();
                CInstRef(source).MakeLink(source->GetInputCount() + from->m_index, CInstRef(added), 0, true);
                extra->push_back(added);
                ProcessGuiEvents(0);
            }
        }
        if (block == 8) {
            std::vector<CInst*> all = *extra;
            for (int n : r.Analysers())
                if (made.insts[size_t(n)])
                    all.push_back(made.insts[size_t(n)]);
            for (CInst* a : all)
                DeleteAndUndo(e.Window(), a);
        }
    };
}

// Spare ends, each read by a Mono Out of its own, one for each of the recipe's ends in the root:
// made before the recipe is built or after it (so their Mono Outs play first or last), linked to
// nothing yet.
struct SpareEnd {
    CInst* end;
    CInst* out;
};
std::vector<SpareEnd> SpareEnds(HostEngine& e, const Recipe& r) {
    CInstCustom* root = e.synth->m_pRootModule;
    std::vector<SpareEnd> spares;
    for (const Node& node : r.nodes) {
        if (node.type != kPolyToMono || node.module >= 0)
            continue;
        const BYTE y = BYTE(2 + 6 * spares.size());
        CInst* end = root->CreateInstance(e.synth.get(), root, kPolyToMono, 230, y);
        CInst* out = root->CreateInstance(e.synth.get(), root, kMonoOut, 240, y);
        if (!end || !out)
            break;
        root->GetContents()->AddInst(end);
        root->GetContents()->AddInst(out);
        CInstRef(end).MakeLink(end->GetInputCount(), CInstRef(out), 0, true);
        spares.push_back({end, out});
    }
    return spares;
}

// A section's end or voice source that the editor deletes (an Impulse voice source aside): for the
// seed, one of each kind, or -1.
bool IsSectionEnd(short type) {
    return type == kPolyToMono || type == kFirstChannel;
}
bool IsVoiceSource(short type) {
    return type == kMidiToPoly || type == kVoicesToPoly || type == kMidiToVoices;
}
std::vector<int> EndAndSourceToDelete(const Recipe& r, unsigned seed) {
    std::vector<int> chosen;
    for (auto is : {IsSectionEnd, IsVoiceSource}) {
        std::vector<int> nodes;
        for (std::size_t n = 0; n < r.nodes.size(); ++n)
            if (r.nodes[n].section >= 0 && r.nodes[n].module < 0 && is(r.nodes[n].type))
                nodes.push_back(int(n));
        if (!nodes.empty())
            chosen.push_back(nodes[(seed * 2654435761u >> 7) % nodes.size()]);
    }
    return chosen;
}

// While it plays: before block 2 (two notes sound) the editor deletes each of the nodes and undoes
// the delete, one after the other.
std::function<void(int)> DeletedAndUndoneWhilePlaying(HostEngine& e, const Made& made, std::vector<int> nodes) {
    return [&e, &made, nodes](int block) {
        if (block != 2)
            return;
        for (int n : nodes)
            if (CInst* c = InRoot(*e.synth, made.insts[size_t(n)]))
                DeleteAndUndo(e.Window(), c);
    };
}

// While it plays: before block 2 (two notes sound, a new group starts in block 3) each spare end
// is linked, through the editor, to the source of one of the recipe's ends in the root, then the
// programs are built again, the voices kept. A spare has none of the groups sounding.
std::function<void(int)> EndsLinkedWhilePlaying(HostEngine& e, const Recipe& r, const Made& made,
                                                const std::vector<SpareEnd>& spares) {
    return [&e, &r, &made, spares](int block) {
        if (block != 2)
            return;
        CInstCustom* root = e.synth->m_pRootModule;
        CSchematicWnd& w = e.Window();
        std::size_t next = 0;
        for (std::size_t n = 0; n < r.nodes.size() && next < spares.size(); ++n) {
            CInst* end = made.insts[n];
            if (r.nodes[n].type != kPolyToMono || r.nodes[n].module >= 0 || !end)
                continue;
            CInstInput* in = end->GetInput(0);
            CLink* l = in && in->GetLinkCount() > 0 ? in->GetLink(0) : nullptr;
            CInstOutput* from = l ? l->GetOutput() : nullptr;
            if (!from || from->GetOwner()->GetParent() != root)
                continue;
            CSchematicModifier& m = w.m_modifier;
            w.PerformAction(new ActCreateNewLink(&m, CInstRef(from->GetOwner()), from->m_index,
                                                 CInstRef(spares[next++].end), 0, false, true));
            ProcessGuiEvents(0);
        }
        // A build that keeps the voices sounding (as a link outside the layout asks for): the
        // voice sources take the spares.
        if (next > 0)
            e.synth->Recompile(false);
    };
}

// Sends a note about the seed to the parent (kept with a crash's report).
std::function<void(unsigned, const std::string&)> g_note;
// Tells the parent which step of the seed runs (named in a crash's or a hang's report).
std::function<void(unsigned, const std::string&)> g_stage;
void Stage(unsigned seed, const std::string& what) {
    if (g_stage)
        g_stage(seed, what);
}

// The traits of the schematic as it grows, noted as they change (a build may crash before it
// is whole).
void NoteTraits(Generator& g, unsigned seed) {
    auto last = std::make_shared<std::string>();
    g.OnLink([seed, last](const Recipe& r) {
        std::string t = r.Traits();
        if (g_note && t != *last)
            g_note(seed, t);
        *last = std::move(t);
    });
}

// One seed through the host block path; the reason of the first fault found, or empty.
std::string RunHostSeed(unsigned seed) {
    int guards = DataAreaGuardBreaches();
    Recipe recipe;
    Series first;
    std::vector<std::vector<int>> types;
    {
        Stage(seed, "the generating build");
        HostEngine a;
        Generator g(seed, *a.synth, a.Window().m_modifier);
        NoteTraits(g, seed);
        recipe = g.Make();
        if (std::getenv("FG_RANDOM_DESCRIBE"))
            std::printf("seed %u: %s\n", seed, recipe.Describe().c_str());
        if (g_note)
            g_note(seed, recipe.Traits());
        a.synth->Recompile(true);
        types = PinTypes(g.GetMade());
        std::vector<std::vector<Ring>> rings;
        first = a.Play(recipe, g.GetMade(), true, [&](int) { rings.push_back(RingsOf(g.GetMade())); });
        rings.push_back(RingsOf(g.GetMade()));
        if (!a.analysisFault.empty())
            return a.analysisFault;
        if (std::string why = RingsAdvanceUnevenly(rings); !why.empty())
            return why;
    }
    for (const DelayCheck& d : recipe.delays)
        if (std::string why = DelayShiftDiffers(first, d); !why.empty())
            return why;
    const std::size_t outs = recipe.monoOuts.size();
    auto compare = [&](const Series& other, const std::string& what) -> std::string {
        for (std::size_t o = 0; o < first.size(); ++o)
            if (std::string d = Differ(first, other, o, outs); !d.empty())
                return what + ", plays differently: " + d;
        return {};
    };
    std::string why = Quarantine::CheckAndRelease();
    if (why.empty())
        why = GuardReport(guards);
    if (!why.empty())
        return why + " (the generating build)";

    auto build = [&](HostEngine& e, bool sections, bool reversed = false) {
        Made made;
        Build(recipe, *e.synth, sections, made, reversed);
        e.synth->Recompile(true);
        return made;
    };
    Series again;
    {
        Stage(seed, "the build from the recipe");
        HostEngine b;
        const Made made = build(b, true);
        again = b.Play(recipe, made);
    }
    if (std::string d = compare(again, "built twice"); !d.empty())
        return d;
    // Analysers attached, deleted and undone while it plays: the builds they ask for lay the
    // programs out again (their state starts again), the same way each time, and nothing they run
    // spoils what plays.
    if (!recipe.Analysers().empty()) {
        Series edited[2];
        for (Series& series : edited) {
            Stage(seed, "analysers attached, deleted and undone while it plays");
            HostEngine e;
            const Made made = build(e, true);
            series = e.Play(recipe, made, true, AnalysersWhilePlaying(e, recipe, made));
        }
        for (std::size_t o = 0; o < edited[0].size(); ++o)
            if (std::string d = Differ(edited[0], edited[1], o, outs); !d.empty())
                return "with analysers attached, deleted and undone while it plays, two runs differ: " + d;
    }
    // Ends linked while notes sound: what a section's ends share still advances once a sample, and
    // the schematic built in either order plays the same with them.
    if (recipe.sections > 0) {
        Series linked[2];
        bool typedAlike = true;
        for (int k = 0; k < 2 && typedAlike; ++k) {
            Stage(seed, std::string("ends linked while notes sound") + (k == 1 ? " (reversed build)" : ""));
            HostEngine e;
            // Reversed, the spares are made first: their Mono Outs play before the recipe's.
            std::vector<SpareEnd> spares = k == 1 ? SpareEnds(e, recipe) : std::vector<SpareEnd>();
            const Made made = build(e, true, k == 1);
            if (k == 0)
                spares = SpareEnds(e, recipe);
            e.synth->Recompile(true);
            typedAlike = PinTypes(made) == types;
            std::vector<std::vector<Ring>> rings;
            const auto link = EndsLinkedWhilePlaying(e, recipe, made, spares);
            linked[k] = e.Play(recipe, made, false, [&](int b) {
                link(b);
                rings.push_back(RingsOf(made));
            });
            rings.push_back(RingsOf(made));
            if (std::string why = RingsAdvanceUnevenly(rings); !why.empty())
                return "with ends linked while notes sound, " + why;
        }
        for (std::size_t o = 0; typedAlike && o < linked[0].size(); ++o)
            if (std::string d = Differ(linked[0], linked[1], o, outs); !d.empty())
                return "with ends linked while notes sound, built in the reverse order plays differently: " + d;
    }
    Series reversed;
    // The same schematic, connectors typed alike: a router's adaptive connectors take the type of
    // the links made first, which the editor's rules then hold the others to (made in the reverse
    // order without them, they may be typed otherwise: not the same schematic).
    bool sameTypes = false;
    {
        Stage(seed, "the build in the reverse order");
        HostEngine r;
        const Made made = build(r, true, true);
        sameTypes = PinTypes(made) == types;
        if (sameTypes)
            reversed = r.Play(recipe, made);
    }
    if (sameTypes)
        if (std::string d = compare(reversed, "built in the reverse order"); !d.empty())
            return d;
    for (std::size_t k = 0; k < recipe.monoOuts.size(); ++k) {
        Stage(seed, "the delete of Mono Out " + std::to_string(k) + " and its undo");
        HostEngine e;
        const Made made = build(e, true);
        if (CInst* out = made.insts[size_t(recipe.monoOuts[k])])
            DeleteAndUndo(e.Window(), out);
        if (std::string d = compare(e.Play(recipe, made), "after the delete of Mono Out " + std::to_string(k) + " and its undo");
            !d.empty())
            return d;
    }
    // A section's end and a voice source deleted and undone: before it plays it plays the same; while
    // notes sound, what the sections keep still advances once a sample (the voices the delete ended
    // are gone).
    const std::vector<int> deleted = EndAndSourceToDelete(recipe, seed);
    for (int n : deleted) {
        const std::string what = (IsSectionEnd(recipe.nodes[size_t(n)].type) ? "the end " : "the voice source ") +
                                 std::to_string(n);
        Stage(seed, "the delete of " + what + " and its undo");
        HostEngine e;
        const Made made = build(e, true);
        if (CInst* c = made.insts[size_t(n)])
            DeleteAndUndo(e.Window(), c);
        if (std::string d = compare(e.Play(recipe, made), "after the delete of " + what + " and its undo"); !d.empty())
            return d;
    }
    if (!deleted.empty()) {
        Stage(seed, "an end and a voice source deleted and undone while it plays");
        HostEngine e;
        const Made made = build(e, true);
        std::vector<std::vector<Ring>> rings;
        const auto edit = DeletedAndUndoneWhilePlaying(e, made, deleted);
        e.Play(recipe, made, false, [&](int b) {
            edit(b);
            rings.push_back(RingsOf(made));
        });
        rings.push_back(RingsOf(made));
        if (std::string why = RingsAdvanceUnevenly(rings); !why.empty())
            return "with an end and a voice source deleted and undone while notes sound, " + why;
    }
    // An analysis builds over the programs' layout, moves nothing they run and runs a copy of the
    // state components keep: without it the schematic plays the same.
    Series unanalysed = first;
    if (!recipe.Analysers().empty()) {
        {
            Stage(seed, "the build without analyses");
            HostEngine u;
            const Made made = build(u, true);
            unanalysed = u.Play(recipe, made, false);
        }
        if (std::string d = compare(unanalysed, "without its analyses"); !d.empty())
            return d;
    }
    if (recipe.sections > 0) {
        Series plain;
        {
            Stage(seed, "the build without sections");
            HostEngine c;
            const Made made = build(c, false);
            plain = c.Play(recipe, made);
        }
        const std::vector<int> played = recipe.Played();
        for (std::size_t o = 0; o < played.size(); ++o)
            if (!recipe.InvolvesSection(played[o]))
                if (std::string d = Differ(unanalysed, plain, o, outs); !d.empty())
                    return "an output without a section changes when the sections are added: " + d;
    }
    std::string edit;
    Series edited;
    {
        Stage(seed, "a random edit and its undo");
        HostEngine d;
        const Made made = build(d, true);
        edit = EditAndUndo(d.Window(), *d.synth, seed);
        edited = d.Play(recipe, made);
    }
    if (std::string d = compare(edited, "after " + edit); !d.empty())
        return d;
    const std::vector<int> played = recipe.Played();
    for (std::size_t o = 0; o < played.size() && o < first.size(); ++o)
        if (recipe.FiniteByConstruction(played[o]))
            for (std::size_t i = 0; i < first[o].size(); ++i)
                if (!std::isfinite(first[o][i]))
                    return SeriesName(o, outs) + " of finite parts plays " + std::to_string(first[o][i]) +
                           " at sample " + std::to_string(i);
    // Played through a host output beside the schematic, whose program runs what it reads and
    // every tap with what the tap reads: its channels and the taps give the samples the engine's
    // own program gives.
    auto throughHostOut = [&]() -> std::string {
        if (!recipe.hostOut)
            return {};
        Stage(seed, "the host output beside the schematic");
        HostEngine h;
        const Made made = build(h, true);
        if (!h.AddHostOut(recipe, made))
            return "the host output beside does not compile";
        h.Play(recipe, made);
        for (std::size_t k = 1; k < outs && k < 3; ++k) {
            const bool read = std::any_of(recipe.links.begin(), recipe.links.end(), [&](const Edge& l) {
                return l.to == recipe.monoOuts[k] && made.insts[size_t(l.from)];
            });
            if (std::string d = Differ(first, h.beside, k, outs, k - 1); read && !d.empty())
                return "the host output's channel " + std::to_string(k - 1) + " plays other samples than " + d;
        }
        for (std::size_t t = 0; t < first.size() - outs; ++t)
            if (std::string d = Differ(first, h.beside, outs + t, outs, 2 + t); !d.empty())
                return "run by the host output's program, a tap reads other samples than run by the engine's: " + d;
        return {};
    };
    const std::string beside = throughHostOut();
    why = Quarantine::CheckAndRelease();
    if (why.empty())
        why = GuardReport(guards);
    return why.empty() ? beside : why;
}

// ---- The JACK path ----------------------------------------------------------------------------

inline constexpr int kPatienceMs = 20000;

struct JackEngine {
    JackEngine() : synth(std::make_unique<CSynth>()) {
        window = std::make_unique<CSchematicWnd>();
        window->Create(nullptr, RECT{0, 0, 320, 240});
        window->SetSynth(synth.get());
    }
    ~JackEngine() {
        synth->StopAsio(false);
        synth->StopDirectSound(false);
        CDXLMain::SetActiveSynth(nullptr);
        AsioStopAll();
        window.reset();
        CEditorClipboard::DestroyClipboard();
        synth.reset();
        g_driverState = 0;
    }
    int Samples() {
        synth->Lock();
        const int n = synth->GetRunningSampleCount();
        synth->Unlock();
        return n;
    }
    // Waits until the running program has played this many more samples.
    bool Play(int samples) {
        int played = 0, last = Samples();
        for (int waited = 0; waited < kPatienceMs; waited += 2) {
            const int now = Samples();
            played += now >= last ? now - last : now; // a new section counts from 0
            last = now;
            if (played >= samples)
                return true;
            ProcessGuiEvents(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::unique_ptr<CSynth> synth;
    std::unique_ptr<CSchematicWnd> window;
};

std::string RunJackSeed(unsigned seed) {
    int guards = DataAreaGuardBreaches();
    std::string why;
    {
        JackEngine e;
        CInstCustom* root = e.synth->m_pRootModule;
        CInst* out = root->CreateInstance(e.synth.get(), root, kAsioOut, 0, 0);
        if (!out)
            return "no ASIO Out";
        root->GetContents()->AddInst(out);
        auto* asio = static_cast<CInstAsioOut*>(out);
        asio->ToggleOption(0);
        // A server busy with another client's start may refuse the first attempt.
        for (int attempt = 0; g_driverState != 2 && attempt < 3; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            asio->ToggleOption(0);
            if (g_driverState != 2)
                asio->ToggleOption(0);
        }
        if (g_driverState != 2)
            return "ASIO Out does not start";
        // Every third seed the host output plays beside it, over the same layout.
        CInstTPOut* host = nullptr;
        if (seed % 3 == 0) {
            host = dynamic_cast<CInstTPOut*>(root->CreateInstance(e.synth.get(), root, kTpOut, 0, 0));
            if (!host)
                return "no host output";
            root->GetContents()->AddInst(host);
        }
        // Built while it plays: every link relinks the running program.
        Generator g(seed, *e.synth, e.window->m_modifier);
        NoteTraits(g, seed);
        const Recipe recipe = g.Make();
        const Made& made = g.GetMade();
        if (g_note)
            g_note(seed, recipe.Traits());
        ReadLikeMonoOuts(recipe, made, out, 0);
        // The host output reads what Mono Outs 2 and 3 read.
        if (host)
            ReadLikeMonoOuts(recipe, made, host, 1);
        e.synth->Recompile(true);
        // Both programs emitted again for a new wave: over the layout they share, not a new one.
        if (host) {
            e.synth->Lock();
            CSoundProcess* hostArea = host->m_section;
            CSoundProcess* asioArea = asio->m_section;
            e.synth->Unlock();
            e.synth->RelinkRunningPrograms();
            e.synth->Lock();
            if (host->m_section != hostArea || asio->m_section != asioArea)
                why = "emitting the running programs again laid them out again";
            e.synth->Unlock();
        }
        const std::vector<CInstRunOnce*> analysers = AnalysersOf(recipe, made);
        for (int b = 0; b < kBlocks && why.empty(); ++b) {
            if (b == kAnalyseBlock)
                why = AnalyseTwice(analysers);
            if (host) {
                e.synth->Lock();
                host->Render(kFrames, false);
                e.synth->Unlock();
            }
            for (const MidiStep& m : Script())
                if (m.block == b) {
                    CMidiMessage message;
                    message.status = m.status;
                    message.channel = 1;
                    message.data1 = m.note;
                    message.data2 = m.velocity;
                    e.synth->Lock();
                    HostMidiEvent(*e.synth, message);
                    e.synth->Unlock();
                }
            if (!e.Play(kFrames * 2))
                why = "the program stopped playing";
        }
        // An edit and its undo while it plays.
        if (why.empty()) {
            const std::string edit = EditAndUndo(*e.window, *e.synth, seed);
            if (!e.Play(kFrames * 4))
                why = "the program stopped playing after " + edit;
        }
    }
    if (std::string q = Quarantine::CheckAndRelease(); !q.empty())
        why = q;
    if (std::string gr = GuardReport(guards); why.empty() && !gr.empty())
        why = gr;
    return why;
}

// ---- Workers and the batches they run ---------------------------------------------------------

// The worker: a batch of seeds of one mode ("host" or "jack").
TEST(RandomProgramsWorker, DISABLED_Run) {
    testenv::CWorkerBatch batch;
    ASSERT_TRUE(batch.Read("FG_RANDOM"));
    const bool jack = batch.Mode() == "jack";
    InitWorker(!jack);
    std::unique_ptr<testenv::JackServer> server;
    if (jack) {
        server = std::make_unique<testenv::JackServer>();
        if (!server->Start()) {
            batch.Say("error the JACK server did not start: " + server->Error());
            return;
        }
        testenv::UseOwnJackClientNames();
        setenv("JACK_DEFAULT_SERVER", server->Name().c_str(), 1);
        AsioRescanDrivers();
        InstallAudioLayers();
    }
    g_note = [&batch](unsigned seed, const std::string& text) {
        if (!text.empty())
            batch.Say("note " + std::to_string(seed) + " " + text);
    };
    g_stage = [&batch](unsigned seed, const std::string& text) {
        batch.Say("stage " + std::to_string(seed) + " " + text);
    };
    // Messages are recorded, never shown, and counted.
    CScopedMessageRecorder messages;
    batch.RunEach([&](unsigned seed) {
        std::string why = jack ? RunJackSeed(seed) : RunHostSeed(seed);
        // Nothing here asks the user anything: a message box is an internal error.
        if (const std::vector<CString> shown = messages.Texts(); why.empty() && !shown.empty())
            why = std::to_string(shown.size()) + " message box(es), the first: " + shown.front().GetString();
        messages.Clear();
        return why;
    });
}

// Runs the seeds of the range in `jobs` workers side by side; a line per failing seed.
std::vector<std::string> RunSeeds(const char* mode, testenv::ItemRange range, int jobs) {
    testenv::WorkerBatches spec;
    spec.envPrefix = "FG_RANDOM";
    spec.workerTest = "RandomProgramsWorker.DISABLED_Run";
    spec.mode = mode;
    spec.label = "random program";
    spec.itemName = "seed";
    spec.logStem = "random_programs";
    spec.jobs = jobs;
    spec.itemSeconds = testenv::EnvInt("FG_RANDOM_SEED_SECONDS", 120);
    return testenv::RunInWorkers(spec, range);
}

void RunSuite(const char* mode, testenv::ItemRange fallback) {
    const testenv::ItemRange range = testenv::ParseItemRange(std::getenv("FG_RANDOM_SEEDS"), fallback);
    // One JACK server at a time by default: the suites that start them run under one lock.
    const int jobs = testenv::EnvInt("FG_RANDOM_JOBS", std::string(mode) == "jack" ? 1 : 2);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> failures = RunSeeds(mode, range, jobs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("random programs (%s): seeds %u-%u, %zu failed, %.1f s\n", mode, range.first, range.last,
                failures.size(), seconds);
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << all;
}

// The checks see the faults they look for: a byte written past a data area's end, a freed block
// written, a block freed twice.
TEST(RandomPrograms, ChecksFindWritesPastTheEndAndIntoFreedBlocks) {
    SetDataAreaGuardBytes(kGuardBytes);
    const ArenaFreeHook before = ArenaSetFreeHook(nullptr);
    Quarantine::Install();
    int guards = DataAreaGuardBreaches();
    for (int past : {0, 1, kGuardBytes - 1}) {
        auto* area = new CSoundProcess(nullptr, kFirstFreeOffset + 100);
        area->GetData()[area->GetDataSize() + past] = 1;
        delete area;
        EXPECT_NE(GuardReport(guards), "") << past;
    }
    delete new CSoundProcess(nullptr, kFirstFreeOffset + 100);
    EXPECT_EQ(GuardReport(guards), "");

    auto* block = static_cast<unsigned char*>(ArenaAlloc(256));
    ArenaFree(block);
    EXPECT_EQ(Quarantine::CheckAndRelease(), "");
    block = static_cast<unsigned char*>(ArenaAlloc(256));
    ArenaFree(block);
    ASAN_UNPOISON_MEMORY_REGION(block + 200, 1);
    block[200] = 0;
    EXPECT_NE(Quarantine::CheckAndRelease().find("written after the free (first at byte 200"), std::string::npos);
    block = static_cast<unsigned char*>(ArenaAlloc(256));
    ArenaFree(block);
    ArenaFree(block);
    EXPECT_NE(Quarantine::CheckAndRelease().find("1 block(s) freed twice"), std::string::npos);

    // Past its budget it checks and frees what it keeps (the arena holds no more than the
    // budget, however many builds a seed runs), and a block written before that is still told.
    block = static_cast<unsigned char*>(ArenaAlloc(256));
    ArenaFree(block);
    ASAN_UNPOISON_MEMORY_REGION(block + 200, 1);
    block[200] = 0;
    const std::size_t blockBytes = std::size_t(1) << 20, baseline = ArenaBytesInUse();
    std::size_t most = 0;
    for (std::size_t freed = 0; freed < Quarantine::kByteBudget + 64 * blockBytes; freed += blockBytes) {
        ArenaFree(ArenaAlloc(blockBytes));
        most = std::max(most, ArenaBytesInUse() - baseline);
    }
    EXPECT_LE(most, Quarantine::kByteBudget + blockBytes);
    EXPECT_NE(Quarantine::CheckAndRelease().find("written after the free (first at byte 200"), std::string::npos);
    ArenaSetFreeHook(before);
    SetDataAreaGuardBytes(0);
}

// A component made in the root at a grid place, noted in *all when given.
CInst* AddToRoot(HostEngine& e, int type, int x, int y, std::vector<CInst*>* all = nullptr) {
    CInstCustom* root = e.synth->m_pRootModule;
    CInst* c = root->CreateInstance(e.synth.get(), root, WORD(type), BYTE(x), BYTE(y));
    root->GetContents()->AddInst(c);
    if (all)
        all->push_back(c);
    return c;
}

// A link from output `out` of one component to input `in` of another.
bool LinkOut(CInst* from, int out, CInst* to, int in) {
    return CInstRef(from).MakeLink(from->GetInputCount() + out, CInstRef(to), in, true) != nullptr;
}

// A link from a Selector with no links into the grown input of a stream Selector turns that one
// Template, its own type with its connectors: undo gives both back, so that the saved bytes are
// the same, and the program is built again over them, so that the Selector still routes the stream.
TEST(RandomPrograms, NewLinkUndoGivesASelectorItsOwnTypeBack) {
    InitWorker(true);
    HostEngine e;
    auto add = [&](int type, int x, int y) { return AddToRoot(e, type, x, y); };
    CInst* impulse = add(36, 2, 2);
    auto* selector = static_cast<CInstRouter*>(add(kSelector, 20, 2));
    CInst* out = add(kMonoOut, 40, 2);
    ASSERT_TRUE(CInstRef(impulse).MakeLink(impulse->GetInputCount(), CInstRef(selector), 1, true));
    ASSERT_TRUE(CInstRef(selector).MakeLink(selector->GetInputCount(), CInstRef(out), 0, true));
    CInst* loose = add(kSelector, 2, 20);
    e.synth->Recompile(true);
    auto bytes = [&] {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            for (CInst* c : {impulse, static_cast<CInst*>(selector), out, loose})
                c->Save(ar);
        }
        return file.Data();
    };
    const std::vector<BYTE> before = bytes();
    const int typeBefore = selector->m_type;
    ASSERT_TRUE(selector->IsStreamRouter());
    auto sounds = [&] {
        const Series played = e.PlayAll();
        return !played.empty() && std::any_of(played[0].begin(), played[0].end(), [](float v) { return v != 0.0f; });
    };
    ASSERT_TRUE(sounds());
    CSchematicWnd& w = e.Window();
    auto* link = new ActCreateNewLink(&w.m_modifier, CInstRef(loose), 0, CInstRef(selector), 2, false, true);
    w.PerformAction(link);
    ASSERT_NE(selector->m_type, typeBefore) << "the link changed no type";
    EXPECT_TRUE(link->NeedsReinitialise()) << "done";
    w.Undo();
    ProcessGuiEvents(0);
    EXPECT_TRUE(link->NeedsReinitialise()) << "undone";
    EXPECT_EQ(selector->m_type, typeBefore);
    EXPECT_TRUE(selector->IsStreamRouter());
    EXPECT_TRUE(bytes() == before);
    // Built again once the types are back, not over those the link left.
    EXPECT_TRUE(sounds());
}

// A value linked into a Delay's length, beside the stream it delays, changes no stream type: the
// link, its undo and its redo leave the voices playing (no reset of the MIDI voices is asked).
TEST(RandomPrograms, ValueLinkBesideAStreamAsksNoVoiceReset) {
    InitWorker(true);
    HostEngine e;
    auto add = [&](int type, int x, int y) { return AddToRoot(e, type, x, y); };
    constexpr int kFloatElement = 3;
    CInst* impulse = add(36, 2, 2);
    CInst* delay = add(kDelay, 20, 2);
    CInst* out = add(kMonoOut, 40, 2);
    CInst* value = add(kFloatElement, 2, 20);
    ASSERT_TRUE(CInstRef(impulse).MakeLink(impulse->GetInputCount(), CInstRef(delay), 0, true));
    ASSERT_TRUE(CInstRef(delay).MakeLink(delay->GetInputCount(), CInstRef(out), 0, true));
    e.synth->Recompile(true);
    CSchematicWnd& w = e.Window();
    auto* link = new ActCreateNewLink(&w.m_modifier, CInstRef(value), 0, CInstRef(delay), 1, false, true);
    w.PerformAction(link);
    ASSERT_EQ(CInstRef(delay).GetInst()->GetInput(1)->GetLinkCount(), 1);
    EXPECT_FALSE(link->NeedsReinitialise()) << "done";
    w.Undo();
    EXPECT_FALSE(link->NeedsReinitialise()) << "undone";
    w.Redo();
    EXPECT_FALSE(link->NeedsReinitialise()) << "redone";
}

// MIDI to Poly -> Sine -> (Multiplexer, Selector or Add) -> Poly to Mono -> Mono Out, with a loose
// Multiplexer, Selector and Add beside. Each edit of the router's links (a link from a loose router,
// a link moved off it, a link deleted, the router deleted) and its undo give back the bytes of every
// component, and the section plays what a fresh engine with no edit plays.
TEST(RandomPrograms, RouterInASectionAfterLinkEditsAndUndo) {
    InitWorker(true);
    constexpr short kMultiplexer = 149, kAdd = 15;
    struct Parts {
        CInst* sine;
        CInst* router;
        std::vector<CInst*> all;
        CInst* loose[3];
    };
    auto build = [](HostEngine& e, short routerType) {
        Parts p{};
        auto add = [&](int type, BYTE x, BYTE y) { return AddToRoot(e, type, x, y, &p.all); };
        const auto link = LinkOut;
        CInst* xmidi = add(kXMidi, 2, 1);
        CInst* m2p = add(kMidiToPoly, 8, 2);
        p.sine = add(33, 14, 2);
        p.router = add(routerType, 20, 2);
        CInst* p2m = add(kPolyToMono, 30, 2);
        CInst* out = add(kMonoOut, 36, 2);
        p.loose[0] = add(kMultiplexer, 2, 20);
        p.loose[1] = add(kSelector, 8, 20);
        p.loose[2] = add(kAdd, 14, 20);
        const int in = routerType == kAdd ? 0 : 1;
        EXPECT_TRUE(link(xmidi, 0, m2p, 0) && link(m2p, 0, p.sine, 0) && link(p.sine, 0, p.router, in) &&
                    link(p.router, 0, p2m, 0) && link(p2m, 0, out, 0));
        e.synth->Recompile(true);
        return p;
    };
    auto bytes = [](const Parts& p) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            for (CInst* c : p.all)
                c->Save(ar);
        }
        return file.Data();
    };
    enum Edit { kLinkFromLoose, kMoveOff, kDeleteLink, kDeleteRouter };
    const char* names[] = {"a link from a loose router", "its link moved to a loose router", "its link deleted",
                           "the router deleted"};
    for (short routerType : {kMultiplexer, kSelector, kAdd}) {
        Series fresh;
        {
            HostEngine e;
            e.Window();
            build(e, routerType);
            fresh = e.PlayAll();
            ASSERT_FALSE(fresh.empty());
            ASSERT_TRUE(std::any_of(fresh[0].begin(), fresh[0].end(), [](float v) { return v != 0.0f; }));
        }
        const int in = routerType == kAdd ? 0 : 1;
        for (int edit = kLinkFromLoose; edit <= kDeleteRouter; ++edit)
            for (int l = 0; l < (edit == kLinkFromLoose || edit == kMoveOff ? 3 : 1); ++l) {
                SCOPED_TRACE("router type " + std::to_string(routerType) + ", " + names[edit] + " (" +
                             std::to_string(l) + ")");
                HostEngine e;
                CSchematicWnd& w = e.Window();
                CSchematicModifier& m = w.m_modifier;
                Parts p = build(e, routerType);
                const std::vector<BYTE> before = bytes(p);
                CInst* loose = p.loose[l];
                const int looseIn = loose->GetInputCount() > 1 && l != 2 ? 1 : 0;
                const int routerIn = routerType == kSelector ? 2 : 1;
                switch (edit) {
                case kLinkFromLoose:
                    if (!m.CanLink(CInstRef(loose), loose->GetInputCount(), CInstRef(p.router), routerIn))
                        continue;
                    w.PerformAction(new ActCreateNewLink(&m, CInstRef(loose), 0, CInstRef(p.router), routerIn, false, true));
                    break;
                case kMoveOff:
                    w.PerformAction(new ActMoveLink(&m, CInstRef(p.router), in, CInstRef(loose), looseIn));
                    break;
                case kDeleteLink:
                    w.PerformAction(new ActDeleteLink(&m, CInstRef(p.sine), p.sine->GetInputCount(), CInstRef(p.router), in));
                    break;
                case kDeleteRouter:
                    m.SetSelection({CInstRef(p.router)});
                    w.DeleteSelection();
                    break;
                }
                ProcessGuiEvents(0);
                w.Undo();
                ProcessGuiEvents(0);
                m.SetSelection({});
                EXPECT_TRUE(bytes(p) == before) << "bytes after the undo";
                const Series heard = e.PlayAll();
                ASSERT_EQ(heard.size(), fresh.size());
                EXPECT_TRUE(heard[0] == fresh[0]) << "sound after the undo";
            }
    }
}

// Two MIDI to Poly A (placed first) and B on one MIDI In; A -> Sine, Add = Sine + B's frequency;
// ends read the Add and the Sine. Deleting a voice source, the Add or A's links, and the undo,
// leave the ends playing what a fresh engine with no edit plays (the end given back to A).
TEST(RandomPrograms, VoiceSourceDeletedAndUndoneGivesItsEndsBack) {
    InitWorker(true);
    struct Parts {
        std::vector<CInst*> all;
    };
    auto build = [](HostEngine& e, Parts& p) {
        auto add = [&](int type, BYTE x, BYTE y) { return AddToRoot(e, type, x, y, &p.all); };
        const auto link = LinkOut;
        CInst* xmidi = add(kXMidi, 2, 1);
        CInst* a = add(kMidiToPoly, 8, 2);
        CInst* b = add(kMidiToPoly, 8, 16);
        CInst* sine = add(33, 14, 2);
        CInst* sum = add(15, 20, 2);
        CInst* endSum = add(kPolyToMono, 30, 2);
        CInst* endSine = add(kPolyToMono, 30, 10);
        EXPECT_TRUE(link(xmidi, 0, a, 0) && link(xmidi, 0, b, 0) && link(a, 0, sine, 0) && link(sine, 0, sum, 0) &&
                    link(b, 0, sum, 1) && link(sum, 0, endSum, 0) && link(sine, 0, endSine, 0) &&
                    link(endSum, 0, add(kMonoOut, 36, 2), 0) && link(endSine, 0, add(kMonoOut, 36, 10), 0));
        e.synth->Recompile(true);
    };
    Series fresh;
    {
        HostEngine e;
        e.Window();
        Parts p;
        build(e, p);
        fresh = e.PlayAll();
        ASSERT_EQ(fresh.size(), 2u);
        for (const std::vector<float>& out : fresh)
            ASSERT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
        ASSERT_FALSE(fresh[0] == fresh[1]);
    }
    struct Case {
        const char* name;
        int part; // index in Parts::all
        bool linksOnly;
        int moveTo = -1, moveFromIn = 0, moveToIn = 0; // a link moved from part's input to moveTo's
    };
    for (const Case& c : {Case{"A deleted", 1, false}, Case{"B deleted", 2, false}, Case{"the Add deleted", 4, false},
                          Case{"A's links removed", 1, true}, Case{"B's links removed", 2, true},
                          Case{"the Sine deleted", 3, false}, Case{"the Add's end link moved to the Sine's end", 5, false, 6},
                          Case{"B's link into the Add moved beside A's into the Sine", 4, false, 3, 1, 0},
                          Case{"the Sine's end link moved to the Add's end", 6, false, 5}}) {
        SCOPED_TRACE(c.name);
        HostEngine e;
        CSchematicWnd& w = e.Window();
        Parts p;
        build(e, p);
        CSchematicModifier& m = w.m_modifier;
        m.SetSelection({CInstRef(p.all[size_t(c.part)])});
        if (c.moveTo >= 0)
            w.PerformAction(new ActMoveLink(&m, CInstRef(p.all[size_t(c.part)]), c.moveFromIn,
                                            CInstRef(p.all[size_t(c.moveTo)]), c.moveToIn));
        else if (c.linksOnly)
            w.RemoveLinks();
        else
            w.DeleteSelection();
        ProcessGuiEvents(0);
        e.synth->Recompile(true);
        const Series edited = e.PlayAll(); // the other source's voices heard for a while
        EXPECT_FALSE(edited == fresh) << "the edit changed nothing";
        w.Undo();
        ProcessGuiEvents(0);
        m.SetSelection({});
        e.synth->Recompile(true);
        // A fresh host wrapper: the notes played before the undo are not held.
        e.host = std::make_unique<CTestHostWrapper>(*e.synth);
        const Series heard = e.PlayAll();
        ASSERT_EQ(heard.size(), fresh.size());
        for (size_t o = 0; o < heard.size(); ++o)
            EXPECT_TRUE(heard[o] == fresh[o]) << "Mono Out " << o;
    }
}

// MIDI In -> MIDI to Poly (or MIDI to Voices -> Voices to Poly) -> Sine -> Poly to Mono -> Mono
// Out, a note held. The link that carries the note (the MIDI link, or the Voices link) is taken
// off (deleted, moved to a loose voice source, removed with its source's links, its making undone,
// its deletion redone) and the note let go: its note-off no longer reaches the voice, so the edit
// must end the voices it cut off; a few blocks on, the Mono Out is silent, not playing a held
// note forever.
TEST(RandomPrograms, MidiLinkEditsEndTheVoicesTheyCutOff) {
    InitWorker(true);
    constexpr short kSine = 33;
    enum Edit { kDelete, kMove, kRemoveLinks, kMadeThenUndone, kDeletedUndoneRedone };
    const char* names[] = {"the link deleted", "the link moved to a loose voice source",
                           "its source's links removed", "the link made, then undone",
                           "the link deleted, undone, then redone"};
    for (bool voices : {false, true})
        for (int edit = kDelete; edit <= kDeletedUndoneRedone; ++edit) {
            SCOPED_TRACE(std::string(voices ? "Voices link: " : "MIDI link: ") + names[edit]);
            HostEngine e;
            CSchematicWnd& w = e.Window();
            CSchematicModifier& m = w.m_modifier;
            CInst* xmidi = AddToRoot(e, kXMidi, 2, 1);
            CInst* from = xmidi;
            if (voices) {
                from = AddToRoot(e, kMidiToVoices, 4, 8);
                ASSERT_TRUE(LinkOut(xmidi, 0, from, 0));
            }
            CInst* to = AddToRoot(e, voices ? kVoicesToPoly : kMidiToPoly, 10, 2);
            CInst* sine = AddToRoot(e, kSine, 16, 2);
            CInst* end = AddToRoot(e, kPolyToMono, 22, 2);
            CInst* loose = AddToRoot(e, voices ? kVoicesToPoly : kMidiToPoly, 10, 24);
            ASSERT_TRUE(LinkOut(to, 0, sine, 0) && LinkOut(sine, 0, end, 0) &&
                        LinkOut(end, 0, AddToRoot(e, kMonoOut, 30, 2), 0));
            if (edit == kMadeThenUndone)
                w.PerformAction(new ActCreateNewLink(&m, CInstRef(from), 0, CInstRef(to), 0, false, true));
            else
                ASSERT_TRUE(LinkOut(from, 0, to, 0));
            e.synth->Recompile(true);
            std::vector<std::vector<float>> none;
            auto block = [&] {
                std::vector<std::vector<float>> b(e.synth->m_hostOutputs.size(), std::vector<float>(kFrames, 0.0f));
                e.host->MonoBlock(none, b, kFrames, 0, true, true);
                return b.empty() ? std::vector<float>() : b[0];
            };
            auto silent = [](const std::vector<float>& v) {
                return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
            };
            e.host->Midi(0x90, 1, 69, 100);
            block();
            ASSERT_FALSE(silent(block())) << "the note is heard";
            switch (edit) {
            case kDelete:
                w.PerformAction(new ActDeleteLink(&m, CInstRef(from), from->GetInputCount(), CInstRef(to), 0));
                break;
            case kMove:
                w.PerformAction(new ActMoveLink(&m, CInstRef(to), 0, CInstRef(loose), 0));
                break;
            case kRemoveLinks:
                m.SetSelection({CInstRef(from)});
                w.RemoveLinks();
                break;
            case kMadeThenUndone:
                w.Undo();
                break;
            case kDeletedUndoneRedone:
                w.PerformAction(new ActDeleteLink(&m, CInstRef(from), from->GetInputCount(), CInstRef(to), 0));
                ProcessGuiEvents(0);
                w.Undo();
                ProcessGuiEvents(0);
                e.host->Midi(0x90, 1, 69, 100);
                block();
                w.Redo();
                break;
            }
            ProcessGuiEvents(0);
            ASSERT_EQ(to->GetInput(0)->GetLinkCount(), 0) << "the edit";
            e.host->Midi(0x80, 1, 69, 0);
            std::vector<float> last;
            for (int b = 0; b < 8; ++b)
                last = block();
            EXPECT_TRUE(silent(last)) << "a voice the edit cut off from its MIDI still plays";
        }
}

// Impulse -> Mono to Graph -> Mono Out, the graph's output also read by a section's Add -> Poly
// to Mono -> Mono Out. The graph deleted in the editor while it plays (the program built again
// after it or not), then the delete undone: built again, the Mono Outs and the graph play and
// keep what a fresh engine with no edit does, and no program wrote into a freed block meanwhile.
TEST(RandomPrograms, GraphReadByASectionDeletedAndUndone) {
    InitWorker(true);
    auto build = [](HostEngine& e, std::vector<CInst*>& all) {
        auto add = [&](int type, BYTE x, BYTE y) { return AddToRoot(e, type, x, y, &all); };
        CInst* impulse = add(kImpulse, 2, 2);
        CInst* graph = add(kMonoToGraph, 8, 2);
        CInst* xmidi = add(kXMidi, 2, 10);
        CInst* m2p = add(kMidiToPoly, 8, 10);
        CInst* sum = add(15, 16, 10);
        CInst* end = add(kPolyToMono, 24, 10);
        EXPECT_TRUE(LinkOut(impulse, 0, graph, 0) && LinkOut(graph, 0, add(kMonoOut, 36, 2), 0) &&
                    LinkOut(xmidi, 0, m2p, 0) && LinkOut(m2p, 0, sum, 0) && LinkOut(graph, 0, sum, 1) &&
                    LinkOut(sum, 0, end, 0) && LinkOut(end, 0, add(kMonoOut, 36, 10), 0));
        e.synth->Recompile(true);
        return graph;
    };
    const ArenaFreeHook before = ArenaSetFreeHook(nullptr);
    Quarantine::Install();
    Series fresh;
    {
        HostEngine e;
        e.Window();
        std::vector<CInst*> all;
        CInst* graph = build(e, all);
        fresh = e.PlayAll({}, nullptr, {graph});
        ASSERT_EQ(fresh.size(), 3u);
    }
    for (bool recompile : {false, true}) {
        SCOPED_TRACE(recompile ? "built again after each step" : "as the edits leave it");
        HostEngine e;
        CSchematicWnd& w = e.Window();
        std::vector<CInst*> all;
        CInst* graph = build(e, all);
        CSchematicModifier& m = w.m_modifier;
        m.SetSelection({CInstRef(graph)});
        e.PlayAll();
        w.DeleteSelection();
        ProcessGuiEvents(0);
        if (recompile)
            e.synth->Recompile(true);
        e.PlayAll();
        EXPECT_EQ(Quarantine::CheckAndRelease(), "") << "after the delete";
        w.Undo();
        ProcessGuiEvents(0);
        m.SetSelection({});
        e.synth->Recompile(true);
        e.host = std::make_unique<CTestHostWrapper>(*e.synth);
        ClearTap(graph);
        const Series heard = e.PlayAll({}, nullptr, {graph});
        ASSERT_EQ(heard.size(), fresh.size());
        for (size_t o = 0; o < heard.size(); ++o)
            EXPECT_TRUE(heard[o] == fresh[o]) << "output " << o;
        EXPECT_EQ(Quarantine::CheckAndRelease(), "") << "after the undo";
    }
    ArenaSetFreeHook(before);
}

// Impulse -> (Mono to Graph or Counter) -> Add -> Signal Analyser and Mono Out, played, then in
// the editor alone. The analyser analyses (it keeps the graph's or Counter's state aside while
// it runs them on its copy); the component is deleted and the undo list let go, which frees it;
// the analyser analyses again without touching the freed component.
TEST(RandomPrograms, AnalyserAfterWhatItKeptAsideIsFreed) {
    InitWorker(true);
    for (short keeping : {kMonoToGraph, kCounter}) {
        SCOPED_TRACE(keeping == kCounter ? "Counter" : "Mono to Graph");
        HostEngine e;
        CSchematicWnd& w = e.Window();
        CInst* impulse = AddToRoot(e, kImpulse, 2, 2);
        CInst* kept = AddToRoot(e, keeping, 8, 2);
        CInst* sum = AddToRoot(e, 15, 14, 2);
        auto* analyser = static_cast<CInstRunOnce*>(AddToRoot(e, kAnalyser, 20, 8));
        ASSERT_TRUE(LinkOut(impulse, 0, kept, 0) && LinkOut(kept, 0, sum, 0) && LinkOut(sum, 0, analyser, 0) &&
                    LinkOut(sum, 0, AddToRoot(e, kMonoOut, 30, 2), 0));
        e.synth->Recompile(true);
        e.PlayAll();
        e.host.reset(); // the editor alone: no host plays the program
        analyser->Analyse(-1);
        w.m_modifier.SetSelection({CInstRef(kept)});
        w.DeleteSelection();
        ProcessGuiEvents(0);
        e.synth->Lock();
        w.m_undoStack.Clear();
        e.synth->Unlock();
        ProcessGuiEvents(0);
        analyser->Analyse(-1);
    }
}

// The suite's own seeds (fewer in the sanitizer build, whose programs run several times
// slower); FG_RANDOM_SEEDS replaces them.
TEST(RandomPrograms, HostBlockPath) {
    RunSuite("host", testenv::kSanitizedBuild ? testenv::ItemRange{1, 40} : testenv::ItemRange{1, 300});
}

void RunFixedSeeds(const char* mode, const std::vector<unsigned>& seeds) {
    for (unsigned seed : seeds) {
        const std::vector<std::string> failures = RunSeeds(mode, testenv::ItemRange{seed, seed}, 1);
        EXPECT_TRUE(failures.empty()) << failures.front();
    }
}

// Seeds past the suite's own that once crashed in the arena during an undo, wrote a freed block,
// played differently after an edit and its undo or once an analysis ran, or ran a Counter beside
// the main program in a section's Down-sample (1172, 13345); with an end that had stopped running
// still among the ends sharing a chain, wrote data areas past their end (2908) or crashed (11081);
// ran what a Down-sample's loop holds at another rate once a section fed the Down-sample or read
// it (4037, 6849, 14466); ran a section's code over another voice source's groups, past their data
// areas (4761, 6742, 10514, 11081, 14343, 16804, 17618); found no room for its analyses' builds in
// an arena the C heap had cut short at that start (13966); after a link into a Selector of a
// section and its undo, kept that Selector's own type as the link had left it (3752); or, through
// a host output, ran what only the engine's program reads through a Down-sample at the outer rate
// (548, 1172), or ran a tap in that Down-sample after its loop (269); or never ran a Delay behind
// an Impulse whose stream type a reader left open (1390, 3710).
TEST(RandomPrograms, SeedsThatOnceFailed) {
    RunFixedSeeds("host", {269u, 548u, 1172u, 2908u, 3162u, 3752u, 4037u, 4761u, 6742u, 6849u, 10514u, 11081u,
                           13345u, 13588u, 13966u, 14343u, 14466u, 16804u, 17618u, 718289u, 725609u, 729211u,
                           732867u, 736920u, 740999u, 1390u, 3710u, 28244u, 769u, 2371u});
}

TEST(RandomProgramsJack, AsioOutOnJack) {
    RunSuite("jack", testenv::kSanitizedBuild ? testenv::ItemRange{1, 15} : testenv::ItemRange{1, 80});
}

// JACK seeds past the suite's own that once failed: 1636 wrote past the voice groups of an end
// that another source's collection took in (the groups were sized without the part that source's
// ends share).
TEST(RandomProgramsJack, SeedsThatOnceFailed) {
    RunFixedSeeds("jack", {1636u});
}

} // namespace
} // namespace randomprog

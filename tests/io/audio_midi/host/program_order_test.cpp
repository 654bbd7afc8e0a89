// What a compiled program plays does not depend on the order in which its components and links
// were made: a poly section with several ends, a Down-sample beside a plain reader of its source,
// a feedback loop, a Signal Analyser beside the running program, a build over links an edit took
// off and put back, an end heard for a while; played through the host block or a TP Out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "../audio_component_fixture.h"
#include "codelang/code_edit.h"
#include "codelang/run_once.h"
#include "components/gui/displays/mono_to_graph.h"
#include "components/stream/stream_delays.h"
#include "engine/data_area_guard.h"
#include "engine/host_wrapper.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "support/freed_marker.h"
#include "support/plugin_mode.h"

namespace programorder {
namespace {

using audiotest::AudioComponentTest;
using testenv::ScopedPluginMode;

constexpr int kMidiExtInId = 6, kAddId = 15, kRampId = 32, kSineId = 33, kMinId = 86, kMaxId = 85,
              kMonoOutId = 332, kCounterId = 343, kDelayId = 77, kDownSampleId = 368, kAnalyserId = 145,
              kImpulseId = 36, kMonoToGraphId = 159;
constexpr int kFreqOut = 0;
constexpr int kFrames = 256;

using audiotest::Same;
using audiotest::Series;

// A Counter read after a Down-sample's loop that runs it twice a sample: 1, 3, 5, ...
testing::AssertionResult CountsTwiceASample(const Series& heard) {
    Series want(static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        want[size_t(i)] = float(2 * i + 1);
    return Same(heard, want);
}

class ProgramOrderTest : public AudioComponentTest {
protected:
    void Restart() {
        m_synth.reset();
        m_synth = std::make_unique<CSynth>();
    }
    // The samples of each Mono Out asked for (whatever the engine's own order of them), with a
    // note held from the start when a MIDI In is given; notes are sent before the block.
    std::vector<Series> Play(const std::vector<CInst*>& outs, CInst* xmidi = nullptr, int frames = kFrames,
                             const std::vector<int>& notes = {69}) {
        CTestHostWrapper host(*m_synth);
        if (xmidi)
            for (int note : notes)
                host.Midi(0x90, 1, WORD(note), 100);
        return Block(host, outs, frames);
    }
    std::vector<Series> Block(CTestHostWrapper& host, const std::vector<CInst*>& outs, int frames) {
        const auto& all = m_synth->m_hostOutputs;
        std::vector<std::vector<float>> none, block(all.size(), std::vector<float>(size_t(frames), -7.0f));
        host.MonoBlock(none, block, frames, 0, true, true);
        std::vector<Series> result;
        for (CInst* out : outs) {
            const auto at = std::find(all.begin(), all.end(), out);
            result.push_back(at == all.end() ? Series() : block[size_t(at - all.begin())]);
        }
        return result;
    }
    // A Signal Analyser reading output 0 of what, over a count of samples.
    CInstRunOnce* Analyser(CInst* what, int samples) {
        auto* analyser = Add<CInstRunOnce>(kAnalyserId, 20, 10);
        audiotest::CValueSource* count = Source(0.0f);
        Link(what, 0, analyser, 0);
        Link(count, 1, analyser, 1);
        count->SendInt(samples);
        return analyser;
    }
    // A section's start: MIDI In -> MIDI to Poly (frequency on output 0).
    CInst* VoiceSource(CInst** xmidi, BYTE x) {
        *xmidi = Add(kMidiExtInId, x, 1);
        CInst* m2p = Add(kMidiToPolyTypeId, x, 4);
        Link(*xmidi, 0, m2p, 0);
        return m2p;
    }
    // MIDI In -> MIDI to Poly -> Sine -> a Mono to Graph, or a Delay of `length` samples.
    struct KeptChain {
        CInst* xmidi;
        CInst* sine;
        CInst* kept;
        CLink* fed; // Sine -> kept
    };
    KeptChain SineIntoKept(bool delay, int length) {
        KeptChain c{};
        CInst* m2p = VoiceSource(&c.xmidi, 2);
        c.sine = Add(kSineId, 4, 8);
        c.kept = Add(delay ? kDelayId : kMonoToGraphId, 6, 8);
        Link(m2p, kFreqOut, c.sine, 0);
        c.fed = Link(c.sine, 0, c.kept, 0);
        if (delay) {
            audiotest::CValueSource* source = Source(0.0f);
            Link(source, 1, c.kept, 1);
            source->SendInt(length);
        }
        return c;
    }
    // Where a Delay's or a Mono to Graph's ring is written next.
    static int RingPosition(CInst* kept) {
        if (auto* d = dynamic_cast<CInstDynDelay*>(kept))
            return d->m_position;
        return static_cast<CInstMonoToGraph*>(kept)->m_writeIndex;
    }
};

// MIDI to Poly -> Sine, read by two Poly to Mono ends: whichever Mono Out and whichever link to
// an end is made first, both ends hear the Sine as one end alone hears it, in each of two voice
// groups: its phase advances once per group and sample, in the sample both read.
TEST_F(ProgramOrderTest, TwoEndsOfOneSectionHearTheSameSample) {
    ScopedPluginMode plugin;
    const std::vector<int> notes = {60, 64, 67, 71, 74};
    auto build = [&](int ends, bool outBFirst, bool linkBFirst) {
        Restart();
        CInst* xmidi = nullptr;
        CInst* m2p = VoiceSource(&xmidi, 2);
        CInst* sine = Add(kSineId, 10, 4);
        Link(m2p, kFreqOut, sine, 0);
        std::vector<CInst*> endOf(2, nullptr), outs(2, nullptr);
        std::vector<int> order = {0, 1};
        if (outBFirst)
            std::reverse(order.begin(), order.end());
        for (int k : order) {
            if (k >= ends)
                continue;
            endOf[size_t(k)] = Add(kPolyToMonoTypeId, BYTE(20), BYTE(4 + 6 * k));
            outs[size_t(k)] = Add(kMonoOutId, BYTE(30), BYTE(4 + 6 * k));
            Link(endOf[size_t(k)], 0, outs[size_t(k)], 0);
        }
        for (int k : linkBFirst ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
            if (k < ends)
                Link(sine, 0, endOf[size_t(k)], 0);
        m_synth->Recompile(true);
        outs.resize(size_t(ends));
        return Play(outs, xmidi, kFrames, notes);
    };
    const Series alone = build(1, false, false)[0];
    EXPECT_NE(alone[100], 0.0f);
    for (bool outBFirst : {false, true}) {
        for (bool linkBFirst : {false, true}) {
            SCOPED_TRACE(std::string(outBFirst ? "Mono Out B" : "Mono Out A") + " made first, " +
                         (linkBFirst ? "end B" : "end A") + " linked first");
            const std::vector<Series> heard = build(2, outBFirst, linkBFirst);
            EXPECT_TRUE(Same(heard[0], alone)) << "end A against one end alone";
            EXPECT_TRUE(Same(heard[1], alone)) << "end B against one end alone";
        }
    }
}

// f -> Sine S; Add2 = S + S; Add3 = S + Add2; three ends read S, Add2 and Add3. Made in each of
// the six orders the ends hear what they hear in the first; an end added while it plays leaves
// the others' samples as a build with all three from the start has them.
TEST_F(ProgramOrderTest, ThreeEndsOfOneChainInEveryOrder) {
    ScopedPluginMode plugin;
    struct Made {
        CInst* xmidi;
        CInst* sources[3];
        CInst* outs[3];
    };
    auto parts = [&]() {
        Restart();
        Made m{};
        CInst* m2p = VoiceSource(&m.xmidi, 2);
        CInst* sine = Add(kSineId, 10, 4);
        CInst* add2 = Add(kAddId, 14, 4);
        CInst* add3 = Add(kAddId, 18, 4);
        Link(m2p, kFreqOut, sine, 0);
        Link(sine, 0, add2, 0);
        Link(sine, 0, add2, 1);
        Link(sine, 0, add3, 0);
        Link(add2, 0, add3, 1);
        m.sources[0] = sine;
        m.sources[1] = add2;
        m.sources[2] = add3;
        return m;
    };
    auto end = [&](Made& m, int k) {
        CInst* p2m = Add(kPolyToMonoTypeId, 24, BYTE(4 + 6 * k));
        m.outs[k] = Add(kMonoOutId, 30, BYTE(4 + 6 * k));
        Link(m.sources[k], 0, p2m, 0);
        Link(p2m, 0, m.outs[k], 0);
    };
    std::vector<int> order = {0, 1, 2};
    std::vector<Series> first;
    do {
        SCOPED_TRACE("ends made in the order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]));
        Made m = parts();
        for (int k : order)
            end(m, k);
        m_synth->Recompile(true);
        const std::vector<Series> heard = Play({m.outs[0], m.outs[1], m.outs[2]}, m.xmidi);
        if (first.empty())
            first = heard;
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(Same(heard[size_t(k)], first[size_t(k)])) << "end " << k;
    } while (std::next_permutation(order.begin(), order.end()));

    // The end of Add3 added between two blocks, the ends of S and Add2 playing.
    auto twoBlocks = [&](bool addLater) {
        Made m = parts();
        end(m, 0);
        end(m, 1);
        if (!addLater)
            end(m, 2);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        host.Midi(0x90, 1, 69, 100);
        Block(host, {}, kFrames);
        if (addLater)
            end(m, 2);
        return Block(host, {m.outs[0], m.outs[1]}, kFrames);
    };
    const std::vector<Series> whole = twoBlocks(false);
    const std::vector<Series> added = twoBlocks(true);
    EXPECT_TRUE(Same(added[0], whole[0])) << "end of S";
    EXPECT_TRUE(Same(added[1], whole[1])) << "end of Add2";
}

// Counter -> Down-sample -> Mono Out A and Counter -> Mono Out B, whichever Mono Out and link is
// made first: the Counter runs at the Down-sample's inner rate, twice a sample, and B hears it
// after the loop.
TEST_F(ProgramOrderTest, DownSampleBesideAPlainReaderOfItsSource) {
    ScopedPluginMode plugin;
    auto build = [&](bool plainFirst) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        CInst* down = Add(kDownSampleId, 10, 2);
        CInst* a = nullptr;
        CInst* b = nullptr;
        auto plain = [&] {
            b = Add(kMonoOutId, 20, 8);
            Link(counter, 0, b, 0);
        };
        auto oversampled = [&] {
            a = Add(kMonoOutId, 20, 2);
            Link(counter, 0, down, 0);
            Link(down, 0, a, 0);
        };
        if (plainFirst) {
            plain();
            oversampled();
        } else {
            oversampled();
            plain();
        }
        m_synth->Recompile(true);
        return Play({a, b});
    };
    for (bool plainFirst : {false, true}) {
        SCOPED_TRACE(plainFirst ? "plain reader made first" : "Down-sample's reader made first");
        const std::vector<Series> heard = build(plainFirst);
        EXPECT_TRUE(CountsTwiceASample(heard[1])) << "Mono Out B";
        EXPECT_TRUE(CountsTwiceASample(heard[0])) << "Mono Out A";
    }
}

// Counter -> Mono Out B, and Add = Counter + a poly stream -> Down-sample -> Mono Out A. The
// program reads the poly stream as an unlinked input and runs the rest as it would without the
// voice source: the Down-sample's loop runs the Counter twice a sample, with or without a MIDI to
// Poly on the Add's other input, so B hears the same either way.
TEST_F(ProgramOrderTest, DownSampleOfAPolyStreamRunsItsLoopInTheProgram) {
    ScopedPluginMode plugin;
    auto build = [&](bool voiceSource) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        CInst* add = Add(kAddId, 10, 2);
        CInst* down = Add(kDownSampleId, 16, 2);
        CInst* a = Add(kMonoOutId, 24, 2);
        CInst* b = Add(kMonoOutId, 24, 8);
        CInst* xmidi = nullptr;
        if (voiceSource)
            Link(VoiceSource(&xmidi, 2), kFreqOut, add, 1);
        Link(counter, 0, add, 0);
        Link(add, 0, down, 0);
        Link(down, 0, a, 0);
        Link(counter, 0, b, 0);
        m_synth->Recompile(true);
        return Play({a, b}, xmidi);
    };
    for (bool voiceSource : {false, true}) {
        SCOPED_TRACE(voiceSource ? "with a voice source" : "without a voice source");
        const std::vector<Series> heard = build(voiceSource);
        EXPECT_TRUE(CountsTwiceASample(heard[1])) << "Mono Out B";
        EXPECT_TRUE(CountsTwiceASample(heard[0])) << "Mono Out A";
    }
}

// Counter -> Down-sample -> Mono Out A, with the Counter read plainly by a Mono Out B and by a
// TP Out. Played through the TP Out alone, whose program reads only the Counter, the Counter
// still counts at the Down-sample's inner rate, as under the engine's own program: the two
// programs run every component at one rate.
TEST_F(ProgramOrderTest, DownSampleOnlyTheEnginesProgramReadsSetsTheRateOfATpOutsSource) {
    constexpr int kTpOutId = 487;
    ScopedPluginMode plugin;
    CInst* counter = Add(kCounterId, 2, 2);
    CInst* down = Add(kDownSampleId, 10, 2);
    CInst* a = Add(kMonoOutId, 20, 2);
    CInst* b = Add(kMonoOutId, 20, 8);
    CInst* tp = Add(kTpOutId, 30, 8);
    ASSERT_TRUE(counter && down && a && b && tp);
    Link(counter, 0, down, 0);
    Link(down, 0, a, 0);
    Link(counter, 0, b, 0);
    Link(counter, 0, tp, 0);
    m_synth->Recompile(true);
    CTestHostWrapper host(*m_synth);
    std::vector<float> pairs(2 * kFrames, -7.0f);
    host.Output(pairs, kFrames, true);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(pairs[2 * size_t(i)], float(2 * i + 1)) << "TP Out, sample " << i;
}

// Counter -> Mono to Graph -> Down-sample -> Mono Out, and a TP Out reading a value: the graph
// runs in the Down-sample's loop, at every stage, under the TP Out's program as under the
// engine's own, and keeps the same samples.
TEST_F(ProgramOrderTest, GraphInADownSampleOnlyTheEnginesProgramReadsKeepsItsSamplesThroughATpOut) {
    constexpr int kTpOutId = 487;
    ScopedPluginMode plugin;
    auto graphed = [&](bool tpOut) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        auto* graph = Add<CInstMonoToGraph>(kMonoToGraphId, 6, 2);
        CInst* down = Add(kDownSampleId, 10, 2);
        CInst* a = Add(kMonoOutId, 20, 2);
        Link(counter, 0, graph, 0);
        Link(graph, 0, down, 0);
        Link(down, 0, a, 0);
        CTestHostWrapper host(*m_synth);
        if (tpOut) {
            CInst* tp = Add(kTpOutId, 30, 8);
            Link(Source(0.5f), 0, tp, 0);
            m_synth->Recompile(true);
            std::vector<float> pairs(2 * kFrames, 0.0f);
            host.Output(pairs, kFrames, true);
        } else {
            m_synth->Recompile(true);
            Block(host, {a}, kFrames);
        }
        Series kept(std::begin(graph->m_samples), std::end(graph->m_samples));
        kept.push_back(float(graph->m_writeIndex));
        return kept;
    };
    const Series engine = graphed(false);
    EXPECT_TRUE(Same(graphed(true), engine));
}

// MIDI to Poly -> Sine -> Mono to Graph -> Poly to Mono -> Mono Out, and a TP Out reading a
// value: the graph runs in the end's section, from the TP Out's program as from the engine's
// own, once a sample, and keeps the same samples.
TEST_F(ProgramOrderTest, GraphInASectionOnlyTheEnginesProgramReadsKeepsItsSamplesThroughATpOut) {
    constexpr int kTpOutId = 487;
    ScopedPluginMode plugin;
    auto graphed = [&](bool tpOut) {
        Restart();
        const KeptChain c = SineIntoKept(false, 0);
        CInst* end = Add(kPolyToMonoTypeId, 10, 8);
        CInst* a = Add(kMonoOutId, 20, 8);
        Link(c.kept, 0, end, 0);
        Link(end, 0, a, 0);
        CTestHostWrapper host(*m_synth);
        if (tpOut) {
            CInst* tp = Add(kTpOutId, 30, 14);
            Link(Source(0.5f), 0, tp, 0);
        }
        m_synth->Recompile(true);
        host.Midi(0x90, 1, 69, 100);
        if (tpOut) {
            std::vector<float> pairs(2 * kFrames, 0.0f);
            host.Output(pairs, kFrames, true);
        } else {
            Block(host, {a}, kFrames);
        }
        const auto* graph = static_cast<CInstMonoToGraph*>(c.kept);
        Series kept(std::begin(graph->m_samples), std::begin(graph->m_samples) + kFrames);
        kept.push_back(float(graph->m_writeIndex));
        return kept;
    };
    const Series engine = graphed(false);
    ASSERT_EQ(engine.back(), float(kFrames));
    ASSERT_NE(engine[size_t(kFrames) - 1], 0.0f);
    EXPECT_TRUE(Same(graphed(true), engine));
}

// X = Ramp + Y and Y = max(X, Ramp) close a loop; Mono Outs read X and Y. Whichever Mono Out is
// made first (so whichever the program's walk meets the loop through), the loop reads the sample
// before at the same link.
TEST_F(ProgramOrderTest, FeedbackLoopReadsTheSampleBeforeAtOnePlace) {
    ScopedPluginMode plugin;
    auto build = [&](bool yFirst) {
        Restart();
        CInst* ramp = Add(kRampId, 2, 2);
        Link(Source(1.0f / 64.0f), 0, ramp, 0);
        CInst* x = Add(kAddId, 10, 2);
        CInst* y = Add(kMaxId, 10, 8);
        CInst* outX = nullptr;
        CInst* outY = nullptr;
        if (yFirst) {
            outY = Add(kMonoOutId, 20, 8);
            outX = Add(kMonoOutId, 20, 2);
        } else {
            outX = Add(kMonoOutId, 20, 2);
            outY = Add(kMonoOutId, 20, 8);
        }
        Link(ramp, 0, x, 0);
        Link(y, 0, x, 1);
        Link(x, 0, y, 0);
        Link(ramp, 0, y, 1);
        Link(x, 0, outX, 0);
        Link(y, 0, outY, 0);
        m_synth->Recompile(true);
        return Play({outX, outY});
    };
    const std::vector<Series> xFirst = build(false);
    const std::vector<Series> yFirst = build(true);
    EXPECT_NE(xFirst[0][kFrames - 1], 0.0f);
    EXPECT_TRUE(Same(yFirst[0], xFirst[0])) << "X";
    EXPECT_TRUE(Same(yFirst[1], xFirst[1])) << "Y";
}

// A Counter or a Delay the program plays, analysed by a Signal Analyser: analyses between two
// blocks, and a build of the analyser again (as when an edit is undone), leave what plays as it
// is without them; two analyses in a row give the same samples.
TEST_F(ProgramOrderTest, SignalAnalyserRunsACopyOfWhatItAnalyses) {
    ScopedPluginMode plugin;
    enum Kind { kCounter, kDelay };
    auto run = [&](Kind kind, int analyses, bool rebuild) {
        Restart();
        CInst* stateful = Add(kind == kCounter ? kCounterId : kDelayId, 2, 2);
        if (kind == kDelay) {
            CInst* ramp = Add(kRampId, 2, 8);
            Link(Source(1.0f / 64.0f), 0, ramp, 0);
            Link(ramp, 0, stateful, 0);
            audiotest::CValueSource* length = Source(0.0f);
            Link(length, 1, stateful, 1);
            length->SendInt(3);
        }
        CInst* out = Add(kMonoOutId, 20, 2);
        Link(stateful, 0, out, 0);
        CInstRunOnce* analyser = Analyser(stateful, 16);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        Series played = Block(host, {out}, 64)[0];
        std::vector<float> first;
        for (int i = 0; i < analyses; ++i) {
            analyser->Analyse(-1);
            const std::vector<float>& samples = *analyser->R2L_GetFloatArray(0, 0);
            if (i == 0)
                first = samples;
            EXPECT_EQ(samples, first) << "analysis " << i;
        }
        if (rebuild)
            analyser->Rebuild(m_synth->NextTriggerId());
        const Series more = Block(host, {out}, 64)[0];
        played.insert(played.end(), more.begin(), more.end());
        return played;
    };
    // Freed areas are kept marked: the analyser's code never writes one it gave back.
    const ArenaFreeHook before = ArenaSetFreeHook(nullptr);
    testenv::Quarantine::Install();
    for (Kind kind : {kCounter, kDelay}) {
        SCOPED_TRACE(kind == kCounter ? "Counter" : "Delay");
        const Series alone = run(kind, 0, false);
        EXPECT_TRUE(Same(run(kind, 10, false), alone)) << "ten analyses";
        EXPECT_TRUE(Same(run(kind, 0, true), alone)) << "built again";
        Restart();
        EXPECT_EQ(testenv::Quarantine::CheckAndRelease(), "");
    }
    ArenaSetFreeHook(before);
}

// A Signal Analyser built over one layout analyses after the engine laid its programs out again
// (a section added before the slots it reads): it builds again first, gives the samples it gave,
// and writes nothing outside its data area.
TEST_F(ProgramOrderTest, SignalAnalyserAfterANewLayout) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    {
        Restart();
        CInst* ramp = Add(kRampId, 2, 2);
        Link(Source(1.0f / 64.0f), 0, ramp, 0);
        CInst* min = Add(kMinId, 8, 2);
        Link(ramp, 0, min, 0);
        Link(ramp, 0, min, 1);
        CInst* out = Add(kMonoOutId, 20, 2);
        Link(min, 0, out, 0);
        CInstRunOnce* analyser = Analyser(min, 64);
        m_synth->Recompile(true);
        analyser->Analyse(-1);
        const std::vector<float> before = *analyser->R2L_GetFloatArray(0, 0);
        // A section laid out first moves every slot after it.
        CInst* xmidi = nullptr;
        CInst* m2p = VoiceSource(&xmidi, 30);
        CInst* sine = Add(kSineId, 36, 4);
        CInst* p2m = Add(kPolyToMonoTypeId, 40, 4);
        Link(m2p, kFreqOut, sine, 0);
        Link(sine, 0, p2m, 0);
        Link(p2m, 0, Add(kMonoOutId, 44, 4), 0);
        m_synth->Recompile(true);
        const ArenaFreeHook hook = ArenaSetFreeHook(nullptr);
        testenv::Quarantine::Install();
        analyser->Analyse(-1);
        EXPECT_EQ(*analyser->R2L_GetFloatArray(0, 0), before);
        Restart();
        EXPECT_EQ(testenv::Quarantine::CheckAndRelease(), "") << "an area was written after its free";
        ArenaSetFreeHook(hook);
    }
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// A link whose source end an edit took off while the programs were laid out (an undo puts it back
// afterwards): the build that follows lays the source out again instead of running it over slots
// of an older layout.
TEST_F(ProgramOrderTest, LinkPutBackAfterALayoutWithoutItsSource) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    auto build = [&](bool offDuringALayout) {
        Restart();
        CInst* out = Add(kMonoOutId, 20, 2);
        CInst* min = Add(kMinId, 10, 2);
        Link(min, 0, out, 0);
        CInst* ramp = Add(kRampId, 2, 2);
        Link(Source(1.0f / 64.0f), 0, ramp, 0);
        CLink* into = Link(ramp, 0, min, 0);
        Link(ramp, 0, min, 1);
        m_synth->Recompile(true);
        if (offDuringALayout) {
            into->DisconnectOutputEnd();
            m_synth->Recompile(true);
            into->ReconnectOutputEnd();
            // The relink of the running program an edit makes: over the last layout, or a new one
            // when a link leads outside it.
            m_synth->RebuildStreamCodeFor(m_synth->NextTriggerId());
        }
        return Play({out})[0];
    };
    const ArenaFreeHook before = ArenaSetFreeHook(nullptr);
    testenv::Quarantine::Install();
    const Series whole = build(false);
    EXPECT_TRUE(Same(build(true), whole));
    Restart();
    EXPECT_EQ(testenv::Quarantine::CheckAndRelease(), "");
    ArenaSetFreeHook(before);
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// Two sections on one MIDI In read one plain Ramp: A (Sine, with two ends) and B (an Add). Each
// voice source plays in its own ends only, whichever section is made first: the ends hear what
// their section alone makes, and no group's data area is run past its end.
TEST_F(ProgramOrderTest, SectionsSharingAPlainSourceKeepTheirOwnVoices) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    enum Section { kA, kB };
    auto build = [&](const std::vector<Section>& sections) {
        Restart();
        CInst* xmidi = Add(kMidiExtInId, 2, 1);
        CInst* ramp = Add(kRampId, 2, 30);
        Link(Source(1.0f / 64.0f), 0, ramp, 0);
        std::map<std::string, CInst*> outs;
        auto end = [&](CInst* from, const std::string& name, BYTE y) {
            CInst* p2m = Add(kPolyToMonoTypeId, 30, y);
            outs[name] = Add(kMonoOutId, 36, y);
            Link(from, 0, p2m, 0);
            Link(p2m, 0, outs[name], 0);
        };
        for (Section s : sections) {
            const BYTE y = BYTE(s == kA ? 2 : 16);
            CInst* m2p = Add(kMidiToPolyTypeId, 8, y);
            Link(xmidi, 0, m2p, 0);
            CInst* add = Add(kAddId, 20, y);
            Link(ramp, 0, add, 1);
            if (s == kA) {
                CInst* sine = Add(kSineId, 14, y);
                Link(m2p, kFreqOut, sine, 0);
                Link(sine, 0, add, 0);
                end(add, "A1", y);
                end(sine, "A2", BYTE(y + 6));
            } else {
                Link(m2p, kFreqOut, add, 0);
                end(add, "B", y);
            }
        }
        m_synth->Recompile(true);
        std::vector<CInst*> order;
        for (const auto& [name, out] : outs)
            order.push_back(out);
        const std::vector<Series> heard = Play(order, xmidi, kFrames, {60, 64});
        std::map<std::string, Series> byName;
        size_t k = 0;
        for (const auto& [name, out] : outs)
            byName[name] = heard[k++];
        return byName;
    };
    std::map<std::string, Series> alone = build({kA});
    alone.merge(build({kB}));
    EXPECT_NE(alone["B"][100], 0.0f);
    for (const std::vector<Section>& sections : {std::vector<Section>{kA, kB}, std::vector<Section>{kB, kA}}) {
        SCOPED_TRACE(sections[0] == kA ? "A made first" : "B made first");
        std::map<std::string, Series> both = build(sections);
        for (const auto& [name, series] : alone)
            EXPECT_TRUE(Same(both[name], series)) << "end " << name << " against its section alone";
    }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// Two MIDI to Poly on one MIDI In: A -> Sine, Add = Sine + B's frequency; ends read the Add and
// the Sine. Whichever voice source, and whichever link into the Add, is made first, the ends hear
// the same: a section two voice sources lead to plays the voices of the one placed first.
TEST_F(ProgramOrderTest, SectionOfTwoVoiceSourcesInEveryOrder) {
    ScopedPluginMode plugin;
    auto build = [&](bool bFirst, bool linkBFirst) {
        Restart();
        CInst* xmidi = Add(kMidiExtInId, 2, 1);
        CInst* sources[2] = {};
        for (int k : bFirst ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            sources[k] = Add(kMidiToPolyTypeId, 8, BYTE(2 + 14 * k));
            Link(xmidi, 0, sources[k], 0);
        }
        CInst* sine = Add(kSineId, 14, 2);
        Link(sources[0], kFreqOut, sine, 0);
        CInst* add = Add(kAddId, 20, 2);
        for (int in : linkBFirst ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            if (in == 0)
                Link(sine, 0, add, 0);
            else
                Link(sources[1], kFreqOut, add, 1);
        }
        std::vector<CInst*> outs;
        for (CInst* from : {add, sine}) {
            const BYTE y = BYTE(2 + 6 * outs.size());
            CInst* p2m = Add(kPolyToMonoTypeId, 30, y);
            outs.push_back(Add(kMonoOutId, 36, y));
            Link(from, 0, p2m, 0);
            Link(p2m, 0, outs.back(), 0);
        }
        m_synth->Recompile(true);
        return Play(outs, xmidi, kFrames, {60, 64});
    };
    const std::vector<Series> first = build(false, false);
    EXPECT_NE(first[1][100], 0.0f);
    for (bool bFirst : {false, true})
        for (bool linkBFirst : {false, true}) {
            SCOPED_TRACE(std::string(bFirst ? "B" : "A") + " made first, " + (linkBFirst ? "B's" : "the Sine's") +
                         " link into the Add made first");
            const std::vector<Series> heard = build(bFirst, linkBFirst);
            EXPECT_TRUE(Same(heard[0], first[0])) << "end of the Add";
            EXPECT_TRUE(Same(heard[1], first[1])) << "end of the Sine";
        }
}

// MIDI to Poly -> Sine -> ends E1 and E2, each into a Mono Out; then E2's Mono Out link is taken
// off, so the source no longer plays in E2. E2 (laid out after E1, with more data) shares no part
// with E1 any more: every end whose code runs on the source's groups fits in them.
TEST_F(ProgramOrderTest, AnEndItsSourceNoLongerPlaysInSharesNothing) {
    ScopedPluginMode plugin;
    Restart();
    CInst* xmidi = nullptr;
    auto* m2p = static_cast<CInstMidiToPoly*>(VoiceSource(&xmidi, 2));
    CInst* sine = Add(kSineId, 10, 4);
    Link(m2p, kFreqOut, sine, 0);
    CInst* ends[2] = {};
    CLink* outLinks[2] = {};
    for (int k = 0; k < 2; ++k) {
        ends[k] = Add(kPolyToMonoTypeId, 20, BYTE(4 + 6 * k));
        CInst* from = sine;
        if (k == 1) // more data in E2's section
            for (int n = 0; n < 4; ++n) {
                CInst* add = Add(kAddId, BYTE(14 + n), 12);
                Link(from, 0, add, 0);
                Link(sine, 0, add, 1);
                from = add;
            }
        Link(from, 0, ends[k], 0);
        outLinks[k] = Link(ends[k], 0, Add(kMonoOutId, 30, BYTE(4 + 6 * k)), 0);
    }
    m_synth->Recompile(true);
    outLinks[1]->DisconnectOutputEnd();
    m_synth->Recompile(true);
    ASSERT_EQ(m2p->GetSectionCount(), 1);
    Play({}, xmidi);
    ASSERT_GT(m2p->GetGroupCount(), 0);
    const int groupSize = m2p->GetGroup(0)->GetDataSize();
    for (CInst* member : static_cast<CInstPolyToMono*>(ends[0])->Family())
        EXPECT_LE(static_cast<CInstPolyToMono*>(member)->m_dataSize, groupSize)
            << (member == ends[1] ? "E2" : "E1") << " shares a part with E1 on groups too small for it";
    outLinks[1]->ReconnectOutputEnd();
}

// MIDI to Poly -> Sine -> end A -> Mono Out A, and Sine -> Down-sample -> end B, whose output no
// Mono Out reads. An edit that has B heard for a while and its undo leave A hearing the Sine as
// before: B, silent again, no longer counts among the ends that share the Sine (which would put
// the Sine into the shared part at the Down-sample's rate, twice a sample).
TEST_F(ProgramOrderTest, AnEndHeardForAWhileLeavesTheEndsThatShare) {
    ScopedPluginMode plugin;
    auto build = [&](bool heardForAWhile) {
        Restart();
        CInst* xmidi = nullptr;
        CInst* m2p = VoiceSource(&xmidi, 2);
        CInst* sine = Add(kSineId, 10, 4);
        Link(m2p, kFreqOut, sine, 0);
        CInst* a = Add(kPolyToMonoTypeId, 20, 4);
        CInst* outA = Add(kMonoOutId, 30, 4);
        Link(sine, 0, a, 0);
        Link(a, 0, outA, 0);
        CInst* down = Add(kDownSampleId, 20, 10);
        CInst* b = Add(kPolyToMonoTypeId, 30, 10);
        Link(sine, 0, down, 0);
        Link(down, 0, b, 0);
        m_synth->Recompile(true);
        if (heardForAWhile) {
            CInst* outB = Add(kMonoOutId, 40, 10);
            CLink* heard = Link(b, 0, outB, 0);
            m_synth->Recompile(true);
            heard->Remove(true);
            delete heard;
            m_synth->Recompile(true);
        }
        return Play({outA}, xmidi)[0];
    };
    const Series fresh = build(false);
    EXPECT_TRUE(Same(build(true), fresh));
}

// Two MIDI to Poly on one MIDI In, five notes held, then the host's All Notes Off: the voices of
// both sections end together, in the block after it.
TEST_F(ProgramOrderTest, AllNotesOffEndsEveryVoiceOfTwoSourcesInOneBlock) {
    ScopedPluginMode plugin;
    Restart();
    CInst* xmidi = Add(kMidiExtInId, 2, 1);
    CInst* outs[2] = {};
    for (int s = 0; s < 2; ++s) {
        CInst* m2p = Add(kMidiToPolyTypeId, BYTE(6), BYTE(2 + 8 * s));
        CInst* sine = Add(kSineId, BYTE(12), BYTE(2 + 8 * s));
        CInst* p2m = Add(kPolyToMonoTypeId, BYTE(18), BYTE(2 + 8 * s));
        outs[s] = Add(kMonoOutId, BYTE(24), BYTE(2 + 8 * s));
        Link(xmidi, 0, m2p, 0);
        Link(m2p, kFreqOut, sine, 0);
        Link(sine, 0, p2m, 0);
        Link(p2m, 0, outs[s], 0);
    }
    m_synth->Recompile(true);
    CTestHostWrapper host(*m_synth);
    for (int note : {60, 62, 64, 65, 67})
        host.Midi(0x90, 1, WORD(note), 100);
    Block(host, {}, 64);
    host.AllNotesOff();
    Block(host, {}, 64);
    const std::vector<Series> after = Block(host, {outs[0], outs[1]}, 64);
    for (int s = 0; s < 2; ++s)
        EXPECT_TRUE(std::all_of(after[size_t(s)].begin(), after[size_t(s)].end(), [](float v) { return v == 0.0f; }))
            << "section " << s + 1 << " still sounds";
}

// Two MIDI to Poly on one MIDI In: B's Sine read by end B (laid out first), A's Sine through a
// Down-sample read by two ends of A (a part the two share, laid out after end B), and a component
// that takes in streams of both sources: an Add of A's velocity and B's Sine that no end reads
// (B's end is collected by A too), or an end reading both frequencies. An end's code runs the part
// its family shares on every voice group it is given, whichever section is made first: the groups
// it runs are large enough for that part, and no data area is written past its end.
TEST_F(ProgramOrderTest, SectionsOfTwoVoiceSourcesJoinedByAComponent) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    enum Join { kAddOfBoth, kEndOfBoth };
    auto build = [&](Join join, bool bFirst) {
        Restart();
        CInst* xmidi = Add(kMidiExtInId, 2, 1);
        CInst* m2p[2] = {};
        CInst* sine[2] = {};
        std::vector<CInst*> outs;
        auto end = [&](CInst* from, BYTE y) {
            CInst* p2m = Add(kPolyToMonoTypeId, 24, y);
            outs.push_back(Add(kMonoOutId, 30, y));
            Link(from, 0, p2m, 0);
            Link(p2m, 0, outs.back(), 0);
        };
        auto section = [&](int s) {
            m2p[s] = Add(kMidiToPolyTypeId, 6, BYTE(2 + 20 * s));
            sine[s] = Add(kSineId, 12, BYTE(2 + 20 * s));
            Link(xmidi, 0, m2p[s], 0);
            Link(m2p[s], kFreqOut, sine[s], 0);
        };
        section(bFirst ? 1 : 0);
        section(bFirst ? 0 : 1);
        if (join == kEndOfBoth) {
            CInst* both = Add(kAddId, 18, 50);
            Link(m2p[0], kFreqOut, both, 0);
            Link(m2p[1], kFreqOut, both, 1);
            end(both, 50);
        }
        end(sine[1], 22);
        CInst* down = Add(kDownSampleId, 18, 2);
        Link(sine[0], 0, down, 0);
        end(down, 2);
        end(down, 8);
        if (join == kAddOfBoth) {
            CInst* mix = Add(kAddId, 18, 40);
            Link(m2p[0], 1, mix, 0);
            Link(sine[1], 0, mix, 1);
        }
        m_synth->Recompile(true);
        const std::vector<Series> heard = Play(outs, xmidi, kFrames, {60, 64, 67, 71, 74});
        Restart();
        return heard;
    };
    for (Join join : {kAddOfBoth, kEndOfBoth})
        for (bool bFirst : {false, true}) {
            SCOPED_TRACE(std::string(join == kAddOfBoth ? "an Add of both" : "an end of both") +
                         (bFirst ? ", B made first" : ", A made first"));
            EXPECT_NE(build(join, bFirst).back()[100], 0.0f) << "A's ends play";
            EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
        }
    SetDataAreaGuardBytes(0);
}

namespace twosources {

constexpr short kModuleId = 1, kSelectorId = 137, kPolyInId = 23, kPolyOutPinId = 24, kMidiToVoicesId = 365;
constexpr int kTop = -1;

struct Part {
    short type;
    int parent; // kTop or the index of a module part
    BYTE x, y;
};
struct Wire {
    int from, out, to, in;
};
struct Recipe {
    const char* name;
    std::vector<Part> parts;
    std::vector<Wire> wires;
};

// xmidi 0; voice sources 1 and 2; parts after them as listed; two ends read by outs.
const std::vector<Recipe>& Recipes() {
    static const std::vector<Recipe> recipes = {
        {"Selector",
         {{kMidiExtInId, kTop, 2, 1}, {kMidiToPolyTypeId, kTop, 8, 2}, {kMidiToPolyTypeId, kTop, 8, 16},
          {kSineId, kTop, 14, 2}, {kSelectorId, kTop, 20, 2}, {kPolyToMonoTypeId, kTop, 30, 2},
          {kMonoOutId, kTop, 36, 2}, {kPolyToMonoTypeId, kTop, 30, 10}, {kMonoOutId, kTop, 36, 10}},
         {{0, 0, 1, 0}, {0, 0, 2, 0}, {1, kFreqOut, 3, 0}, {3, 0, 4, 1}, {2, kFreqOut, 4, 2}, {4, 0, 5, 0},
          {5, 0, 6, 0}, {3, 0, 7, 0}, {7, 0, 8, 0}}},
        {"module pins",
         {{kMidiExtInId, kTop, 2, 1}, {kMidiToPolyTypeId, kTop, 8, 2}, {kMidiToPolyTypeId, kTop, 8, 16},
          {kSineId, kTop, 14, 2}, {kModuleId, kTop, 20, 2}, {kPolyInId, 4, 1, 1}, {kPolyInId, 4, 1, 5},
          {kAddId, 4, 5, 2}, {kPolyOutPinId, 4, 9, 2}, {kPolyToMonoTypeId, kTop, 30, 2},
          {kMonoOutId, kTop, 36, 2}, {kPolyToMonoTypeId, kTop, 30, 10}, {kMonoOutId, kTop, 36, 10}},
         {{0, 0, 1, 0}, {0, 0, 2, 0}, {1, kFreqOut, 3, 0}, {5, 0, 7, 0}, {6, 0, 7, 1}, {7, 0, 8, 0},
          {3, 0, 4, 0}, {2, kFreqOut, 4, 1}, {4, 0, 9, 0}, {9, 0, 10, 0}, {3, 0, 11, 0}, {11, 0, 12, 0}}},
        {"Voices to Poly placed first",
         {{kMidiExtInId, kTop, 2, 1}, {kVoicesToPolyTypeId, kTop, 8, 2}, {kMidiToPolyTypeId, kTop, 8, 16},
          {kSineId, kTop, 14, 2}, {kAddId, kTop, 20, 2}, {kPolyToMonoTypeId, kTop, 30, 2},
          {kMonoOutId, kTop, 36, 2}, {kPolyToMonoTypeId, kTop, 30, 10}, {kMonoOutId, kTop, 36, 10},
          {kMidiToVoicesId, kTop, 4, 2}},
         {{0, 0, 9, 0}, {9, 0, 1, 0}, {0, 0, 2, 0}, {1, kFreqOut, 3, 0}, {3, 0, 4, 0}, {2, kFreqOut, 4, 1},
          {4, 0, 5, 0}, {5, 0, 6, 0}, {3, 0, 7, 0}, {7, 0, 8, 0}}},
        {"Voices to Poly placed second",
         {{kMidiExtInId, kTop, 2, 1}, {kVoicesToPolyTypeId, kTop, 8, 16}, {kMidiToPolyTypeId, kTop, 8, 2},
          {kSineId, kTop, 14, 2}, {kAddId, kTop, 20, 2}, {kPolyToMonoTypeId, kTop, 30, 2},
          {kMonoOutId, kTop, 36, 2}, {kPolyToMonoTypeId, kTop, 30, 10}, {kMonoOutId, kTop, 36, 10},
          {kMidiToVoicesId, kTop, 4, 16}},
         {{0, 0, 9, 0}, {9, 0, 1, 0}, {0, 0, 2, 0}, {1, kFreqOut, 3, 0}, {3, 0, 4, 0}, {2, kFreqOut, 4, 1},
          {4, 0, 5, 0}, {5, 0, 6, 0}, {3, 0, 7, 0}, {7, 0, 8, 0}}},
    };
    return recipes;
}

} // namespace twosources

// Two voice sources whose streams meet before an end (through a Selector, a module's pins, an Add
// with a Voices to Poly placed before or after the MIDI to Poly): whatever order the links are made
// in, and after a link from either source is taken off for a build and made again, the ends hear
// what they hear built in the listed order, and no data area is written past its end.
TEST_F(ProgramOrderTest, EndOfTwoVoiceSourcesThroughRoutersPinsAndEdits) {
    using namespace twosources;
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    for (const Recipe& recipe : Recipes()) {
        SCOPED_TRACE(recipe.name);
        std::vector<CInst*> made;
        std::vector<CLink*> links;
        auto wire = [&](size_t w) {
            const Wire& e = recipe.wires[w];
            CInst* from = made[size_t(e.from)];
            CInst* to = made[size_t(e.to)];
            CInstInput* input = to->GetInputAt(short(e.in));
            if (!input || e.out >= from->GetOutputCount())
                return false;
            CInstCustom* parent = from->GetParent(); // every wire joins two parts of one module
            links[w] = new CLink(parent);
            links[w]->SetInput(input);
            links[w]->SetOutput(from->GetOutput(e.out));
            parent->GetContents()->AddLink(links[w]);
            links[w]->GetOutput()->LinksChanged();
            links[w]->GetInput()->LinksChanged();
            return true;
        };
        auto build = [&](const std::vector<size_t>& order) {
            Restart();
            made.clear();
            links.assign(recipe.wires.size(), nullptr);
            for (const Part& p : recipe.parts) {
                auto* parent = p.parent == kTop ? Root() : static_cast<CInstCustom*>(made[size_t(p.parent)]);
                CInst* c = parent->CreateInstance(m_synth.get(), parent, WORD(p.type), p.x, p.y);
                if (c)
                    parent->GetContents()->AddInst(c);
                made.push_back(c);
            }
            bool ok = true;
            for (size_t w : order)
                ok = wire(w) && ok;
            m_synth->Recompile(true);
            return ok;
        };
        auto play = [&]() {
            std::vector<CInst*> outs;
            for (size_t i = 0; i < recipe.parts.size(); ++i)
                if (recipe.parts[i].type == kMonoOutId)
                    outs.push_back(made[i]);
            return Play(outs, made[0], kFrames, {60, 64});
        };
        std::vector<size_t> order(recipe.wires.size());
        std::iota(order.begin(), order.end(), size_t(0));
        ASSERT_TRUE(build(order)) << "a link was refused";
        const std::vector<Series> first = play();
        ASSERT_EQ(first.size(), 2u);
        EXPECT_NE(first[1][100], 0.0f) << "the Sine's end is silent";
        EXPECT_NE(first[0][100], 0.0f) << "the meeting end is silent";
        std::vector<std::vector<size_t>> orders = {std::vector<size_t>(order.rbegin(), order.rend())};
        for (size_t r = 1; r < order.size(); r += 3) {
            orders.push_back(order);
            std::rotate(orders.back().begin(), orders.back().begin() + long(r), orders.back().end());
        }
        for (const std::vector<size_t>& o : orders) {
            std::string text;
            for (size_t w : o)
                text += std::to_string(w) + " ";
            SCOPED_TRACE("links made in the order " + text);
            ASSERT_TRUE(build(o));
            const std::vector<Series> heard = play();
            EXPECT_TRUE(Same(heard[0], first[0])) << "meeting end";
            EXPECT_TRUE(Same(heard[1], first[1])) << "Sine's end";
        }
        for (size_t w = 0; w < recipe.wires.size(); ++w) {
            const Wire& e = recipe.wires[w];
            if (e.from != 1 && e.from != 2)
                continue;
            SCOPED_TRACE("link " + std::to_string(w) + " off for a build and made again");
            ASSERT_TRUE(build(order));
            links[w]->Remove(true);
            delete links[w];
            m_synth->Recompile(true);
            ASSERT_TRUE(wire(w));
            m_synth->Recompile(true);
            const std::vector<Series> heard = play();
            EXPECT_TRUE(Same(heard[0], first[0])) << "meeting end";
            EXPECT_TRUE(Same(heard[1], first[1])) << "Sine's end";
        }
    }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// Counter -> Down-sample, the Down-sample or the Counter read by a Mono Out and by a TP Out in each
// pairing: what the TP Out's program gives for a source is what the engine's own program gives
// the Mono Out reading it (the Counter counts twice a sample; the Down-sample the same samples).
TEST_F(ProgramOrderTest, TpOutAndMonoOutReadingADownSampleOrItsSource) {
    constexpr int kTpOutId = 487;
    ScopedPluginMode plugin;
    enum Read { kDown, kCounterRead };
    auto engine = [&](Read read) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        CInst* down = Add(kDownSampleId, 10, 2);
        CInst* out = Add(kMonoOutId, 20, 2);
        Link(counter, 0, down, 0);
        Link(read == kDown ? down : counter, 0, out, 0);
        if (read == kCounterRead) // the Down-sample read too, so that it runs
            Link(down, 0, Add(kMonoOutId, 20, 8), 0);
        m_synth->Recompile(true);
        return Play({out})[0];
    };
    const Series downHeard = engine(kDown);
    EXPECT_NE(downHeard[kFrames - 1], 0.0f);
    EXPECT_TRUE(CountsTwiceASample(engine(kCounterRead))) << "engine's program, the Counter";
    struct Case {
        const char* name;
        Read tp;
        std::vector<Read> monoOuts;
    };
    const std::vector<Case> cases = {
        {"both read the Down-sample", kDown, {kDown}},
        {"TP Out the Down-sample, Mono Out the Counter", kDown, {kCounterRead}},
        {"TP Out the Counter, Mono Outs both", kCounterRead, {kDown, kCounterRead}},
        {"TP Out the Down-sample, Mono Outs both", kDown, {kCounterRead, kDown}},
    };
    for (const Case& c : cases) {
        for (bool tpFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tpFirst ? ", TP Out linked first" : ""));
            Restart();
            CInst* counter = Add(kCounterId, 2, 2);
            CInst* down = Add(kDownSampleId, 10, 2);
            Link(counter, 0, down, 0);
            CInst* tp = Add(kTpOutId, 30, 8);
            auto linkTp = [&]() { Link(c.tp == kDown ? down : counter, 0, tp, 0); };
            if (tpFirst)
                linkTp();
            BYTE y = 2;
            for (Read r : c.monoOuts) {
                Link(r == kDown ? down : counter, 0, Add(kMonoOutId, 20, y), 0);
                y = BYTE(y + 6);
            }
            if (!tpFirst)
                linkTp();
            m_synth->Recompile(true);
            CTestHostWrapper host(*m_synth);
            std::vector<float> pairs(2 * kFrames, -7.0f);
            host.Output(pairs, kFrames, true);
            Series left(static_cast<size_t>(kFrames));
            for (int i = 0; i < kFrames; ++i)
                left[size_t(i)] = pairs[2 * size_t(i)];
            if (c.tp == kDown)
                EXPECT_TRUE(Same(left, downHeard)) << "TP Out against the engine's Mono Out of the Down-sample";
            else
                EXPECT_TRUE(CountsTwiceASample(left)) << "TP Out, the Counter";
        }
    }
}

// Counter -> Down-sample -> Mono Out A and Counter -> Mono Out B, the Counter also read by a
// section's Add (MIDI to Poly's frequency + Counter) -> end -> Mono Out S, directly or through a
// module's Mono In and Mono Out pins. With the section or without it, A and B hear the Counter
// counted twice a sample.
TEST_F(ProgramOrderTest, CounterADownSampleAndASectionReadAlike) {
    constexpr int kModuleId = 1, kMonoInPinId = 75, kMonoOutPinId = 76;
    ScopedPluginMode plugin;
    auto build = [&](bool section, bool throughModule, bool sectionLinkedFirst, bool mainReadsPoly) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        CInst* read = counter;
        if (throughModule) {
            auto* module = Add<CInstCustom>(kModuleId, 6, 2);
            CInst* in = module->CreateInstance(m_synth.get(), module, WORD(kMonoInPinId), 1, 1);
            module->GetContents()->AddInst(in);
            CInst* out = module->CreateInstance(m_synth.get(), module, WORD(kMonoOutPinId), 8, 1);
            module->GetContents()->AddInst(out);
            auto* inner = new CLink(module);
            inner->SetInput(out->GetInput(0));
            inner->SetOutput(in->GetOutput(0));
            module->GetContents()->AddLink(inner);
            inner->GetOutput()->LinksChanged();
            inner->GetInput()->LinksChanged();
            Link(counter, 0, module, 0);
            read = module;
        }
        CInst* down = Add(kDownSampleId, 12, 2);
        CInst* a = Add(kMonoOutId, 24, 2);
        CInst* b = Add(kMonoOutId, 24, 8);
        CInst* xmidi = nullptr;
        auto sectionLinks = [&]() {
            if (!section)
                return;
            CInst* m2p = VoiceSource(&xmidi, 14);
            CInst* add = Add(kAddId, 14, 8);
            CInst* end = Add(kPolyToMonoTypeId, 18, 8);
            Link(m2p, kFreqOut, add, 0);
            Link(read, 0, add, 1);
            Link(add, 0, end, 0);
            Link(end, 0, Add(kMonoOutId, 24, 14), 0);
            if (mainReadsPoly) { // the main program reads the section's Add too
                CInst* max = Add(kMaxId, 18, 20);
                Link(add, 0, max, 0);
                Link(read, 0, max, 1);
                Link(max, 0, Add(kMonoOutId, 24, 20), 0);
            }
        };
        if (sectionLinkedFirst)
            sectionLinks();
        Link(read, 0, down, 0);
        Link(down, 0, a, 0);
        Link(read, 0, b, 0);
        if (!sectionLinkedFirst)
            sectionLinks();
        m_synth->Recompile(true);
        return Play({a, b}, xmidi);
    };
    for (bool mainReadsPoly : {false, true})
        for (bool throughModule : {false, true})
            for (bool section : {false, true})
                for (bool sectionLinkedFirst : {false, true}) {
                    SCOPED_TRACE(std::string(section ? "with" : "without") + " the section" +
                                 (throughModule ? ", through a module" : "") + (sectionLinkedFirst ? ", section first" : "") +
                                 (mainReadsPoly ? ", a Max in the program reads the section's Add" : ""));
                    const std::vector<Series> heard = build(section, throughModule, sectionLinkedFirst, mainReadsPoly);
                    EXPECT_TRUE(CountsTwiceASample(heard[1])) << "Mono Out B";
                    EXPECT_TRUE(CountsTwiceASample(heard[0])) << "Mono Out A";
                }
}

// Impulse -> Mono to Graph, whose output a section's Add reads (with the MIDI to Poly's frequency)
// -> end -> Mono Out, and a Mono Out reading the Impulse. The graph keeps the samples it keeps
// without the section: the impulse first, once a sample.
TEST_F(ProgramOrderTest, GraphTapReadByASectionKeepsItsSamples) {
    ScopedPluginMode plugin;
    auto graphed = [&](bool section) {
        Restart();
        CInst* impulse = Add(kImpulseId, 2, 2);
        auto* graph = Add<CInstMonoToGraph>(kMonoToGraphId, 6, 2);
        CInst* out = Add(kMonoOutId, 30, 2);
        Link(impulse, 0, graph, 0);
        Link(impulse, 0, out, 0);
        CInst* xmidi = nullptr;
        if (section) {
            CInst* m2p = VoiceSource(&xmidi, 10);
            CInst* add = Add(kAddId, 16, 8);
            CInst* end = Add(kPolyToMonoTypeId, 22, 8);
            Link(m2p, kFreqOut, add, 0);
            Link(graph, 0, add, 1);
            Link(add, 0, end, 0);
            Link(end, 0, Add(kMonoOutId, 30, 8), 0);
        }
        m_synth->Recompile(true);
        const Series heard = Play({out}, xmidi)[0];
        Series kept(std::begin(graph->m_samples), std::begin(graph->m_samples) + kFrames);
        kept.push_back(float(graph->m_writeIndex));
        return std::make_pair(heard, kept);
    };
    const auto plain = graphed(false);
    ASSERT_EQ(plain.second[0], 1.0f);
    const auto withSection = graphed(true);
    EXPECT_TRUE(Same(withSection.first, plain.first)) << "Mono Out of the Impulse";
    EXPECT_TRUE(Same(withSection.second, plain.second)) << "the graph's samples and write index";
}

// An Impulse into a mono stream is the program's own, like any source: a Delay it feeds keeps
// its state in the component and runs in the program (3 samples late), whether or not the Impulse
// also feeds a section.
TEST_F(ProgramOrderTest, DelayOfAMonoImpulseRunsInTheProgram) {
    ScopedPluginMode plugin;
    Series want(static_cast<size_t>(kFrames), 0.0f);
    want[3] = 1.0f;
    for (bool section : {false, true}) {
        Restart();
        CInst* impulse = Add(kImpulseId, 2, 2);
        CInst* delay = Add(kDelayId, 6, 2);
        Link(impulse, 0, delay, 0);
        audiotest::CValueSource* length = Source(0.0f);
        Link(length, 1, delay, 1);
        length->SendInt(3);
        CInst* out = Add(kMonoOutId, 30, 2);
        Link(delay, 0, out, 0);
        CInst* xmidi = nullptr;
        if (section) {
            CInst* m2p = VoiceSource(&xmidi, 10);
            CInst* add = Add(kAddId, 16, 8);
            Link(m2p, kFreqOut, add, 0);
            Link(delay, 0, add, 1);
            Link(add, 0, Add(kPolyToMonoTypeId, 22, 8), 0);
        }
        m_synth->Recompile(true);
        EXPECT_TRUE(Same(Play({out}, xmidi)[0], want)) << (section ? "beside a section" : "alone");
    }
}

// An Impulse the main program reads, beside a reader that leaves its stream type open (a code
// component read by nothing), directly or through an Unpack, or beside another Impulse into a
// poly stream: a Delay of 3 it feeds plays the impulse at sample 3.
TEST_F(ProgramOrderTest, DelayBehindAnImpulseRunsWhateverItsOtherReaders) {
    constexpr int kImpulseId = 36, kCodeId = 154, kUnpackId = 206, kPolyToPolyIntId = 185;
    ScopedPluginMode plugin;
    struct Case {
        const char* name;
        bool unpack;      // the Delay reads the Impulse through an Unpack
        bool openReader;  // a code component reads the Impulse and is read by nothing
        bool polyImpulse; // another Impulse into a poly stream
    };
    for (const Case& c : {Case{"beside an open reader", false, true, false},
                          Case{"through an Unpack, beside an open reader", true, true, false},
                          Case{"beside an Impulse into a poly stream", false, false, true}}) {
        SCOPED_TRACE(c.name);
        Restart();
        if (c.polyImpulse)
            Link(Add(kImpulseId, 2, 20), 0, Add(kPolyToPolyIntId, 8, 20), 0);
        CInst* impulse = Add(kImpulseId, 2, 2);
        CInst* from = impulse;
        if (c.unpack) {
            from = Add(kUnpackId, 4, 2);
            Link(impulse, 0, from, 0);
        }
        if (c.openReader) {
            auto* code = Add<CInstCodeEdit>(kCodeId, 4, 12);
            code->SetSource("streamin a; streamin b; streamout o; o = a + b;");
            Link(impulse, 0, code, 1);
        }
        CInst* delay = Add(kDelayId, 8, 2);
        Link(from, 0, delay, 0);
        audiotest::CValueSource* length = Source(0.0f);
        Link(length, 1, delay, 1);
        length->SendInt(3);
        CInst* out = Add(kMonoOutId, 30, 2);
        Link(delay, 0, out, 0);
        m_synth->Recompile(true);
        Series want(static_cast<size_t>(kFrames), 0.0f);
        want[3] = 1.0f;
        EXPECT_TRUE(Same(Play({out})[0], want));
    }
}

// Counter -> Mono to Graph A -> Down-sample -> Add, with a MIDI to Poly's frequency into the Add's
// other input, -> Mono to Graph B, and no end: no section runs B, which the program runs as it
// would without the voice source (reading the poly stream as unlinked), and A runs at the
// Down-sample's inner rate, twice a sample, in either case.
TEST_F(ProgramOrderTest, TapOfAPolyStreamNoSectionRunsRunsInTheProgram) {
    ScopedPluginMode plugin;
    auto written = [&](bool voices) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        auto* graphA = Add<CInstMonoToGraph>(kMonoToGraphId, 6, 2);
        CInst* down = Add(kDownSampleId, 10, 2);
        CInst* add = Add(kAddId, 16, 2);
        auto* graphB = Add<CInstMonoToGraph>(kMonoToGraphId, 22, 2);
        Link(counter, 0, graphA, 0);
        Link(graphA, 0, down, 0);
        Link(down, 0, add, 0);
        Link(add, 0, graphB, 0);
        CInst* xmidi = nullptr;
        if (voices)
            Link(VoiceSource(&xmidi, 10), kFreqOut, add, 1);
        m_synth->Recompile(true);
        Play({}, xmidi);
        return std::make_pair(graphA->m_writeIndex, graphB->m_writeIndex);
    };
    const auto plain = written(false);
    EXPECT_EQ(plain, std::make_pair(2 * kFrames, kFrames));
    EXPECT_EQ(written(true), plain);
}

// Counter -> Mono to Graph, the graph's output read by the main program (a Mono Out) and by
// sections: two sections of their own voice sources, one through a module the graph stands in
// (between its Mono In and Mono Out pins), or one after a Down-sample the graph feeds (its loop
// runs the graph twice a sample). With the sections or without them, in either link order, the
// graph keeps the same samples and write index, and the Mono Out hears the same.
TEST_F(ProgramOrderTest, GraphTapReadBySectionsKeepsItsSamplesWhereverItStands) {
    constexpr int kModuleId = 1, kMonoInPinId = 75, kMonoOutPinId = 76;
    ScopedPluginMode plugin;
    enum Where { kTwoSections, kInAModule, kBeforeADownSample };
    auto run = [&](Where where, bool sections, bool sectionsFirst) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        CInstMonoToGraph* graph = nullptr;
        CInst* read = nullptr;
        if (where == kInAModule) {
            auto* module = Add<CInstCustom>(kModuleId, 6, 2);
            CInst* in = module->CreateInstance(m_synth.get(), module, WORD(kMonoInPinId), 1, 1);
            module->GetContents()->AddInst(in);
            graph = static_cast<CInstMonoToGraph*>(module->CreateInstance(m_synth.get(), module, WORD(kMonoToGraphId), 4, 1));
            module->GetContents()->AddInst(graph);
            CInst* out = module->CreateInstance(m_synth.get(), module, WORD(kMonoOutPinId), 8, 1);
            module->GetContents()->AddInst(out);
            for (auto [from, to] : {std::pair<CInst*, CInst*>{in, graph}, {graph, out}}) {
                auto* inner = new CLink(module);
                inner->SetInput(to->GetInput(0));
                inner->SetOutput(from->GetOutput(0));
                module->GetContents()->AddLink(inner);
                inner->GetOutput()->LinksChanged();
                inner->GetInput()->LinksChanged();
            }
            Link(counter, 0, module, 0);
            read = module;
        } else {
            graph = Add<CInstMonoToGraph>(kMonoToGraphId, 6, 2);
            Link(counter, 0, graph, 0);
            read = graph;
            if (where == kBeforeADownSample) {
                read = Add(kDownSampleId, 10, 2);
                Link(graph, 0, read, 0);
            }
        }
        CInst* out = Add(kMonoOutId, 30, 2);
        CInst* xmidi = nullptr;
        auto sectionLinks = [&] {
            if (!sections)
                return;
            for (int k = 0; k < (where == kTwoSections ? 2 : 1); ++k) {
                const BYTE y = BYTE(8 + 8 * k);
                CInst* m2p = nullptr;
                if (k == 0) {
                    m2p = VoiceSource(&xmidi, 12);
                } else { // a second MIDI to Poly on the same MIDI In
                    m2p = Add(kMidiToPolyTypeId, 12, 30);
                    Link(xmidi, 0, m2p, 0);
                }
                CInst* add = Add(kAddId, 16, y);
                CInst* end = Add(kPolyToMonoTypeId, 22, y);
                Link(m2p, kFreqOut, add, 0);
                Link(read, 0, add, 1);
                Link(add, 0, end, 0);
                Link(end, 0, Add(kMonoOutId, 30, y), 0);
            }
        };
        if (sectionsFirst)
            sectionLinks();
        Link(read, 0, out, 0);
        if (!sectionsFirst)
            sectionLinks();
        m_synth->Recompile(true);
        const Series heard = Play({out}, xmidi)[0];
        Series kept(std::begin(graph->m_samples), std::begin(graph->m_samples) + 2 * kFrames);
        kept.push_back(float(graph->m_writeIndex));
        return std::make_pair(heard, kept);
    };
    const char* names[] = {"read by two sections", "in a module", "before a Down-sample"};
    for (Where where : {kTwoSections, kInAModule, kBeforeADownSample}) {
        SCOPED_TRACE(names[where]);
        const auto plain = run(where, false, false);
        ASSERT_EQ(plain.second.back(), float(where == kBeforeADownSample ? 2 * kFrames : kFrames));
        ASSERT_NE(plain.second[size_t(kFrames) - 1], 0.0f);
        for (bool sectionsFirst : {false, true}) {
            SCOPED_TRACE(sectionsFirst ? "sections linked first" : "sections linked last");
            const auto withSections = run(where, true, sectionsFirst);
            EXPECT_TRUE(Same(withSections.first, plain.first)) << "Mono Out";
            EXPECT_TRUE(Same(withSections.second, plain.second)) << "the graph's samples and write index";
        }
    }
}

// Counter -> Mono to Graph -> Mono Out, a Signal Analyser reading the graph (beside a section
// that reads it too, or not): analyses between blocks leave the graph's samples and write index,
// and what the Mono Out hears, as they are without them.
TEST_F(ProgramOrderTest, SignalAnalyserOfAGraphLeavesItsSamples) {
    ScopedPluginMode plugin;
    auto run = [&](int analyses, bool section) {
        Restart();
        CInst* counter = Add(kCounterId, 2, 2);
        auto* graph = Add<CInstMonoToGraph>(kMonoToGraphId, 6, 2);
        CInst* out = Add(kMonoOutId, 30, 2);
        Link(counter, 0, graph, 0);
        Link(graph, 0, out, 0);
        CInstRunOnce* analyser = Analyser(graph, 40);
        CInst* xmidi = nullptr;
        if (section) {
            CInst* m2p = VoiceSource(&xmidi, 12);
            CInst* add = Add(kAddId, 16, 8);
            CInst* end = Add(kPolyToMonoTypeId, 22, 8);
            Link(m2p, kFreqOut, add, 0);
            Link(graph, 0, add, 1);
            Link(add, 0, end, 0);
            Link(end, 0, Add(kMonoOutId, 30, 8), 0);
        }
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        if (xmidi)
            host.Midi(0x90, 1, 69, 100);
        Series heard;
        for (int b = 0; b < 3; ++b) {
            for (int i = 0; i < analyses; ++i)
                analyser->Analyse(-1);
            const Series block = Block(host, {out}, 64)[0];
            heard.insert(heard.end(), block.begin(), block.end());
        }
        Series kept(std::begin(graph->m_samples), std::begin(graph->m_samples) + 4 * 64);
        kept.push_back(float(graph->m_writeIndex));
        return std::make_pair(heard, kept);
    };
    for (bool section : {false, true}) {
        SCOPED_TRACE(section ? "a section reads the graph" : "no section");
        const auto alone = run(0, section);
        ASSERT_EQ(alone.second.back(), 3.0f * 64);
        const auto analysed = run(2, section);
        EXPECT_TRUE(Same(analysed.first, alone.first)) << "Mono Out";
        EXPECT_TRUE(Same(analysed.second, alone.second)) << "the graph's samples and write index";
    }
}

// An Impulse read by a section's Add (with a MIDI to Poly's frequency) and by a Delay of 3 ->
// Mono Out: whichever is linked first (and the Mono to Graph on the Impulse first or last), the
// Delay plays the impulse at sample 3, and a Mono to Graph on the Impulse keeps it once.
TEST_F(ProgramOrderTest, ImpulseReadByASectionAndADelayInEitherOrder) {
    ScopedPluginMode plugin;
    Series want(static_cast<size_t>(kFrames), 0.0f);
    want[3] = 1.0f;
    for (bool sectionFirst : {false, true})
        for (bool graphFirst : {false, true}) {
            SCOPED_TRACE(std::string(sectionFirst ? "section linked first" : "Delay linked first") +
                         (graphFirst ? ", graph first" : ""));
            Restart();
            CInst* impulse = Add(kImpulseId, 2, 2);
            auto* graph = Add<CInstMonoToGraph>(kMonoToGraphId, 6, 12);
            CInst* delay = Add(kDelayId, 6, 2);
            audiotest::CValueSource* length = Source(0.0f);
            Link(length, 1, delay, 1);
            length->SendInt(3);
            CInst* out = Add(kMonoOutId, 30, 2);
            CInst* xmidi = nullptr;
            auto section = [&] {
                CInst* m2p = VoiceSource(&xmidi, 10);
                CInst* add = Add(kAddId, 16, 8);
                Link(m2p, kFreqOut, add, 0);
                Link(impulse, 0, add, 1);
                CInst* end = Add(kPolyToMonoTypeId, 22, 8);
                Link(add, 0, end, 0);
                Link(end, 0, Add(kMonoOutId, 30, 8), 0);
            };
            if (graphFirst)
                Link(impulse, 0, graph, 0);
            if (sectionFirst)
                section();
            Link(impulse, 0, delay, 0);
            Link(delay, 0, out, 0);
            if (!sectionFirst)
                section();
            if (!graphFirst)
                Link(impulse, 0, graph, 0);
            m_synth->Recompile(true);
            EXPECT_TRUE(Same(Play({out}, xmidi)[0], want)) << "the Delay's Mono Out";
            EXPECT_EQ(graph->m_writeIndex, kFrames);
            EXPECT_EQ(graph->m_samples[0], 1.0f);
            EXPECT_EQ(graph->m_samples[1], 0.0f);
        }
}

// A section's part runs once per voice group and sample: what keeps its state in itself advances
// once a sample whatever the groups. A Counter only the section reads runs in the program (each
// voice adds the same count, the program's of the sample before, as a section reads whatever the
// program runs); a Mono to Graph or a Delay of the section's own stream advances with the first
// group of the section's table (the oldest), so five notes leave it as their first alone leaves
// it, and the graph's output still carries every voice.
TEST_F(ProgramOrderTest, WhatKeepsItsStateInASectionAdvancesOnceASampleWhateverItsVoiceGroups) {
    ScopedPluginMode plugin;
    const std::vector<int> one = {60}, five = {60, 62, 64, 65, 67};
    enum Kind { kNone, kCounter, kGraph, kDelay };
    // The state it kept after a block, with the Mono Out's samples.
    auto run = [&](Kind kind, const std::vector<int>& notes) {
        Restart();
        CInst* xmidi = nullptr;
        CInst* m2p = VoiceSource(&xmidi, 2);
        CInst* add = Add(kAddId, 10, 4);
        CInst* end = Add(kPolyToMonoTypeId, 16, 4);
        CInst* out = Add(kMonoOutId, 22, 4);
        CInst* kept = nullptr;
        if (kind == kNone) {
            Link(m2p, kFreqOut, add, 0);
        } else if (kind == kCounter) {
            kept = Add(kCounterId, 6, 8);
            Link(kept, 0, add, 1);
            Link(m2p, kFreqOut, add, 0);
        } else {
            kept = Add(kind == kGraph ? kMonoToGraphId : kDelayId, 6, 4);
            Link(m2p, kFreqOut, kept, 0);
            if (kind == kDelay) {
                audiotest::CValueSource* length = Source(0.0f);
                Link(length, 1, kept, 1);
                length->SendInt(1000);
            }
            Link(kept, 0, add, 0);
        }
        Link(add, 0, end, 0);
        Link(end, 0, out, 0);
        m_synth->Recompile(true);
        const Series heard = Play({out}, xmidi, kFrames, notes)[0];
        std::vector<float> state;
        if (kind == kCounter) {
            state.push_back(static_cast<CInstMonoCounter*>(kept)->m_count[0]);
        } else if (kind == kGraph) {
            auto* graph = static_cast<CInstMonoToGraph*>(kept);
            state.assign(std::begin(graph->m_samples), std::begin(graph->m_samples) + kFrames);
            state.push_back(float(graph->m_writeIndex));
        } else if (kind == kDelay) {
            auto* delay = static_cast<CInstDynDelay*>(kept);
            state.assign(delay->m_buffer, delay->m_buffer + kFrames);
            state.push_back(float(delay->m_position));
        }
        return std::make_pair(heard, state);
    };
    const Series voices = run(kNone, five).first;
    for (Kind kind : {kCounter, kGraph, kDelay}) {
        SCOPED_TRACE(kind == kCounter ? "Counter" : kind == kGraph ? "Mono to Graph" : "Delay");
        const auto alone = run(kind, one);
        const auto many = run(kind, five);
        EXPECT_EQ(alone.second.back(), float(kFrames)) << "one note: advanced once a sample";
        EXPECT_TRUE(Same(many.second, alone.second)) << "five notes: the state kept";
        if (kind == kGraph) {
            EXPECT_TRUE(Same(many.first, voices)) << "five notes through the graph";
        }
        for (int i = 2; kind == kCounter && i < kFrames; ++i)
            if (std::abs(many.first[size_t(i)] - many.first[size_t(i - 1)] - 5.0f) > 0.01f) {
                ADD_FAILURE() << "five notes, sample " << i << ": the sum steps by "
                              << many.first[size_t(i)] - many.first[size_t(i - 1)] << " instead of 5";
                break;
            }
    }
}

// Counter -> Down-sample, or Counter -> Mono to Graph -> Down-sample, the Down-sample read only by
// a section (Add with the MIDI to Poly's frequency -> one end, or two ends): the Down-sample's
// loop runs its source twice a sample, so the Counter counts twice a sample, as it does where the
// program reads the Down-sample, whatever the voice groups. A graph is run by every main program,
// whose rates a section beside leaves alone: it and its Counter advance once a sample, and the
// section's loop reads the program's count.
TEST_F(ProgramOrderTest, WhatKeepsItsStateUpstreamOfADownSampleInASectionRunsAtItsInnerRate) {
    ScopedPluginMode plugin;
    struct Case {
        const char* name;
        bool graph;
        int ends;
    };
    const Case cases[] = {{"Counter, one end", false, 1},
                          {"Counter, two ends", false, 2},
                          {"Mono to Graph, one end", true, 1},
                          {"Mono to Graph, two ends", true, 2}};
    const std::vector<std::vector<int>> noteSets = {{60}, {60, 62, 64, 65, 67}, {60, 61, 62, 63, 64, 65, 66, 67, 68}};
    for (const Case& c : cases) {
        for (const std::vector<int>& notes : noteSets) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(notes.size()) + " notes");
            Restart();
            CInst* xmidi = nullptr;
            CInst* m2p = VoiceSource(&xmidi, 2);
            auto* counter = Add<CInstMonoCounter>(kCounterId, 6, 8);
            CInstMonoToGraph* graph = nullptr;
            CInst* down = Add(kDownSampleId, 10, 8);
            CInst* add = Add(kAddId, 14, 4);
            if (c.graph) {
                graph = Add<CInstMonoToGraph>(kMonoToGraphId, 8, 8);
                Link(counter, 0, graph, 0);
                Link(graph, 0, down, 0);
            } else {
                Link(counter, 0, down, 0);
            }
            Link(m2p, kFreqOut, add, 0);
            Link(down, 0, add, 1);
            std::vector<CInst*> outs;
            for (int k = 0; k < c.ends; ++k) {
                CInst* end = Add(kPolyToMonoTypeId, 20, BYTE(4 + 6 * k));
                outs.push_back(Add(kMonoOutId, 26, BYTE(4 + 6 * k)));
                Link(add, 0, end, 0);
                Link(end, 0, outs.back(), 0);
            }
            m_synth->Recompile(true);
            const Series heard = Play(outs, xmidi, kFrames, notes)[0];
            const int runs = graph ? 1 : 2;
            EXPECT_EQ(counter->m_count[0], float(runs * kFrames)) << "the Counter's count";
            if (graph) {
                EXPECT_EQ(graph->m_writeIndex, kFrames % CInstMonoToGraph::kWrapAt) << "the graph's write index";
            }
            // Each voice adds the Down-sample's output, the count, up by as much a sample.
            const float step = float(runs) * float(notes.size());
            for (int i = 2; i < kFrames; ++i)
                if (std::abs(heard[size_t(i)] - heard[size_t(i - 1)] - step) > 0.01f) {
                    ADD_FAILURE() << "sample " << i << ": the sum steps by " << heard[size_t(i)] - heard[size_t(i - 1)]
                                  << " instead of " << step;
                    break;
                }
        }
    }
}

// MIDI to Poly -> Sine -> a Mono to Graph or a Delay -> one end or two -> Mono Outs, notes held;
// the link from the Sine taken off while they sound, then made again: with its input unlinked the
// graph or the Delay no longer takes a voice's stream, yet it still advances once a sample.
TEST_F(ProgramOrderTest, WhatKeepsItsStateAdvancesOnceASampleWhenAnEditTakesItsVoiceStreamOff) {
    ScopedPluginMode plugin;
    constexpr int kBlock = 64;
    for (bool delay : {false, true}) {
        for (int ends : {1, 2}) {
            for (int notes : {1, 5, 9}) {
                SCOPED_TRACE(std::string(delay ? "Delay, " : "Mono to Graph, ") + std::to_string(ends) + " ends, " +
                             std::to_string(notes) + " notes");
                Restart();
                const KeptChain chain = SineIntoKept(delay, 1000);
                CInst* sine = chain.sine;
                CInst* kept = chain.kept;
                CLink* fed = chain.fed;
                for (int k = 0; k < ends; ++k) {
                    CInst* end = Add(kPolyToMonoTypeId, 16, BYTE(8 + 6 * k));
                    Link(kept, 0, end, 0);
                    Link(end, 0, Add(kMonoOutId, 22, BYTE(8 + 6 * k)), 0);
                }
                m_synth->Recompile(true);
                CTestHostWrapper host(*m_synth);
                for (int n = 0; n < notes; ++n)
                    host.Midi(0x90, 1, WORD(60 + n), 100);
                Block(host, {}, kBlock);
                ASSERT_EQ(RingPosition(kept), kBlock);
                fed->Remove(true);
                delete fed;
                Block(host, {}, kBlock);
                EXPECT_EQ(RingPosition(kept) - kBlock, kBlock) << "samples it advanced in the block after the link went";
                const int was = RingPosition(kept);
                Link(sine, 0, kept, 0);
                Block(host, {}, kBlock);
                EXPECT_EQ(RingPosition(kept) - was, kBlock) << "samples it advanced in the block after the link came back";
            }
        }
    }
}

// Counter -> a chain of Down-samples and an Add of the MIDI to Poly's frequency -> end: plain
// Down-samples the program runs, or one or two after the Add, inside the section. With 1, 5 or 9
// notes, whichever is made first, the Counter counts as often a sample as it does where a Mono Out
// reads the same chain with no voice source (each Down-sample doubles it), not once per voice group.
TEST_F(ProgramOrderTest, CounterBehindDownSamplesInASectionCountsAtTheirRateWhateverTheGroups) {
    ScopedPluginMode plugin;
    enum Step { kDown, kVoiceAdd };
    struct Case {
        const char* name;
        std::vector<Step> chain;
    };
    const Case cases[] = {{"poly Down-sample", {kVoiceAdd, kDown}},
                          {"two plain Down-samples", {kDown, kDown, kVoiceAdd}},
                          {"plain then poly Down-sample", {kDown, kVoiceAdd, kDown}},
                          {"two poly Down-samples", {kVoiceAdd, kDown, kDown}}};
    for (const Case& c : cases) {
        for (bool counterLast : {false, true}) {
            auto run = [&](bool voices, const std::vector<int>& notes) {
                Restart();
                CInst* xmidi = nullptr;
                CInst* m2p = nullptr;
                CInstMonoCounter* counter = nullptr;
                if (!counterLast)
                    counter = Add<CInstMonoCounter>(kCounterId, 2, 8);
                if (voices)
                    m2p = VoiceSource(&xmidi, 2);
                std::vector<CInst*> parts;
                BYTE x = 6;
                for (Step s : c.chain) {
                    parts.push_back(Add(s == kDown ? kDownSampleId : kAddId, x, 8));
                    x = BYTE(x + 4);
                }
                if (counterLast)
                    counter = Add<CInstMonoCounter>(kCounterId, 2, 8);
                CInst* from = counter;
                for (size_t k = 0; k < parts.size(); ++k) {
                    Link(from, 0, parts[k], 0);
                    if (c.chain[k] == kVoiceAdd && m2p)
                        Link(m2p, kFreqOut, parts[k], 1);
                    from = parts[k];
                }
                CInst* out = Add(kMonoOutId, 40, 8);
                if (voices) {
                    CInst* end = Add(kPolyToMonoTypeId, 34, 8);
                    Link(from, 0, end, 0);
                    Link(end, 0, out, 0);
                } else {
                    Link(from, 0, out, 0);
                }
                m_synth->Recompile(true);
                Play({out}, xmidi, kFrames, notes);
                return counter->m_count[0];
            };
            const float plain = run(false, {});
            ASSERT_GT(plain, 0.0f) << c.name;
            for (const std::vector<int>& notes : {std::vector<int>{60}, std::vector<int>{60, 62, 64, 65, 67},
                                                  std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67, 68}}) {
                SCOPED_TRACE(std::string(c.name) + (counterLast ? ", Counter made last, " : ", ") +
                             std::to_string(notes.size()) + " notes");
                EXPECT_EQ(run(true, notes), plain) << "the Counter's count";
            }
        }
    }
}

// MIDI to Poly -> Sine -> a Mono to Graph or a Delay -> ends A and B -> Mono Outs, notes held; an
// edit while they sound leaves an end its source no longer plays in, whose groups still run its
// code (B's Mono Out link off and back, the Sine's link to it off, then B deleted or linked to the Sine,
// B's input off, the feed off while the notes end and new ones start): the graph or the Delay
// still advances once a sample, and nothing is written past a data area.
TEST_F(ProgramOrderTest, EditsLeavingAnEndItsSourceNoLongerPlaysInKeepWhatItRunsAdvancingOnceASample) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    constexpr int kBlock = 64;
    enum Edit { kOutBOff, kOutBOffAndBack, kFeedOffThenBDeleted, kFeedOffThenBRelinked, kBInputOff, kFeedOffNotesEnd };
    const char* names[] = {"B's Mono Out link off", "B's Mono Out link off and back", "feed off, then B deleted",
                           "feed off, then B linked to the Sine", "B's input off", "feed off, the notes end"};
    for (Edit edit : {kOutBOff, kOutBOffAndBack, kFeedOffThenBDeleted, kFeedOffThenBRelinked, kBInputOff, kFeedOffNotesEnd})
        for (bool delay : {false, true})
            for (int notes : {1, 5, 9}) {
                SCOPED_TRACE(std::string(names[edit]) + (delay ? ", Delay, " : ", Mono to Graph, ") +
                             std::to_string(notes) + " notes");
                Restart();
                const KeptChain chain = SineIntoKept(delay, 100000);
                CInst* sine = chain.sine;
                CInst* kept = chain.kept;
                CLink* fed = chain.fed;
                CInst* ends[2] = {};
                CLink* outLinks[2] = {};
                CLink* inLinks[2] = {};
                CInst* outs[2] = {};
                for (int k = 0; k < 2; ++k) {
                    ends[k] = Add(kPolyToMonoTypeId, 16, BYTE(8 + 6 * k));
                    inLinks[k] = Link(kept, 0, ends[k], 0);
                    outs[k] = Add(kMonoOutId, 22, BYTE(8 + 6 * k));
                    outLinks[k] = Link(ends[k], 0, outs[k], 0);
                }
                m_synth->Recompile(true);
                CTestHostWrapper host(*m_synth);
                for (int n = 0; n < notes; ++n)
                    host.Midi(0x90, 1, WORD(60 + n), 100);
                Block(host, {}, kBlock);
                ASSERT_EQ(RingPosition(kept), kBlock);
                auto step = [&](const char* what) {
                    const int was = RingPosition(kept);
                    Block(host, {}, kBlock);
                    EXPECT_EQ(RingPosition(kept) - was, kBlock) << what;
                };
                // A link taken off, or four new notes (a new voice group), then a block.
                auto off = [&](CLink* link, const char* what) {
                    link->Remove(true);
                    delete link;
                    step(what);
                };
                auto newGroup = [&](int first, const char* what) {
                    for (int n = 0; n < 4; ++n)
                        host.Midi(0x90, 1, WORD(first + n), 100);
                    step(what);
                };
                switch (edit) {
                case kOutBOff:
                case kOutBOffAndBack:
                    off(outLinks[1], "after B's Mono Out link went");
                    newGroup(80, "a new group after B's Mono Out link went");
                    if (edit == kOutBOffAndBack) {
                        Link(ends[1], 0, outs[1], 0);
                        step("after B's Mono Out link came back");
                        newGroup(90, "a new group after B's Mono Out link came back");
                    }
                    break;
                case kFeedOffThenBDeleted:
                    off(fed, "after the feed went");
                    Root()->GetContents()->DeleteInst(ends[1]);
                    step("after B was deleted");
                    Link(sine, 0, kept, 0);
                    step("after the feed came back");
                    break;
                case kFeedOffThenBRelinked:
                    off(fed, "after the feed went");
                    inLinks[1]->Remove(true);
                    delete inLinks[1];
                    Link(sine, 0, ends[1], 0);
                    step("after B read the Sine");
                    newGroup(80, "a new group after B read the Sine");
                    break;
                case kBInputOff:
                    off(inLinks[1], "after B's input went");
                    newGroup(80, "a new group after B's input went");
                    break;
                case kFeedOffNotesEnd:
                    off(fed, "after the feed went");
                    for (int n = 0; n < notes; ++n)
                        host.Midi(0x80, 1, WORD(60 + n), 0);
                    Block(host, {}, kBlock);
                    Link(sine, 0, kept, 0);
                    newGroup(80, "new notes after the feed came back");
                    break;
                }
            }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// MIDI to Poly -> Sine -> a Mono to Graph or a Delay -> end A -> Mono Out, four notes held (one
// voice group); then an end B is linked to the graph or the Delay while they sound (B has none of
// their groups), its Mono Out made before A's or after; then a new note, whose group both ends
// run: what the ends share advances once a sample, whichever end's code runs first.
TEST_F(ProgramOrderTest, WhatTheEndsShareAdvancesOnceASampleWhenAnEndIsLinkedWhileNotesSound) {
    ScopedPluginMode plugin;
    constexpr int kBlock = 64;
    for (bool delay : {false, true})
        for (bool outBFirst : {false, true}) {
            SCOPED_TRACE(std::string(delay ? "Delay, " : "Mono to Graph, ") +
                         (outBFirst ? "B's Mono Out made first" : "B's Mono Out made last"));
            Restart();
            CInst* outB = outBFirst ? Add(kMonoOutId, 22, 16) : nullptr;
            const KeptChain chain = SineIntoKept(delay, 100000);
            CInst* endA = Add(kPolyToMonoTypeId, 16, 8);
            Link(chain.kept, 0, endA, 0);
            Link(endA, 0, Add(kMonoOutId, 22, 8), 0);
            if (!outB)
                outB = Add(kMonoOutId, 22, 16);
            m_synth->Recompile(true);
            CTestHostWrapper host(*m_synth);
            for (int n = 0; n < 4; ++n)
                host.Midi(0x90, 1, WORD(60 + n), 100);
            Block(host, {}, kBlock);
            ASSERT_EQ(RingPosition(chain.kept), kBlock);
            CInst* endB = Add(kPolyToMonoTypeId, 16, 16);
            Link(chain.kept, 0, endB, 0);
            Link(endB, 0, outB, 0);
            m_synth->Recompile(false);
            Block(host, {}, kBlock);
            EXPECT_EQ(RingPosition(chain.kept), 2 * kBlock) << "after B was linked";
            host.Midi(0x90, 1, 70, 100);
            Block(host, {}, kBlock);
            EXPECT_EQ(RingPosition(chain.kept), 3 * kBlock) << "with a group both ends run";
            Block(host, {}, kBlock);
            EXPECT_EQ(RingPosition(chain.kept), 4 * kBlock) << "a block later";
        }
}

// MIDI to Poly -> Sine -> a Mono to Graph or a Delay -> end -> Mono Out, 1, 5 or 9 notes held; then
// the notes of the newest voice group end, or all of them (the oldest group, whose run advances it),
// and later four new notes start: the graph or the Delay still advances once a sample with the
// groups that still play.
TEST_F(ProgramOrderTest, WhatKeepsItsStateAdvancesOnceASampleAfterTheGroupThatRanItEnds) {
    ScopedPluginMode plugin;
    constexpr int kBlock = 64;
    for (bool delay : {false, true})
        for (bool allEnd : {false, true})
            for (int notes : {1, 5, 9}) {
                SCOPED_TRACE(std::string(delay ? "Delay, " : "Mono to Graph, ") + std::to_string(notes) + " notes, " +
                             (allEnd ? "all end" : "the newest group's end"));
                Restart();
                const KeptChain chain = SineIntoKept(delay, 100000);
                CInst* kept = chain.kept;
                CInst* end = Add(kPolyToMonoTypeId, 16, 8);
                Link(kept, 0, end, 0);
                Link(end, 0, Add(kMonoOutId, 22, 8), 0);
                m_synth->Recompile(true);
                CTestHostWrapper host(*m_synth);
                for (int n = 0; n < notes; ++n)
                    host.Midi(0x90, 1, WORD(60 + n), 100);
                Block(host, {}, kBlock);
                ASSERT_EQ(RingPosition(kept), kBlock);
                // Four lanes a group: the newest holds the notes past the last multiple of four.
                for (int n = allEnd ? 0 : (notes - 1) / 4 * 4; n < notes; ++n)
                    host.Midi(0x80, 1, WORD(60 + n), 0);
                Block(host, {}, kBlock);
                auto blocks = [&](const char* when) {
                    for (int b = 0; b < 2; ++b) {
                        const int was = RingPosition(kept);
                        Block(host, {}, kBlock);
                        EXPECT_EQ(RingPosition(kept) - was, kBlock) << "block " << b << " " << when;
                    }
                };
                if (!allEnd && notes > 4)
                    blocks("after the newest group ended");
                for (int n = 0; n < 4; ++n)
                    host.Midi(0x90, 1, WORD(80 + n), 100);
                blocks("after four new notes");
            }
}

// MIDI to Poly -> Sine LFO (which steps every fourth sample of its voice) -> end -> Mono Out: a note
// that starts after one, two or three samples played plays what a note from the first sample plays.
TEST_F(ProgramOrderTest, AVoiceCountsItsSamplesFromItsStart) {
    constexpr int kSineLfoId = 46;
    ScopedPluginMode plugin;
    auto heard = [&](int before) {
        Restart();
        CInst* xmidi = nullptr;
        CInst* m2p = VoiceSource(&xmidi, 2);
        CInst* lfo = Add(kSineLfoId, 8, 4);
        CInst* end = Add(kPolyToMonoTypeId, 16, 4);
        CInst* out = Add(kMonoOutId, 22, 4);
        Link(m2p, kFreqOut, lfo, 0);
        Link(lfo, 0, end, 0);
        Link(end, 0, out, 0);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        if (before > 0)
            Block(host, {}, before);
        host.Midi(0x90, 1, 69, 100);
        return Block(host, {out}, 64)[0];
    };
    const Series first = heard(0);
    ASSERT_NE(first[1], 0.0f);
    for (int before : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(before) + " samples before the note");
        EXPECT_TRUE(Same(heard(before), first));
    }
}

constexpr int kTapTpOutId = 487;

// MIDI to Poly -> Sine -> a Delay or a Mono to Graph -> end A -> Mono Out, four notes held; then
// an end B linked to it while they sound (B has none of their groups), read by a second Mono Out
// or by the TP Out; then a new note, whose group both ends run. Played through the engine's block
// or through the TP Out alone: once B runs a group, what the ends share advances once a sample.
TEST_F(ProgramOrderTest, WhatTheEndsShareAdvancesOnceASampleWhicheverProgramPlays) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    constexpr int kBlock = 64;
    struct Case {
        const char* name;
        bool delay;
        bool bToTpOut;
        bool playTpOut;
    };
    const Case cases[] = {
        {"Delay, B to Mono Out, engine block", true, false, false},
        {"Delay, B to TP Out, engine block", true, true, false},
        {"Delay, B to TP Out, TP Out plays", true, true, true},
        {"Mono to Graph, B to Mono Out, engine block", false, false, false},
        {"Mono to Graph, B to TP Out, TP Out plays", false, true, true},
        {"Mono to Graph, B to Mono Out, TP Out plays", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        const KeptChain chain = SineIntoKept(c.delay, 100000);
        CInst* endA = Add(kPolyToMonoTypeId, 16, 8);
        Link(chain.kept, 0, endA, 0);
        Link(endA, 0, Add(kMonoOutId, 22, 8), 0);
        CInst* tp = Add(kTapTpOutId, 30, 14);
        Link(Source(0.25f), 0, tp, 1);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        auto play = [&] {
            const int was = RingPosition(chain.kept);
            if (c.playTpOut) {
                std::vector<float> pairs(2 * kBlock, 0.0f);
                host.Output(pairs, kBlock, true);
            } else {
                Block(host, {}, kBlock);
            }
            return RingPosition(chain.kept) - was;
        };
        for (int n = 0; n < 4; ++n)
            host.Midi(0x90, 1, WORD(60 + n), 100);
        const int first = play();
        EXPECT_LE(first, kBlock) << "first block";
        CInst* endB = Add(kPolyToMonoTypeId, 16, 16);
        Link(chain.kept, 0, endB, 0);
        if (c.bToTpOut)
            Link(endB, 0, tp, 0);
        else
            Link(endB, 0, Add(kMonoOutId, 22, 16), 0);
        m_synth->Recompile(false);
        EXPECT_LE(play(), kBlock) << "after B was linked";
        host.Midi(0x90, 1, 70, 100);
        EXPECT_EQ(play(), kBlock) << "with a group both ends run";
        EXPECT_EQ(play(), kBlock) << "a block later";
    }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// MIDI to Poly -> Sine -> a Delay or a Mono to Graph -> end A -> Mono Out, four notes held (the
// oldest group); end B linked while they sound, four new notes (a group both run); then the oldest
// group's notes end, or end A is deleted (with two or three ends): what the ends share still
// advances once a sample, and nothing is written past a data area.
TEST_F(ProgramOrderTest, WhatTheEndsShareAdvancesOnceASampleWhenTheLeadGroupGoes) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    constexpr int kBlock = 64;
    enum Edit { kOldestNotesEnd, kNewestNotesEnd, kDeleteAOfTwo, kDeleteAOfThree, kUnlinkAOfThree };
    const char* names[] = {"the oldest group's notes end", "the newest group's notes end", "A deleted, two ends",
                           "A deleted, three ends", "A's input off, three ends"};
    for (Edit edit : {kOldestNotesEnd, kNewestNotesEnd, kDeleteAOfTwo, kDeleteAOfThree, kUnlinkAOfThree})
        for (bool delay : {false, true}) {
            SCOPED_TRACE(std::string(names[edit]) + (delay ? ", Delay" : ", Mono to Graph"));
            Restart();
            const KeptChain chain = SineIntoKept(delay, 100000);
            CInst* endA = Add(kPolyToMonoTypeId, 16, 8);
            CLink* inA = Link(chain.kept, 0, endA, 0);
            Link(endA, 0, Add(kMonoOutId, 22, 8), 0);
            m_synth->Recompile(true);
            CTestHostWrapper host(*m_synth);
            auto step = [&](const char* what) {
                const int was = RingPosition(chain.kept);
                Block(host, {}, kBlock);
                EXPECT_EQ(RingPosition(chain.kept) - was, kBlock) << what;
            };
            for (int n = 0; n < 4; ++n)
                host.Midi(0x90, 1, WORD(60 + n), 100);
            step("first block");
            const int late = edit == kDeleteAOfThree || edit == kUnlinkAOfThree ? 2 : 1;
            for (int k = 0; k < late; ++k) {
                CInst* end = Add(kPolyToMonoTypeId, 16, BYTE(16 + 6 * k));
                Link(chain.kept, 0, end, 0);
                Link(end, 0, Add(kMonoOutId, 22, BYTE(16 + 6 * k)), 0);
            }
            m_synth->Recompile(false);
            step("after the late ends were linked");
            for (int n = 0; n < 4; ++n)
                host.Midi(0x90, 1, WORD(70 + n), 100);
            step("a group all ends run");
            switch (edit) {
            case kOldestNotesEnd:
            case kNewestNotesEnd:
                for (int n = 0; n < 4; ++n)
                    host.Midi(0x80, 1, WORD((edit == kOldestNotesEnd ? 60 : 70) + n), 0);
                break;
            case kDeleteAOfTwo:
            case kDeleteAOfThree:
                Root()->GetContents()->DeleteInst(endA);
                break;
            case kUnlinkAOfThree:
                inA->Remove(true);
                delete inA;
                break;
            }
            step("the block after the edit");
            step("a block later");
            for (int n = 0; n < 4; ++n)
                host.Midi(0x90, 1, WORD(80 + n), 100);
            step("after four new notes");
        }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// A Mono to Graph in a section with two ends (one no program reads, or both read), inside a
// Down-sample in the section, or beside a second voice source's Add: the graph keeps the samples
// through the TP Out alone that it keeps through the engine's block, and advances once a sample
// (twice inside the Down-sample).
TEST_F(ProgramOrderTest, TapInASectionKeepsItsSamplesWhicheverProgramPlays) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    enum Shape { kTwoEndsOneUnread, kTwoEndsBothRead, kInDownSample, kTwoVoiceSources };
    const char* names[] = {"two ends, one unread", "two ends, both read", "graph before a Down-sample in the section",
                           "a second voice source's Add"};
    auto run = [&](Shape shape, bool tpOut) {
        Restart();
        CInst* xmidi = nullptr;
        CInst* m2p = VoiceSource(&xmidi, 2);
        CInst* sine = Add(kSineId, 4, 8);
        CInst* tap = Add(kMonoToGraphId, 6, 8);
        Link(m2p, kFreqOut, sine, 0);
        Link(sine, 0, tap, 0);
        CInst* from = tap;
        if (shape == kInDownSample) {
            from = Add(kDownSampleId, 8, 8);
            Link(tap, 0, from, 0);
        } else if (shape == kTwoVoiceSources) {
            CInst* m2p2 = Add(kMidiToPolyTypeId, 1, 20);
            Link(xmidi, 0, m2p2, 0);
            CInst* add = Add(kAddId, 8, 20);
            Link(m2p2, kFreqOut, add, 0);
            Link(tap, 0, add, 1);
            from = add;
        }
        const int ends = shape == kTwoEndsOneUnread || shape == kTwoEndsBothRead ? 2 : 1;
        for (int k = 0; k < ends; ++k) {
            CInst* end = Add(kPolyToMonoTypeId, 16, BYTE(8 + 6 * k));
            Link(from, 0, end, 0);
            const bool read = !(shape == kTwoEndsOneUnread && k == 1);
            if (read)
                Link(end, 0, Add(kMonoOutId, 22, BYTE(8 + 6 * k)), 0);
        }
        CTestHostWrapper host(*m_synth);
        CInst* tp = Add(kTapTpOutId, 30, 30);
        Link(Source(0.5f), 0, tp, 0);
        m_synth->Recompile(true);
        host.Midi(0x90, 1, 69, 100);
        host.Midi(0x90, 1, 72, 100);
        if (tpOut) {
            std::vector<float> pairs(2 * kFrames, 0.0f);
            host.Output(pairs, kFrames, true);
        } else {
            Block(host, {}, kFrames);
        }
        const auto* graph = static_cast<CInstMonoToGraph*>(tap);
        Series kept(std::begin(graph->m_samples), std::begin(graph->m_samples) + 2 * kFrames);
        kept.push_back(float(graph->m_writeIndex));
        return kept;
    };
    for (Shape shape : {kTwoEndsOneUnread, kTwoEndsBothRead, kInDownSample, kTwoVoiceSources}) {
        SCOPED_TRACE(names[shape]);
        const Series engine = run(shape, false);
        EXPECT_EQ(engine.back(), float(shape == kInDownSample ? 2 * kFrames : kFrames)) << "the write index";
        EXPECT_NE(engine[size_t(kFrames) - 1], 0.0f);
        EXPECT_TRUE(Same(run(shape, true), engine)) << "through the TP Out";
    }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// MIDI to Poly -> Sine -> Mono to Graph -> end -> Mono Out, a Signal Analyser reading the graph,
// played through the engine's block or a TP Out alone: analyses between blocks leave the graph's
// samples and write index, and what the Mono Out hears, as they are without them.
TEST_F(ProgramOrderTest, SignalAnalyserOfATapInASectionLeavesItsSamples) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    auto run = [&](int analyses, bool tpOut) {
        Restart();
        const KeptChain chain = SineIntoKept(false, 0);
        CInst* end = Add(kPolyToMonoTypeId, 16, 8);
        CInst* out = Add(kMonoOutId, 22, 8);
        Link(chain.kept, 0, end, 0);
        Link(end, 0, out, 0);
        if (tpOut)
            Link(Source(0.5f), 0, Add(kTapTpOutId, 30, 30), 0);
        CInstRunOnce* analyser = Analyser(chain.kept, 40);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        host.Midi(0x90, 1, 69, 100);
        Series heard;
        for (int b = 0; b < 3; ++b) {
            for (int i = 0; i < analyses; ++i)
                analyser->Analyse(-1);
            if (tpOut) {
                std::vector<float> pairs(2 * 64, 0.0f);
                host.Output(pairs, 64, true);
                heard.insert(heard.end(), pairs.begin(), pairs.end());
            } else {
                const Series block = Block(host, {out}, 64)[0];
                heard.insert(heard.end(), block.begin(), block.end());
            }
        }
        const auto* graph = static_cast<CInstMonoToGraph*>(chain.kept);
        Series kept(std::begin(graph->m_samples), std::begin(graph->m_samples) + 4 * 64);
        kept.push_back(float(graph->m_writeIndex));
        return std::make_pair(heard, kept);
    };
    for (bool tpOut : {false, true}) {
        SCOPED_TRACE(tpOut ? "TP Out plays" : "engine's block");
        const auto alone = run(0, tpOut);
        EXPECT_EQ(alone.second.back(), 3.0f * 64);
        const auto analysed = run(2, tpOut);
        EXPECT_TRUE(Same(analysed.first, alone.first)) << "Mono Out";
        EXPECT_TRUE(Same(analysed.second, alone.second)) << "the graph's samples and write index";
    }
    Restart();
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

// MIDI to Poly A -> Sine (or Sine + B's frequency) -> a Delay or a Mono to Graph -> end A (or
// none); an Add of that and MIDI to Poly B's frequency -> end B, whose section reads what A's
// voices feed. Whichever source is placed above and whichever is made first or has its end linked
// first, what keeps its state advances once a sample, with the groups of one source (the first
// placed that feeds it among those whose ends run it); the order of making plays alike.
TEST_F(ProgramOrderTest,
       WhatKeepsItsStateOnOneVoiceSourceAdvancesOnceASampleWhereAnotherSourcesSectionReadsIt) {
    ScopedPluginMode plugin;
    SetDataAreaGuardBytes(64);
    const int breaches = DataAreaGuardBreaches();
    struct Order {
        bool bAbove, bMadeFirst, endBFirst;
    };
    auto run = [&](bool delay, bool both, bool endA, Order order, const std::vector<int>& notes) {
        Restart();
        CInst* xmidi = Add(kMidiExtInId, 2, 1);
        CInst* m2p[2] = {};
        for (int s : {order.bMadeFirst ? 1 : 0, order.bMadeFirst ? 0 : 1}) {
            m2p[s] = Add(kMidiToPolyTypeId, 6, BYTE(order.bAbove ? 22 - 20 * s : 2 + 20 * s));
            Link(xmidi, 0, m2p[s], 0);
        }
        CInst* sine = Add(kSineId, 10, 2);
        CInst* kept = Add(delay ? kDelayId : kMonoToGraphId, 14, 2);
        Link(m2p[0], kFreqOut, sine, 0);
        if (both) {
            CInst* feed = Add(kAddId, 12, 12);
            Link(sine, 0, feed, 0);
            Link(m2p[1], kFreqOut, feed, 1);
            Link(feed, 0, kept, 0);
        } else {
            Link(sine, 0, kept, 0);
        }
        if (delay) {
            audiotest::CValueSource* length = Source(0.0f);
            Link(length, 1, kept, 1);
            length->SendInt(100000);
        }
        CInst* mix = Add(kAddId, 14, 22);
        CInst* outs[2] = {Add(kMonoOutId, 30, 2), Add(kMonoOutId, 30, 22)};
        auto end = [&](int e) {
            CInst* p2m = Add(kPolyToMonoTypeId, 24, BYTE(2 + 20 * e));
            if (e == 0) {
                Link(kept, 0, p2m, 0);
            } else {
                Link(kept, 0, mix, 0);
                Link(m2p[1], kFreqOut, mix, 1);
                Link(mix, 0, p2m, 0);
            }
            Link(p2m, 0, outs[e], 0);
        };
        for (int e : {order.endBFirst ? 1 : 0, order.endBFirst ? 0 : 1})
            if (e == 1 || endA)
                end(e);
        m_synth->Recompile(true);
        std::vector<Series> heard = Play({outs[0], outs[1]}, xmidi, kFrames, notes);
        heard.push_back({float(RingPosition(kept))});
        Restart();
        return heard;
    };
    for (bool delay : {true, false})
        for (bool both : {false, true})
            for (bool endA : {true, false})
                for (const std::vector<int>& notes :
                     {std::vector<int>{60}, std::vector<int>{60, 62, 64, 65, 67}})
                    for (bool bAbove : {false, true}) {
                        std::vector<Series> first;
                        for (bool bMadeFirst : {false, true})
                            for (bool endBFirst : {false, true}) {
                                SCOPED_TRACE(std::string(delay ? "Delay" : "Mono to Graph") +
                                             (both ? " fed by both" : "") + (endA ? "" : ", no end A") +
                                             ", " + std::to_string(notes.size()) + " notes" +
                                             (bAbove ? ", B placed above" : "") +
                                             (bMadeFirst ? ", B made first" : "") +
                                             (endBFirst ? ", end B linked first" : ""));
                                const std::vector<Series> heard =
                                    run(delay, both, endA, {bAbove, bMadeFirst, endBFirst}, notes);
                                EXPECT_EQ(heard[2][0], float(kFrames)) << "advanced once a sample";
                                if (first.empty()) {
                                    first = heard;
                                    continue;
                                }
                                EXPECT_TRUE(Same(heard[0], first[0])) << "end A";
                                EXPECT_TRUE(Same(heard[1], first[1])) << "end B";
                            }
                    }
    EXPECT_EQ(DataAreaGuardBreaches(), breaches) << "a data area was written past its end";
    SetDataAreaGuardBytes(0);
}

} // namespace
} // namespace programorder

// A stream that the program and a poly section both read, played through the host block: each
// reader hears what it hears when the other is not there, whatever order the links were made in,
// and the program writes nothing past its data area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "../audio_component_fixture.h"
#include "engine/host_wrapper.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/sound_process.h"
#include "io/audio_midi/host/host_audio.h"
#include "support/plugin_mode.h"

namespace sharedsource {
namespace {

using audiotest::AudioComponentTest;

constexpr int kMidiExtInId = 6;
constexpr int kAddId = 15;
constexpr int kRampId = 32;
constexpr int kSineId = 33;
constexpr int kMaxId = 85;
constexpr int kMonoOutId = 332;
constexpr int kFreqOut = 0;
constexpr int kFrames = 768;
constexpr int kGuardBytes = 256;
constexpr unsigned char kGuardMark = 0x5C;
// Steps of the two Ramps: binary fractions, so that every phase is exact.
constexpr float kStepA = 1.0f / 256.0f;
constexpr float kStepB = 1.0f / 64.0f;

using testenv::ScopedPluginMode;

using Outputs = std::vector<std::vector<float>>;

enum Part { kXmidi, kM2p, kSine, kAdd, kP2m, kRampA, kRampB, kOut1, kOut2, kOut3, kPartCount };
struct Edge {
    Part from;
    int out;
    Part to;
    int in;
};
// MIDI to Poly -> Sine -> Add -> Poly to Mono -> Mono Out 1 is the section; Ramp A feeds the
// Add, and the program reads Ramp A in Mono Out 2 and Ramp B in Mono Out 3.
const std::vector<Edge> kSectionEdges = {
    {kM2p, kFreqOut, kSine, 0}, {kSine, 0, kAdd, 0}, {kRampA, 0, kAdd, 1},
    {kAdd, 0, kP2m, 0},         {kP2m, 0, kOut1, 0},
};
const std::vector<Edge> kProgramEdges = {{kRampA, 0, kOut2, 0}, {kRampB, 0, kOut3, 0}};

class SharedSourceTest : public AudioComponentTest {
protected:
    // A fresh engine for each schematic of a table.
    void Restart() {
        m_synth.reset();
        m_synth = std::make_unique<CSynth>();
    }
    CInst* Ramp(float step) {
        CInst* ramp = Add(kRampId);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
    // Three Mono Outs, in the host's buffer order.
    void MonoOuts() {
        for (CInst*& out : m_outs)
            out = Add(kMonoOutId);
    }
    // The parts of the table's schematics in a fresh engine, the section's only when asked.
    void MakeParts(bool section) {
        Restart();
        std::fill(std::begin(m_parts), std::end(m_parts), nullptr);
        MonoOuts();
        std::copy(m_outs.begin(), m_outs.end(), m_parts + kOut1);
        if (section) {
            m_parts[kXmidi] = Add(kMidiExtInId);
            m_parts[kM2p] = Add(kMidiToPolyTypeId);
            m_parts[kSine] = Add(kSineId);
            m_parts[kAdd] = Add(kAddId);
            m_parts[kP2m] = Add(kPolyToMonoTypeId);
            Link(m_parts[kXmidi], 0, m_parts[kM2p], 0);
        }
        m_parts[kRampA] = Ramp(kStepA);
        m_parts[kRampB] = Ramp(kStepB);
    }
    void Make(const Edge& e) { Link(m_parts[e.from], e.out, m_parts[e.to], e.in); }
    // The engine's data area moves into a block with guard bytes after it, and the program is
    // emitted again over the same layout: whatever it writes past its area lands in the guard.
    void GuardDataArea() {
        CSoundProcess* process = m_synth->m_pSoundProcess;
        ASSERT_NE(process, nullptr);
        const int size = process->GetDataSize();
        std::vector<BYTE> copy(process->GetData(), process->GetData() + size);
        ASSERT_TRUE(process->SetDataSize(size + kGuardBytes));
        std::memcpy(process->GetData(), copy.data(), copy.size());
        std::memset(process->GetData() + size, kGuardMark, kGuardBytes);
        m_synth->RebuildStreamCodeFor(m_synth->NextTriggerId());
        // The sections read the program's area by address: they are built again over its new place.
        const int id = m_synth->NextTriggerId();
        for (int i = 0; i < m_synth->m_voiceSources.GetSize(); ++i)
            m_synth->m_voiceSources[i]->vCompile(id, process->GetData());
        m_guarded = m_synth->m_pSoundProcess == process ? size : -1;
        ASSERT_GE(m_guarded, 0) << "the program was laid out again";
    }
    int SpoiledGuardBytes() {
        const BYTE* guard = m_synth->m_pSoundProcess->GetData() + m_guarded;
        return int(std::count_if(guard, guard + kGuardBytes, [](BYTE b) { return b != kGuardMark; }));
    }
    // A note from the host before the first sample, then kFrames samples of the three Mono Outs.
    Outputs Play(CInst* xmidi) {
        CTestHostWrapper host(*m_synth);
        if (xmidi)
            host.Midi(0x90, 1, 69, 100);
        Outputs none, outputs(3, std::vector<float>(kFrames, -7.0f));
        host.MonoBlock(none, outputs, kFrames, 0, true, true);
        return outputs;
    }
    // The section MIDI to Poly -> Add (source on its second input) -> Poly to Mono -> Mono Out 1;
    // its MIDI input is returned for BuildAndPlay.
    CInst* AddSectionReading(CInst* source) {
        CInst* xmidi = Add(kMidiExtInId);
        CInst* m2p = Add(kMidiToPolyTypeId);
        CInst* add = Add(kAddId);
        CInst* p2m = Add(kPolyToMonoTypeId);
        Link(xmidi, 0, m2p, 0);
        Link(m2p, kFreqOut, add, 0);
        Link(source, 0, add, 1);
        Link(add, 0, p2m, 0);
        Link(p2m, 0, m_outs[0], 0);
        return xmidi;
    }
    // Built whole (as a schematic is at load), guarded, and played.
    Outputs BuildAndPlay(CInst* xmidi) {
        m_synth->Recompile(true);
        GuardDataArea();
        Outputs outputs = Play(xmidi);
        EXPECT_EQ(SpoiledGuardBytes(), 0) << "the program wrote past its data area";
        return outputs;
    }

    std::array<CInst*, 3> m_outs{};
    CInst* m_parts[kPartCount] = {};
    int m_guarded = -1;
};

// Bit-identical, and where not, the first sample that differs and how many do.
testing::AssertionResult SameSamples(const std::vector<float>& got, const std::vector<float>& want) {
    int first = -1, count = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
            first = first < 0 ? int(i) : first;
            ++count;
        }
    }
    if (count == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << count << " of " << got.size() << " samples differ, first at " << first << ": "
           << got[size_t(first)] << " instead of " << want[size_t(first)];
}

// The seven links in the orders of a table (each link made first, each made last, the others in
// their own order, and all in reverse) play as the two halves do alone: Mono Outs 2 and 3 as
// without the section, Mono Out 1 as the section whose Ramp the program does not read.
TEST_F(SharedSourceTest, RampReadByTheProgramAndASectionInEachLinkOrder) {
    ScopedPluginMode plugin;
    MakeParts(false);
    for (const Edge& e : kProgramEdges)
        Make(e);
    const Outputs withoutSection = BuildAndPlay(nullptr);
    MakeParts(true);
    for (const Edge& e : kSectionEdges)
        Make(e);
    const Outputs sectionAlone = BuildAndPlay(m_parts[kXmidi]);
    // The section's output carries the Ramp: its mean is about one half, the sine's about 0.
    const double mean = std::accumulate(sectionAlone[0].begin(), sectionAlone[0].end(), 0.0) / kFrames;
    ASSERT_NEAR(mean, 0.5, 0.1);

    std::vector<Edge> edges = kSectionEdges;
    edges.insert(edges.end(), kProgramEdges.begin(), kProgramEdges.end());
    std::vector<int> natural(edges.size());
    std::iota(natural.begin(), natural.end(), 0);
    std::set<std::vector<int>> orders = {{natural.rbegin(), natural.rend()}};
    for (int k : natural) {
        std::vector<int> rest = natural;
        rest.erase(rest.begin() + k);
        std::vector<int> first = {k}, last = rest;
        first.insert(first.end(), rest.begin(), rest.end());
        last.push_back(k);
        orders.insert(first);
        orders.insert(last);
    }
    for (const std::vector<int>& order : orders) {
        std::string name;
        for (int k : order)
            name += std::to_string(k);
        SCOPED_TRACE("link order " + name);
        MakeParts(true);
        for (int k : order)
            Make(edges[size_t(k)]);
        const Outputs outputs = BuildAndPlay(m_parts[kXmidi]);
        EXPECT_TRUE(SameSamples(outputs[1], withoutSection[1])) << "Mono Out 2";
        EXPECT_TRUE(SameSamples(outputs[2], withoutSection[2])) << "Mono Out 3";
        EXPECT_TRUE(SameSamples(outputs[0], sectionAlone[0])) << "Mono Out 1";
    }
}

// MIDI to Poly's frequency straight into mono code (Max -> Mono Out 1, no Poly to Mono between):
// the program reads it as an unlinked input, beside a section of the same voice source or not,
// and whichever other reader Max has.
TEST_F(SharedSourceTest, PolyStreamReadByTheProgramReadsAsAnUnlinkedInput) {
    ScopedPluginMode plugin;
    enum Beside { kNothing, kSectionOfTheSameSource, kSectionReadingMaxToo };
    struct Case {
        const char* name;
        Beside beside;
    };
    const Case cases[] = {{"Alone", kNothing},
                          {"BesideASection", kSectionOfTheSameSource},
                          {"MaxReadInASectionToo", kSectionReadingMaxToo}};
    auto build = [&](const Case& c, bool frequencyLinked) {
        Restart();
        MonoOuts();
        auto* xmidi = Add<CInstMidiExtIn>(kMidiExtInId);
        CInst* m2p = Add(kMidiToPolyTypeId);
        CInst* max = Add(kMaxId);
        Link(xmidi, 0, m2p, 0);
        Link(Ramp(kStepA), 0, max, 1);
        if (frequencyLinked)
            Link(m2p, kFreqOut, max, 0);
        Link(max, 0, m_outs[0], 0);
        if (c.beside != kNothing) {
            CInst* sine = Add(kSineId);
            CInst* add = Add(kAddId);
            CInst* p2m = Add(kPolyToMonoTypeId);
            Link(m2p, kFreqOut, sine, 0);
            Link(sine, 0, add, 0);
            if (c.beside == kSectionReadingMaxToo)
                Link(max, 0, add, 1);
            Link(add, 0, p2m, 0);
            Link(p2m, 0, m_outs[1], 0);
        }
        return BuildAndPlay(xmidi);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs unlinked = build(c, false);
        const Outputs linked = build(c, true);
        EXPECT_TRUE(
            std::all_of(linked[0].begin(), linked[0].end(), [](float v) { return std::isfinite(v); }));
        EXPECT_TRUE(SameSamples(linked[0], unlinked[0])) << "Mono Out 1";
    }
}

// A Float value fed a section and now feeds only the program; another value took its slot in the
// voices. Its next change reaches the program alone, never that slot.
TEST_F(SharedSourceTest, ValueThatLeftItsSectionStaysOutOfTheVoices) {
    ScopedPluginMode plugin;
    Restart();
    MonoOuts();
    auto* xmidi = Add<CInstMidiExtIn>(kMidiExtInId);
    CInst* m2p = Add(kMidiToPolyTypeId);
    CInst* add = Add(kAddId);
    CInst* p2m = Add(kPolyToMonoTypeId);
    audiotest::CValueSource* moved = Source(0.25f);
    Link(xmidi, 0, m2p, 0);
    Link(m2p, kFreqOut, add, 0);
    CLink* into = Link(moved, 0, add, 1);
    Link(add, 0, p2m, 0);
    Link(p2m, 0, m_outs[0], 0);
    m_synth->Recompile(true);

    CInstOutput* from = into->GetOutput();
    CInstInput* to = into->GetInput();
    from->RemoveLink(into);
    to->RemoveLink(into);
    Root()->GetContents()->RemoveLink(into);
    from->LinksChanged();
    to->LinksChanged();
    delete into;
    Link(Source(0.5f), 0, add, 1);
    Link(moved, 0, m_outs[1], 0);
    m_synth->Recompile(true);

    const Outputs before = Play(xmidi);
    moved->Send(100.0f);
    const Outputs after = Play(xmidi); // the note is held already
    EXPECT_EQ(after[1].back(), 100.0f) << "the program hears the new value";
    const float frequency = 440.0f / float(m_synth->GetSampleRate() * 0.5);
    EXPECT_NEAR(before[0].back(), frequency + 0.5f, 1e-6f);
    EXPECT_NEAR(after[0].back(), frequency + 0.5f, 1e-6f) << "the section heard the moved value";
}

// Components that keep their state across samples in themselves (a count, a delay line), read
// by the program and by a section: each advances once per sample, so the program plays as it does
// without the section, and the section hears the program's value (one sample late: the section
// runs before the program's own code in each sample).
TEST_F(SharedSourceTest, StateHeldByTheComponentAdvancesOncePerSample) {
    ScopedPluginMode plugin;
    constexpr int kCounterId = 343, kCosId = 43, kDelayId = 77;
    struct Case {
        const char* name;
        int stateful;   // the component read by both
        int shaper;     // between it and Mono Out 2, 0 for none
        bool rampIn;    // fed by a Ramp on input 0, its length (Int) on input 1
    };
    const Case cases[] = {{"CounterIntoCosine", kCounterId, kCosId, false},
                          {"DelayOfARamp", kDelayId, 0, true}};
    auto build = [&](const Case& c, bool section) {
        Restart();
        MonoOuts();
        CInst* stateful = Add(c.stateful);
        if (c.rampIn) {
            Link(Ramp(kStepB), 0, stateful, 0);
            audiotest::CValueSource* length = Source(0.0f);
            Link(length, 1, stateful, 1);
            length->SendInt(3);
        }
        CInst* shaped = stateful;
        if (c.shaper) {
            shaped = Add(c.shaper);
            Link(stateful, 0, shaped, 0);
        }
        Link(shaped, 0, m_outs[1], 0);
        Link(stateful, 0, m_outs[2], 0);
        CInst* xmidi = nullptr;
        if (section) {
            xmidi = AddSectionReading(stateful);
        }
        return BuildAndPlay(xmidi);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs alone = build(c, false);
        const Outputs withSection = build(c, true);
        EXPECT_TRUE(SameSamples(withSection[1], alone[1])) << "Mono Out 2";
        EXPECT_TRUE(SameSamples(withSection[2], alone[2])) << "Mono Out 3";
        const float frequency = 440.0f / float(m_synth->GetSampleRate() * 0.5);
        EXPECT_NEAR(withSection[0][0], frequency, 1e-6f);
        for (int i = 1; i < kFrames; ++i)
            ASSERT_NEAR(withSection[0][size_t(i)], frequency + alone[2][size_t(i - 1)], 1e-3f) << "sample " << i;
    }
}

// The same, read by the program and by a section through a component both read (Min, Cosine, a
// Selector, two in a row): the section lays that component out first, and the program still runs
// what lies behind it once per sample. Through Min of the value with itself or a Selector, the
// section hears the program's value one sample late.
TEST_F(SharedSourceTest, StateHeldByTheComponentBehindAComponentBothRead) {
    ScopedPluginMode plugin;
    constexpr int kCounterId = 343, kCosId = 43, kDelayId = 77, kMinId = 86, kSelectorId = 137;
    struct Case {
        const char* name;
        int stateful;
        std::vector<int> between; // the chain from it to both readers
        bool rampIn;              // fed by a Ramp, its length 3 on input 1
        bool handsOn;             // the chain hands its input on unchanged
    };
    const Case cases[] = {{"CounterIntoMin", kCounterId, {kMinId}, false, true},
                          {"CounterIntoCosine", kCounterId, {kCosId}, false, false},
                          {"CounterIntoSelector", kCounterId, {kSelectorId}, false, true},
                          {"CounterIntoMinIntoCosine", kCounterId, {kMinId, kCosId}, false, false},
                          {"DelayOfARampIntoMin", kDelayId, {kMinId}, true, true}};
    auto build = [&](const Case& c, bool section) {
        Restart();
        MonoOuts();
        CInst* stateful = Add(c.stateful);
        if (c.rampIn) {
            Link(Ramp(kStepB), 0, stateful, 0);
            audiotest::CValueSource* length = Source(0.0f);
            Link(length, 1, stateful, 1);
            length->SendInt(3);
        }
        CInst* shared = stateful;
        for (int type : c.between) {
            CInst* next = Add(type);
            // Min reads it on both inputs, the Selector on its first stream input.
            if (type == kSelectorId) {
                Link(shared, 0, next, 1);
            } else {
                for (int in = 0; in < next->GetInputCount(); ++in)
                    Link(shared, 0, next, in);
            }
            shared = next;
        }
        Link(shared, 0, m_outs[1], 0);
        CInst* xmidi = nullptr;
        if (section) {
            xmidi = AddSectionReading(shared);
        }
        return BuildAndPlay(xmidi);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs alone = build(c, false);
        const Outputs withSection = build(c, true);
        EXPECT_TRUE(SameSamples(withSection[1], alone[1])) << "Mono Out 2";
        if (!c.handsOn)
            continue;
        const float frequency = 440.0f / float(m_synth->GetSampleRate() * 0.5);
        int first = -1;
        for (int i = 1; i < kFrames && first < 0; ++i)
            if (std::fabs(withSection[0][size_t(i)] - (frequency + alone[1][size_t(i - 1)])) > 1e-3f)
                first = i;
        EXPECT_EQ(first, -1) << "Mono Out 1 is not the program's value one sample late from there";
    }
}

// A link made or taken away after the build makes a Counter shared by the program and a section,
// or leaves it to the section alone: the program is emitted again over the same layout, and the
// section hears, sample for sample, what it hears in the same schematic built whole.
TEST_F(SharedSourceTest, LinkThatSharesACounterAfterTheBuild) {
    ScopedPluginMode plugin;
    constexpr int kCounterId = 343;
    struct Case {
        const char* name;
        bool linkedAtBuild;  // Counter -> Mono Out 3 in the build
        bool linkedAtPlay;   // and when it plays
    };
    const Case cases[] = {{"LinkTakenAway", true, false}, {"LinkMade", false, true}};
    // The section reads the Counter through its Add; edit changes the Counter -> Mono Out 3 link.
    auto build = [&](bool linked, bool edit) {
        Restart();
        MonoOuts();
        CInst* counter = Add(kCounterId);
        CInst* xmidi = AddSectionReading(counter);
        CLink* shared = linked ? Link(counter, 0, m_outs[2], 0) : nullptr;
        m_synth->Recompile(true);
        if (edit && shared) {
            CInstOutput* from = shared->GetOutput();
            CInstInput* to = shared->GetInput();
            from->RemoveLink(shared);
            to->RemoveLink(shared);
            Root()->GetContents()->RemoveLink(shared);
            from->LinksChanged();
            to->LinksChanged();
            delete shared;
        } else if (edit) {
            Link(counter, 0, m_outs[2], 0);
        }
        if (edit)
            m_synth->Recompile(false);
        return Play(xmidi);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs whole = build(c.linkedAtPlay, false);
        const Outputs edited = build(c.linkedAtBuild, true);
        EXPECT_TRUE(SameSamples(edited[0], whole[0])) << "Mono Out 1 (the section)";
        EXPECT_TRUE(SameSamples(edited[2], whole[2])) << "Mono Out 3";
    }
}

// A Counter read by two sections and by no program counts once per sample (the main program
// runs it, each section reads its count a sample late), as it does with one section. Both voice
// sources reach both ends through the Counter, so each end sums both sources' groups: its output
// rises by the count's step once per group it runs.
TEST_F(SharedSourceTest, CounterReadByTwoSectionsCountsOncePerSample) {
    ScopedPluginMode plugin;
    constexpr int kCounterId = 343;
    std::vector<CInstPolyToMono*> ends;
    auto build = [&](bool second) {
        Restart();
        MonoOuts();
        ends.clear();
        CInst* counter = Add(kCounterId);
        CInst* xmidi = Add(kMidiExtInId);
        for (int s = 0; s < (second ? 2 : 1); ++s) {
            CInst* m2p = Add(kMidiToPolyTypeId);
            CInst* add = Add(kAddId);
            CInst* p2m = Add(kPolyToMonoTypeId);
            Link(xmidi, 0, m2p, 0);
            Link(m2p, kFreqOut, add, 0);
            Link(counter, 0, add, 1);
            Link(add, 0, p2m, 0);
            Link(p2m, 0, m_outs[size_t(s)], 0);
            ends.push_back(AsPolyToMono(p2m));
        }
        m_synth->Recompile(true);
        return Play(xmidi);
    };
    const Outputs one = build(false);
    const Outputs two = build(true);
    for (int out : {0, 1}) {
        const int groups = ends[size_t(out)]->GetGroupCount();
        ASSERT_GT(groups, 0);
        for (int i = 2; i < kFrames; ++i) {
            const float rise = two[size_t(out)][size_t(i)] - two[size_t(out)][size_t(i - 1)];
            const float step = one[0][size_t(i)] - one[0][size_t(i - 1)];
            ASSERT_NEAR(rise, float(groups) * step, 1e-3f) << "Mono Out " << out + 1 << ", sample " << i;
        }
    }
}

// A Counter read by a section and by a Selector's input that is not selected: the program lays it
// out but never runs it, and the section still hears it count.
TEST_F(SharedSourceTest, CounterBehindAnUnselectedInputCountsInTheSection) {
    ScopedPluginMode plugin;
    constexpr int kCounterId = 343, kSelectorId = 137;
    auto build = [&](bool selector) {
        Restart();
        MonoOuts();
        CInst* counter = Add(kCounterId);
        if (selector) {
            CInst* sel = Add(kSelectorId);
            Link(Ramp(kStepA), 0, sel, 1); // selected
            Link(counter, 0, sel, 2);
            Link(sel, 0, m_outs[1], 0);
        }
        CInst* xmidi = AddSectionReading(counter);
        return BuildAndPlay(xmidi);
    };
    const Outputs alone = build(false);
    const Outputs beside = build(true);
    EXPECT_TRUE(SameSamples(beside[0], alone[0])) << "Mono Out 1 (the section)";
}

} // namespace
} // namespace sharedsource

namespace sharedsource {
namespace {

constexpr int kCounterId = 343, kDelayId = 77, kMinId = 86, kPolyDisplayId = 21;

// A Counter read by the program and by a section through a Poly Display both read: the display
// passes the stream on, and the Counter still advances once per sample.
TEST_F(SharedSourceTest, CounterBehindAPolyDisplayBothRead) {
    ScopedPluginMode plugin;
    auto build = [&](bool section) {
        Restart();
        MonoOuts();
        CInst* counter = Add(kCounterId);
        CInst* display = Add(kPolyDisplayId);
        Link(counter, 0, display, 0);
        Link(display, 0, m_outs[1], 0);
        CInst* xmidi = nullptr;
        if (section) {
            xmidi = AddSectionReading(display);
        }
        return BuildAndPlay(xmidi);
    };
    const Outputs alone = build(false);
    const Outputs withSection = build(true);
    EXPECT_TRUE(SameSamples(withSection[1], alone[1])) << "Mono Out 2";
}

// A Delay fed by MIDI to Poly's frequency lives in the section: the program reads its poly
// output (directly or behind a Min both read) as it reads any poly stream, and the section's
// Delay still delays the note's frequency.
TEST_F(SharedSourceTest, DelayOfAPolyStreamReadByTheProgramStaysInTheSection) {
    ScopedPluginMode plugin;
    enum Read { kNone, kDirect, kBehindMin };
    auto build = [&](Read read) {
        Restart();
        MonoOuts();
        CInst* xmidi = Add(kMidiExtInId);
        CInst* m2p = Add(kMidiToPolyTypeId);
        CInst* delay = Add(kDelayId);
        audiotest::CValueSource* length = Source(0.0f);
        CInst* min = Add(kMinId);
        CInst* add = Add(kAddId);
        CInst* p2m = Add(kPolyToMonoTypeId);
        Link(xmidi, 0, m2p, 0);
        Link(m2p, kFreqOut, delay, 0);
        Link(length, 1, delay, 1);
        length->SendInt(3);
        Link(delay, 0, min, 0);
        Link(delay, 0, min, 1);
        Link(m2p, kFreqOut, add, 0);
        Link(min, 0, add, 1);
        Link(add, 0, p2m, 0);
        Link(p2m, 0, m_outs[0], 0);
        if (read == kDirect)
            Link(delay, 0, m_outs[1], 0);
        if (read == kBehindMin)
            Link(min, 0, m_outs[1], 0);
        return BuildAndPlay(xmidi);
    };
    const Outputs alone = build(kNone);
    const float frequency = 440.0f / float(m_synth->GetSampleRate() * 0.5);
    ASSERT_NEAR(alone[0][kFrames - 1], 2.0f * frequency, 1e-5f) << "the section delays the frequency";
    for (Read read : {kDirect, kBehindMin}) {
        SCOPED_TRACE(read == kDirect ? "Direct" : "BehindMin");
        const Outputs withProgram = build(read);
        EXPECT_TRUE(SameSamples(withProgram[0], alone[0])) << "Mono Out 1 (the section)";
    }
}

// A long chain and feedback loops between the Counter and both readers: the layout ends, the
// program writes nothing past its area, and the Counter advances once per sample in the program.
TEST_F(SharedSourceTest, CounterBehindALongChainOrALoopBothRead) {
    ScopedPluginMode plugin;
    constexpr int kSelectorId = 137, kChain = 300;
    enum Shape { kLongChain, kLoopThroughASelector, kLoopThroughMin };
    struct Case {
        const char* name;
        Shape shape;
    };
    const Case cases[] = {{"ChainOf300Mins", kLongChain},
                          {"LoopThroughASelector", kLoopThroughASelector},
                          {"LoopThroughMin", kLoopThroughMin}};
    auto build = [&](const Case& c, bool section) {
        Restart();
        MonoOuts();
        CInst* counter = Add(kCounterId);
        CInst* shared = counter;
        if (c.shape == kLongChain) {
            for (int i = 0; i < kChain; ++i) {
                CInst* min = Add(kMinId);
                Link(shared, 0, min, 0);
                Link(shared, 0, min, 1);
                shared = min;
            }
        } else {
            // Min reads the Counter and the loop's end; the loop's end reads Min.
            CInst* min = Add(kMinId);
            Link(counter, 0, min, 0);
            CInst* back = Add(c.shape == kLoopThroughASelector ? kSelectorId : kMinId);
            if (c.shape == kLoopThroughASelector) {
                Link(min, 0, back, 1);
            } else {
                Link(min, 0, back, 0);
                Link(counter, 0, back, 1);
            }
            Link(back, 0, min, 1);
            shared = min;
        }
        Link(counter, 0, m_outs[2], 0);
        Link(shared, 0, m_outs[1], 0);
        CInst* xmidi = nullptr;
        if (section) {
            xmidi = AddSectionReading(shared);
        }
        return BuildAndPlay(xmidi);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs alone = build(c, false);
        const Outputs withSection = build(c, true);
        EXPECT_TRUE(SameSamples(withSection[2], alone[2])) << "Mono Out 3 (the Counter)";
    }
}

// A chain of 2000 Mins from a Ramp to a Mono Out, no section: the build lays it out and plays.
TEST_F(SharedSourceTest, ChainOf2000ComponentsBuildsAndPlays) {
    ScopedPluginMode plugin;
    Restart();
    MonoOuts();
    CInst* shared = Ramp(kStepA);
    for (int i = 0; i < 2000; ++i) {
        CInst* min = Add(kMinId);
        Link(shared, 0, min, 0);
        Link(shared, 0, min, 1);
        shared = min;
    }
    Link(shared, 0, m_outs[0], 0);
    const Outputs outputs = BuildAndPlay(nullptr);
    EXPECT_EQ(outputs[0][1], kStepA) << "the Ramp through the chain";
}

} // namespace
} // namespace sharedsource

// A stream that the program and a poly section both read, played by ASIO Out on a JACK server of
// the suite's own while the links are made one by one, as in the editor: the program's readers
// hear what they hear without the section, the section hears the stream, and the program writes
// nothing past its data area.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/midi_message.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/sound_process.h"
#include "section_jack_fixture.h"

namespace sharedjack {
namespace {

using namespace polyjack;

constexpr int kRampId = 32;
constexpr int kSineId = 33;
constexpr int kGraphId = 554; // Mono to Graph, four channels
constexpr int kGraphSnapshotIn = 5;
constexpr int kFreqOut = 0;
constexpr int kGuardBytes = 256;
constexpr unsigned char kGuardMark = 0x5C;
// Steps of the two Ramps: binary fractions, so that every phase is exact and Ramp B's phase is
// always the fractional part of four times Ramp A's.
constexpr float kStepA = 1.0f / 256.0f;
constexpr float kStepB = 1.0f / 64.0f;

enum Part {
    kM2p,
    kSine,
    kAdd,
    kP2m,
    kRampA,
    kRampB,
    kGraph,
    kOut,
    kM2pRef,
    kSineRef,
    kAddRef,
    kP2mRef,
    kRampC,
    kPartCount
};
struct Edge {
    Part from;
    int out;
    Part to;
    int in;
};
// The section, then the program's readers: Mono to Graph's channels 0, 1 and 2 stand for Mono
// Outs 1, 2 and 3, and ASIO Out plays the section.
const std::vector<Edge> kSectionEdges = {
    {kM2p, kFreqOut, kSine, 0}, {kSine, 0, kAdd, 0},  {kRampA, 0, kAdd, 1},
    {kAdd, 0, kP2m, 0},         {kP2m, 0, kGraph, 0},
};
const std::vector<Edge> kProgramEdges = {{kRampA, 0, kGraph, 1}, {kRampB, 0, kGraph, 2}};
const std::vector<Edge> kOutEdges = {{kP2m, 0, kOut, 0}};
// The same section beside it with a Ramp of its own (Ramp C, Ramp A's step) into channel 3: what
// the section plays when the program does not read its Ramp.
const std::vector<Edge> kReferenceEdges = {{kM2pRef, kFreqOut, kSineRef, 0},
                                           {kSineRef, 0, kAddRef, 0},
                                           {kRampC, 0, kAddRef, 1},
                                           {kAddRef, 0, kP2mRef, 0},
                                           {kP2mRef, 0, kGraph, 3}};

class SharedSourceJackTest : public SectionJackTest {
protected:
    void Make() {
        m_parts[kOut] = StartOutput();
        for (Part m2p : {kM2p, kM2pRef})
            m_parts[m2p] = AddIn(Root(), kMidiToPolyTypeId);
        for (Part sine : {kSine, kSineRef})
            m_parts[sine] = AddIn(Root(), kSineId);
        for (Part add : {kAdd, kAddRef})
            m_parts[add] = AddIn(Root(), kStreamAddId);
        for (Part p2m : {kP2m, kP2mRef})
            m_parts[p2m] = AddIn(Root(), kPolyToMonoTypeId);
        m_parts[kGraph] = AddIn(Root(), kGraphId);
        for (Part ramp : {kRampA, kRampB, kRampC}) {
            m_parts[ramp] = AddIn(Root(), kRampId);
            LinkIn(Root(), Source(2.0f * (ramp == kRampB ? kStepB : kStepA)), 0, m_parts[ramp], 0);
        }
        for (const Edge& e : kReferenceEdges)
            Make(e);
    }
    // As the editor makes a stream link: the link, then the engine built again.
    void Make(const Edge& e) {
        LinkIn(Root(), m_parts[e.from], e.out, m_parts[e.to], e.in);
        m_synth->Reinitialise(true, false, true);
    }
    CInstAsioOut* Out() { return static_cast<CInstAsioOut*>(m_parts[kOut]); }

    // The output's data area moves into a block with guard bytes after it and its programs are
    // emitted again over the same layout, all under the audio lock; false when the relink laid
    // the program out again instead (into an area without the guard).
    bool GuardDataArea() {
        m_synth->Lock();
        CSoundProcess* area = Out()->m_section;
        const int size = area ? area->GetDataSize() : 0;
        std::vector<BYTE> copy(area->GetData(), area->GetData() + size);
        m_guarded = -1;
        if (area->SetDataSize(size + kGuardBytes)) {
            std::memcpy(area->GetData(), copy.data(), copy.size());
            std::memset(area->GetData() + size, kGuardMark, kGuardBytes);
            Out()->L2R_ReLink(unsigned(m_synth->NextTriggerId()), 0);
            m_guarded = Out()->m_section == area && area->GetDataSize() == size + kGuardBytes ? size : -1;
        }
        m_synth->Unlock();
        return m_guarded >= 0;
    }
    int SpoiledGuardBytes() {
        m_synth->Lock();
        const BYTE* guard = Out()->m_section->GetData() + m_guarded;
        const int n = int(std::count_if(guard, guard + kGuardBytes, [](BYTE b) { return b != kGuardMark; }));
        m_synth->Unlock();
        return n;
    }
    // The same note into both voice sources, starting on the same sample.
    void NoteOn(int note) {
        CMidiMessage m;
        m.status = 0x90;
        m.channel = 1;
        m.data1 = WORD(note);
        m.data2 = 100;
        m_synth->Lock();
        for (Part m2p : {kM2p, kM2pRef})
            m_parts[m2p]->L2R_TriggerId(m_synth->NextTriggerId(), &m, 0);
        m_synth->Unlock();
    }
    // The last samples of the four channels, all taken on the same samples.
    std::vector<std::vector<float>> Snapshot() {
        CInst* graph = m_parts[kGraph];
        graph->L2R_TriggerId(m_synth->NextTriggerId(), kGraphSnapshotIn);
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < 4; ++c)
            channels.push_back(*graph->R2L_GetFloatArray(m_synth->NextTriggerId(), c));
        return channels;
    }
    // Guarded, a note played, and the four channels once the note has played long enough to fill
    // them.
    std::vector<std::vector<float>> GuardAndPlay() {
        const bool guarded = GuardDataArea();
        EXPECT_TRUE(guarded) << "a relink over the same layout laid the program out again";
        NoteOn(69);
        EXPECT_TRUE(Play(2 * kSomeBlocks)) << "the program did not play";
        auto channels = Snapshot();
        if (guarded) {
            EXPECT_EQ(SpoiledGuardBytes(), 0) << "the program wrote past its data area";
        }
        for (const auto& channel : channels)
            EXPECT_TRUE(
                std::all_of(channel.begin(), channel.end(), [](float v) { return std::isfinite(v); }));
        return channels;
    }

    CInst* m_parts[kPartCount] = {};
    int m_guarded = -1;
};

// Ramp A's samples step by kStepA and wrap at 1, and Ramp B's are the fractional part of four
// times Ramp A's: what the two play without the section.
testing::AssertionResult PlayAsWithoutTheSection(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t k = 0; k < a.size(); ++k) {
        const float wantB = 4.0f * a[k] - std::floor(4.0f * a[k]);
        if (b[k] != wantB)
            return testing::AssertionFailure()
                   << "Ramp B at sample " << k << ": " << b[k] << " with Ramp A at " << a[k];
        if (k == 0)
            continue;
        const float step = a[k - 1] + kStepA;
        const float wantA = step >= 1.0f ? step - 1.0f : step;
        if (a[k] != wantA)
            return testing::AssertionFailure()
                   << "Ramp A at sample " << k << ": " << a[k] << " after " << a[k - 1];
    }
    return testing::AssertionSuccess();
}

struct Order {
    const char* name;
    int last; // index of the link made last, -1: every link in reverse
    bool section;
};

class SharedSourceOrderTest : public SharedSourceJackTest, public testing::WithParamInterface<Order> {};

TEST_P(SharedSourceOrderTest, EachReaderHearsTheRamp) {
    Make();
    std::vector<Edge> edges = kProgramEdges;
    edges.insert(edges.end(), kOutEdges.begin(), kOutEdges.end());
    if (GetParam().section)
        edges.insert(edges.end(), kSectionEdges.begin(), kSectionEdges.end());
    if (GetParam().last < 0) {
        std::reverse(edges.begin(), edges.end());
    } else {
        const Edge last = edges[size_t(GetParam().last)];
        edges.erase(edges.begin() + GetParam().last);
        edges.push_back(last);
    }
    for (const Edge& e : edges)
        Make(e);
    const auto channels = GuardAndPlay();
    EXPECT_TRUE(PlayAsWithoutTheSection(channels[1], channels[2]));
    if (GetParam().section) {
        EXPECT_EQ(channels[0], channels[3]) << "the section does not play as the one with a Ramp of its own";
    } else {
        EXPECT_TRUE(std::all_of(channels[0].begin(), channels[0].end(), [](float v) { return v == 0.0f; }));
    }
    // The reference carries its Ramp: a whole number of Ramp cycles over about ten of the sine's
    // average about one half.
    const double mean =
        std::accumulate(channels[3].begin(), channels[3].end(), 0.0) / double(channels[3].size());
    EXPECT_NEAR(mean, 0.5, 0.1);
}

// The links of the program's readers come first in the list (0 to 2), then the section's (3 to
// 7); each row makes one of them last, or all in reverse.
INSTANTIATE_TEST_SUITE_P(
    LinkOrders, SharedSourceOrderTest,
    testing::Values(Order{"WithoutTheSection", 2, false}, Order{"RampAIntoTheProgramLast", 0, true},
                    Order{"RampBIntoTheProgramLast", 1, true}, Order{"SectionIntoAsioOutLast", 2, true},
                    Order{"FrequencyIntoSineLast", 3, true}, Order{"SineIntoAddLast", 4, true},
                    Order{"RampAIntoAddLast", 5, true}, Order{"AddIntoPolyToMonoLast", 6, true},
                    Order{"SectionIntoTheProgramLast", 7, true}, Order{"AllInReverse", -1, true}),
    [](const testing::TestParamInfo<Order>& info) { return std::string(info.param.name); });

// MIDI to Poly's frequency straight into mono code (Max, whose other input is Ramp A, into the
// program's reader), beside a section of the same voice source or not: the program reads the
// frequency as an unlinked input, so Max plays Ramp A.
enum Beside { kNothing, kSectionOfTheSameSource, kSectionReadingMaxToo };
struct PolyIntoMono {
    const char* name;
    Beside beside;
};

class PolyIntoMonoJackTest : public SharedSourceJackTest, public testing::WithParamInterface<PolyIntoMono> {};

TEST_P(PolyIntoMonoJackTest, PlaysAsAnUnlinkedInput) {
    constexpr int kMaxId = 85;
    Make();
    CInst* max = AddIn(Root(), kMaxId);
    ASSERT_NE(max, nullptr);
    auto link = [&](CInst* from, int out, CInst* to, int in) {
        LinkIn(Root(), from, out, to, in);
        m_synth->Reinitialise(true, false, true);
    };
    Make({kM2p, kFreqOut, kSine, 0});
    Make({kRampA, 0, kGraph, 1});
    link(m_parts[kRampA], 0, max, 1);
    link(m_parts[kM2p], kFreqOut, max, 0);
    link(max, 0, m_parts[kGraph], 0);
    link(max, 0, m_parts[kOut], 0);
    if (GetParam().beside != kNothing) {
        Make({kSine, 0, kAdd, 0});
        if (GetParam().beside == kSectionReadingMaxToo)
            link(max, 0, m_parts[kAdd], 1);
        Make({kAdd, 0, kP2m, 0});
        Make({kP2m, 0, kGraph, 2});
    }
    const auto channels = GuardAndPlay();
    EXPECT_EQ(channels[0], channels[1]);
}

INSTANTIATE_TEST_SUITE_P(Readers, PolyIntoMonoJackTest,
                         testing::Values(PolyIntoMono{"Alone", kNothing},
                                         PolyIntoMono{"BesideASection", kSectionOfTheSameSource},
                                         PolyIntoMono{"MaxReadInASectionToo", kSectionReadingMaxToo}),
                         [](const testing::TestParamInfo<PolyIntoMono>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace sharedjack

// First Channel Poly to Mono: only the first voice group runs, once per sample, and its lanes
// reach the Mono output under their voice mask.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "asm/snippet_asm.h"
#include "common/code_buffer.h"
#include "engine/program_emit.h"

#include "components/stream/first_channel.h"
#include "components/stream/stream_taps.h"
#include "engine/sound_process.h"
#include "poly_fixture.h"

namespace polytest {
namespace {

using streamtest::BitsOf;

class CTextStream : public CInstDynBase2 {
public:
    CTextStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, const char* text)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        m_codeText = text;
        BuildCode();
    }
};

class FirstChannelTest : public PolyTest {
protected:
    // Voices to Poly's velocity -> counter (velocity + samples run) -> First Channel -> tap.
    void MakeFirstChannel() {
        m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
        CSymbol* polyInOut = NewSymbol();
        polyInOut->AddInput(5, 0, 1, "");
        polyInOut->AddOutput(5, 6, 1, "");
        m_counter = new CTextStream(m_synth.get(), Root(), polyInOut,
                                    "float one=1;float runs=0;"
                                    "movaps xmm0,runs;addps xmm0,one;movaps runs,xmm0;"
                                    "addps xmm0,in0;movaps out0,xmm0;");
        Root()->GetContents()->AddInst(m_counter);
        m_first = Add<CInstFirstChannelPolyToMono>(kFirstChannelPolyToMonoTypeId);
        ASSERT_NE(m_first, nullptr);
        m_p2m = m_first;
        m_tap = Add(kMonoToFloatType);
        Link(m_v2p, kVelocityOut, m_counter, 0);
        Link(m_counter, 0, m_first, 0);
        Link(m_first, 0, m_tap, 0);
    }
    float Runs(CSoundProcess* g, int lane) {
        const int runs = m_counter->GetCode()->FindVar("runs")->m_nAddress;
        return *reinterpret_cast<float*>(g->GetData() + runs + 4 * lane);
    }
    // Lane k of the first group's poly output where its voice mask is set, else 0.
    float Expected(int lane) {
        CSoundProcess* g = m_first->GetGroup(0);
        const BYTE* d = g->GetData();
        const auto mask = *reinterpret_cast<const std::uint32_t*>(d + kActiveOffset + 4 * lane);
        const float poly = *reinterpret_cast<const float*>(d + m_counter->R2L_GetOffset(0) + 4 * lane);
        return streamtest::Bits(BitsOf(poly) & mask);
    }
    CInstFirstChannelPolyToMono* m_first = nullptr;
    CInstDynBase2* m_counter = nullptr;
};

TEST_F(FirstChannelTest, ZeroOneAndThreeGroups) {
    MakeFirstChannel();
    Build();
    ASSERT_EQ(m_v2p->GetSectionCount(), 1);
    EXPECT_EQ(m_first->GetGlueCells()->count, 0);
    for (int n = 0; n < 3; ++n) {
        Step();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(m_first, 0, lane), 0.0f);
    }

    struct Case {
        int voices;
        int groups;
    } cases[] = {{1, 1}, {3, 1}, {4, 1}, {12, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voices);
        m_synth->ReleaseAllVoices();
        m_synth->ProcessVoices(1);
        for (int v = 1; v <= c.voices; ++v)
            NoteOn(v, 60 + v, 10 * v);
        ASSERT_EQ(m_first->GetGroupCount(), c.groups);
        EXPECT_EQ(m_first->GetGlueCells()->count, 1);
        // Every group is in the table; only the first runs.
        for (int i = 0; i < c.groups; ++i)
            EXPECT_EQ(m_first->GetGlueCells()->table[i], Addr32(m_first->GetGroup(i)->GetData()));
        CSoundProcess* first = m_first->GetGroup(0);
        std::vector<float> before;
        for (int i = 0; i < c.groups; ++i)
            before.push_back(Runs(m_first->GetGroup(i), 0));
        for (int n = 1; n <= 5; ++n) {
            Step();
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(LaneBits(m_first, 0, lane), BitsOf(Expected(lane))) << lane;
            EXPECT_EQ(Runs(first, 0), before[0] + float(n));
            for (int i = 1; i < c.groups; ++i)
                EXPECT_EQ(Runs(m_first->GetGroup(i), 0), before[size_t(i)]);
        }
        // The mono reader takes lane 0: the first voice only.
        EXPECT_EQ(static_cast<CInstMonoToFloat*>(m_tap)->GetSample(), Lane(m_first, 0, 0));
        EXPECT_NEAR(Lane(m_first, 0, 0), Runs(first, 0) + 10.0f / 127.0f, 1e-5);
        if (c.voices < 4) {
            EXPECT_EQ(Lane(m_first, 0, 3), 0.0f);
        }
    }
}

// The loop near the end of the buffer: counted, not written past the limit.
TEST_F(FirstChannelTest, LoopWritesAreBounded) {
    MakeFirstChannel();
    Build();
    const int limit = GetMaxCodeSize();
    const int size = MeasureSnippet(m_first->FirstChannelText(Data()));
    ASSERT_GT(size, 40);
    std::vector<BYTE> buf(size_t(limit) + 256, 0xCC);
    int pos = limit - 20;
    m_first->R2L_Compile(m_synth->NextTriggerId(), DataAreaContext(Data()), 1, buf.data(), &pos, 0);
    EXPECT_EQ(pos, limit - 20 + size);
    for (size_t k = size_t(limit - 20); k < buf.size(); ++k)
        ASSERT_EQ(buf[k], 0xCC) << k;
    // With room, the same call writes the measured bytes, with dec ebx as FF CB.
    pos = 0;
    m_first->R2L_Compile(m_synth->NextTriggerId(), DataAreaContext(Data()), 1, buf.data(), &pos, 0);
    EXPECT_EQ(pos, size);
    const BYTE decEbx[2] = {0xFF, 0xCB};
    EXPECT_NE(std::search(buf.begin(), buf.begin() + pos, decEbx, decEbx + 2), buf.begin() + pos);
}

} // namespace
} // namespace polytest

#include "components/stream/osc_impulse.h"
#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class ImpulseTest : public StreamDspTest {};

// Stands in for a poly-to-mono component downstream: joins the compile list and writes down
// the voice starts it is sent.
class CMixProbe : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_GetCompileInsts;
    void L2R_GetCompileInsts(int, CPtrArray* list, int) override {
        if (list->Find(this) < 0)
            list->Add(this);
    }
    void PolyMixVoice(CSoundProcess* process, int lane, int id) override {
        m_mixes.push_back({process, lane, id});
    }
    void PolyFindSource(CSoundProcess* process) override { m_sources.push_back(process); }
    struct Mix {
        CSoundProcess* process;
        int lane, id;
    };
    std::vector<Mix> m_mixes;
    std::vector<CSoundProcess*> m_sources;
};

// In the engine's own process: 1 on the first sample after the data is initialised, then 0.
TEST_F(ImpulseTest, OneThenZeros) {
    auto* impulse = Add<CInstDynImpulse>(36);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(impulse, 0, tap, 0);
    Build();
    Step();
    EXPECT_EQ(tap->GetSample(), 1.0f);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Lane(impulse, 0, lane), 1.0f) << lane;
    for (int i = 0; i < 5; ++i) {
        Step();
        EXPECT_EQ(tap->GetSample(), 0.0f);
    }
    // A rebuild initialises the data again.
    Build();
    Step();
    EXPECT_EQ(tap->GetSample(), 1.0f);
}

// A trigger starts one voice group of its own; further triggers wait until it has ended.
TEST_F(ImpulseTest, OneVoiceAtATime) {
    auto* impulse = Add<CInstDynImpulse>(36);
    EXPECT_TRUE(m_synth->IsVoiceSource(impulse));
    Build();
    const int before = m_synth->m_soundProcesses.GetSize();
    impulse->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    impulse->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    EXPECT_TRUE(impulse->m_bRunning);
    ASSERT_EQ(impulse->m_processes.GetSize(), 1);
    EXPECT_EQ(m_synth->m_soundProcesses.GetSize(), before + 1);
    // The lane was released at once: the next block ends the voice and lets go.
    m_synth->Lock();
    m_synth->ProcessVoices(256);
    m_synth->Unlock();
    EXPECT_FALSE(impulse->m_bRunning);
    EXPECT_EQ(impulse->m_processes.GetSize(), 0);
    EXPECT_EQ(m_synth->m_soundProcesses.GetSize(), before);
    impulse->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    EXPECT_TRUE(impulse->m_bRunning);
    EXPECT_EQ(impulse->m_processes.GetSize(), 1);
    // Deleted while its voice runs: the ending voice no longer reaches it.
    ClearRoot();
    EXPECT_FALSE(m_synth->IsVoiceSource(impulse));
    m_synth->Lock();
    m_synth->ProcessVoices(256);
    m_synth->Unlock();
    EXPECT_EQ(m_synth->m_soundProcesses.GetSize(), before);
}

// The components of the section downstream initialise lane 0 of the new group and take it into
// their mix, each with a fresh wave id.
TEST_F(ImpulseTest, TheSectionDownstreamMixesTheNewVoice) {
    CSymbol* polyIn = NewSymbol();
    polyIn->AddInput(5, 0, 1, "");
    auto* impulse = Add<CInstDynImpulse>(36);
    auto* mixer = new CMixProbe(m_synth.get(), Root(), polyIn, 0, 0);
    Root()->GetContents()->AddInst(mixer);
    Link(impulse, 0, mixer, 0);
    Build();
    ASSERT_EQ(impulse->m_sectionComponents.GetSize(), 1);
    impulse->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    ASSERT_EQ(impulse->m_processes.GetSize(), 1);
    CSoundProcess* group = impulse->m_processes[0];
    ASSERT_EQ(mixer->m_mixes.size(), 1u);
    EXPECT_EQ(mixer->m_mixes[0].process, group);
    EXPECT_EQ(mixer->m_mixes[0].lane, 0);
    EXPECT_EQ(mixer->m_sources, std::vector<CSoundProcess*>{group});
    EXPECT_GE(group->m_components.Find(impulse), 0);
    m_synth->Lock();
    m_synth->ProcessVoices(256);
    m_synth->Unlock();
    EXPECT_FALSE(impulse->m_bRunning);
}

} // namespace
} // namespace streamtest

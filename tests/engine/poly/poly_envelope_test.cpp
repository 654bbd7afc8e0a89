// The envelope contract: registration with the section record, release addresses that follow
// recompilations, and a lane that ends when its envelope has finished.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "asm/code.h"
#include "poly_fixture.h"

using namespace polytest;

namespace {

constexpr int kPoly = 5;

// Output 0 carries the stage; the stage variable is the lane's release address.
class CTestEnvelope : public CInstPolyADSRBase {
public:
    CTestEnvelope(CSynth* synth, CInstCustom* parent, CSymbol* symbol)
        : CInstPolyADSRBase(synth, parent, symbol, 0, 0) {
        m_codeText = "float stage=1.0;movaps xmm0,stage;movaps out0,xmm0;";
        BuildCode();
    }
    const char* GetRuntimeClassName() const override { return "CTestEnvelope"; }
    bool PassesSection(int in) override { return in == 0; }
    void PolyVoiceStart(CSoundProcess*, int lane, int) override { ++m_starts[lane & 3]; }
    void PolyRegisterRelease(int, CSoundProcess* g, int lane) override {
        if (float* stage = Stage(g, lane))
            g->AddReleaseAddress(stage, lane, false, nullptr);
    }
    void PolyLaneRelease(CSoundProcess*, int lane) override { ++m_releases[lane & 3]; }
    float* Stage(CSoundProcess* g, int lane) const { return LaneVar(g, "stage", lane); }

    int m_starts[4] = {};
    int m_releases[4] = {};
};

class PolyEnvelopeTest : public PolyTest {
protected:
    void SetUp() override {
        PolyTest::SetUp();
        m_envSymbol = NewSymbol();
        m_envSymbol->AddInput(kPoly, 0, 1, "");
        m_envSymbol->AddOutput(kPoly, 6, 1, "");
    }
    // Voices to Poly -> envelope -> both inputs of an adder -> Poly to Mono -> Mono to Float.
    void MakeEnvelopeSection() {
        m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
        m_env = new CTestEnvelope(m_synth.get(), Root(), m_envSymbol);
        Root()->GetContents()->AddInst(m_env);
        CInst* add = Add(kAddType);
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        m_tap = Add(kMonoToFloatType);
        Link(m_v2p, kVelocityOut, m_env, 0);
        Link(m_env, 0, add, 0);
        Link(m_env, 0, add, 1);
        Link(add, 0, m_p2m, 0);
        Link(m_p2m, 0, m_tap, 0);
        Build();
    }
    int Releases(int lane) { return Group(0)->m_releaseAddresses[lane].GetSize(); }

    CSymbol* m_envSymbol = nullptr;
    CTestEnvelope* m_env = nullptr;
};

} // namespace

TEST_F(PolyEnvelopeTest, LinkedTwiceRegistersOncePerList) {
    MakeEnvelopeSection();
    const CPolySection* s = m_p2m->GetSection();
    EXPECT_EQ(s->GetStartInstCount(), 1);
    EXPECT_EQ(s->GetReleaseInstCount(), 1);
    EXPECT_EQ(s->GetStartInst(0), m_env);
    EXPECT_EQ(s->GetReleaseInst(0), m_env);
    EXPECT_EQ(s->GetStartInst(1), nullptr);
    EXPECT_EQ(s->GetReleaseInst(-1), nullptr);

    NoteOn(1, 60, 127);
    EXPECT_EQ(m_env->m_starts[0], 1);
    EXPECT_EQ(Releases(0), 1);
    // Lanes 1 to 3 of a new group are started too; their addresses are checked only while used.
    EXPECT_NEAR(Mono(), 2.0f, 1e-6);
}

TEST_F(PolyEnvelopeTest, AddEnvelopeTable) {
    CPolySection s;
    MakeEnvelopeSection();
    struct Row {
        int collect;
        bool first;
        int starts, releases;
    };
    // Two calls per row on a fresh record.
    const Row rows[] = {{1, true, 1, 1}, {0, true, 1, 0}};
    for (const Row& r : rows) {
        s.Reset();
        s.m_collectReleases = r.collect;
        EXPECT_EQ(s.AddEnvelope(m_env), r.first);
        EXPECT_FALSE(s.AddEnvelope(m_env));
        EXPECT_EQ(s.GetStartInstCount(), r.starts);
        EXPECT_EQ(s.GetReleaseInstCount(), r.releases);
    }
    // Releases collected again after the start list holds the envelope: entered once.
    s.Reset();
    s.m_collectReleases = 0;
    s.AddEnvelope(m_env);
    s.m_collectReleases = 1;
    EXPECT_FALSE(s.AddEnvelope(m_env));
    EXPECT_FALSE(s.AddEnvelope(m_env));
    EXPECT_EQ(s.GetReleaseInstCount(), 1);
    EXPECT_FALSE(s.AddEnvelope(nullptr));
}

TEST_F(PolyEnvelopeTest, ReleaseAfterRecompileReachesTheNewStageAndTheLaneEnds) {
    MakeEnvelopeSection();
    NoteOn(1, 60, 127);
    ASSERT_EQ(Releases(0), 1);

    // A relink of the section while the note is held: the addresses are made again, once.
    m_p2m->L2R_ReLink(m_synth->NextTriggerId(), 0);
    EXPECT_EQ(Releases(0), 1);
    // A full rebuild without voice release keeps the group and registers the new code's stage.
    m_synth->Recompile(false);
    ASSERT_EQ(m_v2p->GetGroupCount(), 1);
    EXPECT_EQ(Releases(0), 1);
    float* stage = m_env->Stage(Group(0), 0);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(Group(0)->m_releaseAddresses[0][0].m_pStage, stage);
    EXPECT_EQ(*stage, 1.0f);

    NoteOff(1);
    EXPECT_EQ(m_env->m_releases[0], 1);
    EXPECT_EQ(*stage, kStageRelease);
    m_synth->ProcessVoices(1);
    EXPECT_TRUE(m_owner->m_ended.empty()) << "the envelope has not finished";
    *stage = float(kStageFinished);
    m_synth->ProcessVoices(1);
    // The group's end may repeat the id (the owner ignores ids it no longer knows).
    ASSERT_FALSE(m_owner->m_ended.empty());
    EXPECT_THAT(m_owner->m_ended, testing::Each(1));
    EXPECT_EQ(m_v2p->GetGroupCount(), 0);
    EXPECT_EQ(m_p2m->GetGroupCount(), 0);
}

// Envelope Control in a real voice group: its stage and fast-release outputs step by step against
// a scalar model, and when its End and Hold end a voice.
#include <gtest/gtest.h>

#include "components/stream/envelope_control.h"
#include "voice_fixture.h"

using namespace voicetest;

namespace {

constexpr int kEnvType = 481;

struct StageLane {
    float stage = 1.0f;
    bool fast = false;
    float out0 = 0.0f;
    bool out1 = false;

    void Step(bool end) {
        out1 = fast;
        out0 = stage;
        if (stage >= 0.5f && stage <= 2.5f)
            stage = stage + 2.0f;
        if (end)
            stage = stage + (5.0f - stage);
    }
};

class EnvelopeControlTest : public VoiceSectionTest {
protected:
    void Make(bool hold) {
        MakeSection(kEnvType);
        StreamInto(0);
        ValueInto(1, 0.0f, hold ? 1 : 0);
        Build();
        ExpectStreamSlots();
    }
    // n samples with End per lane; every lane checked after each.
    void Run(int n, const bool (&end)[4]) {
        for (int k = 0; k < n; ++k) {
            ASSERT_NE(G(), nullptr);
            for (int lane = 0; lane < 4; ++lane)
                SetMask(0, lane, end[lane]);
            Step();
            for (int lane = 0; lane < 4; ++lane) {
                m_model[lane].Step(end[lane]);
                ASSERT_EQ(Out(0, lane), m_model[lane].out0) << "sample " << m_sample << " lane " << lane;
                ASSERT_EQ(BitsOf(Out(1, lane)), m_model[lane].out1 ? kAll : 0u) << "lane " << lane;
                ASSERT_EQ(*Var("stage", lane), m_model[lane].stage);
            }
            m_synth->ProcessVoices(1);
        }
    }
    void Start(int lane) { m_model[lane] = StageLane{}; }
    void Release(int lane) {
        if (double(m_model[lane].stage) < 4.2)
            m_model[lane].stage = 4.0f;
    }

    StageLane m_model[4];
};

} // namespace

TEST_F(EnvelopeControlTest, StagesAndHoldEndVoices) {
    Make(true);
    bool end[4] = {};
    NoteOn(1, 60, 100);
    for (int lane = 0; lane < 4; ++lane)
        Start(lane);
    // 1 on the first sample, 3 from the second on.
    ASSERT_NO_FATAL_FAILURE(Run(1, end));
    EXPECT_EQ(Out(0, 0), 1.0f);
    ASSERT_NO_FATAL_FAILURE(Run(20, end));
    EXPECT_EQ(Out(0, 0), 3.0f);

    // A fast release shows at once; the stage stays.
    FastRelease(1);
    m_model[0].fast = true;
    ASSERT_NO_FATAL_FAILURE(Run(2, end));

    // Note end: release stage 4, and with Hold the voice waits for End.
    NoteOff(1);
    Release(0);
    ASSERT_NO_FATAL_FAILURE(Run(50, end));
    EXPECT_EQ(Out(0, 0), 4.0f);
    EXPECT_FALSE(Ended(1));

    // A second voice, End raised on its first sample: 1, then 5, and the held voice ends.
    NoteOn(2, 64, 100);
    Start(1);
    end[1] = true;
    ASSERT_NO_FATAL_FAILURE(Run(1, end));
    EXPECT_EQ(Out(0, 1), 1.0f);
    EXPECT_TRUE(Ended(2)) << "End with Hold ends a held voice";
    EXPECT_FALSE(Ended(1));

    // End for the first voice: stage 5, and the voice ends.
    end[0] = true;
    ASSERT_NO_FATAL_FAILURE(Run(1, end));
    EXPECT_EQ(m_model[0].stage, 5.0f);
    EXPECT_TRUE(Ended(1));
    EXPECT_EQ(G(), nullptr) << "the group ends with its last voice";
}

TEST_F(EnvelopeControlTest, WithoutHoldEndOnlyChangesTheStage) {
    Make(false);
    bool end[4] = {};
    NoteOn(1, 60, 100);
    NoteOn(2, 62, 100);
    for (int lane = 0; lane < 4; ++lane)
        Start(lane);
    ASSERT_NO_FATAL_FAILURE(Run(3, end));
    end[1] = true;
    ASSERT_NO_FATAL_FAILURE(Run(3, end));
    EXPECT_EQ(Out(0, 1), 5.0f);
    EXPECT_FALSE(Ended(2)) << "a held voice without Hold";
    // The note end alone ends the voice.
    NoteOff(1);
    Release(0);
    ASSERT_NO_FATAL_FAILURE(Run(1, end));
    EXPECT_TRUE(Ended(1));
    EXPECT_FALSE(Ended(2));
}

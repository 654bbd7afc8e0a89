#include <cmath>
#include <vector>

#include "components/stream/stream_delays.h"
#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class StreamDelayTest : public StreamDspTest {
protected:
    // A Ramp of phase step `step` (0, step, 2 step, ... wrapping at 1).
    CInst* Ramp(float step) {
        CInst* ramp = Add(32);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
};

// Output n of a Delay of length L is input n - L, zeros before; the input comes from a Ramp and
// is recorded each sample as the reference.
TEST_F(StreamDelayTest, DelayLengthsAgainstRecordedInput) {
    struct {
        int ns, length;
    } cases[] = {{1, 1}, {0, 1}, {-7, 1}, {5, 5}, {300000, 262143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "NS " << c.ns);
        ClearRoot();
        CInst* ramp = Ramp(1.0f / 65536.0f);
        auto* delay = Add<CInstDynDelay>(77);
        auto* tap = Add<CInstMonoToFloat>(227);
        ASSERT_TRUE(delay && tap);
        Link(ramp, 0, delay, 0);
        Link(Source(0.0f, c.ns), 1, delay, 1);
        Link(delay, 0, tap, 0);
        delay->L2R_TriggerId(m_synth->NextTriggerId(), 1);
        EXPECT_EQ(delay->m_length, c.length);
        Build();
        std::vector<float> in;
        const int samples = c.length + 40;
        int wrong = 0;
        for (int n = 0; n < samples; ++n) {
            Step();
            in.push_back(Lane(ramp, 0, 0));
            const float want = n >= c.length ? in[size_t(n - c.length)] : 0.0f;
            if (tap->GetSample() != want && ++wrong < 5)
                ADD_FAILURE() << "sample " << n << " got " << tap->GetSample() << " want " << want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A new length clears the line: NS zeros follow, then the input NS samples late.
TEST_F(StreamDelayTest, DelayOutputsZerosAfterAChange) {
    CInst* ramp = Ramp(1.0f / 64.0f);
    auto* delay = Add<CInstDynDelay>(77);
    auto* tap = Add<CInstMonoToFloat>(227);
    CValueSource* ns = Source(0.0f, 5);
    Link(ramp, 0, delay, 0);
    Link(ns, 1, delay, 1);
    Link(delay, 0, tap, 0);
    delay->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    Build();
    for (int n = 0; n < 20; ++n)
        Step();
    EXPECT_NE(tap->GetSample(), 0.0f);
    ns->m_int = 3;
    delay->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    EXPECT_EQ(delay->m_length, 3);
    EXPECT_EQ(delay->m_position, 0);
    std::vector<float> in;
    for (int n = 0; n < 12; ++n) {
        Step();
        in.push_back(Lane(ramp, 0, 0));
        const float want = n >= 3 ? in[size_t(n - 3)] : 0.0f;
        EXPECT_EQ(tap->GetSample(), want) << "sample " << n;
    }
    // A new build initialises the section's lanes, and with them the line.
    Build();
    for (int n = 0; n < 3; ++n) {
        Step();
        EXPECT_EQ(tap->GetSample(), 0.0f) << "after rebuild, sample " << n;
    }
}

// Delay by One Sample: every lane one sample late, starting from 0.
TEST_F(StreamDelayTest, DelayByOneSample) {
    CInst* ramp = Ramp(1.0f / 16.0f);
    auto* late = Add(30);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(ramp, 0, late, 0);
    Link(late, 0, tap, 0);
    Build();
    float previous = 0.0f;
    for (int n = 0; n < 40; ++n) {
        Step();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(late, 0, lane), previous) << "sample " << n << " lane " << lane;
        EXPECT_EQ(tap->GetSample(), previous);
        previous = Lane(ramp, 0, 0);
    }
}

// A loop from an adder through Delay by One Sample back into the adder builds, and the adder
// sees its previous sum: 1, 2, 3, ...
TEST_F(StreamDelayTest, FeedbackThroughDelayByOneSample) {
    CValueSource* one = Source(1.0f);
    CInst* sum = Add(15);
    CInst* late = Add(30);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(one, 0, sum, 0);
    Link(sum, 0, late, 0);
    Link(late, 0, sum, 1);
    Link(sum, 0, tap, 0);
    Build();
    for (int n = 1; n <= 50; ++n) {
        Step();
        ASSERT_EQ(tap->GetSample(), float(n));
    }
}

// Stream Delay passes its input through whatever "max" and "delay" hold, and keeps "max".
TEST_F(StreamDelayTest, StreamDelayPassesThrough) {
    CInst* ramp = Ramp(1.0f / 32.0f);
    auto* delay = Add<CInstStreamDelay>(369);
    auto* tap = Add<CInstMonoToFloat>(227);
    ASSERT_TRUE(delay && tap);
    EXPECT_EQ(delay->m_maxDelay, 44100);
    CValueSource* max = Source(0.0f, 1234);
    Link(ramp, 0, delay, 0);
    Link(max, 1, delay, 1);
    Link(Source(99.0f), 0, delay, 2);
    Link(delay, 0, tap, 0);
    delay->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    EXPECT_EQ(delay->m_maxDelay, 1234);
    max->m_int = 7;
    delay->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    delay->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    EXPECT_EQ(delay->m_maxDelay, 1234);
    Build();
    for (int n = 0; n < 20; ++n) {
        Step();
        EXPECT_EQ(tap->GetSample(), Lane(ramp, 0, 0)) << "sample " << n;
    }
}

// With the arena full the counter gets no blocks: it has no code and a reset writes nothing;
// the program around it builds and runs.
TEST_F(StreamDelayTest, MonoCounterWithAFullArenaFailsCleanly) {
    CInst* model = Add(343);
    ASSERT_NE(model, nullptr);
    CArenaFiller filler;
    auto* counter = MakeOutsideArena<CInstMonoCounter>(m_synth.get(), Root(), model->m_pSymbol);
    EXPECT_EQ(counter->GetCode(), nullptr);
    EXPECT_EQ(counter->m_count, nullptr);
    EXPECT_EQ(counter->m_step, nullptr);
    counter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    filler.Release();
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(model, 0, tap, 0);
    Build();
    Step();
    Step();
    EXPECT_EQ(tap->GetSample(), 1.0f);
    DestroyOutsideArena(counter);
}

// Mono Counter: 0, 1, 2, ... in every lane; after a Reset it counts from 0 again on the next sample.
TEST_F(StreamDelayTest, MonoCounterCountsAndResets) {
    auto* counter = Add<CInstMonoCounter>(343);
    auto* tap = Add<CInstMonoToFloat>(227);
    ASSERT_TRUE(counter && tap);
    Link(counter, 0, tap, 0);
    Build();
    for (int n = 0; n < 10; ++n) {
        Step();
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(Lane(counter, 0, lane), float(n)) << "lane " << lane;
    }
    counter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    for (int n = 0; n < 5; ++n) {
        Step();
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(Lane(counter, 0, lane), float(n)) << "after reset, lane " << lane;
    }
    // Past 2^24 a float count no longer grows by one.
    for (int lane = 0; lane < 4; ++lane)
        counter->m_count[lane] = 16777216.0f;
    Step();
    Step();
    EXPECT_EQ(Lane(counter, 0, 0), 16777216.0f);
}

// The texts as they stand, with the fields' addresses.
TEST_F(StreamDelayTest, Texts) {
    EXPECT_STREQ(CInstDynDelaySample::Text(),
                 "float prev=0.0;stage 3;movaps xmm0,in0;movaps prev,xmm0;stage 1;movaps xmm0,prev;"
                 "movaps out0,xmm0;");
    auto* counter = Add<CInstMonoCounter>(343);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(counter->m_step) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(counter->m_count) % 16, 0u);
    CString want;
    want.Format(
        "mov eax,%u;\r\nmovaps xmm1,[eax];\r\nmov eax,%u;\r\nmovaps xmm0,[eax];\r\nmovaps out0,xmm0;\r\n"
        "addps xmm0,xmm1;\r\nmovaps [eax],xmm0;\r\n",
        Addr32(counter->m_step), Addr32(counter->m_count));
    EXPECT_EQ(counter->MakeText(), want);
    auto* delay = Add<CInstDynDelay>(77);
    ASSERT_NE(delay, nullptr);
    const unsigned p = Addr32(&delay->m_position), b = Addr32(delay->m_buffer), l = Addr32(&delay->m_length);
    CString d;
    d.Format("stage 1;mov eax,%u;\r\nmov eax,[eax];\r\nand eax,262143;\r\nshl eax,2;\r\nadd eax,%u;\r\n"
             "fld [eax];\r\nfstp out0[0];\r\n"
             "stage 3;mov eax,%u;\r\nmov eax,[eax];\r\nand eax,262143;\r\nshl eax,2;\r\nadd eax,%u;\r\n"
             "fld in0[0];\r\nfstp [eax];\r\n"
             "mov eax,%u;\r\ninc [eax];\r\n"
             "mov eax,%u;\r\npush ebx;\r\nmov ebx,[eax];\r\nmov eax,%u;\r\nmov eax,[eax];\r\ncmp eax,ebx;\r\n"
             "jnz end;mov eax,%u;\r\nmov [eax],0;\r\nend:pop ebx;\r\n",
             p, b, p, b, p, l, p, p);
    EXPECT_EQ(delay->MakeText(), d);
    EXPECT_EQ(delay->m_length, 40000);
    EXPECT_EQ(delay->m_position, 0);
}

} // namespace
} // namespace streamtest

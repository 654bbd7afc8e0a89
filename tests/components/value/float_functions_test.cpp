// Float functions: values by type id, and the three caching rules (functions recompute for other
// waves, Log10 only on push, Power only during a multi-link delivery); Pitch to Frequency and
// the engine's sample rate.
#include <algorithm>
#include <cmath>
#include <limits>

#include "components/value/float_functions.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

using FloatFunctionsTest = ValueTest;

TEST_F(FloatFunctionsTest, FunctionsByTypeId) {
    const struct {
        int typeId;
        float x, expected;
    } cases[] = {
        {410, 0.0f, 0.0f},
        {411, 0.0f, 1.0f},
        {412, 1.5707964f, 0.0f},
        {412, -1.5707964f, 0.0f},
        {412, 2.0f, 0.0f},
        {412, 0.5f, float(std::tan(0.5))},
        {413, 1.5f, 0.0f},
        {413, 1.0f, float(std::asin(1.0))},
        {414, -1.0f, float(M_PI)},
        {414, -1.01f, 0.0f},
        {415, 1.0f, float(M_PI / 4)},
        {416, 1.0f, float(std::sinh(1.0))},
        {417, 0.0f, 1.0f},
        {418, 100.0f, 1.0f},
    };
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctFloat}, ctFloat);
        rig.in[0]->m_float = c.x;
        EXPECT_FLOAT_EQ(rig.out->Float(NextId()), c.expected) << c.typeId << ": " << c.x;
    }
    // Just inside the bound the tangent is large and positive.
    Rig rig = Wire(412, {ctFloat}, ctFloat);
    rig.in[0]->m_float = 1.5707963f;
    EXPECT_GT(rig.out->Float(NextId()), 1e6f);
    // An id outside the family: no texts, value 0.
    EXPECT_EQ(CInstFloatMaths::Apply(409, 1.0f), 0.0f);
    auto* other = AddDirect<CInstFloatMaths>({ctFloat}, {ctFloat});
    EXPECT_EQ(other->GetTypeName(), CString());
    EXPECT_EQ(other->GetHelpText(), CString());
}

TEST_F(FloatFunctionsTest, FloatTangentHasNoBound) {
    auto* tan = AddDirect<CInstFloatTan>({ctFloat}, {ctFloat});
    EXPECT_EQ(tan->GetTypeName(), CString("Float Tangent"));
    Rig rig = Wire(tan, {ctFloat}, ctFloat);
    rig.in[0]->m_float = 1.5707964f;
    EXPECT_LT(rig.out->Float(NextId()), -1e6f);
    rig.in[0]->Send(30);
    rig.in[0]->Send(30);
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{30});
}

TEST_F(FloatFunctionsTest, FunctionsKeepThePushedValueWithinItsWaveAndRecomputeForOthers) {
    Rig rig = Wire(411, {ctFloat}, ctFloat);
    rig.out->m_pullFloatOnPush = true;
    rig.in[0]->m_float = 0.0f;
    rig.in[0]->Send(100);
    EXPECT_EQ(rig.out->m_pulledFloats, std::vector<float>{1.0f});
    EXPECT_EQ(rig.in[0]->PullsWith(100), 1); // the push's computation only
    rig.in[0]->m_float = float(M_PI);
    EXPECT_EQ(rig.out->Float(100), 1.0f);
    EXPECT_FLOAT_EQ(rig.out->Float(101), -1.0f);
}

TEST_F(FloatFunctionsTest, Log10ComputesOnPushOnly) {
    const struct {
        float x, expected;
    } cases[] = {{100.0f, 2.0f}, {0.0f, 0.0f}, {-5.0f, 0.0f}, {0.001f, -3.0f}};
    for (const auto& c : cases) {
        Rig rig = Wire(240, {ctFloat}, ctFloat);
        rig.in[0]->m_float = c.x;
        rig.in[0]->Send(NextId());
        EXPECT_FLOAT_EQ(rig.out->Float(NextId()), c.expected) << c.x;
    }
    // A second wave without a push returns the value of the first.
    Rig rig = Wire(240, {ctFloat}, ctFloat);
    rig.in[0]->m_float = 10.0f;
    rig.in[0]->Send(NextId());
    rig.in[0]->m_float = 1000.0f;
    EXPECT_FLOAT_EQ(rig.out->Float(NextId()), 1.0f);
    rig.in[0]->Send(NextId());
    EXPECT_FLOAT_EQ(rig.out->Float(NextId()), 3.0f);
}

TEST_F(FloatFunctionsTest, UnlinkingTheInputRecomputesFromNothing) {
    for (int typeId : {411, 240}) {
        CInst* f = Add(typeId);
        CValueSource* source = AddSource();
        source->m_float = 100.0f;
        CLink* link = Link(source, 0, f, 0);
        CPushProbe* probe = AddProbe();
        Link(f, 0, probe, 0);
        probe->m_pushes.clear();
        Unlink(link);
        // Cos of 0 is 1, Log10 of 0 gives 0; nothing sent.
        EXPECT_EQ(probe->Float(NextId()), typeId == 411 ? 1.0f : 0.0f) << typeId;
        EXPECT_TRUE(probe->m_pushes.empty()) << typeId;
    }
    // Sin whose only link goes outputs 0 on the next pull.
    Rig rig = Wire(410, {ctFloat}, ctFloat);
    rig.in[0]->m_float = 1.0f;
    rig.in[0]->Send(NextId());
    Unlink(rig.c->GetInput(0)->GetLink(0));
    EXPECT_EQ(rig.out->Float(NextId()), 0.0f);
}

TEST_F(FloatFunctionsTest, PowerValues) {
    const struct {
        float exponent, base, expected;
    } cases[] = {
        {3.0f, 2.0f, 8.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, std::numeric_limits<float>::infinity()}};
    for (const auto& c : cases) {
        Rig rig = Wire(99, {ctFloat, ctFloat}, ctFloat);
        rig.in[0]->m_float = c.exponent;
        rig.in[1]->m_float = c.base;
        rig.in[1]->Send(NextId());
        EXPECT_EQ(rig.out->Float(NextId()), c.expected) << c.exponent << ", " << c.base;
    }
    Rig rig = Wire(99, {ctFloat, ctFloat}, ctFloat);
    rig.in[0]->m_float = 0.5f;
    rig.in[1]->m_float = -4.0f;
    rig.in[0]->Send(NextId());
    EXPECT_TRUE(std::isnan(rig.out->Float(NextId())));
}

TEST_F(FloatFunctionsTest, PowerRecomputesForANewWaveOnlyDuringAMultiLinkDelivery) {
    Rig rig = Wire(99, {ctFloat, ctFloat}, ctFloat);
    rig.in[0]->m_float = 3.0f;
    rig.in[1]->m_float = 2.0f;
    rig.in[0]->Send(NextId());
    rig.in[1]->m_float = 3.0f;
    // Outside a multi-link delivery a new wave gets the pushed value.
    EXPECT_EQ(rig.out->Float(NextId()), 8.0f);

    // An unrelated output with two links: its first receiver pulls the power with its wave.
    CValueSource* ticker = AddSource();
    CPushProbe* first = AddProbe();
    CPushProbe* second = AddProbe();
    Link(ticker, 0, first, 0);
    Link(ticker, 0, second, 0);
    std::vector<float> seen;
    first->m_onPush = [&](int id, int) { seen.push_back(rig.out->Float(id)); };
    ticker->Send(NextId());
    EXPECT_EQ(seen, std::vector<float>{27.0f});

    // The same id again is answered from the cache, even when nested.
    const int id = NextId();
    rig.in[1]->m_float = 4.0f;
    first->m_onPush = [&](int, int) {
        seen.push_back(rig.out->Float(id));
        seen.push_back(rig.out->Float(id));
    };
    ticker->Send(NextId());
    EXPECT_EQ(seen, (std::vector<float>{27.0f, 64.0f, 64.0f}));
    EXPECT_EQ(rig.in[1]->PullsWith(id), 1);
}

TEST_F(FloatFunctionsTest, CacheRulesUnderASecondWaveAndDuringAMultiLinkDelivery) {
    // After a push input 0 changes to 100: which pulls see the change?
    const struct {
        int typeId;
        bool sameWave, otherWave, nestedWave;
    } cases[] = {
        {417, false, true, true},   // Cosh: recomputes for every other wave
        {240, false, false, false}, // Log10: only on push
        {99, false, false, true},   // Power: only during a delivery
    };
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId,
                       c.typeId == 99 ? std::initializer_list<int>{ctFloat, ctFloat}
                                      : std::initializer_list<int>{ctFloat},
                       ctFloat);
        if (c.typeId == 99)
            rig.in[1]->m_float = 10.0f; // base; the exponent changes
        rig.in[0]->m_float = c.typeId == 417 ? 0.0f : 10.0f;
        const int wave = NextId();
        rig.in[0]->Send(wave);
        const float before = rig.out->Float(wave);
        rig.in[0]->m_float = 100.0f;
        auto changed = [&](float v) { return v != before; };

        EXPECT_EQ(changed(rig.out->Float(wave)), c.sameWave) << c.typeId;
        EXPECT_EQ(changed(rig.out->Float(NextId())), c.otherWave) << c.typeId;

        CValueSource* ticker = AddSource();
        CPushProbe* first = AddProbe();
        CPushProbe* second = AddProbe();
        Link(ticker, 0, first, 0);
        Link(ticker, 0, second, 0);
        float nested = before;
        first->m_onPush = [&](int id, int) { nested = rig.out->Float(id); };
        ticker->Send(NextId());
        EXPECT_EQ(changed(nested), c.nestedWave) << c.typeId;
    }
}

TEST_F(FloatFunctionsTest, PitchToFrequencyFollowsTheEnginesRate) {
    Rig rig = Wire(283, {ctFloat}, ctFloat);
    rig.in[0]->m_float = 57.0f;
    EXPECT_FLOAT_EQ(rig.out->Float(NextId()), 440.0f / 44100.0f);
    rig.in[0]->m_float = 69.0f;
    EXPECT_FLOAT_EQ(rig.out->Float(NextId()), 880.0f / 44100.0f);

    // Every push is sent on, repeated ids too.
    rig.in[0]->Send(5);
    rig.in[0]->Send(5);
    EXPECT_EQ(rig.out->PushIds(), (std::vector<int>{5, 5}));

    // One send per rate change, however often Register was passed on.
    rig.c->Register();
    rig.c->Register();
    rig.out->m_pushes.clear();
    m_synth->SetSampleRate(48000, false);
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    EXPECT_FLOAT_EQ(rig.out->Float(NextId()), 880.0f / 48000.0f);

    // Unregistered: rate changes are not heard.
    rig.c->Unregister();
    rig.out->m_pushes.clear();
    m_synth->SetSampleRate(44100, false);
    EXPECT_TRUE(rig.out->m_pushes.empty());
}

TEST_F(FloatFunctionsTest, PitchToFrequencyWithoutAnEngineUses44100) {
    CSymbol* symbol = MakeSymbol({ctFloat}, {ctFloat});
    CInstFloatPitchToFreq alone(nullptr, nullptr, symbol, 0, 0);
    const float expected = float(std::pow(2.0, double(-57.0f / 12.0f))) * 440.0f / 44100.0f;
    EXPECT_FLOAT_EQ(alone.R2L_GetFloat(1, 0), expected);
}

TEST_F(FloatFunctionsTest, DeletedPitchToFrequencyLeavesTheListeners) {
    CInst* p = Add(283);
    const auto& listeners = m_synth->m_sampleRateListeners;
    ASSERT_NE(std::find(listeners.begin(), listeners.end(), p), listeners.end());
    Root()->GetContents()->RemoveInst(p);
    delete p;
    EXPECT_EQ(std::find(listeners.begin(), listeners.end(), p), listeners.end()) << "no longer listed";
    m_synth->SetSampleRate(96000, false); // would call the deleted component
}

// Taken out of its module (kept for undo) it stops listening, and its module's Register, passed on
// to the components registered with it, does not bring it back; put back it listens once.
TEST_F(FloatFunctionsTest, PitchToFrequencyOutOfItsModuleDoesNotListen) {
    CInst* p = Add(283);
    const auto& listeners = m_synth->m_sampleRateListeners;
    auto listed = [&] { return std::count(listeners.begin(), listeners.end(), p); };
    auto registered = [&] { return std::count(Root()->m_registered.begin(), Root()->m_registered.end(), p); };
    ASSERT_EQ(listed(), 1);
    ASSERT_EQ(registered(), 1);

    Root()->GetContents()->RemoveInst(p);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(registered(), 0);
    Root()->Register();
    EXPECT_EQ(listed(), 0) << "a component out of its module is not passed the module's Register";

    Root()->GetContents()->InsertInst(p);
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(registered(), 1);
    Root()->Register();
    EXPECT_EQ(listed(), 1);
}

} // namespace
} // namespace valuetest

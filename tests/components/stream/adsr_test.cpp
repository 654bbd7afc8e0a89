// The three envelopes run in a real voice group through the trampoline, lane by lane and step by
// step against a scalar model of their per-lane work and of what the voice machinery writes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "components/stream/adsr.h"
#include "voice_fixture.h"

using namespace voicetest;

namespace {

enum class Kind { Auto, Four, Manual };
constexpr int kAdsrType = 217, kAdsr4Type = 28, kManualType = 461;
constexpr double kRcpError = 1.5 / 4096.0 + 1.0 / 4194304.0; // estimate plus one rounding

int TypeOf(Kind k) {
    return k == Kind::Auto ? kAdsrType : k == Kind::Four ? kAdsr4Type : kManualType;
}
const char* NameOf(Kind k) {
    return k == Kind::Auto ? "Auto" : k == Kind::Four ? "Four" : "Manual";
}

float Max(float a, float b) {
    return a > b ? a : b;
} // maxps: the second unless the first is larger
float Min(float a, float b) {
    return a < b ? a : b;
}

// One lane of an envelope as the text computes it.
struct ModelLane {
    float attack = 0.0005f, decay = -0.0005f, sustain = 0.5f, release = -0.0001f, relSamples = -500.0f;
    float value = 0.0f, stage = 1.0f, bcalculated = 0.0f, fastReleaseAmt = -0.01f;
    bool fastRelease = false, gate = false, trig = false, firstTrig = false;
    float out0 = 0.0f, out1 = 0.0f;
    bool slopeComputed = false; // this step took the slope from the reciprocal estimate
};

struct Params {
    int a, d;
    float s;
    int r;
    bool hold;
};

class Model {
public:
    explicit Model(Kind kind) : m_kind(kind) {}

    // A new voice in the lane: declared values (the section clears the lane's outputs too), then
    // the rates of the inputs.
    void Start(int lane, const Params& p) {
        ModelLane& l = m_lanes[lane];
        l = ModelLane{};
        if (m_kind == Kind::Manual) {
            l.stage = 5.0f;
            l.fastReleaseAmt = -0.001f;
        }
        Rates(lane, p);
    }
    void Reattack(int lane, const Params& p) {
        m_lanes[lane].stage = 1.0f;
        Rates(lane, p);
    }
    void Release(int lane) {
        ModelLane& l = m_lanes[lane];
        l.bcalculated = 0.0f;
        if (double(l.stage) < 4.2)
            l.stage = 4.0f;
    }
    void Fast(int lane) { m_lanes[lane].fastRelease = true; }

    // The rates written at voice start, computed here from the definition.
    void Rates(int lane, const Params& p) {
        const int minimum = m_kind == Kind::Auto ? 2 : 5;
        const long double a = std::max(p.a, minimum), d = std::max(p.d, minimum), r = std::max(p.r, minimum);
        const long double s = p.s;
        const long double sr = m_kind == Kind::Auto ? s : std::max(s, 0.0L);
        const long double f = m_kind == Kind::Four ? 4.0L : 1.0L;
        ModelLane& l = m_lanes[lane];
        l.sustain = p.s;
        l.attack = float(f / a);
        l.decay = float(-(1.0L - s) / d * f);
        l.release = float(-sr / r * f);
        l.relSamples = m_kind == Kind::Four ? -float(std::max(p.r, minimum) / 4) : -float(r);
    }

    void Step(int lane, int count, bool gateIn, bool trigIn) {
        ModelLane& l = m_lanes[lane];
        l.slopeComputed = false;
        if (m_kind == Kind::Manual) {
            const bool n = gateIn && !l.fastRelease;
            const bool falling = l.gate && !n;
            const bool rising = n && !l.gate;
            const float s1 = Max(falling ? 4.0f : 0.0f, l.stage);
            const bool edge = trigIn && !l.trig;
            l.trig = trigIn;
            const bool restart = (edge && s1 < 4.0f && l.gate) || rising;
            l.stage = restart ? 1.0f : s1;
            l.firstTrig = l.firstTrig || rising;
            l.gate = n;
        }
        if (m_kind == Kind::Four && count % 4 != 0) {
            l.out0 = l.value;
            return;
        }
        const float s = l.stage, v = l.value;
        l.out1 = s;
        const bool mA = s >= 0.5f && s <= 1.5f, mD = s >= 1.5f && s <= 2.5f, mS = s >= 2.5f && s <= 3.5f;
        const bool mR = s >= 3.5f && s <= 4.5f, late = s >= 3.5f;
        float w = v;
        if (mA)
            w = w + l.attack;
        if (mD) {
            w = w + l.decay;
            const float t = w - l.sustain;
            if (t <= 0.0f)
                w = w - t;
        }
        if (mS)
            w = l.sustain;
        if (late)
            w = w + l.release;
        float s2 = s;
        s2 = s2 + ((w >= 1.0f && mA) ? 1.0f : 0.0f);
        s2 = s2 + ((w <= l.sustain && mD) ? 1.0f : 0.0f);
        s2 = s2 + ((w <= 0.0f && mR) ? 1.0f : 0.0f);
        l.stage = s2;
        const bool calc = l.bcalculated <= 0.5f && mR;
        float r = calc ? v / l.relSamples : l.release;
        l.slopeComputed = calc && !l.fastRelease;
        if (l.fastRelease)
            r = l.fastReleaseAmt;
        l.release = r;
        if (calc)
            l.bcalculated = 1.0f;
        if (!(s2 <= 4.5f))
            w = 0.0f;
        w = Min(Max(w, 0.0f), 1.0f);
        if (m_kind == Kind::Manual && !l.firstTrig)
            w = 0.0f;
        l.value = w;
        l.out0 = w;
    }

    ModelLane m_lanes[4];
    Kind m_kind;
};

class AdsrTest : public VoiceSectionTest, public testing::WithParamInterface<Kind> {
protected:
    void MakeEnvelope(const Params& p) {
        MakeSection(TypeOf(GetParam()));
        m_a = ValueInto(0, 0.0f, p.a);
        m_d = ValueInto(1, 0.0f, p.d);
        m_s = ValueInto(2, p.s, 0);
        m_r = ValueInto(3, 0.0f, p.r);
        m_hold = ValueInto(4, 0.0f, p.hold ? 1 : 0);
        if (GetParam() == Kind::Manual) {
            StreamInto(5);
            StreamInto(6);
        }
        m_params = p;
        Build();
        ExpectStreamSlots();
    }
    void SetParams(const Params& p) {
        m_a->m_int = p.a;
        m_d->m_int = p.d;
        m_s->m_float = p.s;
        m_r->m_int = p.r;
        m_hold->m_int = p.hold ? 1 : 0;
        m_params = p;
    }

    // Runs n samples and checks every used lane after each one; voices are ended per the model.
    void Run(Model& m, int n, const std::function<void(int, int, bool&, bool&)>& inputs = {}) {
        for (int k = 0; k < n; ++k) {
            ASSERT_NE(G(), nullptr);
            bool gate[4] = {}, trig[4] = {};
            for (int lane = 0; lane < 4; ++lane) {
                if (inputs)
                    inputs(lane, m_sample, gate[lane], trig[lane]);
                if (GetParam() == Kind::Manual) {
                    SetMask(5, lane, gate[lane]);
                    SetMask(6, lane, trig[lane]);
                }
            }
            const int count = m_sample;
            Step();
            for (int lane = 0; lane < 4; ++lane) {
                m.Step(lane, count, gate[lane], trig[lane]);
                ModelLane& l = m.m_lanes[lane];
                if (l.slopeComputed) {
                    const double exact = double(l.release);
                    const double got = *Var("release", lane);
                    ASSERT_LE(std::fabs(got - exact), std::fabs(exact) * kRcpError)
                        << "sample " << count << " lane " << lane;
                    l.release = float(got);
                }
                ASSERT_EQ(BitsOf(Out(0, lane)), BitsOf(l.out0))
                    << "sample " << count << " lane " << lane << ": " << Out(0, lane) << " vs " << l.out0;
                ASSERT_EQ(Out(1, lane), l.out1) << "sample " << count << " lane " << lane;
                ASSERT_EQ(*Var("stage", lane), l.stage) << "sample " << count << " lane " << lane;
                ASSERT_EQ(*Var("release", lane), l.release) << "sample " << count << " lane " << lane;
            }
            m_synth->ProcessVoices(1);
        }
    }

    CBoolSource *m_a = nullptr, *m_d = nullptr, *m_s = nullptr, *m_r = nullptr, *m_hold = nullptr;
    Params m_params{};
};

std::string KindName(const testing::TestParamInfo<Kind>& info) {
    return NameOf(info.param);
}

} // namespace

// Voice start, held note, note end, re-attack while releasing, a release that starts in the
// attack, a second voice, a rebuild while notes are held, and a fast release, run as one script.
TEST_P(AdsrTest, ScriptedVoicesMatchTheModel) {
    const Kind kind = GetParam();
    const bool manual = kind == Kind::Manual;
    MakeEnvelope({12, 20, 0.6f, 30, true});
    Model m(kind);
    const Params p = m_params;
    // The gate follows the note in lanes 0 and 1; lane 1's trigger pulses every 16 samples.
    bool held[4] = {false, false, false, false};
    auto inputs = [&](int lane, int sample, bool& gate, bool& trig) {
        gate = held[lane];
        trig = lane == 1 && sample % 16 < 2;
    };

    NoteOn(1, 60, 100);
    held[0] = true;
    for (int lane = 0; lane < 4; ++lane)
        m.Start(lane, p);
    ASSERT_NO_FATAL_FAILURE(Run(m, 60, inputs));
    EXPECT_FALSE(Ended(1));

    // Note end, then a re-attack that rises from the level reached.
    NoteOff(1);
    held[0] = false;
    m.Release(0);
    ASSERT_NO_FATAL_FAILURE(Run(m, 10, inputs));
    Attack(1);
    held[0] = true;
    m.Reattack(0, p);
    ASSERT_NO_FATAL_FAILURE(Run(m, 3, inputs));
    // Released in the attack: falls from the level reached.
    NoteOff(1);
    held[0] = false;
    m.Release(0);
    ASSERT_NO_FATAL_FAILURE(Run(m, 6, inputs));

    // New inputs reach the next voice start only.
    SetParams({1, 1, 1.0f, 7, true});
    NoteOn(2, 62, 90);
    held[1] = true;
    m.Start(1, m_params);
    Attack(1);
    held[0] = true;
    m.Reattack(0, m_params);
    // A third voice whose gate never rises; the voice machinery re-attacks it all the same.
    NoteOn(3, 64, 80);
    m.Start(2, m_params);
    ASSERT_NO_FATAL_FAILURE(Run(m, 5, inputs));
    Attack(3);
    m.Reattack(2, m_params);
    ASSERT_NO_FATAL_FAILURE(Run(m, 35, inputs));
    if (manual) {
        EXPECT_EQ(m.m_lanes[2].out0, 0.0f) << "the manual envelope stays silent without its gate";
    }

    // A rebuild while both notes are held keeps the voices and their envelopes.
    m_synth->Recompile(false);
    ASSERT_EQ(m_v2p->GetGroupCount(), 1);
    ASSERT_NO_FATAL_FAILURE(Run(m, 8, inputs));

    // Fast release of voice 2 (and its note end); ordinary release of voices 1 and 3.
    FastRelease(2);
    m.Fast(1);
    NoteOff(2);
    held[1] = false;
    m.Release(1);
    NoteOff(1);
    held[0] = false;
    m.Release(0);
    NoteOff(3);
    m.Release(2);
    // Each voice ends once its envelope is free, and not before; every sample is checked.
    bool allFree = false;
    for (int k = 0; k < 3000 && !allFree; ++k) {
        allFree = true;
        for (int voice = 1; voice <= 3; ++voice) {
            const bool free = m.m_lanes[voice - 1].stage >= 4.5f;
            ASSERT_EQ(Ended(voice), free) << "voice " << voice << " at sample " << m_sample;
            allFree = allFree && free;
        }
        if (!allFree) {
            ASSERT_NO_FATAL_FAILURE(Run(m, 1, inputs));
        }
    }
    EXPECT_TRUE(allFree);
    EXPECT_EQ(m_v2p->GetGroupCount(), 0) << "the group ends with its last voice";
}

INSTANTIATE_TEST_SUITE_P(Envelopes, AdsrTest, testing::Values(Kind::Auto, Kind::Four, Kind::Manual),
                         KindName);

namespace {

struct RatesRow {
    Kind kind;
    int a, d;
    float s;
    int r;
    float attack, decay, release, relSamples;
};

class AdsrRatesTest : public VoiceSectionTest {};

} // namespace

// The rates a voice start writes, raised durations and the ADSR4's truncated release count.
TEST_F(AdsrRatesTest, VoiceStartWritesTheRates) {
    const RatesRow rows[] = {
        {Kind::Auto, 1, 1, 0.5f, 1, 0.5f, -0.25f, -0.25f, -2.0f},
        {Kind::Manual, 1, 1, 0.5f, 1, 0.2f, -0.1f, -0.1f, -5.0f},
        {Kind::Four, 1, 1, 0.5f, 1, 0.8f, -0.4f, -0.4f, -1.0f},
        {Kind::Four, 10, 8, 0.7f, 7, 0.4f, float(-0.3L / 8 * 4), float(-0.7L / 7 * 4), -1.0f},
        {Kind::Auto, 4, 5, 1.0f, 10, 0.25f, 0.0f, -0.1f, -10.0f},
        // A negative sustain: kept in the automatic envelope's release, 0 in the others.
        {Kind::Auto, 4, 5, -0.5f, 10, 0.25f, -0.3f, 0.05f, -10.0f},
        {Kind::Manual, 0, -3, -0.5f, 10, 0.2f, -0.3f, 0.0f, -10.0f},
    };
    for (const RatesRow& row : rows) {
        SCOPED_TRACE(testing::Message() << NameOf(row.kind) << " A=" << row.a << " R=" << row.r);
        ClearAll();
        MakeSection(TypeOf(row.kind));
        ValueInto(0, 0.0f, row.a);
        ValueInto(1, 0.0f, row.d);
        ValueInto(2, row.s, 0);
        ValueInto(3, 0.0f, row.r);
        ValueInto(4, 0.0f, 0);
        Build();
        NoteOn(1, 60, 100);
        ASSERT_NE(G(), nullptr);
        EXPECT_EQ(*Var("sustain", 0), row.s);
        EXPECT_FLOAT_EQ(*Var("attack", 0), row.attack);
        EXPECT_FLOAT_EQ(*Var("decay", 0), row.decay);
        EXPECT_FLOAT_EQ(*Var("release", 0), row.release);
        EXPECT_EQ(*Var("relSamples", 0), row.relSamples);
        NoteOff(1);
        m_synth->ProcessVoices(1);
    }
}

// With Hold the voice waits for the envelope's end, but never ends while the note is held, even
// when the envelope is already free; without Hold the note end alone ends it.
TEST_F(AdsrRatesTest, HoldDecidesWhenTheVoiceEnds) {
    struct Row {
        int type;
        bool hold;
        int heldSteps;     // samples run while the note is held
        int releasedSteps; // samples after the note end before the voice has ended
    };
    const Row rows[] = {
        {kAdsrType, true, 20, 10}, // R = 10 from the sustain level
        {kAdsrType, false, 20, 0},
        {kManualType, true, 20, 0}, // gate never raised: free (5) all along, ends at the note end
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " hold " << row.hold);
        ClearAll();
        MakeSection(row.type);
        ValueInto(0, 0.0f, 2);
        ValueInto(1, 0.0f, 2);
        ValueInto(2, 0.5f, 0);
        ValueInto(3, 0.0f, 10);
        ValueInto(4, 0.0f, row.hold ? 1 : 0);
        if (row.type == kManualType) {
            StreamInto(5);
            StreamInto(6);
        }
        Build();
        NoteOn(1, 60, 100);
        for (int k = 0; k < row.heldSteps; ++k) {
            Step();
            m_synth->ProcessVoices(1);
        }
        EXPECT_FALSE(Ended(1));
        NoteOff(1);
        int steps = 0;
        for (; steps < 100 && !Ended(1); ++steps) {
            if (steps > 0)
                Step();
            m_synth->ProcessVoices(1);
        }
        EXPECT_TRUE(Ended(1));
        // About R steps from the sustain level (the slope is an estimate), then the end test.
        EXPECT_NEAR(steps - 1, row.releasedSteps, row.releasedSteps > 0 ? 1 : 0);
    }
}

// Made without an engine, the envelopes have no code and every voice message leaves the group
// and the section as they were.
TEST_F(AdsrRatesTest, WithoutEngineNothingHappens) {
    Build();
    CSoundProcess* g = m_synth->m_pSoundProcess;
    ASSERT_NE(g, nullptr);
    for (int type : {kAdsrType, kAdsr4Type, kManualType, 481}) {
        SCOPED_TRACE(type);
        std::unique_ptr<CInst> c(Root()->CreateInstance(nullptr, nullptr, WORD(type), 0, 0));
        auto* env = dynamic_cast<CInstPolyADSRBase*>(c.get());
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->GetCode(), nullptr);
        const int id = m_synth->NextTriggerId();
        CPolySectionCode section;
        env->R2L_InitData(id, &section, 0);
        EXPECT_EQ(section.m_floatVars.GetSize(), 0);
        for (int lane = 0; lane < 4; ++lane) {
            env->R2L_InitData(id, g, lane, 0);
            env->PolyVoiceStart(g, lane, id);
            env->PolyVoiceEnd(g, lane, id);
            env->ResetReleaseSlope(g, lane);
            EXPECT_EQ(g->m_releaseAddresses[lane].GetSize(), 0);
            EXPECT_EQ(g->m_releaseAddresses2[lane].GetSize(), 0);
        }
    }
}

// A build's lane initialisation registers each lane's stage once (Hold unlinked: the second list),
// with the envelope's own held-note flag and its fast-release mask.
TEST_F(AdsrRatesTest, LaneInitialisationRegistersTheStage) {
    struct Row {
        int type;
        BYTE holdWhileHeld;
    };
    for (const Row& row : {Row{kAdsrType, 1}, Row{kAdsr4Type, 1}, Row{kManualType, 1}, Row{481, 0}}) {
        SCOPED_TRACE(row.type);
        ClearAll();
        m_comp = Add<CInstDynBase2>(row.type);
        Link(m_comp, 0, Add(kMonoToFloatType), 0);
        Build();
        CSoundProcess* g = m_synth->m_pSoundProcess;
        ASSERT_NE(g, nullptr);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(g->m_releaseAddresses[lane].GetSize(), 0);
            ASSERT_EQ(g->m_releaseAddresses2[lane].GetSize(), 1);
            const CReleaseAddress& r = g->m_releaseAddresses2[lane][0];
            CVar* stage = m_comp->GetCode()->FindVar("stage");
            CVar* fast = m_comp->GetCode()->FindVar("fastRelease");
            ASSERT_GE(stage->m_nAddress, kFirstFreeOffset);
            ASSERT_NE(stage->m_nAddress, fast->m_nAddress);
            EXPECT_EQ(reinterpret_cast<BYTE*>(r.m_pStage), g->GetData() + stage->m_nAddress + 4 * lane);
            EXPECT_EQ(reinterpret_cast<BYTE*>(r.m_pFastRelease), g->GetData() + fast->m_nAddress + 4 * lane);
            EXPECT_EQ(r.m_bHoldWhileHeld, row.holdWhileHeld);
        }
    }
}

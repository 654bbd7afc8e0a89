#include <algorithm>
#include <cmath>
#include <vector>

#include "asm/code.h"
#include "components/stream/osc_sine.h"
#include "components/stream/osc_table.h"
#include "components/stream/stream_taps.h"
#include "engine/wave_tables.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr int kRate = 44100;
constexpr std::uint32_t kTrue = 0xFFFFFFFFu;

struct Signal {
    std::vector<float> samples;
    float Max() const { return *std::max_element(samples.begin(), samples.end()); }
    float Min() const { return *std::min_element(samples.begin(), samples.end()); }
    // Rising passages from below -level to above +level: one per cycle of a wave that spans
    // both (the band-limited ripple stays far from the two levels).
    int RisingCycles(float level = 0.5f) const {
        int cycles = 0;
        bool low = false;
        for (float s : samples) {
            if (s < -level)
                low = true;
            else if (s > level && low) {
                ++cycles;
                low = false;
            }
        }
        return cycles;
    }
};

class OscillatorTest : public StreamFormTest {
protected:
    // An oscillator of the type with constant frequency and phase inputs, tapped by Mono to
    // Float; inputs beyond those given stay unlinked (they read 0).
    CInstDynBase2* Make(int typeId, float freq, float phase = 0.0f, bool linkPhase = true) {
        m_osc = Add<CInstDynBase2>(typeId);
        m_freq = Source(freq);
        Link(m_freq, 0, m_osc, 0);
        if (linkPhase) {
            m_phase = Source(phase);
            Link(m_phase, 0, m_osc, 1);
        }
        m_tap = Add<CInstMonoToFloat>(227);
        Link(m_osc, 0, m_tap, 0);
        return m_osc;
    }
    Signal Run(int samples) {
        Signal s;
        s.samples.reserve(size_t(samples));
        for (int i = 0; i < samples; ++i) {
            Step();
            s.samples.push_back(m_tap->GetSample());
        }
        return s;
    }
    // Lane 0 of a state variable of the oscillator's code.
    std::uint32_t VarBits(const char* name) {
        CVar* v = m_osc->m_pCode->FindVar(name);
        EXPECT_NE(v, nullptr) << name;
        return v ? *reinterpret_cast<std::uint32_t*>(Data() + v->m_nAddress) : 0;
    }

    CInstDynBase2* m_osc = nullptr;
    CValueSource* m_freq = nullptr;
    CValueSource* m_phase = nullptr;
    CInstMonoToFloat* m_tap = nullptr;
};

struct PitchCase {
    int typeId;
    double hz;       // the pitch expected
    double freqUnit; // the input value of 1 Hz (1 / 22050 for half the sampling rate)
    float peakLow;   // the peak lies between peakLow and 1
};

// One second at 44.1 kHz: the number of cycles is the pitch, the peaks the table's scale.
TEST_P(OscillatorTest, PitchAndAmplitudeOverOneSecond) {
    const PitchCase cases[] = {
        {27, 440.0, 1.0 / 22050, 0.95f},  // Sawtooth
        {157, 440.0, 1.0 / 22050, 0.95f}, // Sawtooth HB (fewer partials: lower peak)
        {196, 440.0, 1.0 / 22050, 0.95f}, // Sawtooth DB
        {165, 440.0, 1.0 / 22050, 0.95f}, // Triangle
        {72, 440.0, 1.0 / 44100, 0.95f},  // Sawtooth NI: the frequency is a fraction of the rate
        {33, 440.0, 1.0 / 22050, 0.999f}, // Sine
        {33, 1000.0, 1.0 / 22050, 0.999f},
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.typeId << " " << c.hz << " Hz");
        Make(c.typeId, float(c.hz * c.freqUnit));
        Build();
        const Signal s = Run(kRate);
        EXPECT_NEAR(s.RisingCycles(), c.hz, 1.0);
        EXPECT_LE(s.Max(), 1.0001f);
        EXPECT_GE(s.Max(), c.peakLow);
        EXPECT_GE(s.Min(), -1.0001f);
        EXPECT_LE(s.Min(), -c.peakLow);
        ClearRoot();
    }
}

// Table n lies between 1/(n+1) and 1/n of half the sampling rate; HB takes half the partials,
// DB twice as many; frequency 0 takes table 254, frequencies of 1 and above table 0.
TEST_P(OscillatorTest, TableChoice) {
    struct {
        int typeId;
        float freq;
        int table;
    } cases[] = {{27, 0.3f, 3},    {157, 0.3f, 1},   {196, 0.3f, 6}, {165, 0.3f, 3},
                 {27, 0.0f, 254},  {27, 1.0f, 0},    {27, 4.0f, 0},  {27, 0.7f, 1},
                 {27, -0.5f, 254}, {27, -0.3f, 252}, {72, 0.3f, 1},  {72, 0.0f, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.typeId << " f " << c.freq);
        Make(c.typeId, c.freq);
        Build();
        Step();
        EXPECT_EQ(VarBits("waveIndex"), std::uint32_t(c.table) * 8192u);
        ClearRoot();
    }
}

// The output of the first samples follows the tables directly: linear interpolation between
// entries i and i + 1 of the chosen table at the position (phase + offset) x 2048.
TEST_P(OscillatorTest, SawtoothSamplesInterpolateTheTable) {
    const float f = 0.3f; // table 3, step 0.15 per sample
    Make(27, f, 0.1f);
    Build();
    const float* table = g_sawTables + 3 * 2048;
    float phase = 0.0f;
    for (int n = 0; n < 20; ++n) {
        Step();
        const float x = (phase + 0.1f) * 2048.0f;
        const float i = std::nearbyint(x);
        const float r = i - x;
        const float a = table[int(i) & 2047];
        const float b = table[(int(i) + 1) & 2047];
        EXPECT_NEAR(m_tap->GetSample(), a + (a - b) * r, 1e-6f) << n;
        phase += 0.5f * f;
        if (phase >= 1.0f)
            phase -= 1.0f;
    }
}

TEST_P(OscillatorTest, SineAtFrequencyZeroIsTheEntryAtThePhase) {
    struct {
        float phase, value;
    } cases[] = {{0.25f, 1.0f}, {0.0f, 0.0f}, {0.75f, -1.0f}, {1.25f, 1.0f}};
    for (const auto& c : cases) {
        Make(33, 0.0f, c.phase);
        Build();
        const Signal s = Run(8);
        for (float v : s.samples)
            EXPECT_NEAR(v, c.value, 1e-6f) << c.phase;
        ClearRoot();
    }
}

TEST_P(OscillatorTest, RampRunsFromZeroByHalfTheFrequency) {
    Make(32, 0.1f, 0.0f, false);
    Build();
    const Signal s = Run(25);
    float expected = 0.0f;
    for (int n = 0; n < 25; ++n) {
        EXPECT_NEAR(s.samples[size_t(n)], expected, 1e-5f) << n;
        expected += 0.05f;
        if (expected >= 1.0f - 1e-6f)
            expected -= 1.0f;
    }
}

// A lane whose sync input turns true restarts at phase 0 on that very sample; a sync input
// that stays true restarts nothing further.
TEST_P(OscillatorTest, HardSyncRestartsOnTheRisingEdge) {
    struct {
        int typeId, syncInput;
    } kinds[] = {{32, 1}, {33, 2}, {27, 2}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.typeId);
        Make(k.typeId, 0.02f, 0.125f, k.typeId != 32);
        CValueSource* sync = Source(0.0f);
        Link(sync, 0, m_osc, k.syncInput);
        Build();
        // The phase starts at 0: the first sample is the output at phase 0.
        const Signal before = Run(10);
        const float atZero = before.samples[0];
        EXPECT_NE(before.samples[9], atZero);
        sync->Send(Bits(kTrue));
        const Signal after = Run(10);
        EXPECT_EQ(after.samples[0], atZero);
        EXPECT_NE(after.samples[1], atZero);
        ClearRoot();
    }
}

// The LFOs recompute only on samples whose running count is a multiple of 4; Sine LFO steps
// 4 f there and Ramp LFO f, so their cycles go 4 to 1.
TEST_P(OscillatorTest, LfosUpdateEveryFourthSample) {
    const float f = 0.01f;
    auto* sine = Make(46, f);
    CInstMonoToFloat* sineTap = m_tap;
    auto* ramp = Add<CInstDynBase2>(45);
    auto* rampTap = Add<CInstMonoToFloat>(227);
    Link(m_freq, 0, ramp, 0);
    Link(ramp, 0, rampTap, 0);
    (void)sine;
    Build();
    Signal s, r;
    float lastSine = 0.0f, lastRamp = 0.0f;
    for (int n = 0; n < 4000; ++n) {
        Step();
        const float sv = sineTap->GetSample(), rv = rampTap->GetSample();
        if (n % 4 != 0) {
            EXPECT_EQ(sv, lastSine) << n;
            EXPECT_EQ(rv, lastRamp) << n;
        }
        lastSine = sv;
        lastRamp = rv;
        s.samples.push_back(sv);
        r.samples.push_back(rv - 0.5f);
    }
    EXPECT_NEAR(r.samples[0], f - 0.5f, 1e-6f); // the first update already steps
    // 4000 samples, 1000 updates: Sine LFO 40 cycles, Ramp LFO 10.
    EXPECT_NEAR(s.RisingCycles(), 40, 1);
    EXPECT_NEAR(r.RisingCycles(0.4f), 10, 1);
}

// One second of the ramp and the LFOs at 44.1 kHz: the count of wraps (ramps) or cycles (sine)
// is the pitch, and the range is the one each gives. The ramp steps f/2 a sample, Sine LFO 4 f
// every fourth sample and Ramp LFO f every fourth.
TEST_P(OscillatorTest, RampAndLfosOverOneSecond) {
    struct Case {
        int typeId;
        double hz;
        double perHz; // input value for 1 Hz
        bool sine;
    };
    const Case cases[] = {
        {32, 440.0, 2.0 / kRate, false},
        {46, 5.0, 1.0 / kRate, true},
        {45, 5.0, 4.0 / kRate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        Make(c.typeId, float(c.hz * c.perHz), 0.0f, c.sine); // only Sine LFO has a phase input here
        Build();
        const Signal s = Run(kRate);
        if (c.sine) {
            EXPECT_NEAR(s.RisingCycles(), c.hz, 1.0);
            EXPECT_NEAR(s.Max(), 1.0f, 1e-3f);
            EXPECT_NEAR(s.Min(), -1.0f, 1e-3f);
        } else {
            int wraps = 0;
            for (size_t n = 1; n < s.samples.size(); ++n)
                wraps += s.samples[n] < s.samples[n - 1] ? 1 : 0;
            EXPECT_NEAR(wraps, c.hz, 1.0);
            EXPECT_GE(s.Min(), 0.0f);
            EXPECT_LT(s.Max(), 1.0f);
            EXPECT_GT(s.Max(), 0.95f);
        }
        ClearRoot();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, OscillatorTest, testing::Bool(), FormName);

// The SSE2 and the x87 forms give the same samples, bit for bit.
TEST_F(StreamDspTest, TableOscillatorFormsAgree) {
    for (int typeId : {27, 157, 196, 165}) {
        SCOPED_TRACE(typeId);
        std::vector<std::uint32_t> runs[2];
        for (int form = 0; form < 2; ++form) {
            g_hasSse2 = BYTE(form == 0 ? 1 : 0);
            auto* osc = Add<CInstDynBase2>(typeId);
            CValueSource* freq = Source(0.0371f);
            CValueSource* phase = Source(0.33f);
            auto* tap = Add<CInstMonoToFloat>(227);
            Link(freq, 0, osc, 0);
            Link(phase, 0, osc, 1);
            Link(osc, 0, tap, 0);
            Build();
            for (int n = 0; n < 3000; ++n) {
                Step();
                runs[form].push_back(BitsOf(tap->GetSample()));
            }
            ClearRoot();
        }
        EXPECT_EQ(runs[0], runs[1]);
    }
}

} // namespace
} // namespace streamtest

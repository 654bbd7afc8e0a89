#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/wave_tables.h"
#include "stream_dsp_fixture.h"
#include "w1_schematic.h"

namespace streamtest {
namespace {

float Rcp(float x) {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}

float Table(float position) {
    return g_sineTable[std::lrintf(position) & 65535];
}

// One voice of the W1 chain in scalar float, operation for operation as the section runs it.
struct Voice {
    float freq;
    float phase = 0.0f;
    float a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0, d1 = 0, d2 = 0;

    float Run(int n, float cutoff, float res) {
        const float ramp = phase;
        float next = phase + freq * 0.5f;
        if (next >= 1.0f)
            next -= 1.0f;
        phase = next;
        const float x = ramp * 2.0f + -1.0f;
        if (n % 4 == 0) {
            const float f = std::max(std::min(cutoff, 0.997f), 0.01f);
            const float s = Table(f * 65536.0f * 0.25f);
            const float c = Table(f * 65536.0f * 0.25f + 16384.0f);
            const float k = s * Rcp(c), k2 = k * k;
            const float kq = Rcp(std::max(res, 0.01f)) * k;
            const float k21 = k2 + 1.0f, norm = Rcp(k21 + kq);
            a0 = norm * k2;
            a2 = a0;
            a1 = a0 * 2.0f;
            b1 = (k2 + -1.0f) * 2.0f * norm;
            b2 = (kq * -1.0f + k21) * norm;
        }
        const float w = (d1 * (b1 * -1.0f) + d2 * (b2 * -1.0f)) + x;
        const float y = (w * a0 + d2 * a2) + d1 * a1;
        d2 = (d1 + 1e-18f) + -1e-18f;
        d1 = w;
        return y * w1::kGain;
    }
};

// One second of four held voices through the W1 schematic against the same chain in scalar
// form; the lanes are summed in another order, so the sum may differ in its last bits.
TEST_F(StreamDspTest, W1FourVoicesMatchAScalarReference) {
    m_synth.reset();
    w1::CSchematic schematic;
    const std::vector<int> notes = {45, 52, 57, 64};
    schematic.Hold(notes);
    ASSERT_EQ(schematic.GroupCount(), 1);
    const double rate = schematic.Synth()->GetSampleRate();
    const float cutoff = float(w1::kCutoffHz / (rate * 0.5));
    std::vector<Voice> voices;
    for (int note : notes)
        voices.push_back({float(g_noteFrequencies[note] / (rate * 0.5))});
    double worst = 0.0, peak = 0.0;
    int wrong = 0;
    for (int n = 0; n < int(rate); ++n) {
        schematic.Step();
        double want = 0.0;
        for (Voice& v : voices)
            want += v.Run(n, cutoff, w1::kResonance);
        const double got = schematic.Output();
        peak = std::max(peak, std::fabs(want));
        worst = std::max(worst, std::fabs(got - want));
        if (std::fabs(got - want) > 1e-7 && ++wrong < 5)
            ADD_FAILURE() << "sample " << n << " got " << got << " want " << want;
    }
    EXPECT_GT(peak, 0.02);
    EXPECT_LT(worst, 1e-7);
}

} // namespace
} // namespace streamtest

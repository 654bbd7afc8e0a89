#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/stream/stream_maths.h"
#include "engine/wave_tables.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class StreamMathsTest : public StreamDspTest {};

// The same look-up in scalar form: the index rounded to nearest even, wrapped into the table.
float Lookup(float index) {
    return g_sineTable[std::lrintf(index) & 65535];
}

struct MathsCase {
    int typeId;
    bool everyFourth;
    float (*reference)(float);
};

const MathsCase kMaths[] = {
    {42, true, [](float x) { return Lookup(std::min(x, 0.997f) * 65536.0f * 0.25f); }},
    {43, true, [](float x) { return Lookup(std::min(x, 0.997f) * 65536.0f * 0.25f + 16384.0f); }},
    {44, false, [](float x) { return Lookup(x * 65536.0f + 16384.0f); }},
};

// Each function against the scalar look-up over a range of inputs (negative ones wrap); the
// quarter-period pair holds its value between every fourth sample.
TEST_F(StreamMathsTest, TableFunctionsMatchTheScalarLookup) {
    const float inputs[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, -0.3f, 0.123f, 0.7071f, 2.75f, -1.2f, 0.999f};
    for (const MathsCase& c : kMaths) {
        SCOPED_TRACE(c.typeId);
        ClearRoot();
        CValueSource* in = Source(0.0f);
        CInst* f = Add(c.typeId);
        CInst* tap = Add(227);
        Link(in, 0, f, 0);
        Link(f, 0, tap, 0);
        Build();
        float held = 0.0f;
        for (int n = 0; n < int(std::size(inputs)) * 4; ++n) {
            const float x = inputs[size_t(n) % std::size(inputs)];
            in->Send(x);
            Step();
            if (!c.everyFourth || n % 4 == 0)
                held = c.reference(x);
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(Lane(f, 0, lane), held) << "sample " << n << " x " << x << " lane " << lane;
        }
    }
}

// Known values: sine of 1 stops at 0.997 of the quarter period; the "tangent" is a cosine.
TEST_F(StreamMathsTest, KnownValues) {
    struct {
        int typeId;
        float x, want, tolerance;
    } cases[] = {{42, 1.0f, float(std::sin(M_PI / 2 * 0.997)), 1e-4f},
                 {42, 0.5f, 0.70710678f, 1e-4f},
                 {43, 0.0f, 1.0f, 0.0f},
                 {44, 0.25f, 0.0f, 1e-6f},
                 {44, 0.5f, -1.0f, 1e-6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typeId << " " << c.x);
        ClearRoot();
        CInst* f = Add(c.typeId);
        Link(Source(c.x), 0, f, 0);
        Link(f, 0, Add(227), 0);
        Build();
        Step();
        EXPECT_NEAR(Lane(f, 0, 0), c.want, c.tolerance);
    }
    EXPECT_EQ(Add(42)->GetTypeName(), "Poly Sine");
    EXPECT_EQ(Add(43)->GetTypeName(), "Poly Cosine");
    EXPECT_EQ(Add(44)->GetTypeName(), "Poly Tangent");
}

} // namespace
} // namespace streamtest

namespace streamtest {
namespace {

// The same series in double with the coefficients as the text prints them (1/n! to ten places).
double Series(double p) {
    static const double kCoefficients[] = {
        1.0,          1.0,          0.5,          0.1666666716, 0.0416666679, 0.0083333338, 0.0013888889,
        0.0001984127, 0.0000248016, 0.0000027557, 0.0000002756, 0.0000000251, 0.0000000021};
    const double x = (p - 57.0) * 0.0833333358 * 0.6931471825;
    double e = 0.0, power = 1.0;
    for (double c : kCoefficients) {
        e += power * c;
        power *= x;
    }
    return e;
}

// Pitch to Freq against the series in double, and within the series' error of the exact
// 440 * 2^((p - 69) / 12) / (rate / 2).
TEST_F(StreamMathsTest, PitchToFreq) {
    CValueSource* in = Source(0.0f);
    CInst* f = Add(35);
    ASSERT_NE(f, nullptr);
    Link(in, 0, f, 0);
    Link(f, 0, Add(227), 0);
    Build();
    const double half = m_synth->GetSampleRate() / 2.0;
    ASSERT_NE(CInstPitchToFreq::ScaleBlock(), nullptr);
    EXPECT_EQ(CInstPitchToFreq::ScaleBlock()[3], float(440.0 / half));
    for (float p : {0.0f, 12.0f, 30.5f, 45.0f, 57.0f, 60.0f, 69.0f, 81.0f, 100.0f, 127.0f}) {
        in->Send(p);
        Step();
        const double got = Lane(f, 0, 0);
        const double series = Series(p) * 220.0 / half;
        const double exact = 440.0 * std::pow(2.0, (p - 69.0) / 12.0) / half;
        // Float rounding of the series: a few ulps of its largest terms (bounded by e^|x|).
        const double x = std::fabs((p - 57.0) / 12.0 * std::log(2.0));
        EXPECT_NEAR(got, series, std::exp(x) * 1e-6 * 220.0 / half) << "p " << p;
        const double truncation = std::pow(x, 13) / 6227020800.0 * std::exp(x) * 220.0 / half;
        EXPECT_NEAR(got, exact, truncation + std::exp(x) * 1e-6 * 220.0 / half) << "p " << p;
        for (int lane = 1; lane < 4; ++lane)
            EXPECT_EQ(Lane(f, 0, lane), Lane(f, 0, 0));
    }
    in->Send(69.0f);
    Step();
    EXPECT_NEAR(Lane(f, 0, 0), 440.0 / half, 1e-6);
}

// The constants as the text prints them, and the block's life with its instances.
TEST_F(StreamMathsTest, PitchToFreqTextAndBlock) {
    const CString text = CInstPitchToFreq::MakeText();
    for (const char* c : {"float over12=0.0833333358;\r\n", "float ln2=0.6931471825;\r\n",
                          "float over6=0.1666666716;\r\n", "float over24=0.0416666679;\r\n",
                          "float over120=0.0083333338;\r\n", "float overf6=0.0013888889;\r\n",
                          "float overf7=0.0001984127;\r\n", "float overf8=0.0000248016;\r\n",
                          "float overf9=0.0000027557;\r\n", "float overf10=0.0000002756;\r\n",
                          "float overf11=0.0000000251;\r\n", "float overf12=0.0000000021;\r\n"})
        EXPECT_GE(text.Find(c), 0) << c;
    EXPECT_EQ(text.Find("float twelve=12.0;\r\nfloat over12="), 0);
    EXPECT_GE(text.Find("mulps xmm2,overf12;\r\naddps xmm7,xmm2;\r\nmov eax,"), 0);
    EXPECT_EQ(text.Right(int(strlen("movaps out0,xmm7;\r\nend:"))), "movaps out0,xmm7;\r\nend:");
    EXPECT_EQ(CInstPitchToFreq::ScaleBlock(), nullptr);
    CInst* a = Add(35);
    CInst* b = Add(35);
    float* block = CInstPitchToFreq::ScaleBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    Root()->GetContents()->DeleteInst(a);
    EXPECT_EQ(CInstPitchToFreq::ScaleBlock(), block);
    Root()->GetContents()->DeleteInst(b);
    EXPECT_EQ(CInstPitchToFreq::ScaleBlock(), nullptr);
}

// Pitch to Freq made while the arena is full has no scale block and so no code; the next
// instance, once there is room, makes the block and runs.
TEST_F(StreamMathsTest, PitchToFreqWithAFullArenaFailsCleanly) {
    CInst* model = Add(35);
    ASSERT_NE(model, nullptr);
    CSymbol* symbol = model->m_pSymbol;
    Root()->GetContents()->DeleteInst(model);
    ASSERT_EQ(CInstPitchToFreq::ScaleBlock(), nullptr);
    CArenaFiller filler;
    auto* starved = MakeOutsideArena<CInstPitchToFreq>(m_synth.get(), Root(), symbol);
    EXPECT_EQ(starved->GetCode(), nullptr);
    EXPECT_EQ(CInstPitchToFreq::ScaleBlock(), nullptr);
    starved->SampleRateChanged();
    filler.Release();

    CValueSource* in = Source(69.0f);
    CInst* f = Add(35);
    Link(in, 0, f, 0);
    Link(f, 0, Add(227), 0);
    ASSERT_NE(CInstPitchToFreq::ScaleBlock(), nullptr);
    Build();
    Step();
    EXPECT_NEAR(Lane(f, 0, 0), 440.0 / (m_synth->GetSampleRate() / 2.0), 1e-6);
    DestroyOutsideArena(starved);
    EXPECT_NE(CInstPitchToFreq::ScaleBlock(), nullptr);
}

} // namespace
} // namespace streamtest

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "components/stream/stream_biquad.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

struct Coefs {
    double a0, a1, a2, b1, b2;
    double operator[](int k) const {
        const double v[] = {a0, a1, a2, b1, b2};
        return v[k];
    }
};

// The cookbook low-pass (w0 = pi f, f a fraction of Nyquist), normalised by its a0.
Coefs Cookbook(double f, double q) {
    const double w0 = M_PI * f, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q), n = 1.0 + alpha;
    return {(1.0 - c) / 2.0 / n, (1.0 - c) / n, (1.0 - c) / 2.0 / n, -2.0 * c / n, (1.0 - alpha) / n};
}

// The same low-pass written with K = tan(pi f / 2), with relative errors on K, on K / Q and on
// the normaliser: the way the component's estimates perturb it.
Coefs Bilinear(double k, double q, double eK, double eQ, double eN) {
    k *= 1.0 + eK;
    const double k2 = k * k, kq = k / q * (1.0 + eQ), n = (1.0 + eN) / (k2 + 1.0 + kq);
    return {n * k2, 2.0 * n * k2, n * k2, (k2 - 1.0) * 2.0 * n, (k2 + 1.0 - kq) * n};
}

constexpr double kRcp = 1.5 / 4096.0; // the reciprocal estimate's relative error bound

// Worst deviation of each coefficient over the corners of the error box: K off by the table's
// index rounding and one estimate, K / Q by one more, the normaliser by a third.
std::array<double, 5> Tolerance(double f, double q) {
    const double position = f * 16384.0;
    const double step = 2.0 * M_PI / 65536.0;
    const double angleError = (std::fabs(position - std::nearbyint(position)) + 1e-3) * step;
    const double s = std::sin(M_PI * f / 2.0), c = std::cos(M_PI * f / 2.0);
    const double eK = angleError * (c / s + s / c) + kRcp;
    const double k = std::tan(M_PI * f / 2.0);
    const Coefs exact = Bilinear(k, q, 0, 0, 0);
    std::array<double, 5> tol{};
    for (int corner = 0; corner < 8; ++corner) {
        const Coefs p = Bilinear(k, q, corner & 1 ? eK : -eK, corner & 2 ? eK + kRcp : -eK - kRcp,
                                 corner & 4 ? kRcp : -kRcp);
        for (int i = 0; i < 5; ++i)
            tol[size_t(i)] = std::max(tol[size_t(i)], std::fabs(p[i] - exact[i]));
    }
    for (int i = 0; i < 5; ++i)
        tol[size_t(i)] = tol[size_t(i)] * 1.5 + 1e-6 * (1.0 + std::fabs(exact[i]));
    return tol;
}

// One direct-form II section in double.
struct Section {
    double d1 = 0.0, d2 = 0.0;
    double Run(double x, const Coefs& c) {
        const double w = x - c.b1 * d1 - c.b2 * d2;
        const double y = c.a0 * w + c.a1 * d1 + c.a2 * d2;
        d2 = d1;
        d1 = w;
        return y;
    }
};

class StreamBiquadTest : public StreamDspTest {
protected:
    // Filter Coefficients on two sources, its five outputs into a Biquad Filter Coeff in order.
    void MakeCoefficientChain() {
        m_cutoff = Source(0.5f);
        m_res = Source(0.707f);
        m_signal = Source(0.0f);
        m_coefs = Add(41);
        m_section = Add(40);
        ASSERT_TRUE(m_coefs && m_section);
        Link(m_cutoff, 0, m_coefs, 0);
        Link(m_res, 0, m_coefs, 1);
        Link(m_signal, 0, m_section, 0);
        for (int k = 0; k < 5; ++k)
            Link(m_coefs, k, m_section, k + 1);
        Link(m_section, 0, Add(227), 0);
    }
    // Coefficient outputs of lane 0 in the order a0, a1, a2, b1, b2.
    Coefs Read(CInst* c) {
        return {Lane(c, 0, 0), Lane(c, 1, 0), Lane(c, 2, 0), Lane(c, 3, 0), Lane(c, 4, 0)};
    }
    std::array<std::uint32_t, 5> ReadBits(CInst* c) {
        std::array<std::uint32_t, 5> b{};
        for (int k = 0; k < 5; ++k)
            b[size_t(k)] = LaneBits(c, k, 0);
        return b;
    }
    // Steps up to and through the next sample whose running count is a multiple of 4.
    void StepToUpdate() {
        while (m_sample % 4 != 0)
            Step();
        Step();
    }

    CValueSource* m_cutoff = nullptr;
    CValueSource* m_res = nullptr;
    CValueSource* m_signal = nullptr;
    CInst* m_coefs = nullptr;
    CInst* m_section = nullptr;
};

// Over a sweep of cutoffs (below, inside and above the clamps) and resonances, the coefficients
// of both components match the cookbook within the table's and the estimates' errors; a change
// shows only at the next sample whose count is a multiple of 4, and all four lanes agree.
TEST_F(StreamBiquadTest, CoefficientsMatchTheCookbook) {
    MakeCoefficientChain();
    auto* lp = Add<CInstDynBase2>(47);
    Link(m_signal, 0, lp, 0);
    Link(m_cutoff, 0, lp, 1);
    Link(m_res, 0, lp, 2);
    Link(lp, 0, Add(227), 0);
    Build();
    // Biquad Filter keeps its coefficients in variables of its own.
    auto variable = [&](const char* name) {
        return double(*reinterpret_cast<const float*>(Data() + lp->GetCode()->FindVar(name)->m_nAddress));
    };
    const float cutoffs[] = {0.0f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f,   0.2f, 0.3333f, 0.5f,
                             0.6f, 0.75f,  0.9f,  0.95f, 0.99f, 0.997f, 1.0f, 1.5f};
    const float resonances[] = {0.05f, 0.3f, 0.5f, 0.7071f, 1.0f, 2.0f, 5.0f, 20.0f};
    for (float q : resonances) {
        for (float f : cutoffs) {
            SCOPED_TRACE(testing::Message() << "f " << f << " q " << q);
            Step(); // off the update sample: the new values must wait
            const auto before = ReadBits(m_coefs);
            m_cutoff->Send(f);
            m_res->Send(q);
            while (m_sample % 4 != 0) {
                Step();
                ASSERT_EQ(ReadBits(m_coefs), before) << "sample " << m_sample - 1;
            }
            Step();
            const double fc = std::clamp(double(f), 0.01, double(0.997f));
            const Coefs want = Cookbook(fc, q);
            const Coefs got = Read(m_coefs);
            const auto tol = Tolerance(fc, q);
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(got[k], want[k], tol[size_t(k)]) << "coefficient " << k;
            const double fl = std::clamp(double(f), double(0.005f), double(0.99f));
            const Coefs wantLp = Cookbook(fl, q);
            const Coefs gotLp = {variable("a0"), variable("a1"), variable("a2"), variable("b1"),
                                 variable("b2")};
            const auto tolLp = Tolerance(fl, q);
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(gotLp[k], wantLp[k], tolLp[size_t(k)]) << "Biquad Filter coefficient " << k;
            for (int out = 0; out < 5; ++out)
                for (int lane = 1; lane < 4; ++lane)
                    EXPECT_EQ(LaneBits(m_coefs, out, lane), LaneBits(m_coefs, out, 0));
        }
    }
}

// Cutoff 0.5 reads table entries 8192 and 24576: K = 1 up to the estimate.
TEST_F(StreamBiquadTest, HalfNyquistCutoff) {
    MakeCoefficientChain();
    Build();
    for (float q : {0.5f, 0.7071f, 4.0f}) {
        m_res->Send(q);
        StepToUpdate();
        const Coefs got = Read(m_coefs);
        const double a0 = 1.0 / (2.0 + 1.0 / q);
        EXPECT_NEAR(got.a0, a0, 4 * kRcp * a0);
        EXPECT_EQ(got.a2, got.a0);
        EXPECT_EQ(got.a1, 2.0f * float(got.a0));
        EXPECT_NEAR(got.b1, 0.0, 4 * kRcp);
        EXPECT_NEAR(got.b2, (2.0 - 1.0 / q) / (2.0 + 1.0 / q), 4 * kRcp);
    }
}

// A resonance of 0, below 0 or NaN is taken as the smallest one: finite coefficients, and a
// filter that stays finite where it used to turn to NaN for good.
TEST_F(StreamBiquadTest, ResonanceIsClampedToASmallPositiveMinimum) {
    MakeCoefficientChain();
    CValueSource* in = Source(0.0f);
    CValueSource* cutoff = Source(0.2f);
    CValueSource* res = Source(kBiquadMinResonance);
    CInst* lp = Add(47);
    Link(in, 0, lp, 0);
    Link(cutoff, 0, lp, 1);
    Link(res, 0, lp, 2);
    Link(lp, 0, Add(227), 0);
    Build();
    m_cutoff->Send(0.2f);
    m_res->Send(kBiquadMinResonance);
    StepToUpdate();
    const auto atMinimum = ReadBits(m_coefs);
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(std::isfinite(Bits(atMinimum[size_t(k)])));
    for (float q : {0.0f, -0.0f, -1.0f, 1e-9f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(q);
        m_res->Send(q);
        res->Send(q);
        StepToUpdate();
        EXPECT_EQ(ReadBits(m_coefs), atMinimum);
        for (int n = 0; n < 400; ++n) {
            in->Send(n % 50 < 25 ? 1.0f : -1.0f);
            m_signal->Send(n % 50 < 25 ? 1.0f : -1.0f);
            Step();
            ASSERT_TRUE(std::isfinite(Lane(lp, 0, 0)) && std::isfinite(Lane(m_section, 0, 0)))
                << "sample " << n;
        }
    }
}

// Both filters against double-precision sections fed the coefficients the components computed:
// Biquad Filter Coeff is one section, Biquad Filter (both of its type ids) two in series. Inside
// [0.01, 0.99] both coefficient blocks give the same bits, so one set serves as reference.
TEST_F(StreamBiquadTest, FilteredSignalMatchesDoubleSections) {
    MakeCoefficientChain();
    CInst* lp47 = Add(47);
    CInst* lp79 = Add(79);
    for (CInst* lp : {lp47, lp79}) {
        Link(m_signal, 0, lp, 0);
        Link(m_cutoff, 0, lp, 1);
        Link(m_res, 0, lp, 2);
        Link(lp, 0, Add(227), 0);
    }
    Build();
    Section one, first, second;
    std::uint32_t noise = 12345;
    const struct {
        int from;
        float cutoff, res;
    } changes[] = {{0, 0.1f, 0.7071f}, {1001, 0.3f, 2.0f}, {2002, 0.02f, 0.5f}, {3003, 0.8f, 8.0f}};
    double peak = 0.0, worstOne = 0.0, worstTwo = 0.0;
    for (int n = 0; n < 4000; ++n) {
        for (const auto& c : changes)
            if (n == c.from) {
                m_cutoff->Send(c.cutoff);
                m_res->Send(c.res);
            }
        noise = noise * 1664525u + 1013904223u;
        const float x =
            float(int(noise >> 8) - (1 << 23)) / float(1 << 23) * 0.5f + (n % 100 < 50 ? 0.5f : -0.5f);
        m_signal->Send(x);
        Step();
        const Coefs c = Read(m_coefs);
        const double y1 = one.Run(x, c);
        const double y2 = second.Run(first.Run(x, c), c);
        peak = std::max(peak, std::fabs(y2));
        worstOne = std::max(worstOne, std::fabs(Lane(m_section, 0, 0) - y1) / (1.0 + std::fabs(y1)));
        worstTwo = std::max(worstTwo, std::fabs(Lane(lp47, 0, 0) - y2) / (1.0 + std::fabs(y2)));
        ASSERT_EQ(LaneBits(lp79, 0, 0), LaneBits(lp47, 0, 0)) << "sample " << n;
        for (int lane = 1; lane < 4; ++lane)
            ASSERT_EQ(LaneBits(lp47, 0, lane), LaneBits(lp47, 0, 0));
    }
    EXPECT_GT(peak, 0.5);
    EXPECT_LT(worstOne, 1e-4);
    EXPECT_LT(worstTwo, 1e-4);
}

// d2 takes d1 through +1e-18 and -1e-18: a denormal (and anything below 1e-18 by more than the
// float precision) is flushed to 0 on the way, larger values pass unchanged. With a2 = 1 and the
// rest 0 the output is d2, two samples after the input.
TEST_F(StreamBiquadTest, DenormalStatesAreFlushedOnTheWayToD2) {
    CInst* section = Add(40);
    CValueSource* in = Source(0.0f);
    Link(in, 0, section, 0);
    const float coefficients[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (int k = 0; k < 5; ++k)
        Link(Source(coefficients[k]), 0, section, k + 1);
    Link(section, 0, Add(227), 0);
    Build();
    const struct {
        float x, want;
    } cases[] = {{1e-39f, 0.0f},   {-1e-40f, 0.0f}, {1e-3f, 1e-3f},
                 {-0.75f, -0.75f}, {1e-30f, 0.0f},  {1e-10f, 1e-10f}};
    for (const auto& c : cases) {
        in->Send(c.x);
        Step();
        in->Send(0.0f);
        Step();
        Step();
        EXPECT_EQ(Lane(section, 0, 0), c.want) << c.x;
    }
}

// The texts as written out, the resonance clamp being the one addition (a declaration after the
// others and a maxps before the resonance's reciprocal).
TEST_F(StreamBiquadTest, TextsAreExact) {
    auto lanes = [](const char* v) {
        std::string t;
        for (int k = 0; k < 4; ++k) {
            const std::string e = std::string(v) + "[" + std::to_string(k) + "]";
            t += "fld " + e + ";fistp " + e + ";mov eax," + e + ";and eax,65535;shl eax,2;add eax,sine;";
            t += "fld [eax];fstp " + e + ";";
        }
        return t;
    };
    auto block = [&](const std::string& cut, const std::string& res, const std::string& a0,
                     const std::string& a1, const std::string& a2, const std::string& b1,
                     const std::string& b2) {
        return "mov eax,ecx;and eax,3;cmp eax,0;jnz end;movaps xmm0," + cut +
               ";minps xmm0,vmax;maxps xmm0,vmin;mulps xmm0,mult;mulps xmm0,four;movaps sin,xmm0;" +
               lanes("sin") + "movaps xmm0," + cut +
               ";minps xmm0,vmax;maxps xmm0,vmin;mulps xmm0,mult;mulps xmm0,four;addps xmm0,add;"
               "movaps cos,xmm0;" +
               lanes("cos") +
               "movaps xmm0,cos;rcpps xmm0,xmm0;movaps cos,xmm0;movaps xmm7,sin;movaps xmm1,cos;"
               "mulps xmm7,xmm1;movaps xmm0,xmm7;mulps xmm0,xmm0;movaps xmm1," +
               res +
               ";maxps xmm1,rmin;rcpps xmm1,xmm1;mulps xmm1,xmm7;movaps xmm2,xmm0;addps xmm2,one;"
               "movaps xmm3,xmm2;addps xmm3,xmm1;rcpps xmm3,xmm3;movaps xmm4,xmm3;mulps xmm4,xmm0;movaps " +
               a0 + ",xmm4;movaps " + a2 + ",xmm4;mulps xmm4,two;movaps " + a1 +
               ",xmm4;movaps xmm5,xmm0;addps xmm5,mone;mulps xmm5,two;mulps xmm5,xmm3;movaps " + b1 +
               ",xmm5;movaps xmm6,xmm1;mulps xmm6,mone;addps xmm6,xmm2;mulps xmm6,xmm3;movaps " + b2 +
               ",xmm6;end:";
    };
    auto section = [](const std::string& x, const std::string& d1, const std::string& d2) {
        return "movaps xmm3,b1;mulps xmm3,mone;movaps xmm7,b2;mulps xmm7,mone;movaps xmm2," + d2 +
               ";mulps xmm2,xmm7;movaps xmm1," + d1 + ";mulps xmm1,xmm3;addps xmm1,xmm2;addps xmm1," + x +
               ";movaps xmm4," + d1 + ";mulps xmm4,a1;movaps xmm5," + d2 +
               ";mulps xmm5,a2;movaps xmm6,xmm1;mulps xmm6,a0;addps xmm6,xmm5;addps xmm6,xmm4;movaps xmm3," +
               d1 + ";addps xmm3,aa;addps xmm3,ss;movaps " + d1 + ",xmm1;movaps " + d2 +
               ",xmm3;movaps out0,xmm6;";
    };
    const std::string lp =
        "float aa=1e-18;float ss=-1e-18;float one=1.0;float mone=-1.0;float two=2.0;float sin=0.0;"
        "float cos=0.0;float vmax=0.99;float vmin=0.005;float four=0.25;float mult=65536;"
        "float add=16384;float a0=0.0;float a1=0.0;float a2=0.0;float b1=0.0;float b2=0.0;float d1=0.0;"
        "float d2=0.0;float e1=0.0;float e2=0.0;float rmin=0.01;" +
        block("in1", "in2", "a0", "a1", "a2", "b1", "b2") + section("in0", "d1", "d2") +
        section("out0", "e1", "e2");
    const std::string coefs = "float one=1.0;float mone=-1.0;float two=2.0;float sin=0.0;float cos=0.0;"
                              "float vmax=0.997;float vmin=0.01;float four=0.25;float mult=65536;"
                              "float add=16384;float rmin=0.01;" +
                              block("in0", "in1", "out0", "out1", "out2", "out3", "out4");
    const std::string twoPoles =
        "float aa=1e-18;float ss=-1e-18;float a0=0.0;float a1=0.0;float a2=0.0;float b1=0.0;float b2=0.0;"
        "float d1=0.0;float d2=0.0;float minus1=-1.0;movaps xmm3,in4;mulps xmm3,minus1;movaps xmm7,in5;"
        "mulps xmm7,minus1;movaps xmm2,d2;mulps xmm2,xmm7;movaps xmm1,d1;mulps xmm1,xmm3;addps xmm1,xmm2;"
        "addps xmm1,in0;movaps xmm4,d1;mulps xmm4,in2;movaps xmm5,d2;mulps xmm5,in3;movaps xmm6,xmm1;"
        "mulps xmm6,in1;addps xmm6,xmm5;addps xmm6,xmm4;movaps xmm3,d1;addps xmm3,aa;addps xmm3,ss;"
        "movaps d1,xmm1;movaps d2,xmm3;movaps out0,xmm6;";
    EXPECT_EQ(std::string(CInstFilterLP::MakeText().GetString()), lp);
    EXPECT_EQ(std::string(CInstDynFilterCoefs::MakeText().GetString()), coefs);
    EXPECT_EQ(std::string(CInstDynFilter2P2Z::MakeText().GetString()), twoPoles);
    EXPECT_EQ(kBiquadMinResonance, 0.01f);

    const struct {
        int typeId;
        const char* name;
    } names[] = {{47, "Biquad Filter"},
                 {79, "Biquad Filter"},
                 {41, "Filter Coefficients"},
                 {40, "Biquad Filter Coeff"}};
    for (const auto& n : names) {
        CInst* c = Add(n.typeId);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetTypeName(), n.name);
        EXPECT_NE(static_cast<CInstDynBase2*>(c)->GetCode(), nullptr) << n.name;
    }
}

} // namespace
} // namespace streamtest

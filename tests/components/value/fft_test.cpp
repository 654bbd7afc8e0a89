// The transform routines against a direct DFT, their conventions and failures, and the FFT,
// iFFT, Graph FFT and biquad response components.
#include "components/value/fft.h"

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "components/value/fft_graphs.h"
#include "components/value/value_base.h"
#include "components/value/value_test_kit.h"
#include "platform/base/archive.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

constexpr int kFFT = 479, kIFFT = 480, kGraphFFT = 178, kBiquadFreq = 356, kBiquadPhase = 357;

using Floats = std::vector<float>;
using Complex = std::complex<double>;

// X[k] = scale * sum x[j] e^(sign 2 pi i jk/n), with an exact table of the n roots.
std::vector<Complex> Dft(const std::vector<Complex>& x, int sign, double scale) {
    // Reference transform, quadratic in n, used to judge the fast routines. It works for any
    // length and shares no code with them.
    const size_t n = x.size();
    std::vector<Complex> roots(n);
    for (size_t j = 0; j < n; ++j)
        roots[j] = std::polar(1.0, sign * 2.0 * M_PI * double(j) / double(n));
    std::vector<Complex> out(n);
    for (size_t k = 0; k < n; ++k) {
        double re = 0, im = 0; // written out: complex products check for infinities, slowly
        // r is jk mod n, kept by adding k and wrapping, so the table is read without computing
        // large angles. For n = 4 and k = 3 it runs 0, 3, 2, 1.
        for (size_t j = 0, r = 0; j < n; ++j, r = (r + k) % n) {
            const double a = x[j].real(), b = x[j].imag(), c = roots[r].real(), d = roots[r].imag();
            re += a * c - b * d;
            im += a * d + b * c;
        }
        out[k] = Complex(re * scale, im * scale);
    }
    return out;
}

std::vector<Complex> RandomSignal(size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Complex> x(n);
    // The order of the two draws within one call is unspecified in C++, so the signal may differ
    // between compilers; the tests compare against the same x and do not depend on it.
    for (Complex& v : x)
        v = Complex(d(rng), d(rng));
    return x;
}

TEST(FftRoutines, MatchDirectDftAtEveryPowerOfTwo) {
    std::mt19937 rng(7);
    // From one point up to 16384. At the top size the direct transform takes about 268 million
    // steps for each call.
    for (int m = 0; m <= 14; ++m) {
        const int n = 1 << m;
        SCOPED_TRACE(n);
        const std::vector<Complex> x = RandomSignal(size_t(n), rng);
        const size_t count = size_t(n);
        std::vector<double> re(count), im(count);
        // FFTComplex overwrites its arguments, so the input is copied in again before each call.
        auto load = [&] {
            for (int i = 0; i < n; ++i)
                re[size_t(i)] = x[size_t(i)].real(), im[size_t(i)] = x[size_t(i)].imag();
        };
        // Results are at most sqrt(n) in size; the tolerance follows.
        auto check = [&](const std::vector<Complex>& expected, const double* r, const double* q, double tol) {
            // One worst distance per transform instead of n separate expectations.
            double worst = 0;
            for (int k = 0; k < n; ++k)
                worst = std::max(worst, std::abs(expected[size_t(k)] - Complex(r[k], q[k])));
            EXPECT_LT(worst, tol);
        };
        load();
        ASSERT_EQ(FFTComplex(1, m, re.data(), im.data()), 1);
        // Direction 1 uses the negative exponent and divides by n.
        check(Dft(x, -1, 1.0 / n), re.data(), im.data(), 1e-13);
        if (m > 12)
            continue; // the other conventions at the smaller sizes keep the test short
        load();
        ASSERT_EQ(FFTComplex(-1, m, re.data(), im.data()), 1);
        // Direction -1 uses the positive exponent and does not divide, so its results, and with
        // them the rounding errors, are larger; the tolerance is a thousand times wider.
        check(Dft(x, +1, 1.0), re.data(), im.data(), 1e-10);
        std::vector<double> outRe(count), outIm(count);
        load();
        ASSERT_TRUE(fft_1d(n, re.data(), im.data(), outRe.data(), outIm.data()));
        // fft_1d mixes the two: positive exponent, but divided by n, with the result in separate
        // arrays.
        check(Dft(x, +1, 1.0 / n), outRe.data(), outIm.data(), 1e-13);
    }
}

TEST(FftRoutines, ForwardThenInverseReturnsTheInput) {
    std::mt19937 rng(11);
    // Exponent 0 is the single-point case, where both directions must leave the value as it is.
    for (int m : {0, 3, 10, 14}) {
        const std::vector<Complex> x = RandomSignal(size_t(1) << m, rng);
        std::vector<double> re, im;
        for (const Complex& v : x)
            re.push_back(v.real()), im.push_back(v.imag());
        FFTComplex(1, m, re.data(), im.data());
        // No rescaling is needed afterwards, because the forward call has already divided by n.
        FFTComplex(-1, m, re.data(), im.data());
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(re[i], x[i].real(), 1e-12) << m;
            EXPECT_NEAR(im[i], x[i].imag(), 1e-12) << m;
        }
    }
}

TEST(FftRoutines, BadArgumentsFailAndLeaveOutputs) {
    double in[4] = {1, 2, 3, 4}, zero[4] = {};
    // Zero, a negative length and two lengths that are not powers of two.
    for (int n : {0, -4, 3, 6}) {
        // The nines show whether a refused call has written to its outputs.
        double re[4] = {9, 9, 9, 9}, im[4] = {9, 9, 9, 9};
        EXPECT_FALSE(fft_1d(n, in, zero, re, im)) << n;
        EXPECT_EQ(re[0], 9) << n;
        EXPECT_EQ(im[3], 9) << n;
    }
    double re[4] = {9, 9, 9, 9};
    // Passing re as both outputs does no harm here, since nothing may be written.
    EXPECT_FALSE(fft_1d(4, nullptr, zero, re, re));
    EXPECT_FALSE(fft_1d(4, in, zero, nullptr, re));
    EXPECT_EQ(re[0], 9);
    EXPECT_EQ(FFTComplex(1, -1, in, zero), 0);
    // 31 is refused because 2 to the 31st does not fit in an int; accepting it would also run far
    // past these four elements.
    EXPECT_EQ(FFTComplex(1, 31, in, zero), 0);
    EXPECT_EQ(FFTComplex(1, 2, nullptr, zero), 0);
    EXPECT_EQ(in[0], 1);

    float values[3] = {1, 2, 3}, phases[3] = {7, 7, 7};
    // Length 3 is not a power of two, and 0 is refused as well; the values and phases must stay as
    // they were.
    EXPECT_FALSE(FFTMagnitudes(values, 3));
    EXPECT_FALSE(FFTMagPhase(values, phases, 3));
    EXPECT_FALSE(FFTMagnitudes(values, 0));
    EXPECT_FALSE(FFTMagPhase(values, nullptr, 2));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(phases[0], 7);
}

TEST(FftRoutines, MagnitudesAreCountTimesTheScaledTransform) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int n : {1, 2, 64, 2048}) {
        Floats values(static_cast<size_t>(n));
        std::vector<Complex> x;
        for (float& v : values)
            v = d(rng), x.emplace_back(v, 0.0);
        // The reference is divided by n and multiplied back below, so the routine is expected to
        // return unscaled magnitudes. For real input the sign of the exponent does not affect
        // them.
        const std::vector<Complex> expected = Dft(x, +1, 1.0 / n);
        Floats mags = values;
        ASSERT_TRUE(FFTMagnitudes(mags.data(), n));
        // All n bins are filled, including the mirrored upper half. The tolerance grows with
        // sqrt(n): about 0.0045 at 2048 points.
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(mags[size_t(k)], float(std::abs(expected[size_t(k)])) * float(n), 1e-4 * std::sqrt(n))
                << k;
    }
}

// Spectra made by hand: for four real points, out[1] = ((x0 - x2) + i (x1 - x3)) / 4 exactly and
// out[3] is its conjugate, so each case sets r and q of bins 1 and 3.
TEST(FftRoutines, PhaseRule) {
    struct Case {
        double r, q;
        float phase1, phase3;
    };
    // Phases are in degrees. A q of 0 with negative r gives +180 in both bins, although bin 3
    // holds the conjugate, while a tiny nonzero q still picks the sign: 1e-19 gives 180 in bin 1
    // and -180 in bin 3.
    const Case cases[] = {
        {1, 1, 45, -45},       {-1, 1, 135, -135}, {-1, 1e-19, 180, -180}, // below epsilon: the axis
        {-1, 0, 180, 180},     {0, 0, 0, 0},       {1e-19, 1e-19, 0, 0},   // both below epsilon
        {-1e-19, 0, 180, 180}, // r negative decides even below epsilon
        {0, 1, 90, -90},
    };
    for (const Case& c : cases) {
        // With x2 and x3 zero, x0 = 4r and x1 = 4q put exactly r + iq in bin 1 and r - iq in bin
        // 3.
        float values[4] = {float(4 * c.r), float(4 * c.q), 0, 0};
        float phases[4];
        ASSERT_TRUE(FFTMagPhase(values, phases, 4));
        EXPECT_FLOAT_EQ(phases[1], c.phase1) << c.r << " " << c.q;
        EXPECT_FLOAT_EQ(phases[3], c.phase3) << c.r << " " << c.q;
        // The magnitude comes back times the count of 4, while the phase rule works on the scaled
        // r and q.
        EXPECT_FLOAT_EQ(values[1], float(std::hypot(c.r, c.q)) * 4) << c.r << " " << c.q;
    }
}

TEST(FftRoutines, ArrayHelpers) {
    const float v[] = {2, 5, -3, 5};
    EXPECT_EQ(FloatArrayMax(v, 4), 5);
    EXPECT_EQ(FloatArrayMin(v, 4), -3);
    // 5 occurs at index 1 and index 3; the first one wins.
    EXPECT_EQ(FloatArrayMaxIndex(v, 4), 1);
    EXPECT_EQ(FloatArrayMax(v, 1), 2);
    // A count of zero or less gives 0 rather than a read of v[0].
    for (int count : {0, -1}) {
        EXPECT_EQ(FloatArrayMax(v, count), 0);
        EXPECT_EQ(FloatArrayMin(v, count), 0);
        EXPECT_EQ(FloatArrayMaxIndex(v, count), 0);
    }
    EXPECT_EQ(FloatArrayMax(nullptr, 3), 0);
    float db[] = {1, 10, 1000, 0};
    // 20 log10 of each element in place: 10 gives 20 and 1000 gives 60. Zero becomes minus
    // infinity and is not clamped to a floor.
    FloatArrayToDecibels(db, 4);
    EXPECT_EQ(db[0], 0);
    EXPECT_FLOAT_EQ(db[1], 20);
    EXPECT_FLOAT_EQ(db[2], 60);
    EXPECT_EQ(db[3], -std::numeric_limits<float>::infinity());
    // A null array must be accepted without a crash.
    FloatArrayToDecibels(nullptr, 4);
}

// Fixture for the array components. Sources hold the input arrays, a trigger makes the component
// pull and transform them, and the probe records which outputs were pushed and with which ids.
class FftComponentTest : public ValueTest {
protected:
    // FFT or iFFT with sources on both inputs and a probe on both outputs.
    struct Pair {
        CInstGraphFFTRI* c;
        CValueSource *re, *im;
        CPushProbe* out;
    };
    Pair MakePair(int type) {
        // Braces evaluate left to right, so the component is added before its sources and probe.
        Pair p{Add<CInstGraphFFTRI>(type), AddSource({ctFloatArray}), AddSource({ctFloatArray}),
               AddProbe({ctFloatArray, ctFloatArray})};
        Link(p.re, 0, p.c, 0);
        Link(p.im, 0, p.c, 1);
        Link(p.c, 0, p.out, 0);
        Link(p.c, 1, p.out, 1);
        // Drops what linking may have sent, so that tests see only their own triggers.
        p.out->m_pushes.clear();
        return p;
    }
    static void ExpectNear(const Floats& got, const Floats& expected, float tol = 1e-6f) {
        // The sizes must match before elements are compared. A failure here leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], tol) << i;
    }
};

TEST_F(FftComponentTest, FftAndInverse) {
    Pair fft = MakePair(kFFT);
    struct Case {
        Floats re, im, outRe, outIm;
    };
    // The length is cut to a power of two, so the 7 in the second case is ignored. A missing side
    // counts as zeros: with im {0, 4} the two bins are 4i / 2 = 2i and -4i / 2 = -2i. The last
    // case fixes the sign: an impulse at index 1 gives -0.25i in bin 1.
    for (const Case& c : {Case{{1, 1, 1, 1}, {}, {1, 0, 0, 0}, {0, 0, 0, 0}},
                          Case{{1, 1, 1, 1, 7}, {}, {1, 0, 0, 0}, {0, 0, 0, 0}}, // the first four
                          Case{{2.5f}, {}, {2.5f}, {0}}, Case{{}, {0, 4}, {0, 0}, {2, -2}},
                          Case{{0, 1, 0, 0}, {}, {0.25f, 0, -0.25f, 0}, {0, -0.25f, 0, 0.25f}}}) {
        fft.re->m_floats = c.re;
        fft.im->m_floats = c.im;
        fft.out->m_pushes.clear();
        fft.c->L2R_TriggerId(700, 0);
        ExpectNear(fft.c->m_real, c.outRe);
        ExpectNear(fft.c->m_imag, c.outIm);
        ASSERT_EQ(fft.out->m_pushes.size(), 2u);
        // The real part is pushed first, then the imaginary part.
        EXPECT_EQ(fft.out->m_pushes[0].second, 0);
        EXPECT_EQ(fft.out->m_pushes[1].second, 1);
        // Each output goes out under a new id of its own, not under the incoming 700.
        EXPECT_NE(fft.out->m_pushes[0].first, 700);
        EXPECT_NE(fft.out->m_pushes[0].first, fft.out->m_pushes[1].first);
    }
    // Both inputs empty: nothing sent, the last results kept.
    fft.re->m_floats.clear();
    fft.im->m_floats.clear();
    fft.out->m_pushes.clear();
    // Input 1 triggers a calculation just as input 0 does.
    fft.c->L2R_TriggerId(701, 1);
    EXPECT_TRUE(fft.out->m_pushes.empty());
    EXPECT_EQ(fft.c->m_real.size(), 4u);
    // Pulls return the stored arrays themselves. An output number that does not exist, such as 5,
    // gets the real part.
    EXPECT_EQ(fft.c->R2L_GetFloatArray(NextId(), 1), &fft.c->m_imag);
    EXPECT_EQ(fft.c->R2L_GetFloatArray(NextId(), 5), &fft.c->m_real);

    Pair ifft = MakePair(kIFFT);
    // The inverse does not divide by n: a lone 1 in bin 0 becomes four ones.
    ifft.re->m_floats = {1, 0, 0, 0};
    ifft.im->m_floats = {0, 0, 0, 0};
    ifft.c->L2R_TriggerId(702, 0);
    ExpectNear(ifft.c->m_real, {1, 1, 1, 1});
    ExpectNear(ifft.c->m_imag, {0, 0, 0, 0});
}

TEST_F(FftComponentTest, FftThenInverseReturnsTheInputAndRecordsRoundTrip) {
    Pair fft = MakePair(kFFT);
    Pair ifft = MakePair(kIFFT);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1, 1);
    Floats re(1024), im(1024);
    for (size_t i = 0; i < re.size(); ++i)
        re[i] = d(rng), im[i] = d(rng);
    fft.re->m_floats = re;
    fft.im->m_floats = im;
    fft.c->L2R_TriggerId(710, 0);
    // The spectrum is copied over by hand, so each component runs exactly once.
    ifft.re->m_floats = fft.c->m_real;
    ifft.im->m_floats = fft.c->m_imag;
    ifft.c->L2R_TriggerId(711, 0);
    // The spectrum passes through float arrays between the two transforms, so the tolerance is far
    // wider than for the routines working in double.
    ExpectNear(ifft.c->m_real, re, 1e-5f);
    ExpectNear(ifft.c->m_imag, im, 1e-5f);

    // Different lengths show that each array is stored with its own count.
    fft.c->m_real = {1.5f, 2};
    fft.c->m_imag = {-1};
    const std::vector<BYTE> record = SaveRecord(fft.c);
    EXPECT_EQ(record, std::vector<BYTE>(Bytes().I(2).F(1.5f).F(2).I(1).F(-1)));
    // The record of an FFT is loaded into an iFFT: both types use the same class and the same
    // layout.
    auto* loaded = Add<CInstGraphFFTRI>(kIFFT);
    // Old contents that are longer than the record, so leftovers would show: loading must replace
    // the array, not add to it.
    loaded->m_real = {9, 9, 9};
    LoadRecord(loaded, record, 1);
    EXPECT_EQ(loaded->m_real, fft.c->m_real);
    EXPECT_EQ(loaded->m_imag, fft.c->m_imag);
}

TEST_F(FftComponentTest, GraphFft) {
    auto* c = Add<CInstGraphFFT>(kGraphFFT);
    CPushProbe* out = AddProbe({ctFloatArray, ctFloatArray});
    Link(c, 0, out, 0);
    Link(c, 1, out, 1);
    out->m_pushes.clear();
    // Without a link nothing is sent, whereas a linked but empty array, tested below, still pushes
    // both outputs.
    c->L2R_TriggerId(720, 0); // no array: nothing sent
    EXPECT_TRUE(out->m_pushes.empty());

    CValueSource* s = AddSource({ctFloatArray});
    Link(s, 0, c, 0);
    struct Case {
        Floats in, magnitude, phase;
    };
    // Magnitudes are not divided by n: {-1, -1} sums to -2, which gives magnitude 2 and phase 180.
    // The impulse at index 1 gives phases 0, 90, 180, -90, so the exponent is positive here,
    // opposite to the FFT component. The fifth element of the last case is cut off.
    for (const Case& k :
         {Case{{1, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}}, Case{{-1, -1}, {2, 0}, {180, 0}},
          Case{{3}, {3}, {0}}, Case{{}, {}, {}}, Case{{0, 1, 0, 0, 5}, {1, 1, 1, 1}, {0, 90, 180, -90}}}) {
        s->m_floats = k.in;
        out->m_pushes.clear();
        c->L2R_TriggerId(721, 0);
        ExpectNear(*c->R2L_GetFloatArray(NextId(), 0), k.magnitude, 1e-5f);
        ExpectNear(*c->R2L_GetFloatArray(NextId(), 1), k.phase, 1e-4f);
        ASSERT_EQ(out->m_pushes.size(), 2u);
        EXPECT_NE(out->m_pushes[0].first, out->m_pushes[1].first);
        EXPECT_NE(out->m_pushes[0].first, 721);
    }
    // An output that does not exist answers null here, while the FFT component falls back to its
    // real part.
    EXPECT_EQ(c->R2L_GetFloatArray(NextId(), 2), nullptr);
    // 20000 is cut down to 16384, the next lower power of two.
    s->m_floats.assign(20000, 0.5f);
    // AfterLoad pulls the input and calculates without any trigger.
    c->AfterLoad();
    EXPECT_EQ(c->m_magnitude.size(), 16384u);
    EXPECT_EQ(c->m_phase.size(), 16384u);
    // Bin 0 is the plain sum of the elements used: 0.5 * 16384 = 8192.
    EXPECT_FLOAT_EQ(c->m_magnitude[0], 0.5f * 16384);
}

TEST_F(FftComponentTest, BiquadResponses) {
    CInst* freq = Add(kBiquadFreq);
    CInst* phase = Add(kBiquadPhase);
    // Twelve links are made below; none of them should start a calculation by itself.
    EXPECT_FALSE(freq->TriggerOnNewLink(0));
    EXPECT_FALSE(phase->TriggerOnNewLink(3));
    std::vector<CValueSource*> in;
    // Six coefficients, start, end, number of points, sample rate, then the switches for a
    // logarithmic amplitude and a logarithmic frequency grid.
    const int types[] = {ctFloat, ctFloat, ctFloat, ctFloat, ctFloat,   ctFloat,
                         ctFloat, ctFloat, ctInt,   ctFloat, ctBoolean, ctBoolean};
    // The first ten inputs are the same for both components and share their sources. The phase
    // component has no amplitude switch, so its input 10 is the frequency switch that the other
    // one has at 11.
    for (int i = 0; i < 12; ++i) {
        in.push_back(AddSource({types[i]}));
        Link(in.back(), 0, freq, i);
        if (i < 10)
            Link(in.back(), 0, phase, i);
    }
    CValueSource* phaseLogF = AddSource({ctBoolean});
    Link(phaseLogF, 0, phase, 10);
    CPushProbe* out = AddProbe({ctFloatArray});
    Link(freq, 0, out, 0);
    // Writes one case into the sources without triggering anything; the components see it at the
    // next trigger.
    auto set = [&](std::initializer_list<float> coefficients, float start, float end, int n, bool logA,
                   bool logF) {
        int i = 0;
        for (float v : coefficients)
            in[size_t(i++)]->m_float = v;
        in[6]->m_float = start;
        in[7]->m_float = end;
        in[8]->m_int = n;
        in[9]->m_float = 44100;
        in[10]->m_bool = logA;
        in[11]->m_bool = logF;
        phaseLogF->m_bool = logF;
    };
    // The expected mag is the squared magnitude: 1 + z^-1 gives 4 at 0 Hz, and the logarithmic
    // form is 10 log10 of that. The end of the range is not itself a point: 0 to 22050 in 2 points
    // gives 0 and 11025 Hz. A logarithmic grid multiplies instead: a range of 16 to 1 in 2 points
    // steps by 4.
    struct Case {
        std::initializer_list<float> coefficients; // a0 a1 a2 b0 b1 b2
        float start, end;
        int n;
        bool logA, logF;
        Floats mag, phase;
    };
    // Phases are the filter's own: 0 for a plain wire, -pi/4 for 1 + z^-1 at a quarter of the rate.
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, 0, 22050, 3, false, false, {1, 1, 1}, {0, 0, 0}},
        {{1, 0, 0, 1, 0, 0}, 10, 1000, 2, true, true, {0, 0}, {0, 0}},
        {{1, 1, 0, 1, 0, 0},
         0,
         22050,
         2,
         false,
         false,
         {4, 2},
         {0.0f, float(-M_PI / 4)}},
        {{1, 1, 0, 1, 0, 0},
         0,
         22050,
         2,
         true,
         false,
         {float(10 * std::log10(4.0)), float(10 * std::log10(2.0))},
         {}},
        {{1, 1, 0, 1, 0, 0}, 11025, 11025 * 16, 2, false, true, {2, 4}, {}}, // log grid: 11025, 44100 Hz
        {{1, 0, 0, 1, 0, 0}, 0, 100, 0, false, false, {}, {}},
        {{1, 0, 0, 1, 0, 0}, 0, 100, -2, false, false, {}, {}},
        {{1, 0, 0, 1, 0, 0}, 0, 100, kMaxValueElements + 1, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " logA " << c.logA << " logF " << c.logF);
        set(c.coefficients, c.start, c.end, c.n, c.logA, c.logF);
        const int id = NextId();
        out->m_pushes.clear();
        freq->L2R_TriggerId(id, 0);
        phase->L2R_TriggerId(id, 0);
        // Unlike the FFT components, the response is pushed under the incoming id, and it is
        // pushed even when the result is empty.
        EXPECT_EQ(out->PushIds(), std::vector<int>{id});
        ExpectNear(*freq->R2L_GetFloatArray(id, 0), c.mag, 1e-5f);
        // An empty phase list with a positive n means that the phase is not checked in that row;
        // with n of zero or less it means that an empty array is expected.
        if (!c.phase.empty() || c.n <= 0)
            ExpectNear(*phase->R2L_GetFloatArray(id, 0), c.phase, 1e-5f);
    }
    // Cached as the array operators: a new wave pulled outside a multi-link delivery gets the
    // last result, inside one a fresh one.
    for (CInst* c : {freq, phase}) {
        set({1, 0, 0, 1, 0, 0}, 0, 100, 2, false, false);
        c->L2R_TriggerId(NextId(), 0);
        // The number of points changes without a trigger, so the array size tells whether a pull
        // recalculates: 2 is the stored result, 3 a new one.
        in[8]->m_int = 3;
        EXPECT_EQ(c->R2L_GetFloatArray(NextId(), 0)->size(), 2u);
        // Set by hand to imitate being inside a multi-link delivery.
        m_synth->m_sendDepth = 1;
        EXPECT_EQ(c->R2L_GetFloatArray(NextId(), 0)->size(), 3u);
        // Must go back to 0, or the second component's first pull would recalculate and give 3
        // instead of 2.
        m_synth->m_sendDepth = 0;
    }
}

} // namespace
} // namespace valuetest

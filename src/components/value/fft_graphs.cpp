/*
 * Computes spectra of linked float arrays and the response curves of second-order filters. The FFT
 * components pull their arrays when triggered, cut them to a power of two, run the shared
 * transform and then trigger both outputs, from which receivers pull the stored vectors. The
 * biquad components only supply Compute, which reads the coefficients and a frequency grid from
 * the inputs and fills m_result one grid step at a time; when that happens is decided by their
 * cached base class.
 */
#include "components/value/fft_graphs.h"

#include <algorithm>
#include <cmath>

#include "components/value/fft.h"
#include "components/value/value_base.h"
#include "components/value/value_state.h"
#include "engine/synth.h"
#include "platform/base/archive.h"

namespace {

// The largest power of two not above n (n >= 1) and its exponent.
int FloorPowerOfTwo(size_t n, int& log2) {
    // For n = 1000 the loop stops at log2 = 9, since 2 << 9 is 1024, and 512 is returned. The cap
    // of 30 keeps the shift inside int. An n of 0 would also answer 1, so callers rule out empty
    // arrays first.
    log2 = 0;
    while ((size_t(2) << log2) <= n && log2 < 30)
        ++log2;
    return 1 << log2;
}

void ReadFloats(CArchive& ar, std::vector<float>& to) {
    const int count = ReadElementCount(ar, sizeof(float));
    std::vector<float> read(static_cast<size_t>(count));
    for (float& v : read)
        ar >> v;
    to = std::move(read);
}

void WriteFloats(CArchive& ar, const std::vector<float>& from) {
    ar << int(from.size());
    for (float v : from)
        ar << v;
}

} // namespace

// ---- FFT and iFFT -------------------------------------------------------------------------

CString CInstGraphFFTRI::GetHelpText() {
    return "Performs a Fast Fourier Transform using arrays of Real and Imaginary numbers";
}

CString CInstGraphIFFTRI::GetHelpText() {
    return "Performs an inverse Fast Fourier Transform using arrays of Real and Imaginary numbers";
}

void CInstGraphFFTRI::LoadData(CArchive& ar, WORD) {
    m_real.clear();
    m_imag.clear();
    ReadFloats(ar, m_real);
    ReadFloats(ar, m_imag);
}

// The order real, then imaginary, each as an int count followed by its values, is what LoadData
// reads back.
void CInstGraphFFTRI::SaveData(CArchive& ar) {
    WriteFloats(ar, m_real);
    WriteFloats(ar, m_imag);
}

void CInstGraphFFTRI::L2R_TriggerId(int id, int) {
    const std::vector<float>* re = FirstLinkFloatArray(this, 0, id);
    const std::vector<float>* im = FirstLinkFloatArray(this, 1, id);
    // The longer array sets the size and the shorter is filled with zeros. With 600 real and 100
    // imaginary values, 512 points are used: the last 88 real values are dropped and 412 imaginary
    // ones are zero.
    const size_t length = std::max(re ? re->size() : 0, im ? im->size() : 0);
    if (length == 0)
        return;
    int m = 0;
    const int n = FloorPowerOfTwo(length, m);
    std::vector<double> x(size_t(n), 0.0), y(size_t(n), 0.0);
    for (size_t i = 0; re && i < size_t(n) && i < re->size(); ++i)
        x[i] = (*re)[i];
    for (size_t i = 0; im && i < size_t(n) && i < im->size(); ++i)
        y[i] = (*im)[i];
    if (!FFTComplex(Direction(), m, x.data(), y.data()))
        return;
    // Both results are in place before the first output is triggered, so a receiver that reads the
    // two arrays gets a matching pair. With no input or a failed transform the earlier results
    // stay and nothing is sent.
    m_real.assign(x.begin(), x.end());
    m_imag.assign(y.begin(), y.end());
    SendOutputOf(this, 0, NextTriggerId());
    SendOutputOf(this, 1, NextTriggerId());
}

// ---- Graph FFT ----------------------------------------------------------------------------

CInstGraphFFT::CInstGraphFFT(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CString CInstGraphFFT::GetHelpText() {
    return "Performs a Fast Fourier Transform on a float array returning magnitude and phase for the purpose "
           "of "
           "graphing the FFT of a signal";
}

std::vector<float>* CInstGraphFFT::R2L_GetFloatArray(int, int out) {
    return out == 0 ? &m_magnitude : out == 1 ? &m_phase : nullptr;
}

void CInstGraphFFT::Compute() {
    const std::vector<float>* a = FirstLinkFloatArray(this, 0, NextTriggerId());
    m_magnitude.clear();
    m_phase.clear();
    // Without a linked array the results are emptied and no trigger goes out; an array that is
    // present but empty also empties them, yet still triggers both outputs.
    if (!a)
        return;
    if (!a->empty()) {
        int m = 0;
        // Both operands are powers of two, so the smaller is one as well: 40000 values give 32768,
        // then 16384, and only the first 16384 are used.
        const int n = std::min(FloorPowerOfTwo(a->size(), m), kMaxPoints);
        // FFTMagPhase replaces its input by the magnitudes, so it works on a copy and the source
        // array keeps its signal.
        m_magnitude.assign(a->begin(), a->begin() + n);
        m_phase.assign(size_t(n), 0.0f);
        if (!FFTMagPhase(m_magnitude.data(), m_phase.data(), n)) {
            m_magnitude.clear();
            m_phase.clear();
        }
    }
    SendOutputOf(this, 0, NextTriggerId());
    SendOutputOf(this, 1, NextTriggerId());
}

// ---- Biquad responses ---------------------------------------------------------------------

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The a coefficients form the numerator and the b coefficients the denominator. The field order
// matters to the brace initialisers below, where input 9 (sr) comes before input 8 (n).
struct BiquadInputs {
    double a0, a1, a2, b0, b1, b2, start, end, sr;
    int n;
};

// The grid frequency of step k: n steps from start, stopping one short of end.
double GridFrequency(const BiquadInputs& p, int k, bool logF) {
    // From 10 to 1000 in 4 steps this gives about 10, 31.6, 100 and 316, where the linear grid
    // gives 10, 257.5, 505 and 752.5. Start and end must be positive for the logarithms.
    if (logF) {
        const double from = std::log10(p.start);
        return std::pow(10.0, from + k * (std::log10(p.end) - from) / p.n);
    }
    return p.start + k * (p.end - p.start) / p.n;
}

// The squared magnitude of c0 + c1 z^-1 + c2 z^-2 at z = e^(iw), without complex arithmetic. At w
// = 0 it reduces to (c0 + c1 + c2)^2.
double Power(double c0, double c1, double c2, double w) {
    return c0 * c0 + c1 * c1 + c2 * c2 + 2.0 * (c0 * c1 + c1 * c2) * std::cos(w) +
           2.0 * c0 * c2 * std::cos(2.0 * w);
}

} // namespace

CInstBiquadFreq::CInstBiquadFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Biquad Frequency Response",
                         "Biquad Frequency Response") {}

void CInstBiquadFreq::Compute(int id) {
    const BiquadInputs p{InFloat(0, id), InFloat(1, id), InFloat(2, id), InFloat(3, id), InFloat(4, id),
                         InFloat(5, id), InFloat(6, id), InFloat(7, id), InFloat(9, id), InInt(8, id)};
    const bool logA = InBoolean(10, id);
    const bool logF = InBoolean(11, id);
    m_result.clear();
    if (p.n > 0 && p.n <= kMaxValueElements)
        m_result.reserve(size_t(p.n)); // no allocation while the audio waits
    // The inputs are pulled before the lock is taken, so only the arithmetic and the writes into
    // reserved storage run under it.
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    // A grid past the element limit is refused and gives an empty response.
    for (int k = 0; k < p.n && p.n <= kMaxValueElements; ++k) {
        const double w = GridFrequency(p, k, logF) * kTwoPi / p.sr;
        const double ratio = Power(p.a0, p.a1, p.a2, w) / Power(p.b0, p.b1, p.b2, w);
        // The ratio is already a power, hence 10 and not 20 times the logarithm: 0.25 becomes
        // about -6 dB.
        m_result.push_back(float(logA ? 10.0 * std::log10(ratio) : ratio));
    }
    if (synth)
        synth->Unlock();
}

CInstBiquadPhase::CInstBiquadPhase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Biquad Phase Response", "Biquad Phase Response") {}

void CInstBiquadPhase::Compute(int id) {
    const BiquadInputs p{InFloat(0, id), InFloat(1, id), InFloat(2, id), InFloat(3, id), InFloat(4, id),
                         InFloat(5, id), InFloat(6, id), InFloat(7, id), InFloat(9, id), InInt(8, id)};
    const bool logF = InBoolean(10, id);
    m_result.clear();
    for (int k = 0; k < p.n && p.n <= kMaxValueElements; ++k) {
        const double w = GridFrequency(p, k, logF) * kTwoPi / p.sr;
        const double c = std::cos(w), c2 = std::cos(2.0 * w);
        const double r = p.a0 * p.b0 + p.a1 * p.b1 + p.a2 * p.b2 +
                         (p.a0 * p.b1 + p.a1 * (p.b0 + p.b2) + p.a2 * p.b1) * c +
                         (p.a0 * p.b2 + p.a2 * p.b0) * c2;
        const double q = std::sin(w) * (p.a1 * p.b0 - p.a0 * p.b1 + p.a2 * p.b1 - p.a1 * p.b2 +
                                        2.0 * (p.a2 * p.b0 - p.a0 * p.b2) * c);
        // Dividing by b scales both parts alike and leaves the angle as it is. For a pure
        // one-sample delay (a1 = b0 = 1, the rest 0), r is cos w and q is sin w, which gives the
        // phase -w, wrapped to -pi..pi.
        const double b = Power(p.b0, p.b1, p.b2, w);
        // r is the real part of numerator times conjugate denominator, q minus its imaginary part;
        // atan2(r, q) would be the phase plus a quarter turn (a plain wire would read pi/2).
        m_result.push_back(float(std::atan2(-q / b, r / b)));
    }
}

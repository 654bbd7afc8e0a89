/*
 * Runs power-of-two Fourier transforms through FFTW and offers small scans over float arrays. The
 * complex and the real entry points both end in Transform, which copies the input into buffers of
 * its own, takes a plan from the shared cache and leaves an unscaled result for its caller to
 * scale. Real signals are widened to double, sent through fft_1d with a zero imaginary part and
 * then turned into magnitude and phase. The transforms write to caller arrays only after FFTW has
 * succeeded.
 */
#include "components/value/fft.h"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The planner is not thread-safe; execution of a made plan is.
class PlanCache {
public:
    ~PlanCache() {
        for (auto& entry : m_plans)
            fftw_destroy_plan(entry.second);
    }
    // An out-of-place plan for n points with FFTW's sign; null when it cannot be made.
    fftw_plan Get(int n, int sign) {
        // Held through planning as well as the lookup, so two threads cannot plan or insert at
        // once. Entries stay until the cache is destroyed, so a returned plan remains valid after
        // the lock is released.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_plans.find({n, sign});
        if (it != m_plans.end())
            return it->second;
        fftw_complex* in = fftw_alloc_complex(size_t(n));
        fftw_complex* out = fftw_alloc_complex(size_t(n));
        fftw_plan plan = nullptr;
        // FFTW_ESTIMATE plans without timing trial runs. These arrays only fix the alignment and
        // the out-of-place layout, and can be freed at once because execution names its own
        // arrays.
        if (in && out)
            plan = fftw_plan_dft_1d(n, in, out, sign, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
        // A failed plan is not stored, so the next request for this size tries again.
        if (plan)
            m_plans.emplace(std::make_pair(n, sign), plan);
        return plan;
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<int, int>, fftw_plan> m_plans;
};

PlanCache& Plans() {
    static PlanCache cache;
    return cache;
}

struct FftwFree {
    void operator()(fftw_complex* p) const { fftw_free(p); }
};
using Buffer = std::unique_ptr<fftw_complex[], FftwFree>;

// out = transform of (re, im) with FFTW's sign, unscaled; false when memory or a plan is missing.
bool Transform(int n, int sign, const double* re, const double* im, Buffer& out) {
    fftw_plan plan = Plans().Get(n, sign);
    if (!plan)
        return false;
    Buffer in(fftw_alloc_complex(size_t(n)));
    out.reset(fftw_alloc_complex(size_t(n)));
    if (!in || !out)
        return false;
    for (int i = 0; i < n; ++i) {
        in[i][0] = re[i];
        in[i][1] = im ? im[i] : 0.0;
    }
    // A plan may run on other arrays only if they match the planning ones in alignment and layout;
    // fftw_alloc_complex and the separate in and out buffers ensure that.
    fftw_execute_dft(plan, in.get(), out.get());
    return true;
}

bool IsPowerOfTwo(int n) {
    return n >= 1 && (n & (n - 1)) == 0;
}

} // namespace

int FFTComplex(int dir, int m, double* x, double* y) {
    if (!x || !y || m < 0 || m > 30)
        return 0;
    const int n = 1 << m;
    Buffer out;
    if (!Transform(n, dir == 1 ? FFTW_FORWARD : FFTW_BACKWARD, x, y, out))
        return 0;
    // Only direction 1 divides by n, so a transform with 1 followed by one in the other direction
    // restores the input up to rounding.
    const double scale = dir == 1 ? 1.0 / n : 1.0;
    for (int i = 0; i < n; ++i) {
        x[i] = out[i][0] * scale;
        y[i] = out[i][1] * scale;
    }
    return 1;
}

bool fft_1d(int n, const double* inReal, const double* inImag, double* outReal, double* outImag) {
    if (!inReal || !inImag || !outReal || !outImag || !IsPowerOfTwo(n))
        return false;
    Buffer out;
    if (!Transform(n, FFTW_BACKWARD, inReal, inImag, out))
        return false;
    for (int i = 0; i < n; ++i) {
        outReal[i] = out[i][0] / n;
        outImag[i] = out[i][1] / n;
    }
    return true;
}

namespace {

// The transform of count real values, scaled by 1/count, into re and im.
bool RealTransform(const float* values, int count, std::unique_ptr<double[]>& re,
                   std::unique_ptr<double[]>& im) {
    if (!values || !IsPowerOfTwo(count))
        return false;
    std::unique_ptr<double[]> in(new (std::nothrow) double[size_t(count)]);
    std::unique_ptr<double[]> zero(new (std::nothrow) double[size_t(count)]());
    re.reset(new (std::nothrow) double[size_t(count)]);
    im.reset(new (std::nothrow) double[size_t(count)]);
    if (!in || !zero || !re || !im)
        return false;
    for (int i = 0; i < count; ++i)
        in[i] = values[i];
    return fft_1d(count, in.get(), zero.get(), re.get(), im.get());
}

// The factor count undoes the 1/n applied by fft_1d: four values of 1 give r = 1 at index 0 and a
// magnitude of 4.
float Magnitude(double r, double q, int count) {
    return float(std::sqrt(r * r + q * q)) * float(count);
}

} // namespace

bool FFTMagnitudes(float* values, int count) {
    std::unique_ptr<double[]> re, im;
    if (!RealTransform(values, count, re, im))
        return false;
    for (int k = 0; k < count; ++k)
        values[k] = Magnitude(re[k], im[k], count);
    return true;
}

bool FFTMagPhase(float* values, float* phases, int count) {
    if (!phases)
        return false;
    std::unique_ptr<double[]> re, im;
    if (!RealTransform(values, count, re, im))
        return false;
    constexpr double kEpsilon = 1e-18;
    constexpr double kPi = 3.141592653589793;
    for (int k = 0; k < count; ++k) {
        const double r = re[k], q = im[k];
        values[k] = Magnitude(r, q, count);
        double phase = 0.0;
        // Skips 0/0. With r = 0 and a larger q the quotient is infinite and atan still gives 90
        // degrees in size.
        if (!(std::fabs(q) < kEpsilon && std::fabs(r) < kEpsilon))
            phase = std::atan(q / r) * 180.0 / kPi;
        // atan covers only the right half plane, so a negative r needs half a turn: r = -1, q = 1
        // gives -45 + 180 = 135, and q = -1 gives 45 - 180 = -135.
        if (r < 0.0) {
            if (q >= 0.0 && q < kEpsilon)
                phase = 180.0;
            else if (q < 0.0 && q > -kEpsilon)
                phase = -180.0;
            else if (q >= kEpsilon)
                phase += 180.0;
            else
                phase -= 180.0;
        }
        phases[k] = float(phase);
    }
    return true;
}

void FloatArrayToDecibels(float* values, int count) {
    if (!values)
        return;
    for (int i = 0; i < count; ++i)
        values[i] = 20.0f * std::log10(values[i]);
}

float FloatArrayMax(const float* values, int count) {
    if (!values || count < 1)
        return 0.0f;
    float best = values[0];
    for (int i = 1; i < count; ++i)
        if (values[i] > best)
            best = values[i];
    return best;
}

float FloatArrayMin(const float* values, int count) {
    if (!values || count < 1)
        return 0.0f;
    float best = values[0];
    for (int i = 1; i < count; ++i)
        if (values[i] < best)
            best = values[i];
    return best;
}

int FloatArrayMaxIndex(const float* values, int count) {
    if (!values || count < 1)
        return 0;
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

/*
 * Turns a row of points into a set of wave tables summed from their Fourier bins, and offers the
 * set to readers as a Mem. A trigger or the end of loading pulls the points, their number is
 * fitted to a power of two, and the set is computed away from the one in use before it is put in
 * place. One component sizes its set to the points and swaps its Mem when that size changes; the
 * other keeps a fixed array and the same Mem for its whole life. Both send output 1 at the end of
 * a build, even when it failed.
 */
#include "components/samples/wave_table_custom.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "catalogue/component_factory.h"
#include "components/samples/pulls.h"
#include "components/value/fft.h"
#include "engine/synth.h"
#include "model/float_buffer.h"

using namespace samples;

// Gives the largest power of two not above the limited point count, or 0 below two points. With 5
// points q stops at 2, and as 8 passes 5 the result is 4; with 8 points q is also 2 and 8 itself
// is returned.
int WaveTableLength(int points) {
    const int p = std::min(points, kMaxTablePoints);
    if (p < 2)
        return 0;
    // The smallest q with 2^(q+1) at least p, one step back when 2^(q+1) passes p.
    int q = 0;
    while ((1 << (q + 1)) < p)
        ++q;
    return (1 << (q + 1)) > p ? 1 << q : 1 << (q + 1);
}

// Each false return comes before the first write to set, so a caller's buffer is untouched on
// failure. The power-of-two test matters twice: the FFT takes its size as the exponent m, and the
// phase index below wraps with a bit mask.
bool ComputeWaveTableSet(const float* points, int n, int count, bool keepDc, float* set) {
    if (!points || !set || n < 2 || (n & (n - 1)) || count < 1 || !WaveSetBytes(n, count))
        return false;
    int m = 0;
    while ((1 << m) < n)
        ++m;
    std::unique_ptr<double[]> re(new (std::nothrow) double[size_t(n)]);
    // The trailing parentheses zero this array: the points are real, so their imaginary parts must
    // start at 0.
    std::unique_ptr<double[]> im(new (std::nothrow) double[size_t(n)]());
    std::unique_ptr<double[]> cosine(new (std::nothrow) double[size_t(n)]);
    std::unique_ptr<double[]> sine(new (std::nothrow) double[size_t(n)]);
    std::unique_ptr<double[]> row(new (std::nothrow) double[size_t(n)]);
    if (!re || !im || !cosine || !sine || !row)
        return false;
    // A point that is no number counts as zero, as a missing one does: one NaN would fill every table.
    for (int i = 0; i < n; ++i)
        re[i] = std::isfinite(points[i]) ? points[i] : 0.0;
    if (!FFTComplex(1, m, re.get(), im.get()))
        return false;
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < n; ++j) {
        cosine[j] = std::cos(2.0 * pi * j / n);
        sine[j] = std::sin(2.0 * pi * j / n);
    }
    const int half = n / 2;
    const int mask = n - 1;
    // What bins t and n-t add to the real part of the inverse transform.
    AccumulateWaveSet(set, n, count, row.get(), [&](int t, double* terms) {
        if (t == 0) {
            if (!keepDc)
                return false;
            std::fill(terms, terms + n, re[0]);
            return true;
        }
        // Bins above half are already counted with their mirror n-t, so adding them here would
        // double them.
        if (t > half)
            return false;
        // The middle bin is its own mirror and is added once; its cosine is +1 at even k and -1 at
        // odd k, and its sine is 0.
        if (t == half) {
            for (int k = 0; k < n; ++k)
                terms[k] = (k & 1) ? -re[half] : re[half];
            return true;
        }
        const double a = re[t] + re[n - t];
        const double b = im[t] - im[n - t];
        // j is k*t modulo n, kept by addition so one period of cosine and sine serves each bin.
        // With n = 8 and t = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
        for (int k = 0, j = 0; k < n; ++k, j = (j + t) & mask)
            terms[k] = a * cosine[j] - b * sine[j];
        return true;
    });
    return true;
}

// An array at input 0 wins over a graph, even when the array is empty. The result is a copy, so
// callers may resize it freely.
std::vector<float> PullTablePoints(CInst* c, int id) {
    CInstInput* input = c->GetInput(0);
    if (!input)
        return {};
    if (std::vector<float>* array = input->R2L_GetFloatArray(id))
        return *array;
    if (CFloatBuffer* list = input->R2L_GetGraph(id))
        if (list->GetData() && list->GetCount() > 0)
            return std::vector<float>(list->GetData(), list->GetData() + list->GetCount());
    return {};
}

// ---- Wave Table ----------------------------------------------------------------------------------

CInstTableCustomUser::CInstTableCustomUser(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstTableCustomUser::~CInstTableCustomUser() {
    Mem* mem = m_pMem;
    float* data = m_pTableData;
    m_pMem = nullptr;
    m_pTableData = nullptr;
    delete mem; // its readers let go under the engine's lock
    FreeWaveSet(data);
}

// A trigger at input 0 builds nothing; new points are pulled at the next trigger of input 1 or 2.
void CInstTableCustomUser::L2R_TriggerId(int id, int in) {
    if (in == 1 || in == 2)
        BuildTables(id);
}

void CInstTableCustomUser::AfterLoad() {
    BuildTables(NextTriggerId());
}

// The fields change before output 0 is sent, so whoever pulls in answer finds the new Mem. The old
// Mem is deleted before its samples are given up, because it points into them.
void CInstTableCustomUser::Publish(Mem* mem, float* data, int id) {
    Mem* oldMem = m_pMem;
    float* oldData = m_pTableData;
    m_pMem = mem;
    m_pTableData = data;
    SendOut(this, 0, id);
    delete oldMem;
    FreeMemBufferAfterBlock(GetSynth(), reinterpret_cast<BYTE*>(oldData));
}

void CInstTableCustomUser::BuildTables(int id) {
    std::vector<float> points = PullTablePoints(this, id);
    if (points.size() > size_t(kMaxTablePoints))
        points.resize(kMaxTablePoints);
    const int n = WaveTableLength(int(points.size()));
    const int count = n / 2;
    const bool keepDc = n >= 2 && InBoolean(this, 2, id);
    Mem* mem = nullptr;
    float* data = nullptr;
    if (n >= 2) {
        // count is half of n, so the quotient matches only for the same length: 128 bytes with n =
        // 8 and count = 4 give 128 / 16 = 8, while n = 16 would give 128 / 32 = 4. Keeping the
        // block also keeps the Mem, so output 0 need not be sent.
        if (m_pMem && m_pTableData && m_pMem->m_nBytes / (count * 4) == n) {
            // Same size: computed to the side, then copied over the playing set under the lock.
            std::unique_ptr<float[]> scratch(new (std::nothrow) float[size_t(n) * size_t(count)]);
            if (scratch && ComputeWaveTableSet(points.data(), n, count, keepDc, scratch.get())) {
                PublishWaveSet(GetSynth(), m_pTableData, scratch.get(), n, count);
                SendOut(this, 1, id);
                return;
            }
        } else if ((data = AllocWaveSet(n, count))) {
            if (ComputeWaveTableSet(points.data(), n, count, keepDc, data)) {
                mem = new Mem(reinterpret_cast<BYTE*>(data), int(WaveSetBytes(n, count)), 1);
            } else {
                FreeWaveSet(data);
                data = nullptr;
            }
        }
    }
    // Too few points or no memory: the set is withdrawn.
    if (mem != m_pMem)
        Publish(mem, data, id);
    SendOut(this, 1, id);
}

// ---- Wave Table 256 ------------------------------------------------------------------------------

CInstTableCustom256::CInstTableCustom256(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    std::fill(std::begin(m_table), std::end(m_table), 0.0f);
    // The Mem covers the member array itself, so the destructor deletes the Mem alone and the
    // array goes with the object.
    m_pMem = new Mem(reinterpret_cast<BYTE*>(m_table), int(sizeof m_table), 0);
    RegisterWithSynth();
}

CInstTableCustom256::~CInstTableCustom256() {
    delete m_pMem;
    m_pMem = nullptr;
}

void CInstTableCustom256::L2R_TriggerId(int id, int in) {
    if (in == 1)
        BuildTables(id);
}

void CInstTableCustom256::AfterLoad() {
    BuildTables(NextTriggerId());
}

void CInstTableCustom256::BuildTables(int id) {
    std::vector<float> points = PullTablePoints(this, id);
    points.resize(kLength, 0.0f); // zero-padded or cut
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[size_t(kLength) * kCount]);
    // On failure the previous tables stay in place. The mean of the points is always dropped here,
    // as keepDc is false.
    if (scratch && ComputeWaveTableSet(points.data(), kLength, kCount, false, scratch.get()))
        PublishWaveSet(GetSynth(), m_table, scratch.get(), kLength, kCount);
    SendOut(this, 1, id);
}

// ---- Registration --------------------------------------------------------------------------------

namespace {

// Gives each class with this five-argument constructor a plain function that the registration can
// store.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterWaveTableComponents() {
    RegisterComponentClass("CInstTableCustomUser", &Create<CInstTableCustomUser>);
    RegisterComponentClass("CInstTableCustom256", &Create<CInstTableCustom256>);
}

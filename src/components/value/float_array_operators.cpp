/*
 * Implements components that pull float arrays through their inputs, compute a new array or a
 * single value, keep it in a member and trigger their outputs so that receivers can pull it. The
 * cached operators drop a repeated trigger id and can also compute on a pull, while the eager ones
 * recompute on every trigger. Shift, section and resample keep settings or trigger state of their
 * own between calls. A result is stored before its output is triggered, because receivers may read
 * it during the send. Array results are handed out as pointers to members, so a later computation
 * changes what a holder of the pointer sees.
 */
#include "components/value/float_array_operators.h"

#include <algorithm>
#include <cmath>

#include "components/value/fft.h"
#include "components/value/value_base.h"
#include "components/value/value_state.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {

// Holds the engine's audio lock for a scope, when there is an engine.
class CAudioLockScope {
public:
    // Keeps the engine pointer it locked, so the destructor releases that same engine, also when
    // the scope is left early.
    explicit CAudioLockScope(CInst* c) : m_synth(c->GetSynth()) {
        if (m_synth)
            m_synth->Lock();
    }
    ~CAudioLockScope() {
        if (m_synth)
            m_synth->Unlock();
    }
    // A copy would unlock a second time for a single lock.
    CAudioLockScope(const CAudioLockScope&) = delete;
    CAudioLockScope& operator=(const CAudioLockScope&) = delete;

private:
    CSynth* m_synth;
};

// v brought into 0..n-1 as repeated adding of n and a modulo would, without the loop.
int Wrap(long long v, int n) {
    // The remainder takes the sign of v, so negative results need n added: -1 with n = 5 gives -1,
    // then 4, while 7 gives 2. n must be positive.
    const long long r = v % n;
    return int(r < 0 ? r + n : r);
}

} // namespace

const std::vector<float>* CInstNamedArrayOp::InArray(int in, int id) {
    return FirstLinkFloatArray(this, in, id);
}

// An input that does not exist reads as 0, and as false in InBoolean, so the Compute methods need
// no checks of their own for scalars.
float CInstNamedArrayOp::InFloat(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

int CInstNamedArrayOp::InInt(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}

bool CInstNamedArrayOp::InBoolean(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetBoolean(id) : false;
}

// ---- Cached operators ---------------------------------------------------------------------

void CInstCachedArrayOp::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId)
        return;
    // Recorded before Compute and the send, so the same trigger arriving again by another path, or
    // coming back round a loop, is dropped. The id is passed on unchanged, which lets cached
    // operators further down do the same.
    m_lastTriggerId = id;
    Compute(id);
    SendOutputOf(this, 0, id);
}

std::vector<float>* CInstCachedArrayOp::R2L_GetFloatArray(int id, int) {
    // -2 marks a component that has not computed yet, so its first pull has to fill the result.
    // The id is recorded as a trigger too, and a later trigger with that id is then taken as
    // already done.
    if (m_lastTriggerId == -2) {
        m_lastTriggerId = m_lastPullId = id;
        Compute(id);
    } else if (id != m_lastPullId) {
        // Noted even when nothing is recomputed, so each new pull id is considered once and
        // repeated pulls with it return the stored array. A recomputation also needs a nested send
        // and an id that the last trigger has not already served.
        m_lastPullId = id;
        if (id != m_lastTriggerId && IsNestedSend())
            Compute(id);
    }
    return &m_result;
}

namespace {

// f is read once by the caller and applies to the whole array. A missing array gives an empty
// result.
template <class Op> void ScalarOp(std::vector<float>& result, const std::vector<float>* a, float f, Op op) {
    result.clear();
    if (!a)
        return;
    result.reserve(a->size());
    for (float v : *a)
        result.push_back(op(v, f));
}

// Both arrays extended with zeros to the longer; a lone array is copied as it is.
template <class Op>
void PairOp(std::vector<float>& result, const std::vector<float>* a, const std::vector<float>* b, Op op) {
    result.clear();
    if (a && b) {
        // With {1, 2, 3} and {10}, adding gives {11, 2, 3} and subtracting gives {-9, 2, 3}.
        const size_t n = std::max(a->size(), b->size());
        result.resize(n);
        for (size_t i = 0; i < n; ++i)
            result[i] = op(i < a->size() ? (*a)[i] : 0.0f, i < b->size() ? (*b)[i] : 0.0f);
    } else if (a) {
        result = *a;
    } else if (b) {
        result = *b;
    }
}

} // namespace

CInstFloatArrayAdd::CInstFloatArrayAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Add to Float Array",
                         "Adds a float to all the elements in an array of floats") {}

void CInstFloatArrayAdd::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    ScalarOp(m_result, a, InFloat(1, id), [](float v, float f) { return v + f; });
}

CInstFloatArraySubtract::CInstFloatArraySubtract(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Subtract from Float Array",
                         "Subtracts a float from all the elements in an array of floats") {}

void CInstFloatArraySubtract::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    ScalarOp(m_result, a, InFloat(1, id), [](float v, float f) { return v - f; });
}

CInstFloatArrayMult::CInstFloatArrayMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Multiply Float Array",
                         "Multiplies an array of floats by a float") {}

void CInstFloatArrayMult::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    ScalarOp(m_result, a, InFloat(1, id), [](float v, float f) { return v * f; });
}

CInstFloatArrayAddArray::CInstFloatArrayAddArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Float Array Add",
                         "Adds an array of floats to another array of floats") {}

void CInstFloatArrayAddArray::Compute(int id) {
    // Taken before the inputs are pulled, so the lock covers fetching both arrays as well as
    // rewriting m_result.
    const CAudioLockScope lock(this);
    PairOp(m_result, InArray(0, id), InArray(1, id), [](float a, float b) { return a + b; });
}

CInstFloatArraySubArray::CInstFloatArraySubArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstCachedArrayOp(synth, parent, symbol, x, y, "Float Array Subtract",
                         "Subtracts an array of floats pairwise from another array of floats") {}

void CInstFloatArraySubArray::Compute(int id) {
    const CAudioLockScope lock(this);
    // The order of the operands matters here: the first input is reduced by the second. A second
    // array on its own passes through PairOp with its signs unchanged.
    PairOp(m_result, InArray(0, id), InArray(1, id), [](float a, float b) { return a - b; });
}

CInstFloatArrayMultArray::CInstFloatArrayMultArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                   BYTE x, BYTE y)
    : CInstCachedArrayOp(
          synth, parent, symbol, x, y, "Multiply Float Array Pair",
          "Multiplies an array of floats by another array of floats.\nElements at the same index "
          "in each of the input arrays are multiplied together") {}

void CInstFloatArrayMultArray::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    const std::vector<float>* b = InArray(1, id);
    m_result.clear();
    // Unlike PairOp, a product needs both arrays and stops at the shorter one: {1, 2, 3} times {4,
    // 5} gives {4, 10}, and a missing array gives an empty result.
    if (!a || !b)
        return;
    const size_t n = std::min(a->size(), b->size());
    m_result.resize(n);
    for (size_t i = 0; i < n; ++i)
        m_result[i] = (*a)[i] * (*b)[i];
}

// ---- Eager components ---------------------------------------------------------------------

void CInstEagerArrayOp::L2R_TriggerId(int, int) {
    // Pulls and sends under fresh ids instead of the incoming one, and has no check for repeats,
    // so every trigger recomputes and is passed on. A missing array empties the result and is
    // still announced.
    const std::vector<float>* a = InArray(0, NextTriggerId());
    m_result.clear();
    if (a) {
        m_result.reserve(a->size());
        for (float v : *a)
            m_result.push_back(Apply(v));
    }
    SendOutputOf(this, 0, NextTriggerId());
}

CInstFloatArrayAbs::CInstFloatArrayAbs(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEagerArrayOp(synth, parent, symbol, x, y, "Float Array Abs",
                        "Calculates the absolute value of all entries in an array of floats") {}

float CInstFloatArrayAbs::Apply(float v) {
    return std::fabs(v);
}

CInstGraphLog::CInstGraphLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEagerArrayOp(synth, parent, symbol, x, y, "Decibel",
                        "Converts an array of floats to dB (20*log10)") {}

// 0.1 becomes -20. Zero gives minus infinity and a negative value NaN; neither is clamped.
float CInstGraphLog::Apply(float v) {
    return 20.0f * std::log10(v);
}

// ---- Reducers -----------------------------------------------------------------------------

float CInstExtremeArrayOp::R2L_GetFloat(int, int out) {
    // Output 0 carries the index and output 1 the value; an integer read of output 1 goes through
    // TruncateToInt.
    return out == 0 ? float(m_index) : m_value;
}

int CInstExtremeArrayOp::R2L_GetInt(int, int out) {
    return out == 0 ? m_index : TruncateToInt(m_value);
}

void CInstExtremeArrayOp::L2R_TriggerId(int id, int) {
    const std::vector<float>* a = InArray(0, id);
    m_index = 0;
    m_value = 0.0f;
    if (a && !a->empty()) {
        // Both searches return the first of equal extremes: the largest of {3, 7, 7} is reported
        // as index 1, value 7. A missing or empty array leaves index and value at 0.
        const auto it =
            m_largest ? std::max_element(a->begin(), a->end()) : std::min_element(a->begin(), a->end());
        m_index = int(it - a->begin());
        m_value = *it;
    }
    // Index and value are both stored by now, so a receiver triggered by the first send can
    // already read the matching value.
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
}

CInstFloatArrayMin::CInstFloatArrayMin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstExtremeArrayOp(
          synth, parent, symbol, x, y, "Min Float Array",
          "Outputs the min value of the Float Array together with the index at which this occurred.", false) {
}

CInstGraphMax::CInstGraphMax(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstExtremeArrayOp(
          synth, parent, symbol, x, y, "Max Float Array",
          "Outputs the max value of the Float Array together with the index at which this occurred.", true) {}

CInstGraphSum::CInstGraphSum(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstNamedArrayOp(synth, parent, symbol, x, y, "Sum Float Array",
                        "Outputs the sum of all values in a float array") {}

void CInstGraphSum::L2R_TriggerId(int id, int) {
    float sum = 0.0f;
    if (const std::vector<float>* a = InArray(0, id))
        for (float v : *a)
            sum += v;
    m_sum = sum;
    SendOutputOf(this, 0, id);
}

CInstGraphSort::CInstGraphSort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstNamedArrayOp(synth, parent, symbol, x, y, "Sort Float Array",
                        "Sorts float array data in ascending numerical order") {}

// Treats a changed link as a trigger with a fresh id, so the result follows the new source, or
// becomes empty when there is no array any more.
void CInstGraphSort::InputLinksChanged(int in) {
    L2R_TriggerId(NextTriggerId(), in);
}

void CInstGraphSort::L2R_TriggerId(int id, int) {
    const std::vector<float>* a = InArray(0, id);
    // The component's own result may come back as its input; it is then sorted where it lies,
    // without copying a vector onto itself.
    if (a && a != &m_result)
        m_result = *a;
    else if (!a)
        m_result.clear();
    std::sort(m_result.begin(), m_result.end());
    SendOutputOf(this, 0, id);
}

// ---- Norm ---------------------------------------------------------------------------------

CInstGraphNorm::CInstGraphNorm(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstNamedArrayOp(synth, parent, symbol, x, y, "Norm",
                        "Normalises a float array so that the values are between -1 and 1") {}

void CInstGraphNorm::LoadData(CArchive& ar, WORD version) {
    // Data before version 102 holds no values for this component, so nothing may be read here or
    // the archive position would be wrong for what follows. The result is computed in AfterLoad
    // instead.
    if (version < 102) {
        m_computeAfterLoad = true;
        RegisterWithSynth();
        return;
    }
    const int count = ReadElementCount(ar, sizeof(float));
    std::vector<float> read(static_cast<size_t>(count));
    for (float& v : read)
        ar >> v;
    // Replaces the old result only after all values have been read.
    m_result = std::move(read);
}

void CInstGraphNorm::SaveData(CArchive& ar) {
    ar << int(m_result.size());
    for (float v : m_result)
        ar << v;
}

void CInstGraphNorm::AfterLoad() {
    if (!m_computeAfterLoad)
        return;
    // Cleared first so the computation happens once per load. It fills the result without
    // triggering the output.
    m_computeAfterLoad = false;
    Compute(NextTriggerId());
}

void CInstGraphNorm::L2R_TriggerId(int id, int) {
    if (id == m_lastId)
        return;
    m_lastId = id;
    Compute(id);
    SendOutputOf(this, 0, id);
}

void CInstGraphNorm::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    if (!a || a->empty()) {
        m_result.clear();
        return;
    }
    const int n = int(a->size());
    // The largest absolute value is always at one of the two extremes, so no separate scan over
    // absolute values is needed.
    const float s = std::max(std::fabs(FloatArrayMax(a->data(), n)), std::fabs(FloatArrayMin(a->data(), n)));
    std::vector<float> result(a->size(), 0.0f);
    // An array of zeros stays zero and the division by 0 is avoided. Otherwise {-4, 2} has s = 4
    // and scale 0.25, giving {-1, 0.5}: the largest size becomes 1 and the signs are kept.
    if (s != 0.0f) {
        const float scale = float(1.0 / double(s));
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = (*a)[i] * scale;
    }
    m_result = std::move(result);
}

// ---- Shift --------------------------------------------------------------------------------

CInstFloatArrayShift::CInstFloatArrayShift(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstNamedArrayOp(
          synth, parent, symbol, x, y, "Shift Float Array",
          "Shifts entries in a float array to the right (positive shift value) or left (negative "
          "shift value). Entries wrap round as they pass off either end") {}

void CInstFloatArrayShift::L2R_TriggerId(int id, int in) {
    // Only input 2 starts a shift. Triggers at the array or the shift amount are ignored, and
    // their new values are picked up at the next trigger on input 2.
    if (in != 2)
        return;
    m_lastTriggerId = id;
    Compute(id);
    SendOutputOf(this, 0, id);
}

std::vector<float>* CInstFloatArrayShift::R2L_GetFloatArray(int id, int) {
    // A pull computes only while nothing has been computed yet; later pulls return the result of
    // the last trigger, even if the inputs have changed since.
    if (m_lastTriggerId == -2) {
        m_lastTriggerId = id;
        Compute(id);
    }
    return &m_result;
}

void CInstFloatArrayShift::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    const int shift = InInt(1, id);
    if (!a || a->empty()) {
        m_result.clear();
        return;
    }
    const int n = int(a->size());
    // Reduces any shift to 0..n-1 places to the right, so a shift of -1 on five entries becomes 4.
    const int s = Wrap(shift, n);
    std::vector<float> result(a->size());
    // The element at n - s becomes the first: {1, 2, 3, 4, 5} shifted by 2 starts at index 3 and
    // gives {4, 5, 1, 2, 3}. With s = 0 the middle is the end and the array is copied unchanged.
    // rotate_copy needs a separate target, hence the local vector.
    std::rotate_copy(a->begin(), a->begin() + (n - s), a->end(), result.begin());
    m_result = std::move(result);
}

// ---- Section ------------------------------------------------------------------------------

CInstFloatArraySection::CInstFloatArraySection(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstNamedArrayOp(synth, parent, symbol, x, y, "Float Array Section",
                        "Extracts a particular section of a float array") {
    RegisterWithSynth();
}

void CInstFloatArraySection::L2R_TriggerId(int id, int in) {
    // Input 0 brings the array, 1 the length and 2 the first index. An unchanged length or index
    // ends here, and Compute does the sending.
    switch (in) {
    case 0:
        Compute(id);
        break;
    case 1: {
        const int n = InInt(1, id);
        if (n == m_n)
            return;
        m_n = std::max(n, 1);
        Compute(id);
        break;
    }
    case 2: {
        const int first = InInt(2, id);
        // A negative start is refused and the previous one stays in force, which keeps the
        // conversion to size_t in Compute valid.
        if (first == m_first || first < 0)
            return;
        m_first = first;
        Compute(id);
        break;
    }
    default:
        break;
    }
}

void CInstFloatArraySection::AfterLoad() {
    const int id = NextTriggerId();
    // Length and start are read from the inputs here because triggers store them only when they
    // change. A negative start ends the method before anything is computed.
    m_n = std::max(InInt(1, id), 1);
    const int first = InInt(2, id);
    if (first < 0)
        return;
    m_first = first;
    Compute(id);
}

void CInstFloatArraySection::Compute(int id) {
    m_result.clear();
    const std::vector<float>* a = InArray(0, id);
    // A missing array or a start at or past its end leaves the result empty and sends no trigger.
    if (!a || m_n <= 0 || size_t(m_first) >= a->size())
        return;
    // Added as size_t so that a large start and length cannot overflow int. Five elements with
    // start 3 and length 4 give end = 5, so two elements are returned.
    const size_t end = std::min(size_t(m_first) + size_t(m_n), a->size());
    m_result.assign(a->begin() + m_first, a->begin() + std::ptrdiff_t(end));
    SendOutputOf(this, 0, id);
}

// ---- Resample -----------------------------------------------------------------------------

CInstFloatArrayResample::CInstFloatArrayResample(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstNamedArrayOp(synth, parent, symbol, x, y, "Float Array Resample",
                        "Up or down sample a float array to any given size") {
    RegisterWithSynth();
}

void CInstFloatArrayResample::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 0:
        Compute(id);
        break;
    case 1: {
        const int n = InInt(1, id);
        if (n == m_n || n > kMaxValueElements) // a size past the limit is refused
            return;
        // Negative sizes become 0, for which Compute leaves an empty result and sends nothing.
        m_n = std::max(n, 0);
        Compute(id);
        break;
    }
    case 2: {
        // Clamped before the comparison, so an out-of-range mode that maps to the current one
        // causes no recomputation. Mode 0 takes the nearest value, 1 is linear and 2 cubic.
        const int mode = std::clamp(InInt(2, id), 0, 2);
        if (mode == m_interp)
            return;
        m_interp = mode;
        Compute(id);
        break;
    }
    case 3: {
        const bool smooth = InBoolean(3, id);
        if (smooth == m_smooth)
            return;
        m_smooth = smooth;
        Compute(id);
        break;
    }
    default:
        break;
    }
}

void CInstFloatArrayResample::AfterLoad() {
    const int id = NextTriggerId();
    const int n = InInt(1, id);
    // A size above the limit keeps the size already held; the computation still runs with that
    // one.
    if (n <= kMaxValueElements)
        m_n = std::max(n, 0);
    Compute(id);
}

void CInstFloatArrayResample::Compute(int id) {
    const std::vector<float>* a = InArray(0, id);
    // Mode and smoothing are read again on every computation, so a trigger from the array or size
    // input, or AfterLoad, uses their current values.
    m_interp = std::clamp(InInt(2, id), 0, 2);
    m_smooth = InBoolean(3, id);
    m_result.clear();
    if (!a || m_n <= 0)
        return;
    const int N = m_n;
    const int n = int(a->size());
    // Starts with zeros, so an empty source gives N zeros. A single output point is just the first
    // value, which also avoids dividing by N - 1 = 0 below.
    m_result.assign(size_t(N), 0.0f);
    if (n > 0) {
        const float* v = a->data();
        m_result[0] = v[0];
        if (N > 1) {
            const int k = m_smooth ? 1 : 0;
            // Without smoothing the last output falls on the last input: n = 3, N = 5 has step 0.5
            // and positions 0 to 2. With smoothing the array counts as one cycle, so the step is
            // 3/5 and the last position 2.4, leaving room for the way back to the first value.
            const double step = double(n + k - 1) / double(N + k - 1);
            // Neighbour j of the array: wrapped round the ends when smoothing, else clamped.
            auto at = [&](long long j) {
                return m_smooth ? v[Wrap(j, n)] : v[std::clamp<long long>(j, 0, n - 1)];
            };
            for (int i = 0; i < N; ++i) {
                const double x = i * step;
                const long long g = (long long)x;
                const double t = x - double(g);
                double value;
                if (m_interp == 0) {
                    // With smoothing the rounding can reach n: position 2.6 of 3 values rounds to
                    // 3, which wraps to the first value.
                    value = v[Wrap((long long)(x + 0.5), n)];
                } else if (m_interp == 1) {
                    // At the last position without smoothing g + 1 wraps to the start, but t is
                    // practically 0 there, so the wrapped value carries no weight.
                    const double p1 = v[Wrap(g, n)], p2 = v[Wrap(g + 1, n)];
                    value = p1 + (p2 - p1) * t;
                } else {
                    // A cubic through p1 at t = 0 and p2 at t = 1, with slopes taken from the
                    // outer neighbours. It can overshoot: 0, 1, 1, 0 at t = 0.5 gives c3 = 0, c2 =
                    // -0.5, c1 = 0.5 and a value of 1.125.
                    const double p0 = at(g - 1), p1 = at(g), p2 = at(g + 1), p3 = at(g + 2);
                    const double c3 = (3.0 * (p1 - p2) - p0 + p3) / 2.0;
                    const double c2 = p0 + 2.0 * p2 - (p3 + 5.0 * p1) / 2.0;
                    const double c1 = (p2 - p0) / 2.0;
                    value = p1 + t * (t * (c3 * t + c2) + c1);
                }
                m_result[size_t(i)] = float(value);
            }
        }
    }
    SendOutputOf(this, 0, id);
}

// ---- Graph To Point Array -----------------------------------------------------------------

CInstGraphToPA::CInstGraphToPA(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstNamedArrayOp(synth, parent, symbol, x, y, "Graph To Point Array",
                        "Combines two graphs into an array of points.") {}

CPointArray* CInstGraphToPA::R2L_GetPointArray(int id, int) {
    const std::vector<float>* x = InArray(0, id);
    const std::vector<float>* y = InArray(1, id);
    if (!x || !y) {
        // Resets the points so that no count or pointers from an earlier pull remain when an array
        // is missing.
        m_points = CPointArray();
        return nullptr;
    }
    // The point array holds pointers to its coordinates, so both arrays are copied into members
    // first; later changes in the sources then do not reach points already handed out. Each pull
    // overwrites the copies and returns the same object.
    m_x = *x;
    m_y = *y;
    // Points exist only where both coordinates do: 5 x values and 3 y values give 3 points, though
    // the copies keep their full lengths.
    m_points.m_count = int(std::min(m_x.size(), m_y.size()));
    m_points.m_pX = &m_x;
    m_points.m_pY = &m_y;
    return &m_points;
}

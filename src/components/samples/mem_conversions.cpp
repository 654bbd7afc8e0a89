/*
 * Copies Mems into float arrays and arrays into new Mems, so a result does not depend on the
 * source staying alive. Towards arrays, a component pulls its Mem, refills its own vectors and
 * then triggers its outputs, from which receivers pull pointers to those vectors. Towards Mems, a
 * shared template allocates, fills and hands over a buffer to the component's holder. The two
 * directions treat missing input differently: arrays are emptied, while an earlier Mem stays in
 * place.
 */
#include "components/samples/mem_conversions.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "components/samples/pulls.h"
#include "model/connector_types.h"
#include "model/inst_input.h"

using namespace samples;

namespace {

// Element i of a buffer of 32-bit values, whatever the alignment of the Mem's data.
float FloatAt(const BYTE* data, int i) {
    float f;
    std::memcpy(&f, data + size_t(i) * 4, 4);
    return f;
}

// A mono Mem over count 32-bit values made by fill(buffer), handed over in the holder.
template <class Fill> void MakeArrayMem(CMemHolder& holder, CInst* owner, int id, size_t count, Fill fill) {
    // Mem sizes are ints, so the limit is 536870911 values, or 2147483644 bytes. Both failure
    // paths return before the holder is touched, so the earlier Mem stays.
    if (count > size_t(INT_MAX / 4)) {
        ReportMemBufferFailure(INT_MAX);
        return;
    }
    const int bytes = int(count) * 4;
    BYTE* data = AllocMemBuffer(bytes);
    if (!data) {
        ReportMemBufferFailure(bytes);
        return;
    }
    // Filling comes before the handover, so no receiver sees a half-written buffer.
    fill(data);
    holder.HandOver(new Mem(data, bytes, 1), data, owner, 0, id);
}

} // namespace

// ---- Mem to Float Array ----------------------------------------------------------------------

void CInstMemToFloatArray::Convert() {
    // Clearing first means that a missing Mem, or one under 4 bytes, sends an empty array and a
    // count of 0.
    m_values.clear();
    if (Mem* mem = InMem(this, 0, NextTriggerId()); mem && mem->m_nBytes >= 4) {
        // Bytes after the last whole value are dropped: 10 bytes give 2 values.
        m_values.resize(size_t(mem->m_nBytes / 4));
        std::memcpy(m_values.data(), mem->m_pData, m_values.size() * 4);
    }
    m_count = int(m_values.size());
    SendOut(this, 0, NextTriggerId());
}

void CInstMemToFloatArray::L2R_TriggerId(int, int) {
    Convert();
}

void CInstMemToFloatArray::InputLinksChanged(int) {
    Convert();
}

// ---- Mem to Float Array Min/Max --------------------------------------------------------------

CString CInstMemStereoToFloatArray::GetHelpText() {
    return "Converts a buffer to arrays of floats by finding the min and max values over groups of "
           "samples.\nThe size of each group of samples is defined by the Step input.\nIf the Mem contains "
           "mono data then the left and right arrays will return the same data";
}

// Hands out the component's own vector, whose contents change with the next Reduce. Output 4 is
// the group count and is answered by R2L_GetInt.
std::vector<float>* CInstMemStereoToFloatArray::R2L_GetFloatArray(int, int out) {
    return out >= 0 && out < 4 ? &m_arrays[out] : nullptr;
}

// Everything is reset first, so each early return leaves four empty arrays and a count of 0.
void CInstMemStereoToFloatArray::Reduce() {
    for (auto& a : m_arrays)
        a.clear();
    m_groups = 0;
    Mem* mem = InMem(this, 0, NextTriggerId());
    if (!mem)
        return;
    int step = InInt(this, 1, NextTriggerId());
    if (step <= 0)
        return;
    const int values = mem->m_nBytes / 4;
    const bool mono = mem->m_nChannels == 1; // 2 and 0 alike are interleaved stereo
    // A frame is one value in mono and a left/right pair otherwise: 40 bytes hold 10 mono frames
    // or 5 stereo ones.
    const int frames = mono ? values : values / 2;
    if (frames <= 0)
        return;
    // A step longer than the buffer gives one group over all frames.
    step = std::min(step, frames);
    // Whole-number division: a float quotient miscounts the groups of very long buffers.
    const int groups = frames / step + (frames % step ? 1 : 0);
    // With 5 frames and a step of 2 there are 3 groups: frames 0-1, 2-3 and 4 alone.
    for (auto& a : m_arrays)
        a.resize(size_t(groups));

    const BYTE* data = mem->m_pData;
    float lmin = 0, lmax = 0, rmin = 0, rmax = 0;
    for (int p = 0; p < frames; ++p) {
        const float left = FloatAt(data, mono ? p : 2 * p);
        const float right = FloatAt(data, mono ? p : 2 * p + 1);
        // Each group starts from its own first frame, not from 0; otherwise a group of purely
        // positive samples would report a minimum of 0.
        if (p % step == 0) {
            lmin = lmax = left;
            rmin = rmax = right;
        }
        if (left < lmin)
            lmin = left;
        if (left > lmax)
            lmax = left;
        if (right < rmin)
            rmin = right;
        if (right > rmax)
            rmax = right;
        // The second test stores a short last group: with 5 frames and a step of 2, frame 4 ends
        // no full group but is written to entry 2.
        if (p % step == step - 1 || p == frames - 1) {
            const size_t g = size_t(p / step);
            m_arrays[0][g] = lmin;
            m_arrays[1][g] = lmax;
            m_arrays[2][g] = rmin;
            m_arrays[3][g] = rmax;
        }
    }
    m_groups = int(m_arrays[0].size());
}

void CInstMemStereoToFloatArray::L2R_TriggerId(int, int in) {
    if (in != 0 && in != 1)
        return;
    Reduce();
    // The outputs fire only after all arrays and the count are final, since a receiver may pull
    // several of them on the first trigger.
    for (int out = 0; out < 5; ++out)
        SendOut(this, out, NextTriggerId());
}

void CInstMemStereoToFloatArray::InputLinksChanged(int in) {
    // Going through the trigger handler keeps its filter, so link changes on inputs other than 0
    // and 1 do nothing.
    L2R_TriggerId(NextTriggerId(), in);
}

// ---- Float Array to Mem, Int Array to Mem ----------------------------------------------------

CInstFloatArrayToMem::CInstFloatArrayToMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

// The type is looked up on each call, so names, help and conversion follow the input's current
// type. A missing input counts as an int array.
bool CInstFloatArrayToMem::TakesFloats() {
    CInstInput* input = GetInput(0);
    return input && input->GetType() == ctFloatArray;
}

CString CInstFloatArrayToMem::GetTypeName() {
    return TakesFloats() ? "Float Array to Mem" : "Int Array to Mem";
}

CString CInstFloatArrayToMem::GetHelpText() {
    return TakesFloats() ? "Converts a float Array to a Mem which can be then read at sampling rate"
                         : "Converts an Int Array to a Mem which can be then read at sampling rate";
}

// This class does not save its Mem, so it is built again from the input array after loading.
void CInstFloatArrayToMem::AfterLoad() {
    L2R_TriggerId(NextTriggerId(), 0);
}

void CInstFloatArrayToMem::L2R_TriggerId(int id, int) {
    CInstInput* input = GetInput(0);
    if (!input)
        return;
    if (TakesFloats()) {
        const std::vector<float>* array = input->R2L_GetFloatArray(id);
        if (array && !array->empty())
            MakeArrayMem(m_buffer, this, id, array->size(),
                         [&](BYTE* data) { std::memcpy(data, array->data(), array->size() * 4); });
        return;
    }
    const std::vector<int>* array = input->R2L_GetIntArray(id);
    if (array && !array->empty())
        MakeArrayMem(m_buffer, this, id, array->size(), [&](BYTE* data) {
            for (size_t i = 0; i < array->size(); ++i) {
                // Values are converted, not copied bit by bit: 3 becomes 3.0f. Beyond 16777216 a
                // float cannot hold every int, so 16777217 is stored as 16777216.
                const float f = float((*array)[i]);
                std::memcpy(data + i * 4, &f, 4);
            }
        });
}

// ---- Int Array to Int Mem --------------------------------------------------------------------

CInstIntArrayToMem::CInstIntArrayToMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstIntArrayToMem::AfterLoad() {
    L2R_TriggerId(NextTriggerId(), 0);
}

// Unlike the conversion to floats above, this copies the ints' bits unchanged, so a reader must
// take the 32-bit values as ints.
void CInstIntArrayToMem::L2R_TriggerId(int id, int) {
    CInstInput* input = GetInput(0);
    const std::vector<int>* array = input ? input->R2L_GetIntArray(id) : nullptr;
    if (array && !array->empty())
        MakeArrayMem(m_buffer, this, id, array->size(),
                     [&](BYTE* data) { std::memcpy(data, array->data(), array->size() * 4); });
}

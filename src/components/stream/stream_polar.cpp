/*
 * Converts pairs of float arrays between rectangular and polar form, one element at a time. A
 * trigger on an input pulls both inputs, pads them to one length, lets the subclass's Convert fill
 * m_first and m_second, and then triggers the outputs. Readers downstream get those stored arrays,
 * so what they see changes with a trigger or a load, not when an upstream array changes silently.
 */
#include "components/stream/stream_polar.h"

#include <algorithm>
#include <cmath>

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

void ReadArray(CArchive& ar, std::vector<float>& v) {
    int count = 0;
    ar >> count;
    if (count < 0)
        throw CArchiveException(CArchiveException::badIndex, "negative array length");
    // The length is checked before the resize, so a damaged count throws instead of asking for
    // gigabytes. The product is taken in 64 bits because a large int count times 4 would not fit
    // in 32.
    ar.CheckAvailable(std::uint64_t(count) * sizeof(float));
    v.resize(size_t(count));
    for (float& f : v)
        ar >> f;
}

} // namespace

void CInstPolarArrays::Inputs(int id, std::vector<float>& a, std::vector<float>& b) {
    auto get = [&](int in, std::vector<float>& out) {
        const std::vector<float>* v = in < GetInputCount() ? GetInput(in)->R2L_GetFloatArray(id) : nullptr;
        if (v)
            out = *v;
        else
            out.clear();
    };
    get(0, a);
    get(1, b);
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0.0f);
    b.resize(n, 0.0f);
}

void CInstPolarArrays::L2R_TriggerId(int id, int) {
    std::vector<float> a, b;
    Inputs(id, a, b);
    Convert(a, b);
    for (int out = 0; out < 2 && out < GetOutputCount(); ++out)
        GetOutput(out)->L2R_TriggerId(id);
}

void CInstPolarArrays::SaveData(CArchive& ar) {
    for (const std::vector<float>* v : {&m_first, &m_second}) {
        ar << int(v->size());
        for (float f : *v)
            ar << f;
    }
}

void CInstPolarArrays::LoadData(CArchive& ar, WORD) {
    m_first.clear();
    m_second.clear();
    ReadArray(ar, m_first);
    ReadArray(ar, m_second);
}

// Phase in [0, 2 pi) wherever re is not 0; (0, 0) gives a NaN phase.
void CInstRItoMagPhase::Convert(const std::vector<float>& re, const std::vector<float>& im) {
    m_first.resize(re.size());
    m_second.resize(re.size());
    for (size_t i = 0; i < re.size(); ++i) {
        m_first[i] = float(std::sqrt(re[i] * re[i] + im[i] * im[i]));
        // atan yields only -pi/2 to pi/2, so the signs must restore the quadrant: re -1, im 1
        // gives -0.785 + 3.142 = 2.356, and re 1, im -1 gives -0.785 + 6.283 = 5.498. With re 0
        // and im -1 the quotient is minus infinity, which ends at 4.712.
        double phase = std::atan(double(im[i] / re[i]));
        if (re[i] < 0.0f)
            phase += 3.1415926;
        else if (im[i] < 0.0f)
            phase += 6.283185307;
        m_second[i] = float(phase);
    }
}

void CInstMagPhaseToRI::Convert(const std::vector<float>& mag, const std::vector<float>& phase) {
    m_first.resize(mag.size());
    m_second.resize(mag.size());
    for (size_t i = 0; i < mag.size(); ++i) {
        // Phase is in radians: magnitude 2 at phase 1.5708 gives about 0 and 2.
        m_first[i] = float(std::cos(double(phase[i])) * mag[i]);
        m_second[i] = float(std::sin(double(phase[i])) * mag[i]);
    }
}

void RegisterStreamPolarComponents() {
    RegisterComponentClass("CInstRItoMagPhase", &Create<CInstRItoMagPhase>);
    RegisterComponentClass("CInstMagPhaseToRI", &Create<CInstMagPhaseToRI>);
}

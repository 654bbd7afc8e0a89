/*
 * Passes on a float from one of two inputs, whichever triggered last. A trigger records its id and
 * input, pulls that input's value into m_value and is then forwarded; later pulls return the
 * stored value without asking upstream again.
 */
#include "components/value/float_switch.h"

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

namespace {
constexpr WORD kLastInputVersion = 40;
}

CInstLSwitchFloat::CInstLSwitchFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

float CInstLSwitchFloat::PullSelected(int id) {
    CInstInput* input = GetInput(m_lastInput == 1 ? 1 : 0);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

void CInstLSwitchFloat::L2R_TriggerId(int id, int in) {
    // The same id from the other input still gets through and switches over.
    if (id == m_lastTriggerId && in == m_lastInput)
        return;
    m_lastTriggerId = id;
    m_lastInput = BYTE(in);
    m_value = PullSelected(id);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(id);
}

float CInstLSwitchFloat::R2L_GetFloat(int id, int /*out*/) {
    if (m_lastTriggerId == -1) {
        m_lastTriggerId = id;
        m_value = PullSelected(id);
    }
    return m_value;
}

void CInstLSwitchFloat::AfterLoad() {
    // m_lastTriggerId stays as it is, so if it is still -1 the first pull fetches once more.
    m_value = PullSelected(NextTriggerId());
}

void CInstLSwitchFloat::SaveData(CArchive& ar) {
    ar << m_lastInput;
}

void CInstLSwitchFloat::LoadData(CArchive& ar, WORD version) {
    // Any value but 1 selects input 0.
    if (version >= kLastInputVersion)
        ar >> m_lastInput;
}

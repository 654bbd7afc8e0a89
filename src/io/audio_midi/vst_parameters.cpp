/*
 * Pulls answers about a plug-in through input 0, keeps them in the component and triggers the
 * outputs. VST Parameter and VST CanDo ask when a trigger arrives, while parameter changes come in
 * through L2R_SetVstParameter without a query. The R2L getters read only what was stored last.
 */
#include "io/audio_midi/vst_parameters.h"

#include <cstdint>

#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

// Parameter 0 stands in when input 1 is missing.
int PullIndex(CInst* c) {
    CInstInput* input = c->GetInput(1);
    return input ? input->R2L_GetInt(c->NextTriggerId()) : 0;
}

} // namespace

void CInstVstParameter::L2R_TriggerId(int id, int in) {
    // Only the index input starts a query.
    if (in != 1)
        return;
    const int index = PullIndex(this);
    CInstInput* plugin = GetInput(0);
    // The parameter index travels in the pointer slot of the query.
    char* answer =
        plugin ? plugin->R2L_GetVstText(NextTriggerId(), reinterpret_cast<char*>(std::intptr_t(index))) : nullptr;
    // Without an answer the earlier values stay, and the outputs are triggered all the same.
    if (const auto* info = reinterpret_cast<const VstParamInfo*>(answer)) {
        m_info.value = info->value;
        m_info.display = info->display;
        m_info.label = info->label;
        m_info.name = info->name;
    }
    for (int out = 0; out < 4 && out < GetOutputCount(); ++out)
        GetOutput(out)->L2R_TriggerId(id);
}

void CInstVstParameter::L2R_SetVstParameter(int id, int parameter, float value, int) {
    // Only the value is refreshed here; name, display text and label stay as the last query left
    // them.
    if (PullIndex(this) != parameter)
        return;
    m_info.value = value;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

float CInstVstParameter::R2L_GetFloat(int, int out) { return out == 0 ? m_info.value : 0.0f; }

CString CInstVstParameter::R2L_GetString(int, int out, int) {
    switch (out) {
    case 1:
        return m_info.name;
    case 2:
        return m_info.display;
    case 3:
        return m_info.label;
    default:
        return CString();
    }
}

bool CInstVstCanDo::Ask() {
    CInstInput* textInput = GetInput(1);
    const CString text = textInput ? textInput->R2L_GetString(NextTriggerId()) : CString();
    CInstInput* plugin = GetInput(0);
    return plugin ? plugin->R2L_GetVstCanDo(NextTriggerId(), text) : false;
}

void CInstVstCanDo::L2R_TriggerId(int id, int) {
    const BYTE answer = Ask() ? 1 : 0;
    // An unchanged answer ends here; AfterLoad() has no such test and triggers once regardless.
    if (answer == m_bCanDo)
        return;
    m_bCanDo = answer;
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(id);
}

void CInstVstCanDo::AfterLoad() {
    m_bCanDo = Ask() ? 1 : 0;
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
}

void CInstVstParameterChange::L2R_SetVstParameter(int id, int parameter, float, int) {
    // A run of changes to one parameter, such as 5, 5, 5, triggers output 0 once.
    if (parameter == m_lastIndex)
        return;
    m_lastIndex = parameter;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

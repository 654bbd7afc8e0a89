/*
 * Gives the value components their common plumbing: pushes leave through output 0, pulls go
 * through the inputs, and a missing input or output is tolerated with zero, false, an empty string
 * or no action.
 */
#include "components/value/value_base.h"

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/value_convert.h"

void CInstValueOp::L2R_TriggerId(int id, int /*in*/) {
    if (id == m_lastTriggerId)
        return;
    // Recorded before sending, so a wave that loops back with the same id ends here.
    m_lastTriggerId = id;
    SendOutput(id);
}

void CInstValueOp::SendOutput(int id) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(id);
}

float CInstValueOp::InFloat(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

int CInstValueOp::InInt(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}

bool CInstValueOp::InBoolean(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetBoolean(id) : false;
}

CString CInstValueOp::InString(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetString(id) : CString();
}

int TruncateToInt(double value) {
    return valueconv::SaturateToInt(value);
}

/*
 * Enters envelopes and their variables into a poly section's lists and finds a lane's element of a
 * variable in a group's data. R2L_InitData drives the registration: AddEnvelope's answer keeps the
 * variables from being listed twice, while the walk upstream goes on either way.
 */
#include "engine/poly/poly_adsr_base.h"

#include <algorithm>

#include "asm/code.h"
#include "asm/code_var.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "model/inst_input.h"

bool CPolySection::AddEnvelope(CInstPolyADSRBase* c) {
    if (!c)
        return false;
    auto contains = [](const std::vector<CInst*>& list, CInst* x) {
        return std::find(list.begin(), list.end(), x) != list.end();
    };
    if (!contains(m_startInsts, c)) {
        m_startInsts.push_back(c);
        if (m_collectReleases == 1)
            m_releaseInsts.push_back(c);
        return true;
    }
    // An envelope already listed can still join the release list here, yet the answer stays false.
    if (m_collectReleases == 1 && !contains(m_releaseInsts, c))
        m_releaseInsts.push_back(c);
    return false;
}

// Doubles are listed apart because their lane elements are 8 bytes wide, not 4.
void CPolySection::AddLaneVariable(CVar* v) {
    if (!v)
        return;
    if (v->m_nType == kVarDouble)
        m_doubleVars.Add(v);
    else
        m_floatVars.Add(v);
}

CInstPolyADSRBase* AsPolyEnvelope(CInst* c) {
    return dynamic_cast<CInstPolyADSRBase*>(c);
}

void CInstPolyADSRBase::R2L_InitData(int id, CPolySection* section, int) {
    if (!section)
        return;
    if (section->AddEnvelope(this) && m_pCode) {
        for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
            CVar* v = m_pCode->GetVar(i);
            if (!IsStreamInputVarName(v->m_name))
                section->AddLaneVariable(v);
        }
    }
    for (int k = 0; k < GetInputCount(); ++k)
        if (PassesSection(k))
            GetInput(k)->R2L_InitData(id, section);
}

float* CInstPolyADSRBase::LaneVar(CSoundProcess* group, const char* name, int lane) const {
    if (!m_pCode || !group || !group->GetData() || lane < 0 || lane >= kLaneCount)
        return nullptr;
    for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
        CVar* v = m_pCode->GetVar(i);
        if (v->m_name != name)
            continue;
        // Lane 2 of a variable at address 32 starts at 40, so the data area must hold at least 44
        // bytes.
        const int at = v->m_nAddress + 4 * lane;
        if (v->m_nAddress < 0 || at + 4 > group->GetDataSize())
            return nullptr;
        return reinterpret_cast<float*>(group->GetData() + at);
    }
    return nullptr;
}

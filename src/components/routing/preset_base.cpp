/*
 * Gives the preset parameters their shared link handling and their ties to the managers. The pull
 * helpers take a fresh trigger id and fall back to zero, false or empty text when the input is
 * missing. Value reports leave right to left through input 0, and destruction takes the parameter
 * out of the managers' lists.
 */
#include "components/routing/preset_base.h"

#include "components/routing/preset_manager.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

CInstPresetBase::CInstPresetBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CInstPresetBase::~CInstPresetBase() {
    if (IsEngineClosing())
        return;
    // The managers hold plain pointers, so they must drop this one before its memory goes.
    if (CSynth* synth = GetSynth())
        for (CInstPresetManager* manager : synth->m_presetManagers)
            manager->ForgetParameter(this);
}

void CInstPresetBase::L2R_GetPresetInsts(CPtrArray* list, int) {
    if (list)
        list->Add(this);
}

void CInstPresetBase::L2R_SetLock(BYTE lock, int) {
    m_locked = lock;
}

float CInstPresetBase::PullFloat(int in) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetFloat(NextTriggerId()) : 0.0f;
}

int CInstPresetBase::PullInt(int in) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetInt(NextTriggerId()) : 0;
}

bool CInstPresetBase::PullBoolean(int in) {
    CInstInput* input = GetInput(in);
    return input && input->R2L_GetBoolean(NextTriggerId());
}

CString CInstPresetBase::PullString(int in) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetString(NextTriggerId()) : CString();
}

bool CInstPresetBase::IsLinked(int in) {
    CInstInput* input = GetInput(in);
    return input && input->GetLinkCount() > 0;
}

// The flag is off only when a linked input delivers false.
bool CInstPresetBase::FlagOrTrue(int in) {
    return !IsLinked(in) || PullBoolean(in);
}

void CInstPresetBase::Send(int out, int id) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(id);
}

bool CInstPresetBase::SendsProgramValues() {
    CSynth* synth = GetSynth();
    return synth && synth->m_programChangeDepth == 0;
}

void CInstPresetBase::ReportChange(float value) {
    if (m_busy || !CanBeAutomated())
        return;
    // Set for the whole report, so a change that comes back here while it runs is not reported
    // again.
    m_busy = 1;
    if (CInstInput* preset = GetInput(0))
        preset->R2L_PresetChange(value, this);
    m_busy = 0;
}

void ThrowDamagedPresetRecord(const char* what) {
    throw CArchiveException(CArchiveException::badIndex, what);
}

// Float Switch: outputs the value of the input that changed last; that input's index is saved.
#pragma once
#include "model/inst.h"

class CInstLSwitchFloat : public CInst {
public:
    CInstLSwitchFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstLSwitchFloat"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override { return "Float Switch"; }
    CString GetHelpText() override { return "Outputs data from the input which most recently changed"; }

    BYTE m_lastInput = 0;     // input that changed last
    int m_lastTriggerId = -1; // -1: nothing handled yet
    float m_value = 0.0f;

private:
    float PullSelected(int id);
};

// VST Parameter (189): one float plug-in parameter with one value per program.
#pragma once
#include <vector>

#include "components/routing/preset_base.h"

class CInstPreset : public CInstPresetBase {
public:
    CInstPreset(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPreset"; }
    CString GetTypeName() override { return "VST Parameter"; }
    CString GetHelpText() override {
        return "Defines a parameter that can be automated and/or used as part of a preset";
    }

    // After the stored value of the current program was changed from outside.
    void ApplyCurrentProgram() { L2R_SetCurrentProg(m_currentProgram, 0, 1); }

    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    float R2L_GetFloat(int id, int out) override;
    void L2R_SetNProgs(int count, int in) override;
    using CInst::L2R_SetNProgs;
    void L2R_SetCurrentProg(int program, int in, BYTE force) override;
    void L2R_SaveCurrentProg(int in) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    void SetValue(int hostIndex, float value) override;
    float GetValue(int) override { return m_value; }
    CString GetName(int) override { return PullString(2); }
    CString GetDisplay(int) override { return PullString(3); }
    CString GetLabel(int) override { return PullString(4); }
    bool IsStoredInPresets() override { return FlagOrTrue(6); }
    bool CanBeAutomated() override { return FlagOrTrue(5); }
    int GetAutomationIndex() override { return m_automationIndex; }

    std::vector<float> m_values{0.0f}; // stored value of each program; its size is m_capacity
    int m_count = 1;
    int m_capacity = 1;
    int m_currentProgram = 0;
    float m_value = 0.0f;
    int m_lastValueId = -1;
    BYTE m_record = 0;
    BYTE m_readRecAfterLoad = 0;

private:
    bool HasCurrentProgram() const { return m_currentProgram >= 0 && m_currentProgram < m_count; }
    // The current program's slot, when the table holds one.
    float* CurrentSlot();
};

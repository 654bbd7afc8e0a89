// VST Parameter Array (409): a row of float parameters; every program stores a whole array.
#pragma once
#include <vector>

#include "components/routing/preset_base.h"

// Entry counts above this are taken as this many; a schematic record beyond it is damaged.
constexpr int kMaxPresetEntries = 65536;

class CInstPresetArray : public CInstPresetBase {
public:
    CInstPresetArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPresetArray"; }
    CString GetTypeName() override { return "VST Parameter Array"; }
    CString GetHelpText() override {
        return "Defines an array of VST parameters that you can then automate and/or use to create presets";
    }

    int GetEntryCount() const { return m_programs.empty() ? 0 : int(m_programs[0].size()); }
    using CInst::SetSize;
    void SetSize(int programs, int entries);
    void ResizeEntries(int entries);
    void SendOutputs(int id);
    void UpdateIndex();
    void ApplyCurrentProgram();
    // kind 1: index minus the automation index, kind 2: minus the preset index, 0: unchanged.
    bool SetStoredValue(int program, int index, float value, int kind);
    float GetStoredValue(int program, int index, int kind);

    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    void L2R_SetNProgs(int count, int in) override;
    using CInst::L2R_SetNProgs;
    void L2R_SetCurrentProg(int program, int in, BYTE force) override;
    void L2R_SaveCurrentProg(int in) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    void SetValue(int hostIndex, float value) override;
    float GetValue(int hostIndex) override;
    CString GetName(int hostIndex) override;
    CString GetDisplay(int hostIndex) override;
    CString GetLabel(int hostIndex) override;
    bool IsStoredInPresets() override { return FlagOrTrue(8); }
    bool CanBeAutomated() override { return FlagOrTrue(7); }
    int GetAutomationIndex() override;

    std::vector<float> m_current;
    std::vector<std::vector<float>> m_programs{std::vector<float>()};
    int m_programCount = 1;
    int m_index = 0;
    int m_currentProgram = 0;
    int m_lastValueId = -1;
    int m_lastIndexId = -1;
    BYTE m_record = 0;

private:
    bool HasCurrentProgram() const {
        return m_currentProgram >= 0 && m_currentProgram < int(m_programs.size());
    }
    // The entry of the host index, -1 when it is not one of this array's entries.
    int HostEntry(int hostIndex) const;
    // The text of input in, pulled while the index points at entry k (output 2 told first).
    CString TextForEntry(int in, int k);
    void ReportAllEntries();
    void OnValue(int id);
    void OnArray(int id);
    void OnReset(int id);
};

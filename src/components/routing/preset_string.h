// VST Preset String (536): one text per program; stored in presets, never a host parameter.
#pragma once
#include <vector>

#include "components/routing/preset_base.h"

// Holds a live text beside the per-program table: programs are switched by copying a slot into
// m_text, and edits reach the slot at once unless the parameter is locked.
class CInstPresetString : public CInstPresetBase {
public:
    CInstPresetString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPresetString"; }
    CString GetTypeName() override { return "VST Preset String"; }
    CString GetHelpText() override {
        return "Defines a text string that can be used as part of a preset.\nStrings are restricted to a "
               "maximum of 255 characters in length";
    }

    // After the stored text of the current program was changed from outside.
    void ApplyCurrentProgram();

    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_SetNProgs(int count, int in) override;
    using CInst::L2R_SetNProgs;
    void L2R_SetCurrentProg(int program, int in, BYTE force) override;
    void L2R_SaveCurrentProg(int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    // Pulled from input 2 at each call, so the name can change while the schematic runs.
    CString GetName(int) override { return PullString(2); }
    bool IsStoredInPresets() override { return true; }
    int GetAutomationIndex() override { return m_automationIndex; }
    bool IsString() override { return true; }

    std::vector<CString> m_strings{CString()}; // its size is m_capacity
    CString m_text;
    // May be larger than m_capacity, as counts above kMaxPrograms are kept without growing the
    // table; index m_strings only after checking both.
    int m_count = 1;
    int m_capacity = 1;
    int m_currentProgram = 0;
    // Id of the last trigger taken on the value input or sent by ApplyCurrentProgram; a repeat is
    // ignored.
    int m_lastValueId = -1;

private:
    bool HasCurrentProgram() const { return m_currentProgram >= 0 && m_currentProgram < m_count; }
    CString* CurrentSlot();
};

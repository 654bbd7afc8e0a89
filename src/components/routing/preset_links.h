// Preset messages without links across modules (To Child Presets, To Parent Manager) and the
// Preset Section that passes the collection and program messages to a group of parameters.
#pragma once
#include "model/inst.h"

constexpr int kPresetTextFileTypeId = 191;
constexpr int kPresetSectionTypeId = 192;
constexpr int kPresetChildrenTypeId = 202;
constexpr int kPresetInParentTypeId = 203;

// To Child Presets (202): hands every preset message at input 0 down to the To Parent Manager
// components of the modules below.
class CInstPresetChildren : public CInst {
public:
    CInstPresetChildren(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPresetChildren() override;
    const char* GetRuntimeClassName() const override { return "CInstPresetChildren"; }
    CString GetTypeName() override { return "To Child Presets"; }
    CString GetHelpText() override;

    void Reconnect() override;
    void Disconnect() override;
    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_SetNProgs(int count, int in) override;
    using CInst::L2R_SetNProgs;
    void L2R_SetCurrentProg(int program, int in, BYTE flag) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(BYTE lock, int in) override;

private:
    template <class F> void ForEachRelay(F send);
};

// To Parent Manager (203): the preset source of the parameters in its module; their value
// reports go up to the manager of the nearest linked To Child Presets above.
class CInstPresetInParent : public CInst {
public:
    CInstPresetInParent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPresetInParent"; }
    CString GetTypeName() override { return "To Parent Manager"; }
    CString GetHelpText() override;

    bool IsPresetInParent() override { return true; }
    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;
    void R2L_PresetChange(float value, CInstPresetBase* sender, int out) override;
};

// Preset Section (192): count and program changes pass; lock, save and reports do not.
class CInstPresetSection : public CInst {
public:
    CInstPresetSection(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPresetSection"; }
    CString GetTypeName() override { return "Preset Section"; }
    CString GetHelpText() override { return CString(); }

    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_SetNProgs(int count, int in) override;
    using CInst::L2R_SetNProgs;
    void L2R_SetCurrentProg(int program, int in, BYTE flag) override;
};

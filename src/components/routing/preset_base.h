// The base of the preset parameters (VST Parameter, VST Parameter Array, VST Preset String):
// the fields every kind keeps for the preset manager, the host-side operations with their
// neutral defaults, and the helpers the kinds share for their inputs and outputs.
#pragma once
#include "model/inst.h"

class CArchive;

// Type ids of the preset components.
constexpr int kPresetParamTypeId = 189;
constexpr int kPresetManagerTypeId = 190;
constexpr int kPresetArrayTypeId = 409;
constexpr int kPresetStringTypeId = 536;
// Program counts from 1 to kMaxPrograms are the ones that size anything.
constexpr int kMaxPrograms = 9999;

class CInstPresetBase : public CInst {
public:
    CInstPresetBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    // The engine's preset managers forget the parameter, so that no host call reaches it.
    ~CInstPresetBase() override;
    const char* GetRuntimeClassName() const override { return "CInstPresetBase"; }

    // ---- Host-side operations: hostIndex is a position in the manager's automation list -----
    virtual void SetValue(int /*hostIndex*/, float /*value*/) {}
    virtual float GetValue(int /*hostIndex*/) { return 0.0f; }
    // hostIndex -1 asks for the component's own name.
    virtual CString GetName(int /*hostIndex*/) { return CString(); }
    virtual CString GetDisplay(int /*hostIndex*/) { return CString(); }
    virtual CString GetLabel(int /*hostIndex*/) { return CString(); }
    virtual bool IsStoredInPresets() { return false; }
    virtual bool CanBeAutomated() { return false; }
    virtual int GetAutomationIndex() { return -1; }
    virtual bool IsString() { return false; }

    // Every kind appends itself, whatever its inputs say.
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_SetLock(BYTE lock, int in) override;

    BYTE m_busy = 0;
    BYTE m_locked = 0;
    int m_presetIndex = -1;
    int m_automationIndex = -1;
    int m_order = -1;

protected:
    // Pulls with a fresh trigger id.
    float PullFloat(int in);
    int PullInt(int in);
    bool PullBoolean(int in);
    CString PullString(int in);
    // True when the input has no link, else its boolean.
    bool FlagOrTrue(int in);
    bool IsLinked(int in);
    void Send(int out, int id);
    // Program changes send values only with an engine outside a silent change.
    bool SendsProgramValues();
    // The value goes to the manager as an automation report through input 0, with busy set.
    void ReportChange(float value);
};

// The damaged-record error of the schematic reader.
[[noreturn]] void ThrowDamagedPresetRecord(const char* what);

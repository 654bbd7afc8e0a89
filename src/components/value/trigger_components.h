// Trigger components: blockers, converters, the trigger gate, divider and transition detector.
#pragma once
#include "components/value/value_base.h"

// Float Trigger Blocker: pulls pass, pushes stop.
class CInstFloatTrigStop : public CInstValueOp {
public:
    CInstFloatTrigStop(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatTrigStop"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, int) override {}
    float R2L_GetFloat(int id, int) override { return InFloat(0, id); }
};

// String, Int and Boolean Trigger Blocker.
class CInstTriggerBlocker : public CInstValueOp {
public:
    CInstTriggerBlocker(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTriggerBlocker"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, int) override {}
    float R2L_GetFloat(int id, int) override { return InFloat(0, id); }
    int R2L_GetInt(int id, int) override { return InInt(0, id); }
    bool R2L_GetBoolean(int id, int) override { return InBoolean(0, id); }
    CString R2L_GetString(int id, int, int) override { return InString(0, id); }
};

// Every push is sent on, also a repeated id.
class CInstFloatToTrigger : public CInstValueOp {
public:
    CInstFloatToTrigger(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatToTrigger"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int) override { SendOutput(id); }
};

// Sends on an edge of the boolean input: false to true (rising) or true to false.
class CInstBoolToTriggerBase : public CInstValueOp {
public:
    CInstBoolToTriggerBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                           const char* name, const char* help, bool rising);
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    bool m_lastState = false;

private:
    bool m_rising;
};

class CInstBoolToTriggerUp : public CInstBoolToTriggerBase {
public:
    CInstBoolToTriggerUp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBoolToTriggerUp"; }
};

class CInstBoolToTriggerDown : public CInstBoolToTriggerBase {
public:
    CInstBoolToTriggerDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBoolToTriggerDown"; }
};

// Trigger Switch: passes a trigger once per id while input 1 is true.
class CInstBSwitchTrig : public CInstValueOp {
public:
    CInstBSwitchTrig(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBSwitchTrig"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool TriggerOnNewLink(int) override { return false; }
};

// Trigger Div: passes every m_divisor-th trigger.
class CInstTriggerDiv : public CInstValueOp {
public:
    CInstTriggerDiv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTriggerDiv"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    bool TriggerOnNewLink(int) override { return false; }
    int m_divisor = 1;
    int m_count = 0;
};

// Int Transition: fires when input 0 moves from the From value to the To value.
class CInstIntTransition : public CInstValueOp {
public:
    CInstIntTransition(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIntTransition"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    int m_previous = -1;
};

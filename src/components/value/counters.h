// Counter, Counter Advanced and Int Loop.
#pragma once
#include "components/value/value_base.h"

class CInstCounter : public CInstValueOp {
public:
    CInstCounter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstCounter"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return m_count; }
    bool TriggerOnNewLink(int) override { return false; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    int m_count = 0;
};

// Counts up, down or back and forth between Min and Max; limit triggers go out before the value.
class CInstCounterUpDown : public CInstValueOp {
public:
    CInstCounterUpDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstCounterUpDown"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int out) override { return out == 0 ? m_value : 0; }
    bool TriggerOnNewLink(int) override { return false; }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    int m_value = 0;
    int m_min = 0;
    int m_max = 0;
    int m_type = 0; // 0 up, 1 down, 2 up and down
    bool m_up = true;
    int m_start = 0;
    bool m_needsParams = false; // stored without its parameters: re-read them after loading

private:
    void StepUp(int old);
    void StepDown(int old);
    void UpdateStart();
    void ClampValue();
    void LimitTrigger(int out);
};

// Sends a burst of steps, one per integer, inside the push that started it.
class CInstIntLoop : public CInstValueOp {
public:
    static constexpr int kStepLimit = 1000;
    CInstIntLoop(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIntLoop"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int out) override { return out == 0 ? m_current : 0; }

    int m_current = 0;
    bool m_running = false;
    bool m_noLimit = false;
};

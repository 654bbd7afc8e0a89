// Random Number (the per-thread generator of the platform) and Float History.
#pragma once
#include <vector>

#include "components/value/value_base.h"

// A read returns the last number drawn; only a trigger draws a new one, so several readers of one
// trigger see the same number.
class CInstFloatRand : public CInstValueOp {
public:
    CInstFloatRand(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatRand"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return m_value; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    // Has no initialiser here; the constructor fills it with a first draw.
    int m_value;
};

// Keeps the last Size values, newest first; m_reversed holds them oldest first.
class CInstFloatArrayHistory : public CInstValueOp {
public:
    CInstFloatArrayHistory(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayHistory"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    // Points at one of the two member vectors, whose contents change in place on later triggers.
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    std::vector<float> m_history;
    // Derived from m_history, so each change there must be followed by Reverse before anyone reads
    // it.
    std::vector<float> m_reversed;

private:
    // A history of 3, 2, 1 gives 1, 2, 3.
    void Reverse() { m_reversed.assign(m_history.rbegin(), m_history.rend()); }
};

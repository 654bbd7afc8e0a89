// Float functions: the trigonometric family by type id, tangent, base-10 logarithm, power and
// pitch to frequency, each with its own caching rule.
#pragma once
#include "components/value/value_base.h"

// Types 410 to 418: computed on push and on pulls of other waves.
class CInstFloatMaths : public CInst {
public:
    CInstFloatMaths(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatMaths"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void InputLinksChanged(int in) override;
    CString GetTypeName() override;
    CString GetHelpText() override;
    // The function of type id typeId at x; 0 for ids outside 410 to 418.
    static float Apply(int typeId, float x);

    int m_lastTriggerId = -2; // -2: never pushed nor pulled
    float m_value = 0.0f;

private:
    void Compute(int id);
    int TypeId() const;
};

// Type 39: tan without a bound, as a stateless operator.
class CInstFloatTan : public CInstValueOp {
public:
    CInstFloatTan(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatTan"; }
    float R2L_GetFloat(int id, int out) override;
};

// Computed on push only (and on the very first pull).
class CInstFloatLog : public CInst {
public:
    CInstFloatLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatLog"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void InputLinksChanged(int in) override;
    CString GetTypeName() override { return "Log10"; }
    CString GetHelpText() override { return "Calculates the base-10 logarithm"; }

    int m_lastTriggerId = -2;
    float m_value = 0.0f;

private:
    void Compute(int id);
};

// Base Value (input 1) to the power Exponent (input 0); pulls of a new wave recompute only
// during a nested send.
class CInstFloatPow : public CInst {
public:
    CInstFloatPow(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatPow"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    CString GetTypeName() override { return "Float Power"; }
    CString GetHelpText() override { return "Calculates x to the power y"; }

    int m_lastTriggerId = -2;
    int m_cacheId = -1;
    float m_value = 0.0f;

private:
    void Compute(int id);
};

// Frequency in cycles per sample of the engine's rate; resends when the rate changes.
class CInstFloatPitchToFreq : public CInst {
public:
    CInstFloatPitchToFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstFloatPitchToFreq() override;
    const char* GetRuntimeClassName() const override { return "CInstFloatPitchToFreq"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    // Joins the engine's sample-rate listeners and sends; Unregister leaves.
    void Register() override;
    void Unregister() override;
    // Out of its module it neither listens nor is passed its module's Register.
    void Disconnect() override;
    void Reconnect() override;
    void SampleRateChanged() override;
    CString GetTypeName() override { return "Pitch to Frequency"; }
    CString GetHelpText() override { return "Converts from pitch to frequency."; }

private:
    void Send(int id);
};

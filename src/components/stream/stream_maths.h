// Per-sample table functions on the engine's sine table: sine and cosine over a quarter period
// (updated every fourth sample) and a full-period lookup (a cosine).
#pragma once
#include "engine/inst_dyn_base2.h"

class CInstDynMathSine : public CInstDynBase2 {
public:
    CInstDynMathSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynMathSine"; }
    CString GetTypeName() override { return "Poly Sine"; }
    static CString MakeText();
};

class CInstDynMathCosine : public CInstDynBase2 {
public:
    CInstDynMathCosine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynMathCosine"; }
    CString GetTypeName() override { return "Poly Cosine"; }
    static CString MakeText();
};

class CInstDynMathTan : public CInstDynBase2 {
public:
    CInstDynMathTan(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynMathTan"; }
    CString GetTypeName() override { return "Poly Tangent"; }
    static CString MakeText();
};

// Note number to normalised frequency (1.0 = half the sample rate) by a power series; the
// scale 440 / (rate / 2) sits in one process-wide block whose address the code reads from a
// 32-bit cell in low memory.
class CInstPitchToFreq : public CInstDynBase2 {
public:
    CInstPitchToFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPitchToFreq() override;
    const char* GetRuntimeClassName() const override { return "CInstPitchToFreq"; }
    CString GetTypeName() override { return "Pitch to Freq"; }
    CString GetHelpText() override { return "Converts from pitch to frequency"; }
    void SampleRateChanged() override;
    void Disconnect() override;
    void Reconnect() override;
    void ResetState() override;
    static CString MakeText();
    // The scale block (four floats) while any instance exists, else null.
    static float* ScaleBlock();

private:
    void Join();
    void Leave();
};

void RegisterStreamMathsComponents();

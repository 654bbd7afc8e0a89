// Simple oscillators without band-limited tables: Sine (the engine's sine table), Ramp (the
// phase itself) and their low-frequency forms, which update on every fourth sample.
#pragma once
#include "components/stream/shared_code.h"
#include "engine/inst_dyn_base2.h"

// in0 is the frequency as a fraction of half the sampling rate, in1 a phase offset in cycles and
// in2 the hard sync.
class CInstDynSine : public CInstDynBase2 {
public:
    CInstDynSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynSine"; }
    CString GetTypeName() override { return "Sine"; }
    CString GetHelpText() override { return "Basic Sine wave oscillator"; }
    void ResetState() override;
    static CString MakeText(bool sync);

    static CSharedCodeSlots s_sharedCode;
    // The constructor sets this before it makes the text; changing it afterwards does not alter
    // code already built.
    bool m_bSync = false;
};

// Takes the frequency in in0, scaled as for Sine, and the hard sync in in1; there is no phase
// offset.
class CInstDynRamp : public CInstDynBase2 {
public:
    CInstDynRamp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynRamp"; }
    CString GetTypeName() override { return "Ramp"; }
    CString GetHelpText() override { return "Non-bandlimited ramp wave running between zero and one"; }
    static CString MakeText(bool sync);

    bool m_bSync = false;
};

// in0 is a fraction of the full sampling rate. The offset in in1 is added after the phase is
// stored, so it does not accumulate.
class CInstPolySSine : public CInstDynBase2 {
public:
    CInstPolySSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolySSine"; }
    CString GetTypeName() override { return "Sine LFO"; }
    CString GetHelpText() override { return "Low frequency Sine wave oscillator"; }
    void ResetState() override;
    static CString MakeText();

    static CSharedCodeSlots s_sharedCode;
};

// in0 is the step per update: at 0.01 a cycle takes 100 updates, which is 400 samples.
class CInstPolySRamp : public CInstDynBase2 {
public:
    CInstPolySRamp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolySRamp"; }
    CString GetTypeName() override { return "Ramp LFO"; }
    static CString MakeText();
};

void RegisterSineOscillatorComponents();

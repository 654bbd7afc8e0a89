// Second-order low-pass filtering: a two-section low-pass with stream cutoff and resonance, its
// coefficients as streams, and a section driven by five coefficient streams.
#pragma once
#include "engine/inst_dyn_base2.h"

class CInstFilterLP : public CInstDynBase2 {
public:
    CInstFilterLP(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFilterLP"; }
    CString GetTypeName() override { return "Biquad Filter"; }
    CString GetHelpText() override {
        return "A low pass biquad IIR filter using 2 poles, 2 zeros and 12dB per octave";
    }
    static CString MakeText();
};

class CInstDynFilterCoefs : public CInstDynBase2 {
public:
    CInstDynFilterCoefs(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynFilterCoefs"; }
    CString GetTypeName() override { return "Filter Coefficients"; }
    CString GetHelpText() override {
        return "Calculates the coefficients used for a biquad IIR filter using 2 poles, 2 zeros and 12dB per "
               "octave";
    }
    static CString MakeText();
};

class CInstDynFilter2P2Z : public CInstDynBase2 {
public:
    CInstDynFilter2P2Z(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynFilter2P2Z"; }
    CString GetTypeName() override { return "Biquad Filter Coeff"; }
    CString GetHelpText() override {
        return "A coefficient controlled biquad filter using 2 poles, 2 zeros and 12dB per octave. The "
               "coefficients for this filter are taken as inputs";
    }
    static CString MakeText();
};

// The smallest resonance the coefficient blocks use: at 0 or below the reciprocal estimate would
// make the coefficients, and from then on the filter states, non-finite.
inline constexpr float kBiquadMinResonance = 0.01f;

void RegisterStreamBiquadComponents();

// Spectral components of the float-array family: FFT and iFFT of a real and an imaginary
// array, Graph FFT (magnitude and phase for display) and the biquad response graphs.
#pragma once
#include <vector>

#include "components/value/float_array_operators.h"

// Transforms the pair on every trigger; the results are saved.
class CInstGraphFFTRI : public CInst {
public:
    CInstGraphFFTRI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstGraphFFTRI"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "FFT"; }
    CString GetHelpText() override;
    std::vector<float>* R2L_GetFloatArray(int, int out) override { return out == 1 ? &m_imag : &m_real; }

    std::vector<float> m_real, m_imag;

protected:
    virtual int Direction() const { return 1; }
};

class CInstGraphIFFTRI : public CInstGraphFFTRI {
public:
    using CInstGraphFFTRI::CInstGraphFFTRI;
    const char* GetRuntimeClassName() const override { return "CInstGraphIFFTRI"; }
    CString GetTypeName() override { return "iFFT"; }
    CString GetHelpText() override;

protected:
    int Direction() const override { return -1; }
};

// Magnitude and phase in degrees of a real signal, at most 16384 points.
class CInstGraphFFT : public CInst {
public:
    CInstGraphFFT(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphFFT"; }
    void AfterLoad() override { Compute(); }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, int) override { Compute(); }
    CString GetTypeName() override { return "Graph FFT"; }
    CString GetHelpText() override;
    std::vector<float>* R2L_GetFloatArray(int, int out) override;

    static constexpr int kMaxPoints = 16384;
    std::vector<float> m_magnitude, m_phase;

private:
    void Compute();
};

// The power ratio of a second-order filter over a frequency grid, linear or in dB.
class CInstBiquadFreq : public CInstCachedArrayOp {
public:
    CInstBiquadFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBiquadFreq"; }
    bool TriggerOnNewLink(int) override { return false; }

protected:
    void Compute(int id) override;
};

// The phase in radians of a second-order filter over a frequency grid.
class CInstBiquadPhase : public CInstCachedArrayOp {
public:
    CInstBiquadPhase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBiquadPhase"; }
    bool TriggerOnNewLink(int) override { return false; }

protected:
    void Compute(int id) override;
};

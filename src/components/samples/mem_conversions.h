// Conversions between Mems and the float and int arrays.
#pragma once
#include <vector>

#include "components/samples/mem.h"
#include "model/inst.h"

// Copies a buffer into a float array, each 32-bit value taken as a float.
class CInstMemToFloatArray : public CInst {
public:
    CInstMemToFloatArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemToFloatArray"; }
    CString GetTypeName() override { return "Mem to Float Array"; }
    CString GetHelpText() override { return "Converts a mem buffer to an array of floats"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_values; }
    int R2L_GetInt(int, int) override { return m_count; }

    std::vector<float> m_values;
    int m_count = 0;

private:
    void Convert();
};

// Reduces a mono or stereo buffer to the minima and maxima of groups of Step frames.
class CInstMemStereoToFloatArray : public CInst {
public:
    CInstMemStereoToFloatArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemStereoToFloatArray"; }
    CString GetTypeName() override { return "Mem to Float Array Min/Max"; }
    CString GetHelpText() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int out) override;
    int R2L_GetInt(int, int out) override { return out == 4 ? m_groups : 0; }

    // Left minima, left maxima, right minima, right maxima.
    std::vector<float> m_arrays[4];
    int m_groups = 0;

private:
    void Reduce();
};

// A float or int array (by the type of input 0) as a mono Mem of floats.
class CInstFloatArrayToMem : public CInst {
public:
    CInstFloatArrayToMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayToMem"; }
    CString GetTypeName() override;
    CString GetHelpText() override;

    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int, int) override { return m_buffer.GetMem(); }

    CMemHolder m_buffer;

private:
    bool TakesFloats();
};

// An int array as a mono Mem of ints.
class CInstIntArrayToMem : public CInst {
public:
    CInstIntArrayToMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIntArrayToMem"; }
    CString GetTypeName() override { return "Int Array to Int Mem"; }
    CString GetHelpText() override {
        return "Converts an Int Array to a Mem (consisting of ints) which can be then read at sampling rate";
    }

    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int, int) override { return m_buffer.GetMem(); }

    CMemHolder m_buffer;
};

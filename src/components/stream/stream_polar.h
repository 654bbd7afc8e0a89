// Triggered converters between real/imaginary and magnitude/phase float arrays. Plain components:
// they compute when an input is pushed and keep (and save) their last results.
#pragma once
#include <vector>

#include "model/inst.h"

class CInstPolarArrays : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int out) override { return out == 0 ? &m_first : &m_second; }
    void SaveData(CArchive& ar) override;
    // Both arrays are emptied first; a count below 0 or beyond the bytes left throws.
    void LoadData(CArchive& ar, WORD version) override;

    std::vector<float> m_first;
    std::vector<float> m_second;

protected:
    // Both inputs' arrays (a missing one empty), the shorter padded with zeros to the longer.
    void Inputs(int id, std::vector<float>& a, std::vector<float>& b);
    virtual void Convert(const std::vector<float>& a, const std::vector<float>& b) = 0;
};

class CInstRItoMagPhase : public CInstPolarArrays {
public:
    using CInstPolarArrays::CInstPolarArrays;
    const char* GetRuntimeClassName() const override { return "CInstRItoMagPhase"; }

protected:
    void Convert(const std::vector<float>& re, const std::vector<float>& im) override;
};

class CInstMagPhaseToRI : public CInstPolarArrays {
public:
    using CInstPolarArrays::CInstPolarArrays;
    const char* GetRuntimeClassName() const override { return "CInstMagPhaseToRI"; }

protected:
    void Convert(const std::vector<float>& mag, const std::vector<float>& phase) override;
};

void RegisterStreamPolarComponents();

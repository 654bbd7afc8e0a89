// Down-sample: closes an oversampled part of a stream section by running the stage-1 code
// upstream of its input twice per sample, then passing the last value on.
#pragma once
#include "engine/inst_dyn_base2.h"

class CInstOSdown : public CInstDynBase2 {
public:
    using CInstDynBase2::CInstDynBase2;
    const char* GetRuntimeClassName() const override { return "CInstOSdown"; }
    CString GetTypeName() override { return "Down-sample"; }
    CString GetHelpText() override {
        return "Use when down-sampling from an oversampled section of the schematic";
    }

    using CInstDynBase2::L2R_TriggerId;
    using CInstDynBase2::R2L_Compile;
    void L2R_TriggerId(int, int) override {}
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override;
    int SourceRunsPerSample() const override { return 2; }
};

void RegisterDownSampleComponent();

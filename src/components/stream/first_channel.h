// First Channel Poly to Mono: Poly to Mono that runs only the first voice group of its section
// and hands on that group's lanes under their voice mask, without summing them.
#pragma once
#include "engine/poly/poly_to_mono.h"

class CInstFirstChannelPolyToMono : public CInstPolyToMono {
public:
    using CInstPolyToMono::CInstPolyToMono;
    const char* GetRuntimeClassName() const override { return "CInstFirstChannelPolyToMono"; }
    CString GetTypeName() override { return "First Channel Poly to Mono"; }
    CString GetHelpText() override;

    using CInstPolyToMono::R2L_Compile;
    void RebuildGroupTable() override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* length, int out) override;
    // The call loop with its addresses and jump sizes.
    CString FirstChannelText(BYTE* mainData) const;
};

void RegisterFirstChannelComponent();

// Envelope Control: a stage per lane that the voice machinery starts and releases, for envelopes
// built in the schematic; End finishes it (and, with Hold, the voice).
#pragma once
#include "engine/poly/poly_adsr_base.h"

class CInstPolyADSRsrStage : public CInstPolyADSRBase {
public:
    CInstPolyADSRsrStage(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyADSRsrStage"; }
    CString GetTypeName() override { return "Envelope Control"; }
    CString GetHelpText() override;
    static CString Text();

    bool PassesSection(int in) override { return in == 0; }
    void InitLaneData(int id, CSoundProcess* process, int lane, WORD out) override;
    void PolyRegisterRelease(int id, CSoundProcess* group, int lane) override;
    void PolyLaneRelease(CSoundProcess*, int) override {}
};

void RegisterEnvelopeControlComponent();

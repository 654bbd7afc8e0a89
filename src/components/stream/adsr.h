// The attack, decay, sustain and release envelopes of a poly section: one envelope per lane,
// whose float "stage" variable the voice machinery starts, releases and watches.
#pragma once
#include "engine/poly/poly_adsr_base.h"

// What the three envelopes share: the parameters written at voice start and the stage
// registration with the voice group.
class CInstPolyADSRKind : public CInstPolyADSRBase {
public:
    CInstPolyADSRKind(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int minimum,
                      bool everyFourth, bool clampSustain);
    const char* GetRuntimeClassName() const override { return "CInstPolyADSRKind"; }

    void InitLaneData(int id, CSoundProcess* process, int lane, WORD out) override;
    void PolyVoiceStart(CSoundProcess* process, int lane, int id) override;
    void PolyRegisterRelease(int id, CSoundProcess* group, int lane) override;
    void PolyLaneRelease(CSoundProcess* group, int lane) override;

    // Pulls A, D, S and R and writes the lane's rates.
    void WriteLaneParameters(int id, CSoundProcess* process, int lane);
    // Hands the lane's stage (and fast-release mask) to the group, on the list Hold chooses.
    void RegisterLaneStage(int id, CSoundProcess* process, int lane);

    // The declarations and statements shared by the three texts.
    static CString Declarations(const char* stage, const char* fastReleaseAmt, bool manual);
    static CString Steps(bool everyFourth, bool manual);

    // Rates of one lane as written at voice start.
    struct Rates {
        float sustain, attack, decay, release, relSamples;
    };
    static Rates ComputeRates(float s, int a, int d, int r, int minimum, bool everyFourth, bool clampSustain);

private:
    int m_minimum;
    bool m_everyFourth;
    bool m_clampSustain;
};

class CInstPolyADSRsr : public CInstPolyADSRKind {
public:
    CInstPolyADSRsr(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyADSRsr"; }
    CString GetTypeName() override { return "ADSR (automatic)"; }
    CString GetHelpText() override;
    static CString Text();
};

class CInstPolyADSR2 : public CInstPolyADSRKind {
public:
    CInstPolyADSR2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyADSR2"; }
    CString GetTypeName() override { return "ADSR4 (automatic)"; }
    CString GetHelpText() override;
    void ResetState() override;
    static CString Text();
};

class CInstPolyADSR2Trig : public CInstPolyADSRKind {
public:
    CInstPolyADSR2Trig(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyADSR2Trig"; }
    CString GetTypeName() override { return "ADSR (manual)"; }
    CString GetHelpText() override;
    // The gate and trigger streams come from the section too.
    bool PassesSection(int in) override { return in == 5 || in == 6; }
    static CString Text();
};

void RegisterAdsrComponents();

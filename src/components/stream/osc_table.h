// Band-limited table oscillators: Sawtooth, Sawtooth HB, Sawtooth DB, Triangle and Sawtooth NI.
// Per sample and lane they pick the table of the engine's saw or triangle set whose partials
// stay below the limit the frequency gives, and read it at the phase (interpolated, except NI).
#pragma once
#include "components/stream/shared_code.h"
#include "engine/inst_dyn_base2.h"

// The four interpolating oscillators, which differ only in the table choice and the set read.
class CInstPolySawBase : public CInstDynBase2 {
public:
    enum Variant { kSaw, kSawHalf, kSawDouble, kTriangle };

    const char* GetRuntimeClassName() const override { return "CInstPolySawBase"; }

    // The stream text of a variant, in the SSE2 or the x87 form, with or without hard sync.
    static CString MakeText(Variant variant, bool sync, bool sse2);

    bool m_bSync = false;

protected:
    CInstPolySawBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, Variant variant,
                     CSharedCodeSlots& sharedCode);
};

class CInstPolySaw : public CInstPolySawBase {
public:
    CInstPolySaw(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolySaw"; }
    CString GetTypeName() override { return "Sawtooth"; }
    CString GetHelpText() override {
        return "Generates a bandlimited Sawtooth wave using a 256*2K sample wave table and linear "
               "interpolation";
    }
    void ResetState() override;
    static CSharedCodeSlots s_sharedCode;
};

class CInstPolySaw2 : public CInstPolySawBase {
public:
    CInstPolySaw2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolySaw2"; }
    CString GetTypeName() override { return "Sawtooth HB"; }
    CString GetHelpText() override {
        return "Same as the Sawtooth but only using harmonics up to half of the available bandwidth";
    }
    void ResetState() override;
    static CSharedCodeSlots s_sharedCode;
};

class CInstPolySawDB : public CInstPolySawBase {
public:
    CInstPolySawDB(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolySawDB"; }
    CString GetTypeName() override { return "Sawtooth DB"; }
    CString GetHelpText() override {
        return "Same as the Sawtooth but uses harmonics up to double the available bandwidth.\nThis is "
               "provided "
               "primarily for learning purposes.";
    }
    void ResetState() override;
    static CSharedCodeSlots s_sharedCode;
};

class CInstPolyTri : public CInstPolySawBase {
public:
    CInstPolyTri(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyTri"; }
    CString GetTypeName() override { return "Triangle"; }
    CString GetHelpText() override {
        return "Generates a bandlimited Triangle wave using a 256*2K sample wave table and linear "
               "interpolation";
    }
    void ResetState() override;
    static CSharedCodeSlots s_sharedCode;
};

// Nearest entry without interpolation; f is a fraction of the sampling rate.
class CInstPolySawNI : public CInstDynBase2 {
public:
    CInstPolySawNI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolySawNI"; }
    CString GetTypeName() override { return "Sawtooth NI"; }
    static CString MakeText();
};

void RegisterTableOscillatorComponents();

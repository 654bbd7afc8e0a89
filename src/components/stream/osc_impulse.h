// Impulse: one sample of 1 followed by zeros. It is also a voice source: a trigger starts a
// voice group of its own, so the section it feeds hears the impulse from freshly initialised
// data.
#pragma once
#include "engine/inst_dyn_base2.h"

class CInstDynImpulse : public CInstDynBase2 {
public:
    CInstDynImpulse(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDynImpulse() override;
    const char* GetRuntimeClassName() const override { return "CInstDynImpulse"; }
    CString GetTypeName() override { return "Impulse"; }
    CString GetHelpText() override {
        return "Generates an impulse signal. This has a value of one as the first sample and zero for all "
               "others";
    }

    void vCompile(int version, BYTE* dataArea) override;
    void L2R_TriggerId(int id, int in) override;
    void RemoveRegistered(CSoundProcess* process) override;
    // Nothing in a schematic triggers it (it has no input): its impulse is the program's.
    bool StartsVoices() const override { return false; }

    CPtrArray m_sectionComponents; // stream components downstream, refilled on every vCompile
    CArray<CSoundProcess*> m_processes;
    bool m_bRunning = false;
};

void RegisterImpulseComponent();

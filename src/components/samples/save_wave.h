// Save Wave: the floats of a Mem written as a 16-bit PCM wave file on a trigger.
#pragma once
#include "model/inst.h"

class CInstWriteWave : public CInst {
public:
    CInstWriteWave(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstWriteWave"; }
    CString GetTypeName() override { return "Save Wave"; }
    CString GetHelpText() override { return "Saves data from a mem to a .wav file"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

    // x * 32767 + 0.5 towards zero, clipped to +-32767 (NaN gives 0).
    static int SampleValue(float x);
    // The file a path text saves to: its folder, its name without extension, ".wav"; empty when
    // the text has no folder or no name.
    static CString TargetPath(const CString& text);
};

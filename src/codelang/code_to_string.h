// Code to String: the dump of the code object linked to its input, as text.
#pragma once
#include "model/inst.h"

class CInstCodeToString : public CInst {
public:
    CInstCodeToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstCodeToString"; }

    using CInst::L2R_TriggerId;
    using CInst::R2L_GetString;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Code to Str'g"; }
    CString GetHelpText() override { return CString(); }
};

// Add (127) and Multiply (164): arithmetic on inputs that take a link of any connector type.
// Triggers pass straight through; results are computed when pulled.
#pragma once
#include "model/inst.h"

class CFloatBuffer;

class CInstAllAdd : public CInst {
public:
    CInstAllAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstAllAdd"; }
    CString GetTypeName() override { return "Add"; }
    CString GetHelpText() override { return "General adder component"; }

    bool IsInputAnyType(short) override { return true; }
    // Never retypes the output; with Template it answers the type the linked inputs expect.
    int SetOutputType(int out, int type) override;
    void L2R_TriggerId(int id, int in) override;
    // The type-setting push: both inputs and output 0 take the type; it goes no further.
    void L2R_TriggerId(int id, int value, int type, int in) override;
    using CInst::L2R_TriggerId;
    float R2L_GetFloat(int id, int out) override;
    int GetAdaptedType() const override { return m_type; }
    void SetAdaptedType(int type) override { m_type = type; }

    int m_type = 20;

private:
    int m_lastTriggerId = -1;
};

class CInstAllMult : public CInst {
public:
    CInstAllMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAllMult() override;
    const char* GetRuntimeClassName() const override { return "CInstAllMult"; }
    CString GetTypeName() override { return "Multiply"; }
    CString GetHelpText() override;

    bool IsInputAnyType(short) override { return true; }
    void AfterLoad() override;
    // Inputs take the type of what they are linked to; output 0 that of the inputs it feeds.
    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    // A float list times a Float is computed here, once per wave; the trigger always passes.
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    // The list made by the last trigger while the inputs are a list and a Float, else null.
    CFloatBuffer* R2L_GetGraph(int id, int out) override;

    CFloatBuffer* m_product = nullptr; // owned

private:
    bool ListTimesFloat();
    int m_lastTriggerId = -1;
};

// General Divide and Modulus: Template connectors that take the types they are linked to;
// float and int answers with their own rules, and a float array divided by a float.
#pragma once
#include "components/value/value_base.h"

class CInstAllDivBase : public CInstValueOp {
public:
    CInstAllDivBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                    const char* help);
    ~CInstAllDivBase() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    void AfterLoad() override;

    CFloatBuffer* m_buffer = nullptr; // the last array result

protected:
    // The float answer for one pair (also each array element) and the int answer.
    virtual float ApplyFloat(float a, float b) const = 0;
    virtual int ApplyInt(int a, int b) const = 0;
    bool IsArrayByFloat();

public:
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
};

class CInstAllDiv : public CInstAllDivBase {
public:
    CInstAllDiv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstAllDiv"; }

protected:
    // a / b in double precision; IEEE rules for b = 0.
    float ApplyFloat(float a, float b) const override;
    // b = 0: -1; -2147483648 / -1: -2147483648.
    int ApplyInt(int a, int b) const override;
};

class CInstAllModulus : public CInstAllDivBase {
public:
    CInstAllModulus(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstAllModulus"; }

protected:
    // Both truncated to ints (saturating, NaN as 0); a divisor of 0 gives -1.
    float ApplyFloat(float a, float b) const override;
    // b = 0: -1; -2147483648 % -1: 0.
    int ApplyInt(int a, int b) const override;
};

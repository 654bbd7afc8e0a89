// Float operators: stateless, computed from the inputs when output 0 is pulled.
#pragma once
#include "components/value/value_base.h"

// Two Float inputs, one Float output: Apply(input 0, input 1), inputs pulled in that order.
class CInstFloatBinary : public CInstValueOp {
public:
    using CInstValueOp::CInstValueOp;
    float R2L_GetFloat(int id, int out) override;
    virtual float Apply(float a, float b) const = 0;
};

class CInstFloatUnary : public CInstValueOp {
public:
    using CInstValueOp::CInstValueOp;
    float R2L_GetFloat(int id, int out) override;
    virtual float Apply(float a) const = 0;
};

#define FG_FLOAT_OPERATOR(Class, Base, Params)                                                               \
    class Class : public Base {                                                                              \
    public:                                                                                                  \
        Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);                          \
        const char* GetRuntimeClassName() const override { return #Class; }                                  \
        float Apply Params const override;                                                                   \
    };

FG_FLOAT_OPERATOR(CInstFloatAdd, CInstFloatBinary, (float a, float b))
FG_FLOAT_OPERATOR(CInstFloatSub, CInstFloatBinary, (float a, float b))
FG_FLOAT_OPERATOR(CInstFloatDiv, CInstFloatBinary, (float a, float b))
FG_FLOAT_OPERATOR(CInstFloatMax, CInstFloatBinary, (float a, float b))
FG_FLOAT_OPERATOR(CInstFloatMin, CInstFloatBinary, (float a, float b))
FG_FLOAT_OPERATOR(CInstFloatAbs, CInstFloatUnary, (float a))
FG_FLOAT_OPERATOR(CInstFloatInv, CInstFloatUnary, (float a))
FG_FLOAT_OPERATOR(CInstFloatInvert, CInstFloatUnary, (float a))
#undef FG_FLOAT_OPERATOR

// Float Mult also answers an int pull: the product truncated toward zero.
class CInstFloatMult : public CInstFloatBinary {
public:
    CInstFloatMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatMult"; }
    float Apply(float a, float b) const override;
    int R2L_GetInt(int id, int out) override;
};

// Float to String: the float as a Float output prints it ("%g", or "%.8g" with exact floats).
class CInstConvFloatToString : public CInstValueOp {
public:
    CInstConvFloatToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstConvFloatToString"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

// Int operators: stateless, computed from the inputs when output 0 is pulled.
#pragma once
#include "components/value/value_base.h"

// Two Int inputs, one Int output: Apply(input 0, input 1), inputs pulled in that order.
class CInstIntBinary : public CInstValueOp {
public:
    using CInstValueOp::CInstValueOp;
    int R2L_GetInt(int id, int out) override;
    virtual int Apply(int a, int b) const = 0;
};

// One Int input, one Int output.
class CInstIntUnary : public CInstValueOp {
public:
    using CInstValueOp::CInstValueOp;
    int R2L_GetInt(int id, int out) override;
    virtual int Apply(int a) const = 0;
};

#define FG_INT_OPERATOR(Class, Base, Params)                                                                 \
    class Class : public Base {                                                                              \
    public:                                                                                                  \
        Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);                          \
        const char* GetRuntimeClassName() const override { return #Class; }                                  \
        int Apply Params const override;                                                                     \
    };

FG_INT_OPERATOR(CInstIntAdd, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntSub, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntMult, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntDiv, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntModulo, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntMin, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntMax, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntAnd, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntShiftLeft, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntShiftRight, CInstIntBinary, (int a, int b))
FG_INT_OPERATOR(CInstIntAbs, CInstIntUnary, (int a))
FG_INT_OPERATOR(CInstIntInv, CInstIntUnary, (int a))
#undef FG_INT_OPERATOR

class CInstIntToHex : public CInstValueOp {
public:
    CInstIntToHex(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIntToHex"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

class CInstHexToInt : public CInstValueOp {
public:
    CInstHexToInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstHexToInt"; }
    int R2L_GetInt(int id, int out) override;
};

// 32-bit arithmetic with wrap-around and defined results where the machine would trap.
namespace intops {
int Add(int a, int b);
int Sub(int a, int b);
int Mult(int a, int b);
int Negate(int a);
// a / b truncated toward zero; -2147483648 / -1 gives -2147483648. b must not be 0.
int Quotient(int a, int b);
// Remainder with the sign of a; -2147483648 % -1 gives 0. b must not be 0.
int Remainder(int a, int b);
// "%X", with a "0" in front when the digit count is odd.
CString ToHex(int value);
// As "%X" scans: white space, optional sign, optional 0x; 0 when no digit follows. Numbers
// beyond 32 bits saturate at FFFFFFFF before the sign applies.
int FromHex(const char* text);
} // namespace intops

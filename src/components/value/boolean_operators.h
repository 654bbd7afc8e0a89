// Booleans and comparisons: stateless, output 0 a Boolean computed when pulled.
#pragma once
#include "components/value/value_base.h"

// Turns a Boolean pull into a call of Evaluate, so a derived operator supplies only its
// calculation and its texts.
class CInstBooleanOp : public CInstValueOp {
public:
    using CInstValueOp::CInstValueOp;
    // The output number is ignored and the result is not cached; two pulls evaluate twice.
    bool R2L_GetBoolean(int id, int /*out*/) override { return Evaluate(id); }
    // Pulls what it needs with the id.
    virtual bool Evaluate(int id) = 0;
};

// Declares one operator; #Class makes the runtime class name the same text as the C++ name, so
// renaming a class changes both.
#define FG_BOOLEAN_OPERATOR(Class)                                                                           \
    class Class : public CInstBooleanOp {                                                                    \
    public:                                                                                                  \
        Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);                          \
        const char* GetRuntimeClassName() const override { return #Class; }                                  \
        bool Evaluate(int id) override;                                                                      \
    };

// Each class listed here also needs a constructor line and an Evaluate body in the source file, or
// linking fails.
FG_BOOLEAN_OPERATOR(CInstBooleanAnd)
FG_BOOLEAN_OPERATOR(CInstBooleanOr)
FG_BOOLEAN_OPERATOR(CInstBoolNot)
FG_BOOLEAN_OPERATOR(CInstIntLess)
FG_BOOLEAN_OPERATOR(CInstIntLessEqual)
FG_BOOLEAN_OPERATOR(CInstIntGreater)
FG_BOOLEAN_OPERATOR(CInstIntGreaterEqual)
FG_BOOLEAN_OPERATOR(CInstCompInt)
FG_BOOLEAN_OPERATOR(CInstLess)
FG_BOOLEAN_OPERATOR(CInstFloatLessEqual)
FG_BOOLEAN_OPERATOR(CInstFloatGreater)
FG_BOOLEAN_OPERATOR(CInstFloatGreaterEqual)
FG_BOOLEAN_OPERATOR(CInstCompFloat)
FG_BOOLEAN_OPERATOR(CInstCompString)
#undef FG_BOOLEAN_OPERATOR

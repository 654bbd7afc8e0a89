// Double-precision stream components: add, subtract, multiply, round to nearest, the conversions
// between float and double streams, and HPCounter (connectors only, no code).
#pragma once
#include "engine/inst_dyn_base2_double.h"

// Its text comes from BinaryText, shared with the subtract and multiply classes, so a change there
// reaches all three.
class CInstDynDAdd : public CInstDynBase2Double {
public:
    CInstDynDAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynDAdd"; }
    CString GetTypeName() override;
    CString GetHelpText() override { return "Adds two double precisions signals together"; }
};

// The one of the three two-operand classes for which swapping the inputs changes the result.
class CInstDynDSub : public CInstDynBase2Double {
public:
    CInstDynDSub(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynDSub"; }
    CString GetTypeName() override;
    CString GetHelpText() override { return "Subtracts one double precision signal from another"; }
};

class CInstDynDMult : public CInstDynBase2Double {
public:
    CInstDynDMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynDMult"; }
    CString GetTypeName() override;
    CString GetHelpText() override { return "Multiplies two double precisions signals together"; }
};

// The output is still a double stream, so whole numbers beyond the 32-bit integer range fit:
// 3000000000.4 gives 3000000000.0.
class CInstD2I : public CInstDynBase2Double {
public:
    CInstD2I(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstD2I"; }
    CString GetTypeName() override { return "Double Round Nearest"; }
    CString GetHelpText() override {
        return "Converts double precision stream values to the nearest integer value";
    }
    // Empty on purpose of the override: a trigger ends here and the base class's handling does not
    // run.
    void L2R_TriggerId(int, int) override {}
};

// Narrowing rounds to what a float can hold: 16777217 comes out as 16777216.
class CInstD2S : public CInstDynBase2Double {
public:
    CInstD2S(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstD2S"; }
    CString GetTypeName() override { return "Double to Stream"; }
    CString GetHelpText() override { return "Converts a double precision stream to a stream"; }
    void L2R_TriggerId(int, int) override {}
};

// The reverse of CInstD2S. Each ordinary float has an exact double, so going through both gives
// the same value back.
class CInstS2D : public CInstDynBase2Double {
public:
    CInstS2D(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstS2D"; }
    CString GetTypeName() override { return "Stream to Double"; }
    CString GetHelpText() override { return "Converts a stream to a double precision stream"; }
    void L2R_TriggerId(int, int) override {}
};

// Derives from the float base class, unlike its neighbours, and sets no text. The inherited
// constructor has the parameters Create needs, so it registers like the others.
class CInstDCounter : public CInstDynBase2 {
public:
    using CInstDynBase2::CInstDynBase2;
    const char* GetRuntimeClassName() const override { return "CInstDCounter"; }
    CString GetTypeName() override { return "HPCounter"; }
    CString GetHelpText() override { return "High Precision Counter"; }
    // Triggers stop here as well, without reaching CInstDynBase2.
    void L2R_TriggerId(int, int) override {}
};

// Has to run before the factory can make these classes by name; RegisterStreamDspComponents calls
// it.
void RegisterStreamDoubleComponents();

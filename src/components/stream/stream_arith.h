// Stream arithmetic and comparisons: one packed instruction over the four lanes between a load
// of input 0 and a store to output 0.
#pragma once
#include "engine/inst_dyn_base2.h"

// Load in0, the given instruction, store out0; compiled into the class's shared code object
// when sharedCode is given, else into the component's own.
class CInstDynOp : public CInstDynBase2 {
public:
    const char* GetRuntimeClassName() const override { return "CInstDynOp"; }

protected:
    CInstDynOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* op,
               CCode** sharedCode);
    // The type id of the catalogue symbol, 0 without one.
    int TypeId() const;
};

class CInstDynAdd : public CInstDynOp {
public:
    CInstDynAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynAdd"; }
    CString GetTypeName() override;
    CString GetHelpText() override;
    // Releases the class's shared code object (sent when the last engine goes).
    void ResetState() override;
    static CCode* s_pSharedCode;
};

class CInstDynSub : public CInstDynOp {
public:
    CInstDynSub(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynSub"; }
    CString GetTypeName() override;
    CString GetHelpText() override;
    // Releases the class's shared code object (sent when the last engine goes).
    void ResetState() override;
    static CCode* s_pSharedCode;
};

class CInstDynMult : public CInstDynOp {
public:
    CInstDynMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynMult"; }
    CString GetTypeName() override;
    CString GetHelpText() override;
    // Releases the class's shared code object (sent when the last engine goes).
    void ResetState() override;
    static CCode* s_pSharedCode;
};

class CInstDynDiv : public CInstDynOp {
public:
    CInstDynDiv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynDiv"; }
    CString GetTypeName() override;
    CString GetHelpText() override;
    // Releases the class's shared code object (sent when the last engine goes).
    void ResetState() override;
    static CCode* s_pSharedCode;
};

class CInstDynMin : public CInstDynOp {
public:
    CInstDynMin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynMin"; }
    CString GetTypeName() override { return "Stream Min"; }
    CString GetHelpText() override { return "Calculates the minimum of two signals"; }
    // Releases the class's shared code object (sent when the last engine goes).
    void ResetState() override;
    static CCode* s_pSharedCode;
};

class CInstDynMax : public CInstDynOp {
public:
    CInstDynMax(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynMax"; }
    CString GetTypeName() override { return "Stream Max"; }
    CString GetHelpText() override { return "Calculates the maximum of two signals"; }
    // Releases the class's shared code object (sent when the last engine goes).
    void ResetState() override;
    static CCode* s_pSharedCode;
};

class CInstDynAddInt : public CInstDynOp {
public:
    CInstDynAddInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynAddInt"; }
    CString GetTypeName() override;
    CString GetHelpText() override { return "Adds two integer signals together"; }
};

class CInstDynOneOverX : public CInstDynOp {
public:
    CInstDynOneOverX(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynOneOverX"; }
    CString GetTypeName() override { return "Poly Invert"; }
};

// The comparisons write a lane mask (all bits set for true) and retype their operands from the
// type their output is given.
class CInstDynCompare : public CInstDynOp {
public:
    const char* GetRuntimeClassName() const override { return "CInstDynCompare"; }
    void R2L_SetInOutType(int id, int type, int out) override;

protected:
    // name: the display name after "Stream " or "Mono "; streamTypeId: the type id of the
    // adaptive form.
    CInstDynCompare(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* op,
                    const char* name, int streamTypeId);
    CString CompareName() const;

    int m_lastQueryId = -1;

private:
    const char* m_name;
    int m_streamTypeId;
};

class CInstDynGreaterEqual : public CInstDynCompare {
public:
    CInstDynGreaterEqual(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynGreaterEqual"; }
    CString GetTypeName() override { return CompareName(); }
    CString GetHelpText() override;
};

class CInstDynGreater : public CInstDynCompare {
public:
    CInstDynGreater(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynGreater"; }
    CString GetTypeName() override { return CompareName(); }
    CString GetHelpText() override;
};

class CInstDynLessEqual : public CInstDynCompare {
public:
    CInstDynLessEqual(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynLessEqual"; }
    CString GetTypeName() override { return CompareName(); }
    CString GetHelpText() override;
};

class CInstDynLess : public CInstDynCompare {
public:
    CInstDynLess(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynLess"; }
    CString GetTypeName() override { return CompareName(); }
    CString GetHelpText() override;
};

// Registers the classes above with the factory.
void RegisterStreamArithComponents();

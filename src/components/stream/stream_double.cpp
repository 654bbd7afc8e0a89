/*
 * Supplies the assembler text for arithmetic, rounding and conversion on double streams. A double
 * spans two 4-byte elements, so the four lanes of a double stream are addressed as 0, 2, 4 and 6,
 * while a float stream uses 0 to 3. Classes with doubles at both ends pass 3 to the base class,
 * the one with doubles only at its input passes 1, and the one with doubles only at its output
 * passes 2.
 */
#include "components/stream/stream_double.h"

#include "catalogue/component_factory.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Two-operand blocks: "dfld in0[u];dfld in1[u];<op>;dfstp out0[u];".
CString BinaryText(const char* op) {
    CString t;
    for (int lane = 0; lane < 4; ++lane) {
        // Lane 1 with fadd gives "dfld in0[2];dfld in1[2];fadd;dfstp out0[2];". in0 is loaded
        // first, an order that matters to fsub but not to fadd or fmul.
        CString block;
        block.Format("dfld in0[%d];dfld in1[%d];%s;dfstp out0[%d];", 2 * lane, 2 * lane, op, 2 * lane);
        t += block;
    }
    return t;
}

} // namespace

CInstDynDAdd::CInstDynDAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2Double(synth, parent, symbol, x, y, 3) {
    m_codeText = BinaryText("fadd");
    BuildCode();
}

CString CInstDynDAdd::GetTypeName() {
    // Without a symbol the name is empty.
    return m_pSymbol ? "Double Stream Add" : "";
}

CInstDynDSub::CInstDynDSub(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2Double(synth, parent, symbol, x, y, 3) {
    m_codeText = BinaryText("fsub");
    BuildCode();
}

CString CInstDynDSub::GetTypeName() {
    return m_pSymbol ? "Double Stream Subtract" : "";
}

CInstDynDMult::CInstDynDMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2Double(synth, parent, symbol, x, y, 3) {
    m_codeText = BinaryText("fmul");
    BuildCode();
}

CString CInstDynDMult::GetTypeName() {
    return m_pSymbol ? "Double Stream Multiply" : "";
}

CInstD2I::CInstD2I(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2Double(synth, parent, symbol, x, y, 3) {
    // frndint follows the x87 rounding mode; in the default mode ties go to the even number, so
    // 2.5 gives 2 and 3.5 gives 4.
    m_codeText = "dfld in0[0];frndint;dfstp out0[0];dfld in0[2];frndint;dfstp out0[2];"
                 "dfld in0[4];frndint;dfstp out0[4];dfld in0[6];frndint;dfstp out0[6];";
    BuildCode();
}

CInstD2S::CInstD2S(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2Double(synth, parent, symbol, x, y, 1) {
    // fstp narrows each double to a float while the lanes close up: element 6 goes to element 3.
    m_codeText = "dfld in0[0];fstp out0[0];dfld in0[2];fstp out0[1];dfld in0[4];fstp out0[2];"
                 "dfld in0[6];fstp out0[3];";
    BuildCode();
}

CInstS2D::CInstS2D(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2Double(synth, parent, symbol, x, y, 2) {
    m_codeText = "fld in0[0];dfstp out0[0];fld in0[1];dfstp out0[2];fld in0[2];dfstp out0[4];"
                 "fld in0[3];dfstp out0[6];";
    BuildCode();
}

void RegisterStreamDoubleComponents() {
    RegisterComponentClass("CInstDynDAdd", &Create<CInstDynDAdd>);
    RegisterComponentClass("CInstDynDSub", &Create<CInstDynDSub>);
    RegisterComponentClass("CInstDynDMult", &Create<CInstDynDMult>);
    RegisterComponentClass("CInstD2I", &Create<CInstD2I>);
    RegisterComponentClass("CInstD2S", &Create<CInstD2S>);
    RegisterComponentClass("CInstS2D", &Create<CInstS2D>);
    RegisterComponentClass("CInstDCounter", &Create<CInstDCounter>);
}

/*
 * Builds small stream operators from one frame: load in0 into xmm0, apply an instruction, store
 * xmm0 in out0. CInstDynOp joins the text, and the derived classes supply the instruction and, if
 * they share code, the pointer that holds it. The arithmetic operators from Add to Max keep one
 * assembled object per class until ResetState frees it; the others build code for each instance.
 * The comparisons also translate the boolean type asked of their output into the operand type of
 * their inputs and pass that on upstream.
 */
#include "components/stream/stream_arith.h"

#include "catalogue/component_factory.h"
#include "components/stream/shared_code.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"

namespace {

// Connector type numbers. R2L_SetInOutType pairs kPolyBoolean with kPoly and kMonoBoolean with
// kMono.
constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kPolyBoolean = 25;
constexpr int kMonoBoolean = 31;
constexpr int kStream = 39;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// op is pasted between the two moves, so it must end with a semicolon and leave its result in
// xmm0. A null sharedCode means that this instance assembles code for itself.
CInstDynOp::CInstDynOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* op,
                       CCode** sharedCode)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = "";
    m_codeText += "movaps xmm0,in0;";
    m_codeText += op;
    m_codeText += "movaps out0,xmm0;";
    if (sharedCode)
        BuildSharedCode(sharedCode);
    else
        BuildCode();
}

int CInstDynOp::TypeId() const {
    // Without a symbol the id is 0, which equals none of the stream type ids the comparisons pass
    // in.
    return m_pSymbol ? m_pSymbol->m_typeId : 0;
}

// ---- Shared-code operators -----------------------------------------------------------------

CCode* CInstDynAdd::s_pSharedCode = nullptr;
// Each class has a pointer of its own because one object holds the code of one text; sharing the
// pointer of Add would make this class add.
CCode* CInstDynSub::s_pSharedCode = nullptr;
CCode* CInstDynMult::s_pSharedCode = nullptr;
CCode* CInstDynDiv::s_pSharedCode = nullptr;
CCode* CInstDynMin::s_pSharedCode = nullptr;
CCode* CInstDynMax::s_pSharedCode = nullptr;

// The pointer is static, so one call releases the code for the whole class. It is null afterwards,
// so repeating the call for further instances does nothing.
void CInstDynAdd::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstDynSub::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstDynMult::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstDynDiv::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstDynMin::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstDynMax::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}

CInstDynAdd::CInstDynAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "addps xmm0,in1;", &s_pSharedCode) {}
CString CInstDynAdd::GetTypeName() {
    return m_pSymbol ? "Stream Add" : "";
}
CString CInstDynAdd::GetHelpText() {
    return "Adds two signals together";
}

// The order of the inputs counts: 5 in in0 and 3 in in1 give 2.
CInstDynSub::CInstDynSub(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "subps xmm0,in1;", &s_pSharedCode) {}
CString CInstDynSub::GetTypeName() {
    return m_pSymbol ? "Stream Subtract" : "";
}
CString CInstDynSub::GetHelpText() {
    return "Subtracts one signal from another";
}

CInstDynMult::CInstDynMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "mulps xmm0,in1;", &s_pSharedCode) {}
CString CInstDynMult::GetTypeName() {
    return m_pSymbol ? "Stream Multiply" : "";
}
CString CInstDynMult::GetHelpText() {
    return "Multiplies two signals together";
}

// in0 is the dividend. in1 is not tested for zero; with the usual masked exceptions 1 / 0 gives
// infinity and 0 / 0 gives NaN.
CInstDynDiv::CInstDynDiv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "divps xmm0,in1;", &s_pSharedCode) {}
CString CInstDynDiv::GetTypeName() {
    return m_pSymbol ? "Stream Divide" : "";
}
CString CInstDynDiv::GetHelpText() {
    return "Divides one signal by another";
}

// minps, like maxps below, returns its second operand when either value is NaN, so a NaN in in0
// yields in1 while a NaN in in1 passes through. Swapping the inputs can therefore change the
// result.
CInstDynMin::CInstDynMin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "minps xmm0,in1;", &s_pSharedCode) {}

CInstDynMax::CInstDynMax(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "maxps xmm0,in1;", &s_pSharedCode) {}

// ---- Own-code operators --------------------------------------------------------------------

CInstDynAddInt::CInstDynAddInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "paddd xmm0,in1;", nullptr) {}
CString CInstDynAddInt::GetTypeName() {
    return m_pSymbol ? "Poly Int Add" : "";
}

// rcpps is an approximation good to about 12 bits, so 4 gives roughly 0.25 rather than exactly
// that. An input of 0 gives infinity.
CInstDynOneOverX::CInstDynOneOverX(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynOp(synth, parent, symbol, x, y, "rcpps xmm0,xmm0;", nullptr) {}

// ---- Comparisons ---------------------------------------------------------------------------

CInstDynCompare::CInstDynCompare(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 const char* op, const char* name, int streamTypeId)
    : CInstDynOp(synth, parent, symbol, x, y, op, nullptr), m_name(name), m_streamTypeId(streamTypeId) {}

CString CInstDynCompare::CompareName() const {
    // With m_streamTypeId 318, a symbol of type 318 reads "Stream Less"; another type, or no
    // symbol at all, reads "Mono Less".
    CString s = TypeId() == m_streamTypeId ? "Stream " : "Mono ";
    return s + m_name;
}

void CInstDynCompare::R2L_SetInOutType(int id, int type, int out) {
    (void)out;
    // A walk can reach this component again through another link. The id is noted before the
    // inputs pass the call on, so a second visit in the same walk stops here.
    if (id == m_lastQueryId)
        return;
    m_lastQueryId = id;
    // The inputs carry numbers while the output carries a boolean: type 31 asks for operands of
    // type 6, type 25 for 5, and other types fall back to 39.
    const int operand = type == kPolyBoolean ? kPoly : type == kMonoBoolean ? kMono : kStream;
    for (int i = 0; i < GetInputCount(); ++i) {
        CInstInput* input = GetInput(i);
        input->SetType(operand);
        input->R2L_SetInOutType(id, operand);
    }
    // The outputs take the requested type unchanged, whichever of them the walk came through.
    for (int i = 0; i < GetOutputCount(); ++i)
        GetOutput(i)->SetType(type);
}

// Predicate 5 is "not less than", so equal values give true, and so does a NaN on either side.
// True is a lane with all bits set, false a lane of zeros.
CInstDynGreaterEqual::CInstDynGreaterEqual(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstDynCompare(synth, parent, symbol, x, y, "cmpps xmm0,in1,5;", "Greater or Equal To", 321) {}
CString CInstDynGreaterEqual::GetHelpText() {
    return "Calculates whether one signal is greater than or equal to another signal in value";
}

// Predicate 6 is "not less or equal": equal values give false, but a NaN gives true.
CInstDynGreater::CInstDynGreater(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynCompare(synth, parent, symbol, x, y, "cmpps xmm0,in1,6;", "Greater", 320) {}
CString CInstDynGreater::GetHelpText() {
    return "Calculates whether one signal is greater than another in value";
}

// Predicate 2 is an ordered test, so a NaN gives false here, unlike in the two greater
// comparisons.
CInstDynLessEqual::CInstDynLessEqual(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynCompare(synth, parent, symbol, x, y, "cmpps xmm0,in1,2;", "Less or Equal To", 319) {}
CString CInstDynLessEqual::GetHelpText() {
    return "Calculates one signal is less than or equal to another signal in value";
}

// Predicate 1 is ordered as well: equal values and NaN both give false.
CInstDynLess::CInstDynLess(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynCompare(synth, parent, symbol, x, y, "cmpps xmm0,in1,1;", "Less", 318) {}
CString CInstDynLess::GetHelpText() {
    return "Calculates whether one signal is less than another in value";
}

void RegisterStreamArithComponents() {
    // Each name repeats the class name exactly, and Create supplies the matching constructor call;
    // CInstDynOp and CInstDynCompare serve only as bases and are not registered.
    RegisterComponentClass("CInstDynAdd", &Create<CInstDynAdd>);
    RegisterComponentClass("CInstDynSub", &Create<CInstDynSub>);
    RegisterComponentClass("CInstDynMult", &Create<CInstDynMult>);
    RegisterComponentClass("CInstDynDiv", &Create<CInstDynDiv>);
    RegisterComponentClass("CInstDynMin", &Create<CInstDynMin>);
    RegisterComponentClass("CInstDynMax", &Create<CInstDynMax>);
    RegisterComponentClass("CInstDynAddInt", &Create<CInstDynAddInt>);
    RegisterComponentClass("CInstDynOneOverX", &Create<CInstDynOneOverX>);
    RegisterComponentClass("CInstDynGreaterEqual", &Create<CInstDynGreaterEqual>);
    RegisterComponentClass("CInstDynGreater", &Create<CInstDynGreater>);
    RegisterComponentClass("CInstDynLessEqual", &Create<CInstDynLessEqual>);
    RegisterComponentClass("CInstDynLess", &Create<CInstDynLess>);
}

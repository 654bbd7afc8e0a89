/*
 * Answers a string request with the dump of the code object behind input 0, or a fixed text when
 * there is none, and passes triggers on to output 0.
 */
#include "codelang/code_to_string.h"

#include "asm/code.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

CInstCodeToString::CInstCodeToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CString CInstCodeToString::R2L_GetString(int id, int /*out*/, int /*flag*/) {
    CInstInput* in = GetInput(0);
    if (CCode* code = in ? in->R2L_GetCode(id) : nullptr)
        return code->Dump();
    return "CInstEditML::R2L_GetString";
}

void CInstCodeToString::L2R_TriggerId(int id, int /*in*/) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(id);
}

/*
 * Two arithmetic components whose connectors adapt to whatever is linked to them. A trigger
 * travels to the right once per id, and the receiver then pulls the result back through the R2L
 * methods, which pull the inputs in turn. The adder is given its type by a push from outside,
 * while the multiplier derives types from its links. One result is not computed on the pull: a
 * list times a Float is built when the trigger arrives and kept in m_product, so the trigger has
 * to come before the list is pulled.
 */
#include "components/routing/generic_arith.h"

#include <algorithm>
#include <cstdint>

#include "model/connector_types.h"
#include "model/float_buffer.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

// ---- Add ----------------------------------------------------------------------------------------

CInstAllAdd::CInstAllAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// The answer has two meanings: a plain 1 for a concrete type, but a connector type, or 0 for no
// such output, when asked with ctTemplate.
int CInstAllAdd::SetOutputType(int out, int type) {
    if (type != ctTemplate)
        return 1;
    if (out != 0 || GetOutputCount() == 0)
        return 0;
    return GetOutput(0)->L2R_QueryResult(NextTriggerId());
}

void CInstAllAdd::L2R_TriggerId(int id, int) {
    // One source may feed both inputs. With id 7 the first arrival passes and the second stops
    // here, so the output fires once.
    if (id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

void CInstAllAdd::L2R_TriggerId(int, int, int type, int) {
    m_type = type;
    for (int i = 0; i < GetInputCount(); ++i)
        GetInput(i)->SetType(type);
    if (GetOutputCount() > 0)
        GetOutput(0)->SetType(type);
}

// A missing input counts as zero, and inputs past the second are ignored.
float CInstAllAdd::R2L_GetFloat(int id, int) {
    double sum = 0.0;
    for (int i = 0; i < 2 && i < GetInputCount(); ++i)
        sum += double(GetInput(i)->R2L_GetFloat(id));
    return float(sum);
}

// ---- Multiply -----------------------------------------------------------------------------------

CInstAllMult::CInstAllMult(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstAllMult::~CInstAllMult() {
    delete m_product;
}

CString CInstAllMult::GetHelpText() {
    return "General multiplier that can be used with any combination of connectors. At the moment however, you "
           "can only use this to multiply a float array by a float to get another float array";
}

void CInstAllMult::AfterLoad() {
    InputLinksChanged(0);
    InputLinksChanged(1);
    OutputLinksChanged(0);
}

void CInstAllMult::InputLinksChanged(int in) {
    if (in < 0 || in >= GetInputCount())
        return;
    CInstInput* input = GetInput(in);
    // An unlinked input falls back to ctTemplate, so it is open to a new type after unplugging.
    const int linked = input->GetLinkCount() > 0 ? input->R2L_GetLinkedType() : 0;
    input->SetType(linked != 0 ? linked : int(ctTemplate));
}

void CInstAllMult::OutputLinksChanged(int out) {
    if (out != 0 || GetOutputCount() == 0)
        return;
    const int wanted = GetOutput(0)->L2R_QueryResult(NextTriggerId());
    GetOutput(0)->SetType(wanted != 0 ? wanted : int(ctTemplate));
}

// The order matters: a Float on input 0 and a list on input 1 do not match.
bool CInstAllMult::ListTimesFloat() {
    return GetInputCount() > 1 && GetInput(0)->GetType() == ctGraph && GetInput(1)->GetType() == ctFloat;
}

void CInstAllMult::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    if (ListTimesFloat()) {
        if (CFloatBuffer* list = GetInput(0)->R2L_GetGraph(id)) {
            const float factor = GetInput(1)->R2L_GetFloat(id);
            const int count = list->GetCount();
            auto* product = new CFloatBuffer(count);
            for (int i = 0; i < std::min(count, product->GetCount()); ++i)
                product->m_data[i] = list->m_data[i] * factor;
            // The new list is complete before the old one goes. Pointers handed out earlier by
            // R2L_GetGraph are dead from here on.
            delete m_product;
            m_product = product;
        }
    }
    // Sent last, so a receiver that pulls during the trigger already finds the new product.
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

float CInstAllMult::R2L_GetFloat(int id, int) {
    if (GetInputCount() < 2)
        return 0.0f;
    return float(double(GetInput(0)->R2L_GetFloat(id)) * double(GetInput(1)->R2L_GetFloat(id)));
}

int CInstAllMult::R2L_GetInt(int id, int) {
    if (GetInputCount() < 2)
        return 0;
    // 32-bit wrap-around, as the integer product of the two values.
    const auto product = uint32_t(GetInput(0)->R2L_GetInt(id)) * uint32_t(GetInput(1)->R2L_GetInt(id));
    // For example 2147483647 * 2 gives 4294967294, which is read back as -2.
    return int(int32_t(product));
}

CFloatBuffer* CInstAllMult::R2L_GetGraph(int, int) {
    return ListTimesFloat() ? m_product : nullptr;
}

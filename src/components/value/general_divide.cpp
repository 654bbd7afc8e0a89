/*
 * Divides, or takes remainders, for the types its connectors are linked to. A trigger from the
 * dividend computes an array result into m_buffer when input 0 is a float array and input 1 a
 * float, and is then sent on. Float and int answers are worked out at each pull instead, through
 * the derived class's ApplyFloat and ApplyInt. The link handlers set the connector types that
 * IsArrayByFloat tests.
 */
#include "components/value/general_divide.h"

#include <algorithm>

#include "components/value/int_operators.h"
#include "model/connector_types.h"
#include "model/float_buffer.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

CInstAllDivBase::CInstAllDivBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 const char* name, const char* help)
    : CInstValueOp(synth, parent, symbol, x, y, name, help) {
    RegisterWithSynth();
}

// The component owns m_buffer; a pointer handed out by R2L_GetGraph is good only until the next
// array result or this destructor.
CInstAllDivBase::~CInstAllDivBase() {
    delete m_buffer;
}

bool CInstAllDivBase::IsArrayByFloat() {
    CInstInput* a = GetInput(0);
    CInstInput* b = GetInput(1);
    return a && b && a->GetType() == ctFloatArray && b->GetType() == ctFloat;
}

void CInstAllDivBase::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId)
        return;
    // Stored before the divisor test, so an id first seen at input 1 is ignored if it then reaches
    // input 0.
    m_lastTriggerId = id;
    // A change of the divisor is not sent on.
    if (in == 1)
        return;
    if (IsArrayByFloat()) {
        if (const CFloatBuffer* source = GetInput(0)->R2L_GetGraph(id)) {
            // Copied first: the divisor's pull may change or replace the source buffer.
            const int count = source->m_data ? source->m_count : 0;
            auto* result = new CFloatBuffer(count);
            // The copy is bounded by the count the new buffer reports as well as by the one
            // requested.
            const int copied = std::min(count, result->GetCount());
            for (int i = 0; i < copied; ++i)
                result->m_data[i] = source->m_data[i];
            const float x = GetInput(1)->R2L_GetFloat(id);
            for (int i = 0; i < result->GetCount(); ++i)
                result->m_data[i] = ApplyFloat(result->m_data[i], x);
            // The old result is kept until the new one is complete, so a pull made in the meantime
            // still finds a valid buffer.
            delete m_buffer;
            m_buffer = result;
        }
    }
    SendOutput(id);
}

float CInstAllDivBase::R2L_GetFloat(int id, int /*out*/) {
    // Separate statements fix the pull order; as arguments of one call, the inputs could be pulled
    // in either order.
    const float a = InFloat(0, id);
    const float b = InFloat(1, id);
    return ApplyFloat(a, b);
}

int CInstAllDivBase::R2L_GetInt(int id, int /*out*/) {
    const int a = InInt(0, id);
    const int b = InInt(1, id);
    return ApplyInt(a, b);
}

CFloatBuffer* CInstAllDivBase::R2L_GetGraph(int /*id*/, int /*out*/) {
    return IsArrayByFloat() ? m_buffer : nullptr;
}

void CInstAllDivBase::InputLinksChanged(int in) {
    CInstInput* input = GetInput(in);
    if (!input)
        return;
    // A linked type of 0 puts the connector back to ctTemplate.
    const int type = input->R2L_GetLinkedType();
    SetInputType(in, type != 0 ? type : ctTemplate);
}

void CInstAllDivBase::OutputLinksChanged(int out) {
    CInstOutput* output = GetOutput(out);
    if (!output)
        return;
    const int type = output->L2R_QueryResult(NextTriggerId());
    SetOutputType(out, type != 0 ? type : ctTemplate);
}

void CInstAllDivBase::AfterLoad() {
    InputLinksChanged(0);
    InputLinksChanged(1);
    OutputLinksChanged(0);
}

CInstAllDiv::CInstAllDiv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAllDivBase(synth, parent, symbol, x, y, "Divide", "General division component") {}

float CInstAllDiv::ApplyFloat(float a, float b) const {
    return float(double(a) / double(b));
}

int CInstAllDiv::ApplyInt(int a, int b) const {
    return b == 0 ? -1 : intops::Quotient(a, b);
}

CInstAllModulus::CInstAllModulus(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAllDivBase(synth, parent, symbol, x, y, "Modulus", "General modulus component") {}

float CInstAllModulus::ApplyFloat(float a, float b) const {
    // The fractions go before the division: 7.9 and 2.9 give 7 % 2, which is 1.
    return float(ApplyInt(TruncateToInt(a), TruncateToInt(b)));
}

int CInstAllModulus::ApplyInt(int a, int b) const {
    return b == 0 ? -1 : intops::Remainder(a, b);
}

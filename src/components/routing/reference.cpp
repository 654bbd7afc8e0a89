/*
 * Shows a module that arrives through input 0 and mirrors that module's inputs on its own inputs
 * from 1 upwards. UpdateModule asks input 0 for the module, and only when the pointer has changed
 * does it rebuild the variables and retype the inputs; Draw and the installed engine calls go
 * through it. The variables belong to the Reference, while the module is only borrowed.
 * StopPlayback adjusts the spare connectors at the end of each list, and the record stores
 * connector types so that loading can rebuild them.
 */
#include "components/routing/reference.h"

#include <algorithm>
#include <vector>

#include "engine/component_calls.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

namespace {

// Connector numbers are one byte.
constexpr int kMaxConnectors = 256;

// A count the rest of the record cannot hold, or more connectors than an index can number, is
// damage: nothing is made from it.
int CheckedCount(CArchive& ar, int count, int limit, ULONGLONG bytesAfter) {
    // Four bytes are needed per type, plus bytesAfter for what must follow: 3 input types and the
    // output count need 16 bytes left.
    if (count < 0 || count > limit || ULONGLONG(count) * 4u + bytesAfter > ar.Remaining())
        throw CArchiveException(CArchiveException::badSchema, "Reference: bad connector count");
    return count;
}

} // namespace

CInstReference::CInstReference(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstReference::~CInstReference() {
    FreeRefVars();
}

void CInstReference::FreeRefVars() {
    for (CRefVarBase* var : m_refVars)
        delete var;
    m_refVars.clear();
}

void CInstReference::RefreshRefVars() {
    // The old variables go first, along with the values they hold. Without a module the list
    // simply stays empty.
    FreeRefVars();
    if (!m_pModule)
        return;
    // Numbering and collection walk the same components in the same order, so variable i of the
    // list is the one a component numbered i reads.
    m_pModule->CountRefVars();
    CPtrArray vars;
    m_pModule->CollectRefVars(&vars);
    m_refVars.reserve(size_t(vars.GetSize()));
    // Ownership passes to m_refVars here; FreeRefVars deletes these objects later.
    for (int i = 0; i < vars.GetSize(); ++i)
        m_refVars.push_back(static_cast<CRefVarBase*>(vars.GetAt(i)));
}

void CInstReference::AppendInput(int type) {
    const int n = GetInputCount();
    auto* input = new CInstInput(this, 0, 2 * n + 1, ctTemplate);
    // The index is the position in the list and fits a byte because callers stop at 256
    // connectors. Connectors are added and removed only at the end, which keeps the indexes of the
    // others right.
    input->m_index = BYTE(n);
    input->SetType(type);
    m_inputs.Add(input);
}

void CInstReference::AppendOutput(int type) {
    const int n = GetOutputCount();
    auto* output = new CInstOutput(this, 6, 2 * n + 3, ctTemplate);
    output->m_index = BYTE(n);
    output->SetType(type);
    m_outputs.Add(output);
}

CInstCustom* CInstReference::UpdateModule() {
    if (GetInputCount() == 0)
        return nullptr;
    CInstCustom* module = GetInput(0)->R2L_GetInstCustom(NextTriggerId());
    if (module == m_pModule)
        return module;
    // Set before RefreshRefVars, which collects from m_pModule.
    m_pModule = module;
    if (module) {
        RefreshRefVars();
        // One more than the module has, as input 0 carries the module itself: 3 module inputs want
        // 4 here, and module input i sets the type of input i + 1. At the cap of 256, module
        // inputs from 255 on have no counterpart.
        const int wanted = std::min(module->GetInputCount() + 1, kMaxConnectors);
        while (GetInputCount() < wanted)
            AppendInput(ctTemplate);
        for (int i = 0; i + 1 < wanted; ++i)
            GetInput(i + 1)->SetType(module->GetInput(i)->GetType());
    } else {
        for (int i = 1; i < GetInputCount(); ++i)
            GetInput(i)->SetType(ctTemplate);
    }
    return module;
}

void CInstReference::AfterLoad() {
    RefreshRefVars();
}

void CInstReference::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInstCustom* module = UpdateModule();
    if (!module) {
        CInst::Draw(g, zoom, a, b);
        return;
    }
    // Drawing starts from variable 0 each time; the call installed at the end of
    // InstallReferenceCalls gives out a pointer to this field.
    m_varBase = 0;
    module->DrawModule(g, zoom, this, nullptr);
    DrawConnectorGlyphs(g, zoom);
}

void CInstReference::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // Each row is two units high and there are at least three. With 4 inputs and 2 outputs rows is
    // 4, so at zoom 10 the height is 80.
    const int rows = std::max({3, GetOutputCount() + 1, GetInputCount()});
    x = int(float(m_x - 1) * zoom);
    y = int(float(m_y) * zoom);
    w = int(8.0f * zoom);
    h = int(float(2 * rows) * zoom);
}

void CInstReference::StopPlayback() {
    UpdateSpareInputs();
    UpdateSpareOutputs();
}

namespace {

template <class TConn>
bool IsFreeTemplate(TConn* c) {
    return c->GetLinkCount() == 0 && c->GetType() == ctTemplate;
}

} // namespace

void CInstReference::UpdateSpareInputs() {
    int n = GetInputCount();
    // A link on the last input uses up the spare, so a new one is added.
    if (n > 0 && n < kMaxConnectors && GetInput(n - 1)->GetLinkCount() > 0)
        AppendInput(ctTemplate);
    // Trimming needs two free inputs at the end, so one spare remains. With input 2 linked and 3
    // and 4 free, input 4 goes, and the loop stops because 2 is in use. Inputs 0 and 1 are kept in
    // any case.
    for (n = GetInputCount(); n > 2 && IsFreeTemplate(GetInput(n - 1)) && IsFreeTemplate(GetInput(n - 2));
         n = GetInputCount()) {
        delete GetInput(n - 1);
        m_inputs.RemoveAt(n - 1);
    }
}

void CInstReference::UpdateSpareOutputs() {
    int n = GetOutputCount();
    if (n > 0 && n < kMaxConnectors && GetOutput(n - 1)->GetLinkCount() > 0)
        AppendOutput(ctTemplate);
    for (n = GetOutputCount(); n > 1 && IsFreeTemplate(GetOutput(n - 1)) && IsFreeTemplate(GetOutput(n - 2));
         n = GetOutputCount()) {
        delete GetOutput(n - 1);
        m_outputs.RemoveAt(n - 1);
    }
}

void CInstReference::SaveData(CArchive& ar) {
    // Input 0 is left out, as LoadData keeps the existing one. With 3 inputs and 2 outputs the
    // record is 2, two types, 2, two types.
    ar << int(std::max(GetInputCount() - 1, 0));
    for (int i = 1; i < GetInputCount(); ++i)
        ar << int(GetInput(i)->GetType());
    ar << int(GetOutputCount());
    for (int i = 0; i < GetOutputCount(); ++i)
        ar << int(GetOutput(i)->GetType());
}

void CInstReference::LoadData(CArchive& ar, WORD) {
    int count = 0;
    // Both lists are read and checked before a connector is touched, so a bad count throws with
    // the present connectors intact.
    ar >> count;
    // Room for the input types and the output count after them.
    std::vector<int> inputTypes(size_t(CheckedCount(ar, count, kMaxConnectors - 1, 4)));
    for (int& type : inputTypes)
        ar >> type;
    ar >> count;
    std::vector<int> outputTypes(size_t(CheckedCount(ar, count, kMaxConnectors, 0)));
    for (int& type : outputTypes)
        ar >> type;

    while (GetOutputCount() > 0) {
        delete GetOutput(GetOutputCount() - 1);
        m_outputs.RemoveAt(GetOutputCount() - 1);
    }
    while (GetInputCount() > 1) {
        delete GetInput(GetInputCount() - 1);
        m_inputs.RemoveAt(GetInputCount() - 1);
    }
    // Appending in stored order gives stored type k to input k + 1, after the kept input 0.
    for (int type : inputTypes)
        AppendInput(type);
    for (int type : outputTypes)
        AppendOutput(type);
}

void InstallReferenceCalls() {
    CEngineComponentCalls calls;
    calls.heldModule = [](CInst* holder) -> CInstCustom* {
        // The IsReference test guards the static_cast. Asking for the held module can itself
        // rebuild the variables and input types, since it runs UpdateModule.
        return holder && holder->IsReference() ? static_cast<CInstReference*>(holder)->UpdateModule() : nullptr;
    };
    calls.refVarCount = [](CInst* holder) {
        return holder && holder->IsReference() ? static_cast<CInstReference*>(holder)->GetRefVarCount() : 0;
    };
    SetEngineComponentCalls(calls);
    SetDrawRecordRefVarBaseFn([](CInst* record) -> int* {
        return record && record->IsReference() ? &static_cast<CInstReference*>(record)->m_varBase : nullptr;
    });
}

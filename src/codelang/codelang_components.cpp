/*
 * Hooks the code language components into the program: it installs the event code hooks, gives the
 * engine two callbacks for programs that components own, then registers three classes with the
 * factory. The callbacks receive a plain CInst and act only when it is a CInstRunOnce.
 */
#include "codelang/codelang_components.h"

#include "catalogue/component_factory.h"
#include "codelang/code_edit.h"
#include "codelang/code_to_string.h"
#include "codelang/event_code.h"
#include "codelang/run_once.h"
#include "engine/component_calls.h"
#include "model/inst_input.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Type 69 keeps its text only: its mode is written directly; 154 and 155 get SetMode.
CInst* CreateCodeEdit(const ComponentCreateArgs& a) {
    auto* c = new CInstCodeEdit(a.synth, a.parent, a.symbol, a.x, a.y);
    if (a.typeId == 69)
        c->m_mode = 1;
    return c;
}

// The cast is unchecked, so register this only beside a creator that makes CInstCodeEdit objects.
void SetCodeEditMode(CInst* c, int mode) {
    static_cast<CInstCodeEdit*>(c)->SetMode(mode);
}

} // namespace

void RegisterCodeLangComponents() {
    InstallEventCodeHooks();
    CEngineComponentCalls calls;
    calls.ownProgramAllocateOffsets = [](CInst* program, int version, int* offset) {
        if (auto* analyser = dynamic_cast<CInstRunOnce*>(program))
            analyser->AllocateProgramOffsets(version, offset);
    };
    // Compiles whatever is linked to input 0, with no data area context, unlike the analyser's own
    // CompileSection, which passes one.
    calls.ownProgramCompileRoots = [](CInst* program, int id, int stage, BYTE* code, int* pos) {
        if (auto* analyser = dynamic_cast<CInstRunOnce*>(program))
            if (CInstInput* in = analyser->GetInput(0))
                in->R2L_Compile(id, nullptr, stage, code, pos);
    };
    SetEngineComponentCalls(calls);
    RegisterComponentClass("CInstCodeEdit", &CreateCodeEdit, &SetCodeEditMode);
    RegisterComponentClass("CInstCodeToString", &Create<CInstCodeToString>);
    RegisterComponentClass("CInstRunOnce", &Create<CInstRunOnce>);
}

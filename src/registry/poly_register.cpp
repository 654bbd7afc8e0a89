/*
 * Registers two poly-section classes and fills in the callbacks through which the engine and the
 * model reach them by base pointer. RegisterPolyComponents is the entry: it installs the engine
 * calls, then the section services, and ends by registering the MIDI voice classes, so a caller
 * need not do that separately. The callbacks test their pointer or cast first and do nothing, or
 * return a neutral value, when it does not fit.
 */
#include "registry/poly_register.h"

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/poly_section.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/model_services.h"
#include "registry/midi_voice_register.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void InstallVoiceSectionServices() {
    // Taken by reference, so the assignments below change the shared table in place and leave its
    // other entries alone.
    CModelServices& services = GetModelServices();
    services.sectionLastInitId = [](CPolySection* s) { return s ? s->m_passId : -1; };
    services.sectionAddValueOutput = [](CPolySection* s, CInstOutput* o) {
        if (s && o)
            s->m_mirrorOutputs.Add(o);
    };
    services.sectionVoiceComponent = [](CPolySection* s) { return s ? s->m_pVoiceSource : nullptr; };
    // Two classes can be a voice source, so the cast finds which one this is; a source of another
    // class is ignored.
    services.setFloatAtOffset = [](CInst* source, int offset, float value) {
        if (auto* v = dynamic_cast<CInstVoicesToPoly*>(source))
            v->SetFloatAtOffset(offset, value);
        else if (auto* m = dynamic_cast<CInstMidiToPoly*>(source))
            m->SetFloatAtOffset(offset, value);
    };
    SetPolyVoiceSourceRelink(kVoicesToPolyTypeId, [](CInst* source, int id, BYTE* data) {
        if (auto* v = dynamic_cast<CInstVoicesToPoly*>(source))
            v->Relink(id, data);
    });
    SetPolyVoiceSourceForget(kVoicesToPolyTypeId, [](CInst* source, CInstPolyToMono* section) {
        if (auto* v = dynamic_cast<CInstVoicesToPoly*>(source))
            v->ForgetSection(section);
    });
}

void RegisterPolyComponents() {
    RegisterComponentClass("CInstPolyToMono", &Create<CInstPolyToMono>);
    RegisterComponentClass("CInstVoicesToPoly", &Create<CInstVoicesToPoly>);
    CEngineComponentCalls calls;
    calls.polyToMonoAllocateOffsets = [](CInst* c, int version, int* offset) {
        if (CInstPolyToMono* p = AsPolyToMono(c))
            p->AllocatePolyOffsets(version, offset);
    };
    // Compilation starts at the first input, so a component without inputs has to be skipped.
    calls.polyToMonoCompileRoots = [](CInst* c, int id, int stage, BYTE* code, int* pos) {
        if (CInstPolyToMono* p = AsPolyToMono(c); p && p->GetInputCount() > 0)
            p->GetInput(0)->R2L_Compile(id, nullptr, stage, code, pos);
    };
    // A section whose m_lastBuildId already equals version is not compiled again, and one without
    // groups is passed over.
    calls.polyToMonoBuildLeftOut = [](CInst* c, int version, BYTE* mainData) {
        if (CInstPolyToMono* p = AsPolyToMono(c); p && p->m_lastBuildId != version && p->GetGroupCount() > 0)
            p->vCompile(version, mainData);
    };
    calls.polyToMonoAllocateSum = [](CInst* c, int version, int* offset) {
        if (CInstPolyToMono* p = AsPolyToMono(c))
            p->R2L_AllocateOffsets(version, offset, 0);
    };
    SetEngineComponentCalls(calls);
    InstallVoiceSectionServices();
    RegisterMidiVoiceComponents();
}

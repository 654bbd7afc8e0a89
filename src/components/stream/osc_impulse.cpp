/*
 * Feeds a section one sample of 1 and then zeros, and can start a voice group of its own for that
 * section. vCompile gathers the stream components downstream, and L2R_TriggerId mixes a new group
 * into each of them. m_bRunning then turns further triggers away until RemoveRegistered is called
 * for a group.
 */
#include "components/stream/osc_impulse.h"

#include "catalogue/component_factory.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_output.h"

CInstDynImpulse::CInstDynImpulse(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The output is taken before freq is overwritten with zero, so the first sample is 1 and later
    // ones are 0 until the data is initialised again.
    m_codeText = "float freq=1.0;float zero=0.0;movaps xmm0,freq;movaps out0,xmm0;movaps xmm0,zero;"
                 "movaps freq,xmm0;";
    BuildCode();
    if (synth)
        synth->AddVoiceSource(this);
}

CInstDynImpulse::~CInstDynImpulse() {
    CSynth* synth = GetSynth();
    if (synth)
        synth->RemoveVoiceSource(this);
    // A voice still running would tell this component when it ends: take it off that list.
    if (synth)
        synth->Lock();
    for (int i = 0; i < m_processes.GetSize(); ++i) {
        CArray<CInst*>& components = m_processes[i]->m_components;
        // The search repeats until nothing is found, so a component entered twice leaves no
        // dangling pointer in the group.
        for (int at = components.Find(this); at >= 0; at = components.Find(this))
            components.RemoveAt(at);
    }
    if (synth)
        synth->Unlock();
    m_sectionComponents.RemoveAll();
    m_processes.RemoveAll();
}

void CInstDynImpulse::vCompile(int version, BYTE*) {
    m_sectionComponents.RemoveAll();
    // Outputs of other than stream types pass nothing on.
    for (int i = 0; i < GetOutputCount(); ++i)
        GetOutput(i)->L2R_GetCompileInsts(version, &m_sectionComponents);
}

void CInstDynImpulse::L2R_TriggerId(int, int) {
    CSynth* synth = GetSynth();
    if (m_bRunning || !synth)
        return;
    m_bRunning = true;
    auto* process = new CSoundProcess(synth);
    process->StartLane(0, true);
    process->ReleaseLane(0);
    // Recorded so that the destructor can find the groups that still refer to this component.
    m_processes.Add(process);
    process->AddComponent(this);
    for (int i = 0; i < m_sectionComponents.GetSize(); ++i) {
        auto* c = static_cast<CInst*>(m_sectionComponents.GetAt(i));
        c->PolyMixVoice(process, 0, NextTriggerId());
        c->PolyFindSource(process);
    }
}

void CInstDynImpulse::RemoveRegistered(CSoundProcess* process) {
    m_bRunning = false;
    // Runs backwards, so a removal does not shift entries still to be visited.
    for (int i = m_processes.GetSize() - 1; i >= 0; --i)
        if (m_processes.GetAt(i) == process)
            m_processes.RemoveAt(i);
}

void RegisterImpulseComponent() {
    RegisterComponentClass("CInstDynImpulse", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDynImpulse(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

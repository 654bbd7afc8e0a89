// Fan-outs that call the components' own notifications.
#include "engine/component_calls.h"
#include "engine/synth.h"
#include "model/inst.h"

void CSynth::CallAfterLoad() {
    // The fan-outs over lists walk a copy, so a component may add or remove listeners during its
    // call without breaking the loop.
    for (CInst* c : std::list<CInst*>(m_afterLoadList))
        c->AfterLoad();
}

void CSynth::CallSamplePosListeners() {
    for (CInst* c : std::list<CInst*>(m_samplePosListeners))
        c->UpdateSamplePosition();
}

void CSynth::NotifySampleRateChanged() {
    for (CInst* c : std::list<CInst*>(m_sampleRateListeners))
        c->SampleRateChanged();
}

// BeginChange calls this with the audio lock held. The host's voices go first, then every voice
// source.
void CSynth::ReleaseAllVoices() {
    auto releaseHost = EngineComponentCalls().hostVoicesReleaseAll;
    if (m_pHostVoices && releaseHost)
        releaseHost(m_pHostVoices);
    for (int i = 0; i < m_voiceSources.GetSize(); ++i)
        m_voiceSources[i]->ReleaseVoices();
}

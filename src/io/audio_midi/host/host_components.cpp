/*
 * Makes the host components known to the factory by class name and gives the engine the functions
 * through which it calls into them. Each name is paired with one instance of the Create template,
 * and the engine entries are lambdas that forward to member functions, so the engine need not know
 * the classes.
 */
#include "io/audio_midi/host/host_components.h"

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/synth_host.h"
#include "io/audio_midi/host/host_audio.h"
#include "io/audio_midi/host/host_info.h"
#include "io/audio_midi/host/tp_out.h"
#include "io/audio_midi/host/tp_voices.h"

namespace {

// Gives each class a plain function of the same signature for the factory. T must have a
// constructor that takes these five arguments in this order.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterHostComponents() {
    RegisterComponentClass("CInstTPIn", &Create<CInstTPIn>);
    RegisterComponentClass("CInstTPOut", &Create<CInstTPOut>);
    RegisterComponentClass("CInstTPVoices", &Create<CInstTPVoices>);
    RegisterComponentClass("CInstVstIn", &Create<CInstVstIn>);
    RegisterComponentClass("CInstMonoExtOut", &Create<CInstMonoExtOut>);
    RegisterComponentClass("CInstMidiExtIn", &Create<CInstMidiExtIn>);
    RegisterComponentClass("CInstTempoFloat", &Create<CInstTempoFloat>);
    RegisterComponentClass("CInstTempo", &Create<CInstTempo>);
    RegisterComponentClass("CInstIsPlaying", &Create<CInstIsPlaying>);
    RegisterComponentClass("CInstIsPlayingBool", &Create<CInstIsPlayingBool>);
    RegisterComponentClass("CInstTimeSignatureFloat", &Create<CInstTimeSignatureFloat>);
    RegisterComponentClass("CInstTimeSignature", &Create<CInstTimeSignature>);
    RegisterComponentClass("CInstBarStartPos", &Create<CInstBarStartPos>);
    RegisterComponentClass("CInstPPQPos", &Create<CInstPPQPos>);
    RegisterComponentClass("CInstSamplePos", &Create<CInstSamplePos>);
    RegisterComponentClass("CInstOfflineMode", &Create<CInstOfflineMode>);
    RegisterComponentClass("CInstVSTEditorOpen", &Create<CInstVSTEditorOpen>);
    RegisterComponentClass("CInstSampleRate", &Create<CInstSampleRate>);
    RegisterComponentClass("CInstTimeInfo", &Create<CInstTimeInfo>);
    RegisterComponentClass("CInstVSTDelayCompensation", &Create<CInstVSTDelayCompensation>);
    RegisterComponentClass("CInstTPController", &Create<CInstTPController>);
    RegisterComponentClass("CInstVSTPluginInfo", &Create<CInstVSTPluginInfo>);
    RegisterComponentClass("CInstKvTP", &Create<CInstKvTP>);
    CEngineComponentCalls calls;
    // The lambdas capture nothing and work only on the component passed in, which SendMidi's entry
    // does not check for null.
    calls.midiExtInSend = [](CInstMidiExtIn* in, int id, CMidiMessage* message) { in->SendMidi(id, message); };
    calls.hostVoicesReleaseAll = [](CInst* voices) {
        // The engine passes a plain CInst, so the type is checked here; null or another class
        // makes the cast null and nothing is released.
        if (auto* v = dynamic_cast<CInstTPVoices*>(voices))
            v->ReleaseAllVoices();
    };
    SetEngineComponentCalls(calls);
    // All notes off has a setter of its own and is not part of the table above.
    SetMidiExtInAllNotesOff([](CInstMidiExtIn* in) { in->SendAllNotesOff(); });
}

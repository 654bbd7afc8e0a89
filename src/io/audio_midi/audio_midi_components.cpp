/*
 * Makes the audio device components creatable by class name and gives the engine callbacks into
 * them. The callbacks receive a plain CInst and find the real type at run time, so a component of
 * another kind is ignored or answered with a neutral value.
 */
#include "io/audio_midi/audio_midi_components.h"

#include "catalogue/component_factory.h"
#include "engine/audio_drivers.h"
#include "engine/component_calls.h"
#include "io/audio_midi/asio_in.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_device_list.h"
#include "io/audio_midi/audio_out_base.h"
#include "io/audio_midi/direct_sound_in.h"
#include "io/audio_midi/direct_sound_out.h"
#include "model/inst_input.h"

namespace {

// Gives each class a plain function of one signature, which the factory can store beside its name.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

void InstallEngineCalls() {
    CEngineComponentCalls calls;
    calls.outputCompileSection = [](CInst* output) {
        if (CAudioDevice* d = AudioDeviceOf(output))
            d->CompileSection();
    };
    calls.outputAllocateOffsets = [](CInst* output, int version, int* offset) {
        if (auto* out = dynamic_cast<CInstAudioOutBase*>(output))
            out->AllocateProgramOffsets(version, offset);
    };
    // The cast only checks the type. The inputs share one write position, so each root's code
    // follows the previous one, and their order decides the order in the program.
    calls.outputCompileRoots = [](CInst* output, int id, int stage, BYTE* code, int* pos) {
        if (dynamic_cast<CInstAudioOutBase*>(output))
            for (int i = 0; i < output->GetInputCount(); ++i)
                output->GetInput(i)->R2L_Compile(id, nullptr, stage, code, pos);
    };
    calls.outputSoundProcess = [](CInst* output) -> CSoundProcess* {
        CAudioDevice* d = AudioDeviceOf(output);
        return d ? d->GetSoundProcess() : nullptr;
    };
    // Answers -1 for a component that is no audio device, the same negative range the outputs take
    // as no device selected.
    calls.outputSelectedIndex = [](CInst* output) {
        CAudioDevice* d = AudioDeviceOf(output);
        return d ? d->GetSelectedIndex() : -1;
    };
    calls.audioDevicesRefresh = [](CInst* c) {
        if (auto* devices = dynamic_cast<CInstAudioDevices*>(c))
            devices->Refresh();
    };
    calls.audioSelectSend = [](CInst* c) {
        if (auto* select = dynamic_cast<CInstAudioSelect*>(c))
            select->SendSelection();
    };
    // Handed over only once the entries above are filled in.
    SetEngineComponentCalls(calls);
    InstallDirectSoundOutCalls();
}

} // namespace

void RegisterAudioMidiComponents() {
    RegisterComponentClass("CInstAsioOut", &Create<CInstAsioOut>);
    RegisterComponentClass("CInstAsioIn", &Create<CInstAsioIn>);
    RegisterComponentClass("CInstDirectSoundOut", &Create<CInstDirectSoundOut>);
    RegisterComponentClass("CInstDirectSoundIn", &Create<CInstDirectSoundIn>);
    RegisterComponentClass("CInstAudioDevices", &Create<CInstAudioDevices>);
    RegisterComponentClass("CInstAudioSelect", &Create<CInstAudioSelect>);
    RegisterComponentClass("CInstSetSampleRate", &Create<CInstSetSampleRate>);
    RegisterComponentClass("CInstClearAudio", &Create<CInstClearAudio>);
    InstallEngineCalls();
}

/*
 * Registers four MIDI voice classes under their names, each with a templated creator, then
 * installs the callbacks through which the engine reaches them by base pointer. Each callback
 * casts to the class it serves and does nothing when the cast fails, so a null or unrelated
 * component is left alone.
 */
#include "registry/midi_voice_register.h"

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/poly/midi_mono.h"
#include "engine/poly/midi_to_multi_voice.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/midi_to_voices.h"
#include "engine/poly/poly_to_mono.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterMidiVoiceComponents() {
    RegisterComponentClass("CInstMidiToPoly", &Create<CInstMidiToPoly>);
    RegisterComponentClass("CInstMidiToVoices", &Create<CInstMidiToVoices>);
    RegisterComponentClass("CInstMidiToMultiVoice", &Create<CInstMidiToMultiVoice>);
    RegisterComponentClass("CInstMidiMono", &Create<CInstMidiMono>);
    // Just the reset call is filled in here; the other members stay as the struct initialises
    // them.
    CEngineComponentCalls calls;
    calls.midiVoiceReset = [](CInst* c) {
        if (auto* a = dynamic_cast<CMidiVoiceAllocator*>(c))
            a->ResetVoices();
    };
    SetEngineComponentCalls(calls);
    SetPolyVoiceSourceRelink(kMidiToPolyTypeId, [](CInst* source, int id, BYTE* data) {
        if (auto* m = dynamic_cast<CInstMidiToPoly*>(source))
            m->Relink(id, data);
    });
    SetPolyVoiceSourceForget(kMidiToPolyTypeId, [](CInst* source, CInstPolyToMono* section) {
        if (auto* m = dynamic_cast<CInstMidiToPoly*>(source))
            m->ForgetSection(section);
    });
}

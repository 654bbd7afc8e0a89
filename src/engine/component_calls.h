// Calls the engine makes into component classes that live in the subsystems above it.
// Each subsystem installs its entries when the program starts; a missing entry does nothing.
#pragma once

class CInst;
class CInstCustom;
class CInstMidiExtIn;
class CInstXMidiIn;
class CInstWirelessOut;
class CInstPresetManager;
class CSynth;
struct CMidiMessage;

struct CEngineComponentCalls {
    // CInstKeyDown::OnKeyDown, CInstKeyUp::OnKeyUp
    void (*keyDown)(CInst* listener, int code, int repeat, int flags) = nullptr;
    void (*keyUp)(CInst* listener, int code, int repeat, int flags) = nullptr;
    // CInstAfterLoad::Fire
    void (*fireAfterLoad)(CInst* component) = nullptr;
    // CInstMidiExtIn::SendMidi (with the caller's trigger id), CInstXMidiIn::SendMidi
    void (*midiExtInSend)(CInstMidiExtIn* in, int triggerId, CMidiMessage* message) = nullptr;
    void (*xMidiInSend)(CInstXMidiIn* in, CMidiMessage* message) = nullptr;
    // CInstOptionSelector::ToggleOption on the MIDI In selector
    void (*toggleOption)(CInstXMidiIn* selector, int option) = nullptr;
    // CInstWirelessOut::DetachReceivers, Relink, ResolveSavedReceivers
    void (*wirelessDetachReceivers)(CInstWirelessOut* out) = nullptr;
    void (*wirelessRelink)(CInstWirelessOut* out) = nullptr;
    void (*wirelessResolveSavedReceivers)(CInstWirelessOut* out) = nullptr;
    // CInstPresetManager::UpdateProgramsFromInputs
    void (*presetManagerUpdate)(CInstPresetManager* manager) = nullptr;
    // The module a Reference component holds; null for any other component.
    CInstCustom* (*heldModule)(CInst* holder) = nullptr;
    // CInstTPVoices::ReleaseAllVoices
    void (*hostVoicesReleaseAll)(CInst* voices) = nullptr;
    // The device layers let go of an engine: MidiDetachSynth, AsioReleaseSynth,
    // CDXLMain::ReleaseSynth.
    void (*midiDetachSynth)(CSynth* synth) = nullptr;
    void (*asioReleaseSynth)(CSynth* synth) = nullptr;
    void (*directSoundReleaseSynth)(CSynth* synth) = nullptr;
};

// Sets the entries that are not null in calls; returns the previous table.
CEngineComponentCalls SetEngineComponentCalls(const CEngineComponentCalls& calls);
// Replaces the whole table (tests restore the one they found).
void ReplaceEngineComponentCalls(const CEngineComponentCalls& calls);
const CEngineComponentCalls& EngineComponentCalls();

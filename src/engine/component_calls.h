// Calls the engine makes into component classes that live in the subsystems above it.
// Each subsystem installs its entries when the program starts; a missing entry does nothing.
#pragma once
#include <vector>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInst;
class CInstCustom;
class CInstMidiExtIn;
class CInstXMidiIn;
class CInstWirelessOut;
class CInstPresetManager;
class CSynth;
class CArchive;
class CSoundProcess;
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
    // CInstXMidiIn::SendMidi and CInstXMidiIn::SendSysex on the component of a port slot.
    void (*midiInSlotSend)(CInst* in, CMidiMessage* message) = nullptr;
    void (*midiInSlotSysex)(CInst* in, const BYTE* bytes, int length, unsigned timestamp) = nullptr;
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
    // The number of variables a Reference component holds; 0 for any other component.
    int (*refVarCount)(CInst* holder) = nullptr;
    // CInstTPVoices::ReleaseAllVoices
    void (*hostVoicesReleaseAll)(CInst* voices) = nullptr;
    // The device layers let go of an engine: MidiDetachSynth, AsioReleaseSynth,
    // CDXLMain::ReleaseSynth.
    void (*midiDetachSynth)(CSynth* synth) = nullptr;
    void (*asioReleaseSynth)(CSynth* synth) = nullptr;
    void (*directSoundReleaseSynth)(CSynth* synth) = nullptr;
    // CInstAudioDevices::Refresh (type 545), CInstAudioSelect::SendSelection (type 546)
    void (*audioDevicesRefresh)(CInst* component) = nullptr;
    void (*audioSelectSend)(CInst* component) = nullptr;
    // The voice reset of MIDI to Voices (type 365) and MIDI to Multi Voice (492): the component
    // forgets every voice it holds and every note mapped to one.
    void (*midiVoiceReset)(CInst* component) = nullptr;
    // CInstPresetManager::CollectParameters
    void (*presetManagerCollect)(CInstPresetManager* manager) = nullptr;
    // The size of a wireless output's receiver list.
    int (*wirelessReceiverCount)(CInstWirelessOut* out) = nullptr;
    // CBitmapStore::Load on the engine's bitmap store; CBitmapStore::Purge (deleting or not).
    void (*bitmapStoreLoad)(CSynth* synth, CArchive& ar, unsigned short version) = nullptr;
    void (*bitmapStorePurge)(CSynth* synth, bool deleteUnused) = nullptr;
    // Deletes the engine's bitmap store (m_pBitmaps) once its module tree is gone.
    void (*bitmapStoreDestroy)(CSynth* synth) = nullptr;
    // The audio program build: CInstPolyToMono::AllocatePolyOffsets; the running output's
    // CompileSection (CInstTPOut, CInstAsioOut, CInstDirectSoundOut); an output's own voice
    // group; the selected device index of an ASIO Out or Direct Sound Out (-1 none).
    void (*polyToMonoAllocateOffsets)(CInst* polyToMono, int version, int* offset) = nullptr;
    void (*outputCompileSection)(CInst* output) = nullptr;
    // The slots of an output's own program (its inputs), and of the program a component runs on
    // an area of its own (the Signal Analyser's Signal input), from *offset on.
    void (*outputAllocateOffsets)(CInst* output, int version, int* offset) = nullptr;
    void (*ownProgramAllocateOffsets)(CInst* program, int version, int* offset) = nullptr;
    // The compile walk of the same programs' roots for one stage, as their emission makes it
    // (the schedule of a build records it): an output's inputs, a poly section end's input, the
    // Signal Analyser's Signal input.
    void (*outputCompileRoots)(CInst* output, int id, int stage, BYTE* code, int* pos) = nullptr;
    void (*polyToMonoCompileRoots)(CInst* end, int id, int stage, BYTE* code, int* pos) = nullptr;
    // Builds an end's section again where the build's voice sources left it out (cut off from its
    // source, its groups still run its code until their voices end).
    void (*polyToMonoBuildLeftOut)(CInst* end, int version, BYTE* mainData) = nullptr;
    // The slot of an end's sum in the main programs' areas (once per version).
    void (*polyToMonoAllocateSum)(CInst* end, int version, int* offset) = nullptr;
    void (*ownProgramCompileRoots)(CInst* program, int id, int stage, BYTE* code, int* pos) = nullptr;
    CSoundProcess* (*outputSoundProcess)(CInst* output) = nullptr;
    int (*outputSelectedIndex)(CInst* output) = nullptr;
    // CInstDirectSoundOut::CompileInit: the init program of the sections that feed inputs
    // (CInstInput*), then the engine's Mono to Float and Mono to Graph components when synth is
    // set. Returns the program's length (above capacity: it did not fit).
    int (*directSoundCompileInit)(CSynth* synth, int passId, const CPtrArray* inputs, BYTE* initCode,
                                  int capacity, CSoundProcess* process, CStringArray* names,
                                  std::vector<int>* offsets) = nullptr;
};

// Sets the entries that are not null in calls; returns the previous table.
CEngineComponentCalls SetEngineComponentCalls(const CEngineComponentCalls& calls);
// Replaces the whole table (tests restore the one they found).
void ReplaceEngineComponentCalls(const CEngineComponentCalls& calls);
const CEngineComponentCalls& EngineComponentCalls();

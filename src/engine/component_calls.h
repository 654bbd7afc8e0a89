// Calls the engine makes into component classes that live in the subsystems above it.
// Each subsystem installs its entries when the program starts; a missing entry does nothing.
#pragma once

class CInst;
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

class CInstCustom;
class CSchematicWnd;

// What the engine asks of modules (CInstCustom) and of the components that hold one.
struct CEngineModuleCalls {
    // The module that contains the component or module; null at the top.
    CInstCustom* (*parentModule)(CInst* component) = nullptr;
    CInstCustom* (*moduleParent)(CInstCustom* module) = nullptr;
    // The module's variable offset (-1 until set).
    int (*variableOffset)(CInstCustom* module) = nullptr;
    // The module that a holder (a Reference component) holds.
    CInstCustom* (*heldModule)(CInst* holder) = nullptr;
    // Leaving a shown module: CInstCustom::SortConnectors, then CInst::GuiMouseLeave on every
    // component of its contents.
    void (*leaveModule)(CInstCustom* module) = nullptr;
    // CInstCustomContents::ForEachDraw of the module's contents.
    void (*drawContents)(CInstCustom* module, CSchematicWnd* window, float scale, int originX,
                         int originY) = nullptr;
    // Grid position of the module, and zoom and view offset of the module that shows it.
    void (*viewGeometry)(CInstCustom* module, float* gridX, float* gridY, float* parentZoom,
                         float* parentOffsetX, float* parentOffsetY) = nullptr;
    // The module as the component it is.
    CInst* (*asComponent)(CInstCustom* module) = nullptr;
    // Modules plus other components in the tree (CSynth::CollectStatistics without links).
    int (*countModulesAndComponents)(CInstCustom* root) = nullptr;
};

CEngineModuleCalls SetEngineModuleCalls(const CEngineModuleCalls& calls);
void ReplaceEngineModuleCalls(const CEngineModuleCalls& calls);
const CEngineModuleCalls& EngineModuleCalls();

/*
 * Holds the one table of function pointers through which the engine calls component classes above
 * it. Subsystems merge in their entries with SetEngineComponentCalls, in any order, and callers
 * read the table through EngineComponentCalls, testing an entry before they call it, as
 * CComp::CompileAll does.
 */
#include "engine/component_calls.h"

namespace {

// Its members all default to null constants, so the table is ready before any dynamic initialiser
// runs and an early install is not wiped.
CEngineComponentCalls g_componentCalls;

// A null leaves the installed entry alone, so a subsystem that fills in only keyDown does not
// clear another's keyUp.
template <class P> void Take(P& to, P from) {
    if (from)
        to = from;
}

} // namespace

CEngineComponentCalls SetEngineComponentCalls(const CEngineComponentCalls& c) {
    // Copied before the merge. Handing this copy back to the same function would not clear entries
    // that were null in it; ReplaceEngineComponentCalls does.
    CEngineComponentCalls old = g_componentCalls;
    CEngineComponentCalls& t = g_componentCalls;
    Take(t.keyDown, c.keyDown);
    Take(t.keyUp, c.keyUp);
    Take(t.fireAfterLoad, c.fireAfterLoad);
    Take(t.midiExtInSend, c.midiExtInSend);
    Take(t.xMidiInSend, c.xMidiInSend);
    Take(t.toggleOption, c.toggleOption);
    Take(t.midiInSlotSend, c.midiInSlotSend);
    Take(t.midiInSlotSysex, c.midiInSlotSysex);
    Take(t.wirelessDetachReceivers, c.wirelessDetachReceivers);
    Take(t.wirelessRelink, c.wirelessRelink);
    Take(t.wirelessResolveSavedReceivers, c.wirelessResolveSavedReceivers);
    Take(t.presetManagerUpdate, c.presetManagerUpdate);
    Take(t.heldModule, c.heldModule);
    Take(t.hostVoicesReleaseAll, c.hostVoicesReleaseAll);
    Take(t.midiDetachSynth, c.midiDetachSynth);
    Take(t.asioReleaseSynth, c.asioReleaseSynth);
    Take(t.directSoundReleaseSynth, c.directSoundReleaseSynth);
    Take(t.audioDevicesRefresh, c.audioDevicesRefresh);
    Take(t.audioSelectSend, c.audioSelectSend);
    Take(t.midiVoiceReset, c.midiVoiceReset);
    Take(t.presetManagerCollect, c.presetManagerCollect);
    Take(t.wirelessReceiverCount, c.wirelessReceiverCount);
    Take(t.bitmapStoreLoad, c.bitmapStoreLoad);
    Take(t.bitmapStorePurge, c.bitmapStorePurge);
    Take(t.bitmapStoreDestroy, c.bitmapStoreDestroy);
    Take(t.polyToMonoAllocateOffsets, c.polyToMonoAllocateOffsets);
    Take(t.outputCompileSection, c.outputCompileSection);
    Take(t.outputAllocateOffsets, c.outputAllocateOffsets);
    Take(t.ownProgramAllocateOffsets, c.ownProgramAllocateOffsets);
    Take(t.outputCompileRoots, c.outputCompileRoots);
    Take(t.polyToMonoCompileRoots, c.polyToMonoCompileRoots);
    Take(t.polyToMonoBuildLeftOut, c.polyToMonoBuildLeftOut);
    Take(t.ownProgramCompileRoots, c.ownProgramCompileRoots);
    Take(t.outputSoundProcess, c.outputSoundProcess);
    Take(t.outputSelectedIndex, c.outputSelectedIndex);
    Take(t.directSoundCompileInit, c.directSoundCompileInit);
    return old;
}

void ReplaceEngineComponentCalls(const CEngineComponentCalls& calls) { g_componentCalls = calls; }
// Returns the live table, not a copy, so a reference kept by a caller shows later installs.
const CEngineComponentCalls& EngineComponentCalls() { return g_componentCalls; }

/*
 * Fills two tables of function pointers, one to start, stop and query the audio drivers and one to
 * release an engine from them, and passes both to the engine.
 */
#include "io/audio_midi/audio_layers.h"

#include "engine/audio_drivers.h"
#include "engine/component_calls.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"

namespace {

bool StartAsioLayer(int driverIndex) {
    return AsioStart(driverIndex, nullptr);
}

// Folds four ASIO queries into the single size entry of the driver table; an unknown selector
// gives 0.
int AsioSize(int selector) {
    switch (selector) {
    case 0:
        return AsioGetPreferredBufferSize();
    case 1:
        return AsioGetMinBufferSize();
    case 2:
        return AsioGetMaxBufferSize();
    case 3:
        return AsioGetBufferGranularity();
    default:
        return 0;
    }
}

} // namespace

void InstallAudioLayers() {
    CAudioDriverCalls drivers;
    drivers.asioStart = StartAsioLayer;
    drivers.asioStopAll = AsioStopAll;
    drivers.asioSetSampleRate = AsioSetSampleRate;
    drivers.asioGetSampleRate = AsioGetSampleRate;
    drivers.asioGetBufferSize = AsioSize;
    drivers.directSoundStart = CDXLMain::StartDirectSound;
    drivers.directSoundStop = CDXLMain::StopDirectSound;
    drivers.directSoundGetSampleRate = CDXLMain::GetSampleRate;
    SetAudioDriverCalls(drivers);

    // Only the release entries are set here; InstallEngineCalls passes the component entries to
    // the same setter.
    CEngineComponentCalls calls;
    calls.asioReleaseSynth = AsioReleaseSynth;
    calls.directSoundReleaseSynth = CDXLMain::ReleaseSynth;
    SetEngineComponentCalls(calls);
}

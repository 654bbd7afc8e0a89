/*
 * Keeps the process-wide table of driver entry points, through which the engine reaches the driver
 * layers without depending on them, and the pointers to the running ASIO components and engine.
 */
#include "engine/audio_drivers.h"

#include "model/inst.h"

CInst* g_asioInComponent = nullptr;
CInst* g_asioOutComponent = nullptr;
std::atomic<CSynth*> g_asioSynth{nullptr};

namespace {

CAudioDriverCalls g_driverCalls;

// A null entry leaves the present one, so several layers can each install their own part.
template <class P> void Take(P& to, P from) {
    if (from)
        to = from;
}

} // namespace

CAudioDriverCalls SetAudioDriverCalls(const CAudioDriverCalls& c) {
    CAudioDriverCalls old = g_driverCalls;
    CAudioDriverCalls& t = g_driverCalls;
    Take(t.asioStart, c.asioStart);
    Take(t.asioStopAll, c.asioStopAll);
    Take(t.asioSetSampleRate, c.asioSetSampleRate);
    Take(t.asioGetSampleRate, c.asioGetSampleRate);
    Take(t.asioGetBufferSize, c.asioGetBufferSize);
    Take(t.directSoundStart, c.directSoundStart);
    Take(t.directSoundStop, c.directSoundStop);
    Take(t.directSoundGetSampleRate, c.directSoundGetSampleRate);
    return old;
}

void ReplaceAudioDriverCalls(const CAudioDriverCalls& calls) {
    // Null entries are copied too, which removes calls.
    g_driverCalls = calls;
}
const CAudioDriverCalls& AudioDriverCalls() {
    return g_driverCalls;
}

CAudioDevice* AudioDeviceOf(CInst* component) {
    // A cast across to a sibling base, so CInst itself need not know the interface.
    return dynamic_cast<CAudioDevice*>(component);
}

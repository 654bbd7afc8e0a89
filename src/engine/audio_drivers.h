// The audio drivers as the engine sees them: the process-wide driver state, the calls into the
// driver layers (which sit above the engine and install them at start-up), and what the engine
// asks of its audio device components (ASIO In and Out, Direct Sound In and Out, host output).
#pragma once
#include <atomic>

#include "engine/engine_env.h" // g_driverState, g_asioSilent, g_directSoundSilent
#include "platform/base/win_types.h"

class CInst;
class CSoundProcess;
class CSynth;

// The running ASIO In and ASIO Out (null while ASIO is stopped). Changed only while the block
// and audio locks of their engine are held, so they never change inside a block.
extern CInst* g_asioInComponent;
extern CInst* g_asioOutComponent;
// The engine whose blocks the ASIO layer runs (null when none); read by the driver thread.
extern std::atomic<CSynth*> g_asioSynth;

// "Internal" option value that runs the block hooks in the driver blocks.
inline constexpr int kInternalModeCode = 1;

// Entry points of the driver layers. A missing entry behaves as a driver that is not there:
// ASIO does not start, DirectSound answers 1 (could not be started), rates read as 0.
struct CAudioDriverCalls {
    // AsioStart with all channels 0 to 30 enabled; false when the driver could not be opened.
    bool (*asioStart)(int driverIndex) = nullptr;
    void (*asioStopAll)() = nullptr;
    // True when the open driver accepts the rate, and when no driver is open.
    bool (*asioSetSampleRate)(int rate) = nullptr;
    float (*asioGetSampleRate)() = nullptr;
    // Frames: selector 0 preferred (in use), 1 minimum, 2 maximum, 3 granularity.
    int (*asioGetBufferSize)(int selector) = nullptr;
    // CDXLMain::StartDirectSound: 0 started, 1 failed, 2 rate refused, -1 already running.
    int (*directSoundStart)(int outputDevice, int sampleRate) = nullptr;
    void (*directSoundStop)() = nullptr;
    double (*directSoundGetSampleRate)() = nullptr;
};
// Sets the entries that are not null; returns the previous table.
CAudioDriverCalls SetAudioDriverCalls(const CAudioDriverCalls& calls);
// Replaces the whole table (tests restore the one they found).
void ReplaceAudioDriverCalls(const CAudioDriverCalls& calls);
const CAudioDriverCalls& AudioDriverCalls();

// Implemented by the device components next to their CInst base; the engine's fields keep the
// CInst pointer and reach this side through AudioDeviceOf. The block calls run on the driver's
// thread and must neither allocate nor wait: the engine already holds the locks named below.
class CAudioDevice {
public:
    // The device chosen in the component's selector (CInstOptionSelector::GetSelectedIndex), -1 none.
    virtual int GetSelectedIndex() = 0;
    // The driver runs on that device (-1: none runs) / has stopped.
    virtual void DeviceStarted(int device) = 0;
    virtual void DeviceStopped() = 0;
    // The sample counter an output hands to its compiled program.
    virtual int GetRunningSampleCount() { return 0; }
    // An output's full compile of the section feeding it, and its own voice group (GUI thread).
    virtual void CompileSection() {}
    virtual CSoundProcess* GetSoundProcess() { return nullptr; }

    // ASIO In: copy the driver inputs. Block and audio locks held.
    virtual void ReadInputs(float** /*inputs*/, float** /*outputs*/, int /*inputCount*/, int /*outputCount*/,
                            int /*frames*/, int /*samplePosition*/) {}
    // ASIO Out: render the block into the driver outputs. Block and audio locks held. (A class
    // that also answers CInst::ProcessBlock brings that name in with a using-declaration.)
    virtual void ProcessBlock(float** /*inputs*/, float** /*outputs*/, int /*inputCount*/,
                              int /*outputCount*/, int /*frames*/, int /*samplePosition*/) {}
    // Direct Sound Out: render count / 2 stereo frames as interleaved 16-bit. Audio lock held
    // (re-entrant: the component may take it again).
    virtual void FillOutput(int /*count*/, short* /*samples*/) {}
    // Direct Sound In: take count captured interleaved 16-bit samples. Audio lock held.
    virtual void ReadInput(int /*count*/, const short* /*samples*/) {}

protected:
    ~CAudioDevice() = default;
};

// The device side of a component; null for null and for components that are no device.
CAudioDevice* AudioDeviceOf(CInst* component);

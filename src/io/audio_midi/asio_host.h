// The ASIO host layer: the process-wide link between the engine and one audio driver. Here a
// driver is a JACK server (the default one, then the servers named in the options store); its
// process callback is the buffer switch, with float buffers, and its physical ports are the
// channels. One engine owns the layer at a time.
#pragma once
#include <cstdint>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CSynth;

// Sample types of a driver channel (ASIO numbering).
enum : int {
    kAsioInt16MSB = 0,
    kAsioInt24MSB = 1,
    kAsioInt32MSB = 2,
    kAsioFloat32MSB = 3,
    kAsioFloat64MSB = 4,
    kAsioInt32MSB16 = 8,
    kAsioInt32MSB24 = 11,
    kAsioInt16LSB = 16,
    kAsioInt24LSB = 17,
    kAsioInt32LSB = 18,
    kAsioFloat32LSB = 19,
    kAsioFloat64LSB = 20,
    kAsioInt32LSB16 = 24,
    kAsioInt32LSB24 = 27,
};

// Driver message selectors (AsioMessage).
enum : long {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
};

// Posted to the host window when the driver asks for a reset (its period or rate changed).
inline constexpr UINT kAsioResetMessage = 2011;

// The window given with the callback. PostMessage is called from the driver's threads and must
// neither block nor touch widgets there.
class IAsioHostWindow {
public:
    virtual void PostMessage(UINT message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~IAsioHostWindow() = default;
};

// The audio callback: input and output float buffers, their counts, frames and sample position.
using AsioCallback = int (*)(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                             int samplePosition);

// The numbered command entry (0 to 16; others return 0). Names go into 128-byte buffers.
// Command 0 takes the callback in a and the IAsioHostWindow* in b.
int AsioCommand(int command, std::intptr_t a, void* b);

// Wrappers; the starred ones of the command table do nothing once the layer is shut down.
void AsioSetCallback(AsioCallback callback, IAsioHostWindow* window);
int AsioOpen(int driverIndex);
void AsioStop();
void AsioRun();
void AsioPause();
void AsioShutdown();
int AsioShowControlPanel();
void AsioGetDriverNames(CStringArray& names);
int AsioGetInputChannelCount();
int AsioGetOutputChannelCount();
CString AsioGetOutputChannelName(int channel);
CString AsioGetInputChannelName(int channel);
float AsioGetSampleRate();
int AsioGetPreferredBufferSize();
int AsioGetMinBufferSize();
int AsioGetMaxBufferSize();
int AsioGetBufferGranularity();
// True when the open driver runs at that rate (it keeps its own), and when no driver is open.
bool AsioSetSampleRate(int rate);

// Engine-facing operations (GUI thread).
// Opens the driver with channels 0 to 30 enabled and runs it; false when it could not be opened.
bool AsioStart(int driverIndex, IAsioHostWindow* window);
void AsioStopAll();
void AsioSetActiveSynth(CSynth* synth);
void AsioReleaseSynth(CSynth* synth);
// The callback AsioStart installs: the owning engine's block under its locks, or silence.
int AsioAudioCallback(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                      int samplePosition);

// Driver callbacks (driver threads). The buffer switch is the server's process callback: a JACK
// client's buffers exist only inside it, so every block is processed there, directly.
void AsioSampleRateDidChange(double rate);
long AsioMessage(long selector, long value);

// Sample conversions of one channel of n samples (integer outputs are clipped to their range).
void AsioConvertToFloat(int sampleType, const void* source, float* target, int n);
void AsioConvertFromFloat(int sampleType, const float* source, void* target, int n);

// Builds the driver list again from the reachable servers (not while a driver is open). Each
// server is probed from a process of its own, all within a few seconds: a server that does not
// answer is left out.
void AsioRescanDrivers();
// State for the device lists and tests.
bool AsioIsLoaded();
bool AsioIsRunning();
// The name the open driver's client got on its server (empty when none is open).
CString AsioGetClientName();
// The client name asked for at the next open ("flowgrid" unless set; empty restores that).
// JACK names a client's socket after the client alone, not its server: processes of one user
// that open same-named clients at the same moment, even on different servers, can take each
// other's socket and fail. Processes that run side by side give themselves names of their own.
void AsioSetClientName(const char* name);

// The DirectSound layer: one full-duplex stream, 16-bit stereo both ways, 256 frames per
// callback, owned by one engine at a time (process-wide, all static). Its devices are PortAudio's
// output devices of every host API but JACK, then one per reachable JACK server, played through a
// JACK client of the program's own.
#pragma once
#include <atomic>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CSynth;

class CDXLMain {
public:
    // 0 started, 1 failed, 2 sample rate refused, -1 already running.
    static int StartDirectSound(int outputDevice, int sampleRate);
    // A stream whose callback does not come back within the engine's bound (inside a plug-in that
    // hangs) is given up untouched, as one whose server ended: a stop would wait for it.
    static void StopDirectSound();
    // One buffer of the stream: frames stereo frames of interleaved 16-bit samples each way
    // (input null when the stream has none). Returns 0: go on streaming.
    static int StreamCallback(const short* input, short* output, unsigned long frames);
    // The names of every device with an output channel, in device order: entry n is device n.
    static void GetOutputDeviceNames(CStringArray& names);
    static void SetActiveSynth(CSynth* synth);
    static void ReleaseSynth(CSynth* synth);
    static CSynth* GetActiveSynth() { return m_pActiveSynth; }
    // The running stream's rate; 0 when stopped.
    static double GetSampleRate();

    // PortAudio's device number of the default input used by the running stream (-1 none); on a
    // JACK server the stream's own device number (its input is the server's capture).
    static int m_inputDevice;
    static int m_framesPerBuffer;
    static void* m_pStream;
    static BYTE m_running;
    // Read by the stream's thread. (The silence flag is g_directSoundSilent.)
    static std::atomic<CSynth*> m_pActiveSynth;

    // The name of the layer's JACK client from the next start on ("flowgrid-audio" unless set;
    // empty restores that). See AsioSetClientName for why processes that run side by side give
    // themselves names of their own.
    static void SetJackClientName(const char* name);

    // Tests make the stream close fail with this; null restores the library's close.
    using CloseStreamCall = int (*)(void* stream);
    static void SetCloseStreamCall(CloseStreamCall call);
    static int LibraryCloseStream(void* stream);

    // A running stream on a JACK server that has ended. It is never called again: stopping lets
    // its client go untouched.
    static bool HasStreamLostItsServer();
};

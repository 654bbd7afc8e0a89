#include "io/audio_midi/direct_sound.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "platform/base/message_sink.h"

int CDXLMain::m_inputDevice = 0;
int CDXLMain::m_framesPerBuffer = 256;
void* CDXLMain::m_pStream = nullptr;
BYTE CDXLMain::m_running = 0;
std::atomic<CSynth*> CDXLMain::m_pActiveSynth{nullptr};

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 200000;

int LibraryClose(void* stream) {
    return Pa_CloseStream(static_cast<PaStream*>(stream));
}
CDXLMain::CloseStreamCall g_closeStream = LibraryClose;

// Whether the running stream is on PortAudio's JACK host.
bool g_streamOnJack = false;

// PortAudio's JACK host unregisters a stream's ports at close while its client is still active.
// libjack walks the client's port list on its notification thread when the server reports new
// latencies after a graph change, and unregistering edits that list without a lock: a close right
// after the disconnect can crash the process. Stopping first disconnects the ports; the pause lets
// the server's latency round for that change pass before the ports go.
constexpr auto kJackGraphSettle = std::chrono::milliseconds(100);

// PortAudio keeps the pointer, not a copy: the name lives here, read at initialisation only.
char g_jackClientName[64] = "PortAudio";

void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
void SilentJack(const char*) {}

// ALSA and JACK report every card or server they cannot find on stderr; the layer reports its
// own failures.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(SilentAlsa);
        jack_set_error_function(SilentJack);
        jack_set_info_function(SilentJack);
    });
}

PaError Initialize() {
    QuietLibraries();
    return Pa_Initialize();
}

// The library's number of the n-th device with an output channel; paNoDevice when there is none.
PaDeviceIndex OutputDeviceNumber(int n) {
    if (n < 0)
        return paNoDevice;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex d = 0; d < count; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info && info->maxOutputChannels > 0 && n-- == 0)
            return d;
    }
    return paNoDevice;
}

// A stream lives on one host API: the default input of the output device's host API, if it has
// a stereo one.
PaDeviceIndex DefaultInputFor(PaDeviceIndex output) {
    const PaDeviceInfo* out = Pa_GetDeviceInfo(output);
    const PaHostApiInfo* api = out ? Pa_GetHostApiInfo(out->hostApi) : nullptr;
    if (!api || api->defaultInputDevice == paNoDevice)
        return paNoDevice;
    const PaDeviceInfo* in = Pa_GetDeviceInfo(api->defaultInputDevice);
    return in && in->maxInputChannels >= 2 ? api->defaultInputDevice : paNoDevice;
}

int FailedStart(PaError error) {
    Pa_Terminate();
    return error == paInvalidSampleRate ? 2 : 1;
}

int PortAudioCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void*) {
    return CDXLMain::StreamCallback(static_cast<const short*>(input), static_cast<short*>(output), frames);
}

} // namespace

int CDXLMain::StartDirectSound(int outputDevice, int sampleRate) {
    if (m_running)
        return -1;
    PaError error = Initialize();
    if (error != paNoError)
        return FailedStart(error);
    const PaDeviceIndex output = OutputDeviceNumber(outputDevice);
    if (output == paNoDevice) {
        AfxMessageBox("CDirectSound::OpenStream> invalid device id", MB_OK);
        return FailedStart(paInvalidDevice);
    }
    if (sampleRate < kMinRate || sampleRate > kMaxRate)
        return FailedStart(paInvalidSampleRate);
    const PaDeviceIndex input = DefaultInputFor(output);
    m_inputDevice = input;

    PaStreamParameters in{};
    in.device = input;
    in.channelCount = 2;
    in.sampleFormat = paInt16;
    in.suggestedLatency = input != paNoDevice ? Pa_GetDeviceInfo(input)->defaultLowInputLatency : 0;
    PaStreamParameters out{};
    out.device = output;
    out.channelCount = 2;
    out.sampleFormat = paInt16;
    out.suggestedLatency = Pa_GetDeviceInfo(output)->defaultLowOutputLatency;

    PaStream* stream = nullptr;
    error = Pa_OpenStream(&stream, input != paNoDevice ? &in : nullptr, &out, double(sampleRate),
                          unsigned(m_framesPerBuffer), paClipOff, PortAudioCallback, nullptr);
    if (error != paNoError)
        return FailedStart(error);
    error = Pa_StartStream(stream);
    if (error != paNoError) {
        Pa_CloseStream(stream);
        return FailedStart(error);
    }
    const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDeviceInfo(output)->hostApi);
    g_streamOnJack = api && api->type == paJACK;
    m_pStream = stream;
    m_running = 1;
    return 0;
}

void CDXLMain::StopDirectSound() {
    if (!m_running)
        return;
    if (g_streamOnJack && Pa_StopStream(static_cast<PaStream*>(m_pStream)) == paNoError)
        std::this_thread::sleep_for(kJackGraphSettle);
    const int error = g_closeStream(m_pStream);
    // Terminating closes whatever the close left open, so the layer is stopped either way.
    Pa_Terminate();
    m_pStream = nullptr;
    m_running = 0;
    if (error != paNoError)
        AfxMessageBox("CDXLMain::StopDirectSound> error", MB_OK);
}

int CDXLMain::StreamCallback(const short* input, short* output, unsigned long frames) {
    CSynth* synth = m_pActiveSynth;
    const int count = int(frames * 2);
    if (input && synth)
        synth->OnDirectSoundCapture(count, input);
    if (output) {
        if (synth && !g_directSoundSilent)
            synth->OnDirectSoundBlock(count, output);
        else
            std::memset(output, 0, sizeof(short) * size_t(count));
    }
    return 0;
}

void CDXLMain::GetOutputDeviceNames(CStringArray& names) {
    if (Initialize() != paNoError)
        return;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex d = 0; d < count; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info && info->maxOutputChannels > 0)
            names.Add(CString(info->name));
    }
    Pa_Terminate();
}

void CDXLMain::SetActiveSynth(CSynth* synth) {
    CSynth* owner = m_pActiveSynth;
    if (synth == owner)
        return;
    if (!synth) {
        StopDirectSound();
    } else if (!owner) {
        // Starting an engine with no DirectSound device would only stop the driver it runs (ASIO).
        if (synth->HasDirectSoundDevice())
            synth->StartDirectSound(false);
    } else {
        owner->StopDirectSound(false);
        if (synth->HasDirectSoundDevice())
            synth->StartDirectSound(false);
    }
    m_pActiveSynth = synth;
}

void CDXLMain::ReleaseSynth(CSynth* synth) {
    if (!synth || m_pActiveSynth != synth)
        return;
    StopDirectSound();
    m_pActiveSynth = nullptr;
}

double CDXLMain::GetSampleRate() {
    if (!m_running || !m_pStream)
        return 0;
    const PaStreamInfo* info = Pa_GetStreamInfo(static_cast<PaStream*>(m_pStream));
    return info ? info->sampleRate : 0;
}

void CDXLMain::SetJackClientName(const char* name) {
    std::snprintf(g_jackClientName, sizeof g_jackClientName, "%s", name && *name ? name : "PortAudio");
    PaJack_SetClientName(g_jackClientName);
}

void CDXLMain::SetCloseStreamCall(CloseStreamCall call) {
    g_closeStream = call ? call : LibraryClose;
}

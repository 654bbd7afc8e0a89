#include "io/audio_midi/direct_sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <link.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/block_hooks.h"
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

// One loaded copy of PortAudio. The library is loaded, never linked: a copy whose JACK client's
// server has ended is given up and a fresh one loaded, and each copy must keep to its own state,
// which it does only while no copy is in the program's global symbol scope.
struct PortAudioCopy {
    decltype(&Pa_Initialize) Initialize = nullptr;
    decltype(&Pa_Terminate) Terminate = nullptr;
    decltype(&Pa_GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&Pa_GetHostApiInfo) GetHostApiInfo = nullptr;
    decltype(&Pa_OpenStream) OpenStream = nullptr;
    decltype(&Pa_StartStream) StartStream = nullptr;
    decltype(&Pa_StopStream) StopStream = nullptr;
    decltype(&Pa_CloseStream) CloseStream = nullptr;
    decltype(&Pa_IsStreamActive) IsStreamActive = nullptr;
    decltype(&Pa_GetStreamInfo) GetStreamInfo = nullptr;
    decltype(&PaJack_SetClientName) SetJackClientName = nullptr;
};

constexpr const char* kPortAudioLibrary = "libportaudio.so.2";

// The copy in use (GUI thread). A given-up copy is never called again and never unloaded: JACK's
// threads of its dead client may still run its code.
PortAudioCopy* g_pa = nullptr;
// The library file the first copy came from; later copies are loaded from copies of it.
std::string g_libraryPath;
int g_copiesGivenUp = 0;

template <class F> bool Bind(void* handle, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
}

// The first copy is the installed library; each later one a copy of its file in memory, which the
// loader takes for a library of its own (another file), with state of its own.
void* OpenLibrary() {
    if (g_libraryPath.empty()) {
        void* handle = dlopen(kPortAudioLibrary, RTLD_NOW | RTLD_LOCAL);
        link_map* map = nullptr;
        if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
            g_libraryPath = map->l_name;
        return handle;
    }
    std::ifstream file(g_libraryPath, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return nullptr;
    const int fd = memfd_create("portaudio", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* handle = nullptr;
    if (write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()))
        handle = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A loaded copy keeps its descriptor: the loader knows a library by the name it was opened
    // under, and a closed descriptor's number, so its name, would come back for the next copy,
    // which would then be this one again.
    if (!handle)
        close(fd);
    return handle;
}

// PortAudioCopy of the layer, loaded on first use; null when the library cannot be loaded.
PortAudioCopy* PortAudio() {
    if (g_pa)
        return g_pa;
    void* handle = OpenLibrary();
    if (!handle)
        return nullptr;
    auto* pa = new PortAudioCopy;
    const bool bound =
        Bind(handle, "Pa_Initialize", pa->Initialize) && Bind(handle, "Pa_Terminate", pa->Terminate) &&
        Bind(handle, "Pa_GetDeviceCount", pa->GetDeviceCount) &&
        Bind(handle, "Pa_GetDeviceInfo", pa->GetDeviceInfo) &&
        Bind(handle, "Pa_GetHostApiInfo", pa->GetHostApiInfo) &&
        Bind(handle, "Pa_OpenStream", pa->OpenStream) && Bind(handle, "Pa_StartStream", pa->StartStream) &&
        Bind(handle, "Pa_StopStream", pa->StopStream) && Bind(handle, "Pa_CloseStream", pa->CloseStream) &&
        Bind(handle, "Pa_IsStreamActive", pa->IsStreamActive) &&
        Bind(handle, "Pa_GetStreamInfo", pa->GetStreamInfo) &&
        Bind(handle, "PaJack_SetClientName", pa->SetJackClientName);
    if (!bound) {
        delete pa;
        return nullptr; // the handle stays: nothing of it runs
    }
    g_pa = pa;
    return pa;
}

int LibraryClose(void* stream) {
    PortAudioCopy* pa = PortAudio();
    return pa ? pa->CloseStream(static_cast<PaStream*>(stream)) : paNotInitialized;
}
CDXLMain::CloseStreamCall g_closeStream = LibraryClose;

int LibraryStart(void* stream) {
    PortAudioCopy* pa = PortAudio();
    return pa ? pa->StartStream(static_cast<PaStream*>(stream)) : paNotInitialized;
}
CDXLMain::StartStreamCall g_startStream = LibraryStart;

// Whether the running stream is on PortAudio's JACK host.
bool g_streamOnJack = false;

// What one stream's callback reads. A stream given up keeps it: its later calls play silence.
struct StreamState {
    std::atomic<bool> plays{true};
    // Steady-clock ticks at which the callback in progress went in; 0 when none is.
    std::atomic<std::int64_t> since{0};
};
StreamState* g_streamState = nullptr; // the running stream's (GUI thread)

std::int64_t Now() {
    return std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

// Lets no callback of the running stream into the engine any more, then waits for one in
// progress to come back, at most the engine's bound counted from when it went in. False when it
// did not (inside a plug-in that hangs): PortAudio's stop would wait for it without a bound.
bool CallbackLeft() {
    StreamState* state = g_streamState;
    if (!state)
        return true;
    state->plays.store(false);
    const std::int64_t bound =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(CBlockHooks::kAnswerBound).count();
    for (;;) {
        const std::int64_t since = state->since.load();
        if (since == 0)
            return true;
        if (Now() - since >= bound)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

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
    PortAudioCopy* pa = PortAudio();
    if (!pa)
        return paNotInitialized;
    pa->SetJackClientName(g_jackClientName); // a fresh copy knows no name yet
    return pa->Initialize();
}

void Terminate() {
    if (PortAudioCopy* pa = PortAudio())
        pa->Terminate();
}

// The library's number of the n-th device with an output channel; paNoDevice when there is none.
PaDeviceIndex OutputDeviceNumber(int n) {
    if (n < 0)
        return paNoDevice;
    PortAudioCopy& pa = *PortAudio();
    const PaDeviceIndex count = pa.GetDeviceCount();
    for (PaDeviceIndex d = 0; d < count; ++d) {
        const PaDeviceInfo* info = pa.GetDeviceInfo(d);
        if (info && info->maxOutputChannels > 0 && n-- == 0)
            return d;
    }
    return paNoDevice;
}

// A stream lives on one host API: the default input of the output device's host API, if it has
// a stereo one.
PaDeviceIndex DefaultInputFor(PaDeviceIndex output) {
    PortAudioCopy& pa = *PortAudio();
    const PaDeviceInfo* out = pa.GetDeviceInfo(output);
    const PaHostApiInfo* api = out ? pa.GetHostApiInfo(out->hostApi) : nullptr;
    if (!api || api->defaultInputDevice == paNoDevice)
        return paNoDevice;
    const PaDeviceInfo* in = pa.GetDeviceInfo(api->defaultInputDevice);
    return in && in->maxInputChannels >= 2 ? api->defaultInputDevice : paNoDevice;
}

int FailedStart(PaError error) {
    if (error != paNotInitialized)
        Terminate();
    return error == paInvalidSampleRate ? 2 : 1;
}

// PortAudio's JACK host cannot be told that its server has gone: stopping a stream then waits
// minutes for a process call that never comes, and closing it or terminating the library aborts
// on the dead client's failed calls. It marks the stream inactive when it hears of the end, which
// nothing else does while the stream runs (the callback never asks to stop).
bool StreamServerEnded() {
    return CDXLMain::m_running && g_streamOnJack && g_pa &&
           g_pa->IsStreamActive(static_cast<PaStream*>(CDXLMain::m_pStream)) != 1;
}

// The stream and the copy it runs on are given up without a call into either; the next use of
// the layer loads a fresh copy.
void GiveUpStream() {
    static auto* givenUp = new std::vector<PortAudioCopy*>; // kept to the end of the process
    static auto* states = new std::vector<StreamState*>;
    givenUp->push_back(g_pa);
    g_pa = nullptr;
    if (g_streamState) {
        g_streamState->plays.store(false);
        states->push_back(g_streamState);
        g_streamState = nullptr;
    }
    ++g_copiesGivenUp;
    CDXLMain::m_pStream = nullptr;
    CDXLMain::m_running = 0;
    g_streamOnJack = false;
}

int PortAudioCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* state = static_cast<StreamState*>(user);
    // Marked in before the look at plays, which a stop clears before it looks at the mark.
    state->since.store(Now());
    int result = 0;
    if (state->plays.load())
        result = CDXLMain::StreamCallback(static_cast<const short*>(input), static_cast<short*>(output), frames);
    else if (output)
        std::memset(output, 0, sizeof(short) * 2 * frames);
    state->since.store(0);
    return result;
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
    PortAudioCopy& pa = *PortAudio();

    PaStreamParameters in{};
    in.device = input;
    in.channelCount = 2;
    in.sampleFormat = paInt16;
    in.suggestedLatency = input != paNoDevice ? pa.GetDeviceInfo(input)->defaultLowInputLatency : 0;
    PaStreamParameters out{};
    out.device = output;
    out.channelCount = 2;
    out.sampleFormat = paInt16;
    out.suggestedLatency = pa.GetDeviceInfo(output)->defaultLowOutputLatency;

    PaStream* stream = nullptr;
    auto* state = new StreamState;
    error = pa.OpenStream(&stream, input != paNoDevice ? &in : nullptr, &out, double(sampleRate),
                          unsigned(m_framesPerBuffer), paClipOff, PortAudioCallback, state);
    if (error != paNoError) {
        delete state;
        return FailedStart(error);
    }
    g_streamState = state;
    const PaHostApiInfo* api = pa.GetHostApiInfo(pa.GetDeviceInfo(output)->hostApi);
    const bool onJack = api && api->type == paJACK;
    error = g_startStream(stream);
    if (error != paNoError) {
        if (onJack) {
            // On JACK a start fails when the server ends meanwhile; closing the stream or ending
            // the library would then call into the dead client. Both are given up untouched.
            GiveUpStream();
            return 1;
        }
        pa.CloseStream(stream);
        delete std::exchange(g_streamState, nullptr);
        return FailedStart(error);
    }
    g_streamOnJack = onJack;
    m_pStream = stream;
    m_running = 1;
    return 0;
}

void CDXLMain::StopDirectSound() {
    if (!m_running)
        return;
    // A stream whose callback does not come back is given up as one whose server ended.
    if (StreamServerEnded() || !CallbackLeft()) {
        GiveUpStream();
        return;
    }
    if (g_streamOnJack && g_pa->StopStream(static_cast<PaStream*>(m_pStream)) == paNoError)
        std::this_thread::sleep_for(kJackGraphSettle);
    const int error = g_closeStream(m_pStream);
    // Terminating closes whatever the close left open, so the layer is stopped either way.
    Terminate();
    delete std::exchange(g_streamState, nullptr);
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
    // A list read on a copy whose stream lost its server would show the dead server's devices.
    if (StreamServerEnded())
        GiveUpStream();
    if (Initialize() != paNoError)
        return;
    PortAudioCopy& pa = *PortAudio();
    const PaDeviceIndex count = pa.GetDeviceCount();
    for (PaDeviceIndex d = 0; d < count; ++d) {
        const PaDeviceInfo* info = pa.GetDeviceInfo(d);
        if (info && info->maxOutputChannels > 0)
            names.Add(CString(info->name));
    }
    pa.Terminate();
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
    const PaStreamInfo* info = g_pa ? g_pa->GetStreamInfo(static_cast<PaStream*>(m_pStream)) : nullptr;
    return info ? info->sampleRate : 0;
}

void CDXLMain::SetJackClientName(const char* name) {
    std::snprintf(g_jackClientName, sizeof g_jackClientName, "%s", name && *name ? name : "PortAudio");
    if (PortAudioCopy* pa = PortAudio())
        pa->SetJackClientName(g_jackClientName);
}

int CDXLMain::LibraryCloseStream(void* stream) {
    return LibraryClose(stream);
}

int CDXLMain::GetCopiesGivenUp() {
    return g_copiesGivenUp;
}

bool CDXLMain::HasStreamLostItsServer() {
    return StreamServerEnded();
}

void CDXLMain::SetCloseStreamCall(CloseStreamCall call) {
    g_closeStream = call ? call : LibraryClose;
}

int CDXLMain::LibraryStartStream(void* stream) {
    return LibraryStart(stream);
}

void CDXLMain::SetStartStreamCall(StartStreamCall call) {
    g_startStream = call ? call : LibraryStart;
}

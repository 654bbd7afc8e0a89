#include "io/audio_midi/direct_sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <link.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "io/audio_midi/direct_sound_jack.h"
#include "io/audio_midi/stream_gate.h"
#include "platform/base/message_sink.h"
#include "platform/jack/jack_servers.h"

int CDXLMain::m_inputDevice = 0;
int CDXLMain::m_framesPerBuffer = 256;
void* CDXLMain::m_pStream = nullptr;
BYTE CDXLMain::m_running = 0;
std::atomic<CSynth*> CDXLMain::m_pActiveSynth{nullptr};

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 200000;

// PortAudio, loaded at run time (never linked) and once, without its JACK host: a JACK server is
// played through the program's own client (direct_sound_jack.h). PortAudio's JACK host cannot be
// told that its server has gone: it aborts the process when the server ends while it initialises
// or while a stream stops, and waits for ever for a server that does not answer.
struct PortAudioLibrary {
    decltype(&Pa_Initialize) Initialize = nullptr;
    decltype(&Pa_Terminate) Terminate = nullptr;
    decltype(&Pa_GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&Pa_GetHostApiInfo) GetHostApiInfo = nullptr;
    decltype(&Pa_OpenStream) OpenStream = nullptr;
    decltype(&Pa_StartStream) StartStream = nullptr;
    decltype(&Pa_CloseStream) CloseStream = nullptr;
    decltype(&Pa_GetStreamInfo) GetStreamInfo = nullptr;
};

constexpr const char* kPortAudioLibrary = "libportaudio.so.2";

template <class F> bool Bind(void* handle, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
}

// The host API initialisers PortAudio may export; its table of them holds nothing else.
constexpr const char* kHostInitialisers[] = {
    "PaAlsa_Initialize",  "PaOSS_Initialize",    "PaJack_Initialize",    "PaPulseAudio_Initialize",
    "PaSndio_Initialize", "PaAsiHpi_Initialize", "PaAudioIO_Initialize", "PaSkeleton_Initialize",
};

struct TableSearch {
    uintptr_t base = 0;
    std::vector<uintptr_t> known;
    uintptr_t jack = 0;
    std::vector<uintptr_t*> found;
};

int FindInitialiserTable(dl_phdr_info* info, size_t, void* data) {
    auto& t = *static_cast<TableSearch*>(data);
    if (info->dlpi_addr != t.base)
        return 0;
    uintptr_t relro = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_GNU_RELRO) {
            relro = t.base + p.p_vaddr;
            relroEnd = relro + p.p_memsz;
        }
    }
    auto known = [&](uintptr_t w) { return std::find(t.known.begin(), t.known.end(), w) != t.known.end(); };
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || !(p.p_flags & PF_W))
            continue;
        const uintptr_t start = (t.base + p.p_vaddr + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
        auto* first = reinterpret_cast<uintptr_t*>(start);
        auto* end = reinterpret_cast<uintptr_t*>((t.base + p.p_vaddr + p.p_memsz) & ~(sizeof(uintptr_t) - 1));
        for (uintptr_t* w = first; w < end; ++w) {
            if (*w != t.jack ||
                (reinterpret_cast<uintptr_t>(w) >= relro && reinterpret_cast<uintptr_t>(w) < relroEnd))
                continue;
            uintptr_t* last = w + 1;
            while (last < end && known(*last) && *last != t.jack)
                ++last;
            if (last < end && *last == 0)
                t.found.push_back(w);
        }
    }
    return 1;
}

// PortAudio initialises the host APIs it was built with from a null-terminated table of their
// initialisers in its data: the JACK host's entry is taken out of the loaded library's table, so
// that no initialisation ever reaches a JACK server. The table is known by the initialisers the
// library exports (a run of them ending with a null, holding the JACK one once); false when it
// cannot be found.
bool TakeOutJackHost(void* handle) {
    TableSearch t;
    t.jack = reinterpret_cast<uintptr_t>(dlsym(handle, "PaJack_Initialize"));
    link_map* map = nullptr;
    if (!t.jack || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return false;
    t.base = map->l_addr;
    for (const char* name : kHostInitialisers) {
        if (void* f = dlsym(handle, name))
            t.known.push_back(reinterpret_cast<uintptr_t>(f));
    }
    dl_iterate_phdr(FindInitialiserTable, &t);
    if (t.found.size() != 1)
        return false;
    for (uintptr_t* p = t.found.front(); *p; ++p)
        *p = p[1];
    return true;
}

// Where the table is not found, PortAudio's JACK host gets a client name longer than JACK takes
// (PortAudio checks it against the limit, libjack refuses it before it looks for a server): the
// host then finds no server and leaves itself out. A JACK host that comes up all the same has its
// devices left out of the lists.
void NameJackHostOut(void* handle) {
    decltype(&PaJack_SetClientName) setName = nullptr;
    if (!Bind(handle, "PaJack_SetClientName", setName))
        return; // built without a JACK host
    static const std::string tooLong(size_t(jack_client_name_size()), 'x');
    setName(tooLong.c_str());
}

void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

// The library, loaded on first use; null when it cannot be loaded.
PortAudioLibrary* PortAudio() {
    static PortAudioLibrary* library = []() -> PortAudioLibrary* {
        // ALSA reports every card it cannot find on stderr; the layer reports its own failures.
        snd_lib_error_set_handler(SilentAlsa);
        void* handle = dlopen(kPortAudioLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        auto* pa = new PortAudioLibrary;
        const bool bound = Bind(handle, "Pa_Initialize", pa->Initialize) &&
                           Bind(handle, "Pa_Terminate", pa->Terminate) &&
                           Bind(handle, "Pa_GetDeviceCount", pa->GetDeviceCount) &&
                           Bind(handle, "Pa_GetDeviceInfo", pa->GetDeviceInfo) &&
                           Bind(handle, "Pa_GetHostApiInfo", pa->GetHostApiInfo) &&
                           Bind(handle, "Pa_OpenStream", pa->OpenStream) &&
                           Bind(handle, "Pa_StartStream", pa->StartStream) &&
                           Bind(handle, "Pa_CloseStream", pa->CloseStream) &&
                           Bind(handle, "Pa_GetStreamInfo", pa->GetStreamInfo);
        if (!bound) {
            delete pa;
            return nullptr; // the handle stays: nothing of it runs
        }
        if (!TakeOutJackHost(handle))
            NameJackHostOut(handle);
        return pa;
    }();
    return library;
}

PaError Initialize() {
    PortAudioLibrary* pa = PortAudio();
    return pa ? pa->Initialize() : paNotInitialized;
}

void Terminate() {
    if (PortAudioLibrary* pa = PortAudio())
        pa->Terminate();
}

// A PortAudio device the lists offer: one with an output channel, of a host API other than JACK.
bool Offered(PortAudioLibrary& pa, PaDeviceIndex d) {
    const PaDeviceInfo* info = pa.GetDeviceInfo(d);
    if (!info || info->maxOutputChannels <= 0)
        return false;
    const PaHostApiInfo* api = pa.GetHostApiInfo(info->hostApi);
    return !api || api->type != paJACK;
}

// PortAudio's number of its n-th offered device; paNoDevice past the last. `offered` gets how
// many there are.
PaDeviceIndex OutputDeviceNumber(int n, int& offered) {
    PortAudioLibrary& pa = *PortAudio();
    const PaDeviceIndex count = pa.GetDeviceCount();
    PaDeviceIndex found = paNoDevice;
    offered = 0;
    for (PaDeviceIndex d = 0; d < count; ++d) {
        if (Offered(pa, d) && offered++ == n)
            found = d;
    }
    return n >= 0 ? found : paNoDevice;
}

// A stream lives on one host API: the default input of the output device's host API, if it has
// a stereo one.
PaDeviceIndex DefaultInputFor(PaDeviceIndex output) {
    PortAudioLibrary& pa = *PortAudio();
    const PaDeviceInfo* out = pa.GetDeviceInfo(output);
    const PaHostApiInfo* api = out ? pa.GetHostApiInfo(out->hostApi) : nullptr;
    if (!api || api->defaultInputDevice == paNoDevice)
        return paNoDevice;
    const PaDeviceInfo* in = pa.GetDeviceInfo(api->defaultInputDevice);
    return in && in->maxInputChannels >= 2 ? api->defaultInputDevice : paNoDevice;
}

int FailedStart(PaError error, bool initialised) {
    if (initialised)
        Terminate();
    return error == paInvalidSampleRate ? 2 : 1;
}

// The JACK servers the lists offer after PortAudio's devices, one device each. A list looks for
// them again (each look starts a probe process) when it comes more than a moment after the last,
// when other servers are named, or after the stream's server ended; a start takes the servers of
// the last list, whose numbers its device number comes from.
constexpr auto kServerListAge = std::chrono::seconds(2);
struct JackServerList {
    std::vector<CString> named;
    std::vector<CString> reachable;
    std::chrono::steady_clock::time_point read;
    bool known = false;
};
JackServerList g_jackServers;

// The name of the layer's JACK client from the next start on.
std::string g_jackClientName = "flowgrid-audio";

CDirectSoundJackStream& JackStream();

const std::vector<CString>& JackServers(bool forList) {
    JackServerList& list = g_jackServers;
    const auto now = std::chrono::steady_clock::now();
    std::vector<CString> named = JackServerCandidates();
    if (!list.known || (forList && (named != list.named || now - list.read >= kServerListAge ||
                                    JackStream().ServerGone()))) {
        const std::vector<bool> reachable = JackServersReachable(named, CString(g_jackClientName.c_str()));
        list.reachable.clear();
        for (size_t i = 0; i < named.size(); ++i) {
            if (reachable[i])
                list.reachable.push_back(named[i]);
        }
        list.named = std::move(named);
        list.read = now;
        list.known = true;
    }
    return list.reachable;
}

CString JackDeviceName(const CString& server) {
    CString name;
    name.Format("JACK (%s)", static_cast<const char*>(server));
    return name;
}

CDirectSoundJackStream& JackStream() {
    static auto* stream = new CDirectSoundJackStream; // JACK's threads may run to the process's end
    return *stream;
}

int LibraryClose(void* stream) {
    if (stream == &JackStream()) {
        // A server that ended or does not answer is let go; the JACK thread says the latter.
        JackStream().Stop();
        return paNoError;
    }
    PortAudioLibrary* pa = PortAudio();
    return pa ? pa->CloseStream(static_cast<PaStream*>(stream)) : paNotInitialized;
}
CDXLMain::CloseStreamCall g_closeStream = LibraryClose;

// What one PortAudio stream's callback reads. A stream given up keeps it: its later calls play
// silence.
using StreamState = CStreamGate;
StreamState* g_streamState = nullptr; // the running PortAudio stream's (GUI thread)

// Lets no callback of the running stream into the engine any more and waits for one in progress
// (stream_gate.h). False when it did not come back: PortAudio's close would wait for it.
bool CallbackLeft() {
    return !g_streamState || g_streamState->ShutAndWaitOut();
}

// The stream is given up without a call into it: it and its state are kept to the end of the
// process, and the library stays initialised so that no later terminate closes it.
void GiveUpStream() {
    static auto* states = new std::vector<StreamState*>;
    states->push_back(std::exchange(g_streamState, nullptr));
    CDXLMain::m_pStream = nullptr;
    CDXLMain::m_running = 0;
}

int PortAudioCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* state = static_cast<StreamState*>(user);
    int result = 0;
    if (state->Enter())
        result = CDXLMain::StreamCallback(static_cast<const short*>(input), static_cast<short*>(output), frames);
    else if (output)
        std::memset(output, 0, sizeof(short) * 2 * frames);
    state->Leave();
    return result;
}

// Opens and starts a PortAudio stream on the library's device (initialised already).
int StartPortAudio(PaDeviceIndex output, int sampleRate) {
    PortAudioLibrary& pa = *PortAudio();
    const PaDeviceIndex input = DefaultInputFor(output);
    CDXLMain::m_inputDevice = input;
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
    PaError error =
        pa.OpenStream(&stream, input != paNoDevice ? &in : nullptr, &out, double(sampleRate),
                      unsigned(CDXLMain::m_framesPerBuffer), paClipOff, PortAudioCallback, state);
    if (error != paNoError) {
        delete state;
        return FailedStart(error, true);
    }
    g_streamState = state;
    error = pa.StartStream(stream);
    if (error != paNoError) {
        pa.CloseStream(stream);
        delete std::exchange(g_streamState, nullptr);
        return FailedStart(error, true);
    }
    CDXLMain::m_pStream = stream;
    CDXLMain::m_running = 1;
    return 0;
}

} // namespace

int CDXLMain::StartDirectSound(int outputDevice, int sampleRate) {
    if (m_running)
        return -1;
    const PaError error = Initialize();
    const bool initialised = error == paNoError;
    int offered = 0;
    const PaDeviceIndex output = initialised ? OutputDeviceNumber(outputDevice, offered) : paNoDevice;
    const int server = outputDevice - offered;
    const std::vector<CString>& servers = JackServers(false);
    if (output == paNoDevice && (outputDevice < 0 || server >= int(servers.size()))) {
        AfxMessageBox("CDirectSound::OpenStream> invalid device id", MB_OK);
        return FailedStart(paInvalidDevice, initialised);
    }
    if (sampleRate < kMinRate || sampleRate > kMaxRate)
        return FailedStart(paInvalidSampleRate, initialised);
    if (output != paNoDevice)
        return StartPortAudio(output, sampleRate);
    // A JACK server: PortAudio only numbered the devices.
    if (initialised)
        Terminate();
    const int result = JackStream().Start(static_cast<const char*>(servers[size_t(server)]), g_jackClientName,
                                          sampleRate, m_framesPerBuffer, StreamCallback);
    if (result != 0)
        return result;
    m_inputDevice = outputDevice;
    m_pStream = &JackStream();
    m_running = 1;
    return 0;
}

void CDXLMain::StopDirectSound() {
    if (!m_running)
        return;
    const bool onJack = m_pStream == &JackStream();
    // A PortAudio stream whose callback does not come back (inside a plug-in that hangs) is given
    // up; the JACK stream gives its client up the same way.
    if (!onJack && !CallbackLeft()) {
        GiveUpStream();
        return;
    }
    const int error = g_closeStream(m_pStream);
    // Terminating closes whatever the close left open, so the layer is stopped either way.
    if (!onJack)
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
    if (Initialize() == paNoError) {
        PortAudioLibrary& pa = *PortAudio();
        const PaDeviceIndex count = pa.GetDeviceCount();
        for (PaDeviceIndex d = 0; d < count; ++d) {
            if (Offered(pa, d))
                names.Add(CString(pa.GetDeviceInfo(d)->name));
        }
        pa.Terminate();
    }
    for (const CString& server : JackServers(true))
        names.Add(JackDeviceName(server));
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
    if (m_pStream == &JackStream())
        return JackStream().SampleRate();
    PortAudioLibrary* pa = PortAudio();
    const PaStreamInfo* info = pa ? pa->GetStreamInfo(static_cast<PaStream*>(m_pStream)) : nullptr;
    return info ? info->sampleRate : 0;
}

void CDXLMain::SetJackClientName(const char* name) {
    g_jackClientName = name && *name ? name : "flowgrid-audio";
}

int CDXLMain::LibraryCloseStream(void* stream) {
    return LibraryClose(stream);
}

bool CDXLMain::HasStreamLostItsServer() {
    return m_running && m_pStream == &JackStream() && JackStream().ServerGone();
}

void CDXLMain::SetCloseStreamCall(CloseStreamCall call) {
    g_closeStream = call ? call : LibraryClose;
}

#include "io/audio_midi/direct_sound_jack.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/audio_midi/stream_gate.h"
#include "platform/jack/jack_client.h"

namespace {

// The longest period served; longer ones play silence.
constexpr int kMaxJackPeriod = 8192;
constexpr int kMaxJackBlock = 8192;
constexpr int kStereo = 2;

// Clamped before the rounding, which has no result past a long's range (it gave the negative
// full scale for a value far past the positive one).
short ToJackSample(float v) {
    if (!(v == v))
        return 0;
    return short(std::lrint(std::clamp(double(v) * 32767.0, -32768.0, 32767.0)));
}

} // namespace

// What the client's process calls use; it stays for good when the client is let go unclosed.
struct CDirectSoundJackStream::State {
    CJackClient client;
    jack_port_t* in[kStereo] = {};
    jack_port_t* out[kStereo] = {};
    Callback callback = nullptr;
    int block = 256;
    // Captured frames not yet handed to the callback, and rendered ones not yet played,
    // interleaved.
    std::vector<short> captured = std::vector<short>(size_t(kMaxJackPeriod + kMaxJackBlock) * kStereo);
    std::vector<short> rendered = std::vector<short>(size_t(kMaxJackPeriod + kMaxJackBlock) * kStereo);
    int capturedFrames = 0;
    int renderedFrames = 0;
    int period = 0; // the period the buffers were laid out for
    std::atomic<bool> serverGone{false};
    CStreamGate gate;
};

namespace {

using State = CDirectSoundJackStream::State;

// A period that is no multiple of the block starts one block of silence ahead, so that every
// period finds its frames rendered.
void LayOut(State& s, int period) {
    s.period = period;
    s.capturedFrames = 0;
    s.renderedFrames = period % s.block ? s.block : 0;
    std::fill(s.rendered.begin(), s.rendered.begin() + s.renderedFrames * kStereo, short(0));
}

int Process(jack_nframes_t nframes, void* arg) {
    auto& s = *static_cast<State*>(arg);
    const int frames = int(nframes);
    float* in[kStereo];
    float* out[kStereo];
    for (int c = 0; c < kStereo; ++c) {
        in[c] = static_cast<float*>(jack_port_get_buffer(s.in[c], nframes));
        out[c] = static_cast<float*>(jack_port_get_buffer(s.out[c], nframes));
    }
    if (!s.gate.Enter() || frames > kMaxJackPeriod) {
        for (float* o : out)
            std::memset(o, 0, sizeof(float) * nframes);
        s.gate.Leave();
        return 0;
    }
    if (frames != s.period)
        LayOut(s, frames);
    short* captured = s.captured.data() + size_t(s.capturedFrames) * kStereo;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < kStereo; ++c)
            captured[f * kStereo + c] = ToJackSample(in[c][f]);
    s.capturedFrames += frames;
    while (s.capturedFrames >= s.block) {
        s.callback(s.captured.data(), s.rendered.data() + size_t(s.renderedFrames) * kStereo,
                   static_cast<unsigned long>(s.block));
        s.renderedFrames += s.block;
        s.capturedFrames -= s.block;
        std::memmove(s.captured.data(), s.captured.data() + size_t(s.block) * kStereo,
                     sizeof(short) * size_t(s.capturedFrames) * kStereo);
    }
    const short* rendered = s.rendered.data();
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < kStereo; ++c)
            out[c][f] = float(rendered[f * kStereo + c]) * (1.0f / 32768.0f);
    s.renderedFrames -= frames;
    std::memmove(s.rendered.data(), s.rendered.data() + size_t(frames) * kStereo,
                 sizeof(short) * size_t(s.renderedFrames) * kStereo);
    s.gate.Leave();
    return 0;
}

void Shutdown(void* arg) {
    static_cast<State*>(arg)->serverGone.store(true, std::memory_order_release);
}

// States of clients let go unclosed, kept for JACK's threads to the end of the process.
void KeepForGood(std::shared_ptr<State> state) {
    static auto* kept = new std::vector<std::shared_ptr<State>>;
    kept->push_back(std::move(state));
}

} // namespace

CDirectSoundJackStream::CDirectSoundJackStream() = default;

CDirectSoundJackStream::~CDirectSoundJackStream() {
    Stop();
}

int CDirectSoundJackStream::Start(const std::string& server, const std::string& clientName, int sampleRate,
                                  int framesPerBuffer, Callback callback) {
    Stop();
    if (!callback || framesPerBuffer <= 0 || framesPerBuffer > kMaxJackBlock)
        return 1;
    auto state = std::make_shared<State>();
    state->callback = callback;
    state->block = framesPerBuffer;
    CJackClient::Callbacks callbacks;
    callbacks.process = Process;
    callbacks.shutdown = Shutdown;
    callbacks.arg = state.get();
    if (!state->client.Open(server, clientName, callbacks)) {
        if (!state->client.Close())
            KeepForGood(state);
        return 1;
    }
    m_state = state; // from here Stop lets it go
    auto fail = [this](int result) {
        Stop();
        return result;
    };
    // Nothing of the client is read through libjack here: once its server ends, the JACK thread
    // closes it whenever it will.
    // A rate of 0: the server ended since the open (not a server at another rate).
    const int rate = state->client.SampleRate();
    if (rate == 0)
        return fail(1);
    m_rate = double(rate);
    if (m_rate != double(sampleRate))
        return fail(2);
    const std::vector<std::string> capture = state->client.PhysicalAudioPorts(true);
    const std::vector<std::string> playback = state->client.PhysicalAudioPorts(false);
    static const char* const kIn[kStereo] = {"in_1", "in_2"};
    static const char* const kOut[kStereo] = {"out_1", "out_2"};
    std::vector<jack_port_t*> ports;
    if (!state->client.RegisterPorts(
            {{kIn[0], false, true}, {kIn[1], false, true}, {kOut[0], false, false}, {kOut[1], false, false}},
            ports) ||
        std::find(ports.begin(), ports.end(), nullptr) != ports.end())
        return fail(1);
    for (int c = 0; c < kStereo; ++c) {
        state->in[c] = ports[size_t(c)];
        state->out[c] = ports[size_t(kStereo + c)];
    }
    LayOut(*state, state->client.BufferSize());
    std::vector<std::pair<std::string, std::string>> connections;
    for (int c = 0; c < kStereo; ++c) {
        if (size_t(c) < capture.size())
            connections.emplace_back(capture[size_t(c)], state->client.PortName(kIn[c]));
        if (size_t(c) < playback.size())
            connections.emplace_back(state->client.PortName(kOut[c]), playback[size_t(c)]);
    }
    if (!state->client.Activate(connections))
        return fail(1);
    return 0;
}

void CDirectSoundJackStream::Stop() {
    m_rate = 0;
    if (!m_state)
        return;
    std::shared_ptr<State> state = std::move(m_state);
    m_state.reset();
    if (!state->gate.ShutAndWaitOut()) {
        state->client.GiveUp();
        KeepForGood(std::move(state));
        return;
    }
    if (!state->client.Close())
        KeepForGood(std::move(state));
}

bool CDirectSoundJackStream::Running() const {
    return m_state != nullptr;
}

bool CDirectSoundJackStream::ServerGone() const {
    return m_state && m_state->serverGone.load(std::memory_order_acquire);
}

double CDirectSoundJackStream::SampleRate() const {
    return m_state ? m_rate : 0;
}

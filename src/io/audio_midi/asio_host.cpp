#include "io/audio_midi/asio_host.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/audio_drivers.h"
#include "engine/synth.h"
#include "io/audio_midi/audio_block_counts.h"
#include "platform/base/message_sink.h"
#include "platform/jack/jack_client.h"
#include "platform/jack/jack_servers.h"

namespace {

constexpr int kMaxChannels = 32;
constexpr int kMaxBuffers = 64;
constexpr unsigned kAllChannels = 0x7fffffff; // channels 0 to 30
constexpr int kNameBuffer = 128;
constexpr const char* kClientName = "flowgrid";

struct Driver {
    CString server; // the JACK server name
    CString name;   // shown in the device lists
};

struct Channel {
    bool input = false;
    int channel = 0;
    int sampleType = kAsioFloat32LSB;
    jack_port_t* port = nullptr;
};

// All state is process-wide, as the layer is. Commands come from the GUI thread; the process
// callback reads the block state only between setting and clearing inBlock, and only while
// running is set, so pausing (clear running, wait for inBlock) keeps it away from anything freed.
struct Layer {
    std::vector<Driver> drivers;
    bool driversBuilt = false;
    CString clientName = kClientName;

    CJackClient jack;
    int driverIndex = -1;
    bool loaded = false;
    bool shutDown = false;
    std::atomic<bool> running{false};
    std::atomic<bool> inBlock{false};
    std::atomic<bool> resizing{false};
    std::atomic<bool> serverGone{false};

    int inputChannels = 0;
    int outputChannels = 0;
    std::vector<CString> inputNames; // the server's physical ports, by channel
    std::vector<CString> outputNames;
    int minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
    std::atomic<int> bufferSize{0};
    std::atomic<double> sampleRate{0.0};

    unsigned inputMask = 0;
    unsigned outputMask = 0;
    int activeInputs = 0;
    int activeOutputs = 0;
    Channel channels[kMaxBuffers]; // active inputs, then active outputs
    int channelCount = 0;

    std::vector<float> storage;
    int capacity = 0; // frames per float buffer
    float* inputBuffers[kMaxChannels] = {};
    float* outputBuffers[kMaxChannels] = {};

    // Set on the GUI thread, read on the driver's threads.
    std::atomic<AsioCallback> callback{nullptr};
    std::atomic<IAsioHostWindow*> window{nullptr};
    int samplePosition = 0;

    bool started = false;
};

Layer& L() {
    static Layer* layer = new Layer; // never destroyed: driver threads may still look at it at exit
    return *layer;
}

int CountBits(unsigned mask) {
    int n = 0;
    for (int bit = 0; bit < 31; ++bit)
        n += (mask >> bit) & 1;
    return n;
}

void CopyName(const CString& name, void* buffer) {
    if (!buffer)
        return;
    char* out = static_cast<char*>(buffer);
    if (name.GetLength() >= kNameBuffer) {
        std::memcpy(out, name, 124);
        std::strcpy(out + 124, "...");
        return;
    }
    std::strcpy(out, name);
}

void BuildDriverList() {
    Layer& l = L();
    l.drivers.clear();
    for (const CString& server : ReachableJackServers(l.clientName)) {
        CString name;
        name.Format("JACK (%s)", static_cast<const char*>(server));
        l.drivers.push_back({server, name});
    }
    l.driversBuilt = true;
}

std::vector<Driver>& Drivers() {
    if (!L().driversBuilt)
        BuildDriverList();
    return L().drivers;
}

void ZeroJackOutputs(jack_nframes_t frames) {
    Layer& l = L();
    for (int i = l.activeInputs; i < l.channelCount; ++i) {
        if (l.channels[i].port)
            std::memset(jack_port_get_buffer(l.channels[i].port, frames), 0, sizeof(float) * frames);
    }
}

// One block: driver inputs to float, the callback, float to driver outputs.
void ProcessBuffers(jack_nframes_t frames) {
    Layer& l = L();
    const int n = int(frames);
    if (n > l.capacity) {
        ZeroJackOutputs(frames);
        return;
    }
    for (int i = 0; i < l.activeInputs; ++i) {
        const Channel& c = l.channels[i];
        if (c.port)
            AsioConvertToFloat(c.sampleType, jack_port_get_buffer(c.port, frames), l.inputBuffers[i], n);
        else
            std::memset(l.inputBuffers[i], 0, sizeof(float) * size_t(n));
    }
    if (AsioCallback callback = l.callback) {
        callback(l.inputBuffers, l.outputBuffers, l.activeInputs, l.activeOutputs, n, l.samplePosition);
    } else {
        for (int i = 0; i < l.activeOutputs; ++i)
            std::memset(l.outputBuffers[i], 0, sizeof(float) * size_t(n));
    }
    for (int i = 0; i < l.activeOutputs; ++i) {
        const Channel& c = l.channels[l.activeInputs + i];
        if (c.port)
            AsioConvertFromFloat(c.sampleType, l.outputBuffers[i], jack_port_get_buffer(c.port, frames), n);
    }
    l.samplePosition += n;
}

int JackProcess(jack_nframes_t frames, void*) {
    Layer& l = L();
    l.inBlock = true;
    if (!l.running || l.resizing)
        ZeroJackOutputs(frames);
    else
        ProcessBuffers(frames);
    l.inBlock = false;
    return 0;
}

// Returns once no block is being processed; blocks that start later see the flags cleared.
// A block runs for a period at most, so the wait is bounded: false when a block is still in
// progress after a second (a callback that hangs), and the caller goes on without it.
bool WaitForBlock() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (L().inBlock.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "ASIO: an audio block did not end within a second\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void AllocateFloatBuffers(int frames) {
    Layer& l = L();
    l.capacity = std::max(frames, 1);
    l.storage.assign(size_t(l.capacity) * size_t(l.activeInputs + l.activeOutputs), 0.0f);
    for (int i = 0; i < kMaxChannels; ++i)
        l.inputBuffers[i] = l.outputBuffers[i] = nullptr;
    float* p = l.storage.data();
    for (int i = 0; i < l.activeInputs; ++i, p += l.capacity)
        l.inputBuffers[i] = p;
    for (int i = 0; i < l.activeOutputs; ++i, p += l.capacity)
        l.outputBuffers[i] = p;
}

// A new period: larger blocks need larger float buffers; the driver asks the host for a reset.
int JackBufferSize(jack_nframes_t frames, void*) {
    Layer& l = L();
    const int n = int(frames);
    if (n == l.bufferSize)
        return 0;
    l.bufferSize = n;
    if (n > l.capacity) {
        l.resizing = true;
        // With a block still running its buffers stay: blocks larger than them are silent
        // until the reset below reopens the driver.
        if (WaitForBlock())
            AllocateFloatBuffers(n);
        l.resizing = false;
    }
    AsioMessage(kAsioResetRequest, 0);
    return 0;
}

int JackSampleRate(jack_nframes_t rate, void*) {
    Layer& l = L();
    if (double(rate) == l.sampleRate.load())
        return 0;
    l.sampleRate = double(rate);
    AsioSampleRateDidChange(double(rate));
    AsioMessage(kAsioResetRequest, 0);
    return 0;
}

void JackShutdown(void*) {
    Layer& l = L();
    l.serverGone = true;
    l.running = false;
}

std::vector<CString> PhysicalPorts(bool capture) {
    std::vector<CString> names;
    for (const std::string& name : L().jack.PhysicalAudioPorts(capture))
        names.push_back(CString(name.c_str()));
    return names;
}

// The short name of a channel's port.
std::string PortName(const Channel& c) {
    return std::string(c.input ? "in_" : "out_") + std::to_string(c.channel + 1);
}

// Registers a port per enabled channel, then the float buffers.
int CreateBuffers() {
    Layer& l = L();
    l.channelCount = 0;
    int inputs = 0, outputs = 0;
    for (int i = 0; i < l.inputChannels && i < 31; ++i) {
        if (l.inputMask & (1u << i)) {
            l.channels[l.channelCount++] = {true, i, kAsioFloat32LSB, nullptr};
            ++inputs;
        }
    }
    for (int i = 0; i < l.outputChannels && i < 31; ++i) {
        if (l.outputMask & (1u << i)) {
            l.channels[l.channelCount++] = {false, i, kAsioFloat32LSB, nullptr};
            ++outputs;
        }
    }
    l.activeInputs = std::min(l.activeInputs, l.inputChannels);
    l.activeOutputs = std::min(l.activeOutputs, l.outputChannels);
    if (inputs != l.activeInputs || outputs != l.activeOutputs) {
        l.activeInputs = l.activeOutputs = l.channelCount = 0;
        return -1;
    }
    std::vector<CJackClient::Port> ports;
    for (int i = 0; i < l.channelCount; ++i) {
        const Channel& c = l.channels[i];
        ports.push_back({PortName(c), false, c.input});
    }
    std::vector<jack_port_t*> registered;
    const bool answered = l.jack.RegisterPorts(ports, registered);
    if (!answered || std::find(registered.begin(), registered.end(), nullptr) != registered.end()) {
        l.activeInputs = l.activeOutputs = l.channelCount = 0;
        // A server that ended meanwhile is one that did not answer, not a failure to report.
        return answered && !l.jack.ServerGone() ? -1 : -2;
    }
    for (int i = 0; i < l.channelCount; ++i)
        l.channels[i].port = registered[size_t(i)];
    AllocateFloatBuffers(l.bufferSize);
    return 0;
}

// Activates the client, and connects the enabled channels to the server's physical ports, as
// JACK programs do.
bool ActivateAndConnect() {
    Layer& l = L();
    std::vector<std::pair<std::string, std::string>> connections;
    for (int i = 0; i < l.channelCount; ++i) {
        const Channel& c = l.channels[i];
        const std::vector<CString>& physical = c.input ? l.inputNames : l.outputNames;
        if (!c.port || c.channel >= int(physical.size()))
            continue;
        const std::string own = l.jack.PortName(PortName(c));
        const std::string other = static_cast<const char*>(physical[size_t(c.channel)]);
        connections.emplace_back(c.input ? other : own, c.input ? own : other);
    }
    return l.jack.Activate(connections);
}

void CloseDriver();

int OpenDriver(int index) {
    Layer& l = L();
    if (l.jack.IsOpen())
        return -1; // a driver is open already
    l.loaded = false;
    l.driverIndex = index;
    std::vector<Driver>& drivers = Drivers();
    if (index < 0 || index >= int(drivers.size())) {
        l.driverIndex = -1;
        return -1;
    }
    CJackClient::Callbacks callbacks;
    callbacks.process = JackProcess;
    callbacks.bufferSize = JackBufferSize;
    callbacks.sampleRate = JackSampleRate;
    callbacks.shutdown = JackShutdown;
    l.serverGone = false;
    if (!l.jack.Open(static_cast<const char*>(drivers[size_t(index)].server),
                     static_cast<const char*>(l.clientName), callbacks)) {
        l.driverIndex = -1;
        return -1;
    }
    l.loaded = true;
    l.inputNames = PhysicalPorts(true);
    l.outputNames = PhysicalPorts(false);
    l.inputChannels = std::min(int(l.inputNames.size()), kMaxChannels);
    l.outputChannels = std::min(int(l.outputNames.size()), kMaxChannels);
    // Read on the JACK thread: once its server ends, the client is closed there whenever it will.
    // A period of 0: the server ended since the open.
    const int period = l.jack.BufferSize();
    if (period == 0) {
        CloseDriver();
        return -1;
    }
    l.minSize = l.maxSize = l.preferredSize = l.granularity = period;
    l.bufferSize = period;
    l.sampleRate = double(l.jack.SampleRate());
    l.samplePosition = 0;
    switch (CreateBuffers()) {
    case 0:
        return 0;
    case -1:
        MessageBox(nullptr, "", "Failed to create buffers", MB_OK);
        return 0;
    default:
        CloseDriver(); // the server did not answer
        return -1;
    }
}

// The client goes through the JACK thread: one whose server has ended or does not answer is let
// go there, never called from here again.
void CloseDriver() {
    Layer& l = L();
    l.running = false;
    if (l.jack.IsOpen()) {
        l.jack.Close();
        WaitForBlock();
    }
    l.channelCount = l.activeInputs = l.activeOutputs = 0;
    l.storage.clear();
    l.storage.shrink_to_fit();
    l.capacity = 0;
    for (int i = 0; i < kMaxChannels; ++i)
        l.inputBuffers[i] = l.outputBuffers[i] = nullptr;
    l.loaded = false;
    l.driverIndex = -1;
}

int BufferSizeBySelector(int selector) {
    Layer& l = L();
    // Every size the server offers is its period.
    if (const int period = l.serverGone ? 0 : l.jack.BufferSize())
        return period;
    switch (selector) {
    case 0:
        return l.preferredSize;
    case 1:
        return l.minSize;
    case 2:
        return l.maxSize;
    case 3:
        return l.granularity;
    default:
        return 0;
    }
}

// A client cannot change its server's rate: it runs at the rate asked for only when that is
// the server's rate already.
bool DriverSetSampleRate(double rate) {
    Layer& l = L();
    const int current = l.serverGone ? 0 : l.jack.SampleRate();
    const double serverRate = current ? double(current) : l.sampleRate.load();
    l.sampleRate = serverRate;
    return rate == serverRate;
}

CString ChannelName(const std::vector<CString>& names, int channel, bool loaded) {
    if (!loaded || channel < 0 || channel >= int(names.size()))
        return CString();
    return names[size_t(channel)];
}

} // namespace

int AsioCommand(int command, std::intptr_t a, void* b) {
    Layer& l = L();
    switch (command) {
    case 0:
        l.callback = reinterpret_cast<AsioCallback>(a);
        l.window = static_cast<IAsioHostWindow*>(b);
        return 0;
    case 1: {
        if (OpenDriver(int(a)) != 0)
            return -1;
        // JACK always asks for direct processing, so there is no buffer thread to start.
        if (!ActivateAndConnect()) {
            CloseDriver();
            return -1;
        }
        return 0;
    }
    case 2:
        if (l.loaded) {
            l.running = false;
            CloseDriver();
        }
        return 0;
    case 3:
        l.running = true;
        return 0;
    case 4:
        l.running = false;
        return WaitForBlock() ? 0 : -1;
    case 5:
        if (l.loaded)
            CloseDriver();
        l.drivers.clear();
        l.driversBuilt = true;
        l.shutDown = true;
        return 0;
    case 6:
        // A JACK server has no control panel; its rate is read again.
        if (l.loaded)
            DriverSetSampleRate(l.sampleRate);
        else
            MessageBox(nullptr, "No driver open", "ASIO Panel", MB_OK);
        return int(Drivers().size());
    case 7:
        return int(Drivers().size());
    case 8: {
        const std::vector<Driver>& drivers = Drivers();
        if (a < 0 || a >= std::intptr_t(drivers.size())) {
            CopyName("Out Of Range", b);
            return -1;
        }
        CopyName(drivers[size_t(a)].name, b);
        return 0;
    }
    case 9:
        if (a != 0) {
            l.preferredSize = int(a);
            return 0;
        }
        return BufferSizeBySelector(int(reinterpret_cast<std::intptr_t>(b)));
    case 10:
        if (a == 0) {
            if (b)
                *static_cast<float*>(b) = float(l.sampleRate.load());
            return 0;
        }
        l.sampleRate = double(a);
        if (l.loaded)
            DriverSetSampleRate(double(a));
        return 0;
    case 13:
        if (!l.loaded) {
            if (a)
                *reinterpret_cast<int*>(a) = 0;
            if (b)
                *static_cast<int*>(b) = 0;
            return -1;
        }
        if (a)
            *reinterpret_cast<int*>(a) = l.inputChannels;
        if (b)
            *static_cast<int*>(b) = l.outputChannels;
        return 0;
    case 14:
        CopyName(ChannelName(l.outputNames, int(a), l.loaded), b);
        return 0;
    case 15:
        l.inputMask = unsigned(a);
        l.outputMask = unsigned(reinterpret_cast<std::uintptr_t>(b));
        l.activeInputs = CountBits(l.inputMask);
        l.activeOutputs = CountBits(l.outputMask);
        return 0;
    case 16:
        CopyName(ChannelName(l.inputNames, int(a), l.loaded), b);
        return 0;
    default:
        return 0;
    }
}

void AsioSetCallback(AsioCallback callback, IAsioHostWindow* window) {
    AsioCommand(0, reinterpret_cast<std::intptr_t>(callback), window);
}

int AsioOpen(int driverIndex) {
    return L().shutDown ? 0 : AsioCommand(1, driverIndex, nullptr);
}

void AsioStop() {
    if (!L().shutDown)
        AsioCommand(2, 0, nullptr);
}

void AsioRun() {
    if (!L().shutDown)
        AsioCommand(3, 0, nullptr);
}

void AsioPause() {
    if (!L().shutDown)
        AsioCommand(4, 0, nullptr);
}

void AsioShutdown() {
    if (!L().shutDown)
        AsioCommand(5, 0, nullptr);
}

int AsioShowControlPanel() {
    return AsioCommand(6, 0, nullptr);
}

void AsioGetDriverNames(CStringArray& names) {
    names.RemoveAll();
    const int count = AsioCommand(7, 0, nullptr);
    char buffer[kNameBuffer];
    for (int i = 0; i < count; ++i) {
        AsioCommand(8, i, buffer);
        names.Add(CString(buffer));
    }
}

int AsioGetInputChannelCount() {
    int ins = 0, outs = 0;
    AsioCommand(13, reinterpret_cast<std::intptr_t>(&ins), &outs);
    return ins;
}

int AsioGetOutputChannelCount() {
    int ins = 0, outs = 0;
    AsioCommand(13, reinterpret_cast<std::intptr_t>(&ins), &outs);
    return outs;
}

CString AsioGetOutputChannelName(int channel) {
    char buffer[kNameBuffer] = {};
    AsioCommand(14, channel, buffer);
    return CString(buffer);
}

CString AsioGetInputChannelName(int channel) {
    char buffer[kNameBuffer] = {};
    AsioCommand(16, channel, buffer);
    return CString(buffer);
}

float AsioGetSampleRate() {
    float rate = 0;
    AsioCommand(10, 0, &rate);
    return rate;
}

int AsioGetPreferredBufferSize() {
    return AsioCommand(9, 0, reinterpret_cast<void*>(std::intptr_t(0)));
}
int AsioGetMinBufferSize() {
    return AsioCommand(9, 0, reinterpret_cast<void*>(std::intptr_t(1)));
}
int AsioGetMaxBufferSize() {
    return AsioCommand(9, 0, reinterpret_cast<void*>(std::intptr_t(2)));
}
int AsioGetBufferGranularity() {
    return AsioCommand(9, 0, reinterpret_cast<void*>(std::intptr_t(3)));
}

bool AsioSetSampleRate(int rate) {
    Layer& l = L();
    l.sampleRate = double(rate);
    if (!l.loaded)
        return true;
    return DriverSetSampleRate(double(rate));
}

bool AsioStart(int driverIndex, IAsioHostWindow* window) {
    Layer& l = L();
    if (l.started)
        return l.loaded;
    AsioCommand(15, kAllChannels, reinterpret_cast<void*>(std::uintptr_t(kAllChannels)));
    if (AsioOpen(driverIndex) != 0 || !l.loaded)
        return false;
    AsioSetCallback(AsioAudioCallback, window);
    AsioRun();
    l.started = true;
    return true;
}

void AsioStopAll() {
    Layer& l = L();
    if (!l.started)
        return;
    AsioPause();
    AsioStop();
    // The driver has stopped: nothing is posted to the window given at the start, which may be
    // gone once this returns.
    AsioSetCallback(nullptr, nullptr);
    l.started = false;
    g_asioSynth = nullptr;
}

void AsioSetActiveSynth(CSynth* synth) {
    CSynth* owner = g_asioSynth;
    if (synth == owner)
        return;
    if (!synth) {
        AsioStopAll();
    } else if (!owner) {
        // Starting an engine with no ASIO device would only stop the driver it runs (DirectSound).
        if (synth->HasAsioDevice())
            synth->StartAsio(true);
    } else {
        owner->StopAsio(false);
        if (synth->HasAsioDevice())
            synth->StartAsio(true);
    }
    g_asioSynth = synth;
}

void AsioReleaseSynth(CSynth* synth) {
    if (!synth || g_asioSynth != synth)
        return;
    AsioStopAll();
    g_asioSynth = nullptr;
    // The engine goes away: nothing may keep pointing at its components.
    if (g_driverState == 2) {
        g_asioInComponent = nullptr;
        g_asioOutComponent = nullptr;
        g_driverState = 0;
    }
}

namespace {

std::atomic<long> g_lockSilentBlocks{0};
// Frames of the last block the engine wrote, 0 when the last block was not the engine's.
std::atomic<int> g_lastEngineFrames{0};

} // namespace

long AsioLockSilentBlocks() {
    return g_lockSilentBlocks.load(std::memory_order_relaxed);
}

int AsioAudioCallback(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                      int samplePosition) {
    auto silence = [&] {
        for (int i = 0; i < outputCount; ++i)
            std::memset(outputs[i], 0, sizeof(float) * size_t(std::max(frames, 0)));
        return 0;
    };
    CSynth* synth = g_asioSynth;
    if (!synth) {
        g_lastEngineFrames = 0;
        return silence();
    }
    // The plug-ins run before the engine's locks are taken; when the engine gave up on one this
    // thread was inside, nothing of the engine is touched any more.
    if (!g_asioSilent && !synth->RunDriverBlockHooks(unsigned(std::max(frames, 0)))) {
        g_lastEngineFrames = 0;
        return silence();
    }
    // Never wait on the driver's thread: while the GUI thread holds a lock the block is silent.
    if (!synth->TryLockBlock()) {
        g_lastEngineFrames = 0;
        return silence();
    }
    if (g_asioSilent) {
        synth->UnlockBlock();
        g_lastEngineFrames = 0;
        return silence();
    }
    // A voice operation on a MIDI or GUI thread holds the audio lock for a moment: the block
    // that meets it plays the engine's previous block again (the outputs still hold it); a
    // second one in a row, or one after a block the engine did not write, is silent.
    if (!synth->TryLock()) {
        synth->UnlockBlock();
        g_lockSilentBlocks.fetch_add(1, std::memory_order_relaxed);
        const bool repeat = frames > 0 && g_lastEngineFrames.load() == frames;
        g_lastEngineFrames = 0;
        return repeat ? 0 : silence();
    }
    int result = CSynth::OnAsioBlock(inputs, outputs, inputCount, outputCount, frames, samplePosition);
    synth->Unlock();
    synth->UnlockBlock();
    g_lastEngineFrames = frames;
    return result;
}

void AsioSampleRateDidChange(double rate) {
    CSynth::AllSampleRateChanged(rate);
}

long AsioMessage(long selector, long value) {
    switch (selector) {
    case kAsioSelectorSupported:
        return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
        if (IAsioHostWindow* window = L().window)
            window->PostMessage(kAsioResetMessage, 0, 0);
        return 1;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
        return 1;
    default:
        return 0;
    }
}

namespace {

template <class T> T ClipTruncate(double v, double lo, double hi) {
    if (std::isnan(v))
        return 0;
    if (v >= hi)
        return T(hi);
    if (v <= lo)
        return T(lo);
    return T(v); // toward zero
}

} // namespace

void AsioConvertToFloat(int sampleType, const void* source, float* target, int n) {
    if (n <= 0)
        return;
    const auto* bytes = static_cast<const BYTE*>(source);
    switch (sampleType) {
    case kAsioInt16LSB:
        for (int i = 0; i < n; ++i) {
            std::int16_t v;
            std::memcpy(&v, bytes + 2 * i, 2);
            target[i] = float(v) * (1.0f / 32768.0f);
        }
        break;
    case kAsioInt24LSB:
        for (int i = 0; i < n; ++i) {
            const BYTE* p = bytes + 3 * i;
            auto v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                  std::uint32_t(p[2]) << 24);
            target[i] = float(double(v) * (1.0 / 256.0) / 8388608.0);
        }
        break;
    case kAsioInt32LSB:
        for (int i = 0; i < n; ++i) {
            std::int32_t v;
            std::memcpy(&v, bytes + 4 * i, 4);
            target[i] = float(double(v) / 2147483648.0);
        }
        break;
    case kAsioFloat32LSB:
        std::memcpy(target, source, sizeof(float) * size_t(n));
        break;
    default:
        std::memset(target, 0, sizeof(float) * size_t(n));
        break;
    }
}

void AsioConvertFromFloat(int sampleType, const float* source, void* target, int n) {
    if (n <= 0)
        return;
    auto* bytes = static_cast<BYTE*>(target);
    switch (sampleType) {
    case kAsioInt16LSB:
        for (int i = 0; i < n; ++i) {
            auto v = ClipTruncate<std::int16_t>(double(source[i]) * (32767.0 + 0.49999), -32768.0, 32767.0);
            std::memcpy(bytes + 2 * i, &v, 2);
        }
        break;
    case kAsioInt24LSB:
        for (int i = 0; i < n; ++i) {
            auto v = ClipTruncate<std::int32_t>(double(source[i]) * 8388607.0, -8388608.0, 8388607.0);
            BYTE* p = bytes + 3 * i;
            p[0] = BYTE(v);
            p[1] = BYTE(v >> 8);
            p[2] = BYTE(v >> 16);
        }
        break;
    case kAsioInt32LSB:
        for (int i = 0; i < n; ++i) {
            auto v = ClipTruncate<std::int32_t>(double(source[i]) * (2147483647.0 + 0.49999), -2147483648.0,
                                                2147483647.0);
            std::memcpy(bytes + 4 * i, &v, 4);
        }
        break;
    case kAsioFloat32LSB:
        std::memcpy(target, source, sizeof(float) * size_t(n));
        break;
    case kAsioInt16MSB:
        std::memset(target, 0, 2 * size_t(n));
        break;
    case kAsioInt24MSB:
        std::memset(target, 0, 3 * size_t(n));
        break;
    case kAsioInt32MSB:
    case kAsioFloat32MSB:
    case 8:
    case 9:
    case 10:
    case 11:
    case 24:
    case 25:
    case 26:
    case 27:
        std::memset(target, 0, 4 * size_t(n));
        break;
    case kAsioFloat64MSB:
    case kAsioFloat64LSB:
        std::memset(target, 0, 8 * size_t(n));
        break;
    default:
        break; // left as the driver had it
    }
}

void AsioRescanDrivers() {
    if (!L().jack.IsOpen())
        BuildDriverList();
}

bool AsioIsLoaded() {
    return L().loaded;
}
bool AsioIsRunning() {
    return L().running;
}

CString AsioGetClientName() {
    return L().jack.IsOpen() ? CString(L().jack.Name().c_str()) : CString();
}

void AsioSetClientName(const char* name) {
    L().clientName = name && *name ? CString(name) : CString(kClientName);
}

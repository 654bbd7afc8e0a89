#include "platform/midi/midi_ports.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/jack/jack_calls.h"
#include "platform/jack/jack_client.h"
#include "platform/midi/midi_decode.h"
#include "platform/midi/midi_ring.h"
#include "platform/ui/application.h"

namespace {

constexpr size_t kRingBytes = size_t(1) << 16;
// A JACK output's ring: a burst of thousands of notes, or a few of the largest events JACK takes.
constexpr size_t kOutRingBytes = size_t(1) << 17;

struct Endpoint {
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    std::string name;
};

struct DeviceLists {
    std::mutex mutex;
    bool read = false;
    std::vector<Endpoint> inputs;
    std::vector<Endpoint> outputs;
    std::string clientName = "flowgrid-midi";
};

DeviceLists& Lists() {
    static DeviceLists* lists = new DeviceLists; // used by threads until exit
    return *lists;
}

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

bool HasAlsaSequencer() {
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

template <class Rt> void ScanApi(RtMidi::Api api, const std::string& own, std::vector<Endpoint>& out) {
    try {
        Rt probe(api, own + "-list");
        probe.setErrorCallback(&IgnoreRtMidiError, nullptr);
        const unsigned count = probe.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name = probe.getPortName(i);
            // The layer's own ports (and its listing client) are not offered.
            if (name.empty() || name.compare(0, own.size(), own) == 0)
                continue;
            out.push_back({api, name});
        }
    } catch (const RtMidiError&) {
    }
}

void ReadLists(DeviceLists& lists) {
    lists.inputs.clear();
    lists.outputs.clear();
    if (HasAlsaSequencer()) {
        ScanApi<RtMidiIn>(RtMidi::LINUX_ALSA, lists.clientName, lists.inputs);
        ScanApi<RtMidiOut>(RtMidi::LINUX_ALSA, lists.clientName, lists.outputs);
    }
    // RtMidi's JACK scan opens clients of its own: on the JACK thread, where a server that does
    // not answer holds no caller past the bound (its ports are then left out). No scan while the
    // process holds clients of another server.
    auto jack = std::make_shared<std::pair<std::vector<Endpoint>, std::vector<Endpoint>>>();
    const std::string own = lists.clientName;
    if (jackcalls::Run([jack, own] {
            if (!JackServerFree(""))
                return;
            ScanApi<RtMidiIn>(RtMidi::UNIX_JACK, own, jack->first);
            ScanApi<RtMidiOut>(RtMidi::UNIX_JACK, own, jack->second);
        })) {
        lists.inputs.insert(lists.inputs.end(), jack->first.begin(), jack->first.end());
        lists.outputs.insert(lists.outputs.end(), jack->second.begin(), jack->second.end());
    }
    auto cap = [](std::vector<Endpoint>& v) {
        if (v.size() > size_t(CMidiLMain::kMaxPorts))
            v.resize(CMidiLMain::kMaxPorts);
    };
    cap(lists.inputs);
    cap(lists.outputs);
    lists.read = true;
}

bool EndpointAt(bool input, int device, Endpoint& endpoint) {
    DeviceLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    if (!lists.read)
        ReadLists(lists);
    const std::vector<Endpoint>& v = input ? lists.inputs : lists.outputs;
    if (device < 0 || size_t(device) >= v.size())
        return false;
    endpoint = v[size_t(device)];
    return true;
}

// Finds the endpoint's current index under its name; the port list may have changed since the
// device lists were read.
unsigned FindPort(RtMidi& rt, const Endpoint& endpoint) {
    const unsigned count = rt.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (rt.getPortName(i) == endpoint.name)
            return i;
    }
    throw RtMidiError("the device \"" + endpoint.name + "\" is no longer present", RtMidiError::INVALID_DEVICE);
}

int JackMidiInProcess(jack_nframes_t frames, void* device);

} // namespace

namespace midi {

class CMIDIInDevice {
public:
    explicit CMIDIInDevice(CMIDIReceiver* receiver) : m_receiver(receiver), m_ring(kRingBytes) {}
    ~CMIDIInDevice() { Close(); }
    CMIDIInDevice(const CMIDIInDevice&) = delete;
    CMIDIInDevice& operator=(const CMIDIInDevice&) = delete;

    // Throws RtMidiError.
    void Open(const Endpoint& endpoint, const std::string& clientName) {
        Close();
        m_sysexOpen = false;
        m_api = endpoint.api;
        m_name = endpoint.name;
        if (endpoint.api == RtMidi::UNIX_JACK) {
            OpenJack(endpoint, clientName);
            return;
        }
        auto rt = std::make_unique<RtMidiIn>(endpoint.api, clientName, 100);
        rt->setErrorCallback(&IgnoreRtMidiError, nullptr);
        // System exclusive is passed on; clock and active sensing are not.
        rt->ignoreTypes(false, true, true);
        rt->setCallback(&MidiInputCallback, this);
        rt->openPort(FindPort(*rt, endpoint), "in");
        if (!rt->isPortOpen())
            throw RtMidiError("the device \"" + endpoint.name + "\" could not be opened", RtMidiError::DRIVER_ERROR);
        m_rt = std::move(rt);
    }
    void StartRecording() { m_recording.store(true, std::memory_order_release); }
    void StopRecording() { m_recording.store(false, std::memory_order_release); }
    void Close() {
        StopRecording();
        if (m_rt) {
            m_rt->closePort();
            m_rt.reset();
        }
        // A client let go unclosed (its server ended or did not answer) may still have JACK's
        // threads in it: the device then stays for good (see DeleteInDevice).
        if (!m_jack.Close())
            m_letGo = true;
        m_jackPort.store(nullptr);
    }
    // A device is held, and a JACK device's server still runs (its client, once the server has
    // ended, is let go by the JACK thread).
    bool IsOpen() const {
        return ((m_rt && m_rt->isPortOpen()) || (m_jack.IsOpen() && !m_jack.ServerGone())) &&
               m_recording.load();
    }

    CMIDIReceiver* m_receiver;
    MidiByteRing m_ring;
    std::atomic<bool> m_recording{false};
    std::atomic<jack_port_t*> m_jackPort{nullptr}; // read on JACK's process thread
    // The device of the last Open (under the propagation lock).
    RtMidi::Api m_api = RtMidi::UNSPECIFIED;
    std::string m_name;
    // Whether the last record left a system-exclusive message open (dispatch thread only).
    bool m_sysexOpen = false;
    uint64_t m_lossSaid = 0; // dropped records already reported (dispatch thread only)
    bool m_letGo = false;

private:
    // JACK input is read here rather than through RtMidi, which holds an event that starts a
    // system-exclusive message without its end, and every event after it, until an event ends
    // with F7: each JACK event goes into the ring as a record of its own, and the decoder ends
    // an open message at the next status byte.
    void OpenJack(const Endpoint& endpoint, const std::string& clientName) {
        CJackClient::Callbacks callbacks;
        callbacks.process = &JackMidiInProcess;
        callbacks.arg = this;
        if (!m_jack.Open("", clientName, callbacks))
            throw RtMidiError("the JACK server is not running", RtMidiError::DRIVER_ERROR);
        std::vector<jack_port_t*> ports;
        int connected = 0;
        bool opened = m_jack.RegisterPorts({{"in", true, true}}, ports) && ports[0];
        if (opened) {
            m_jackPort.store(ports[0]); // before the first process call
            opened = m_jack.Activate({{endpoint.name, m_jack.PortName("in")}}, &connected) && connected == 1;
        }
        if (!opened) {
            Close();
            throw RtMidiError("the device \"" + endpoint.name + "\" could not be opened",
                              RtMidiError::DRIVER_ERROR);
        }
    }

    std::unique_ptr<RtMidiIn> m_rt;
    CJackClient m_jack;
};

// What the GUI thread shares with JACK's threads of an output client. Once the server has ended
// it is never freed: JACK's threads of the dead client may still hold it.
struct JackOutState {
    MidiByteRing ring{kOutRingBytes};
    std::atomic<jack_port_t*> port{nullptr};
    // Set by JACK when the server ends: every send after it fails at once.
    std::atomic<bool> serverGone{false};
    // The largest event an empty port buffer takes (0 until the first cycle).
    std::atomic<size_t> maxEvent{0};
    std::atomic<uint64_t> cycles{0};
    // Records no cycle could take (larger than an empty buffer): dropped, counted.
    std::atomic<uint64_t> dropped{0};
};

// JACK's process thread: hands the port as many records as its buffer has room for this cycle;
// the rest waits in the ring for the next.
int JackMidiOutProcess(jack_nframes_t frames, void* arg) {
    auto* state = static_cast<JackOutState*>(arg);
    jack_port_t* port = state->port.load(std::memory_order_acquire);
    void* buffer = port ? jack_port_get_buffer(port, frames) : nullptr;
    if (!buffer)
        return 0;
    jack_midi_clear_buffer(buffer);
    if (state->maxEvent.load(std::memory_order_relaxed) == 0)
        state->maxEvent.store(jack_midi_max_event_size(buffer), std::memory_order_release);
    bool first = true;
    for (long length; (length = state->ring.PeekLength()) >= 0; first = false) {
        // The room is asked first: a reserve that fails counts an event lost in the buffer, which
        // its readers see, and writes JACK's error from this thread.
        const bool fits = length > 0 && size_t(length) <= jack_midi_max_event_size(buffer);
        jack_midi_data_t* event = fits ? jack_midi_event_reserve(buffer, 0, size_t(length)) : nullptr;
        if (!event) {
            if (!first)
                break; // the buffer is full
            // Not even an empty buffer takes it.
            state->ring.DropFront();
            state->dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        state->ring.Pop(event, size_t(length));
    }
    state->cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// The states of clients let go unclosed (their server ended or did not answer), kept for JACK's
// threads until the process ends.
std::vector<JackOutState*>& EndedOutStates() {
    static auto* ended = new std::vector<JackOutState*>;
    return *ended;
}

void JackMidiOutShutdown(void* arg) {
    static_cast<JackOutState*>(arg)->serverGone.store(true, std::memory_order_release);
}

class CMIDIOutDevice {
public:
    CMIDIOutDevice() = default;
    CMIDIOutDevice(const CMIDIOutDevice&) = delete;
    CMIDIOutDevice& operator=(const CMIDIOutDevice&) = delete;

    ~CMIDIOutDevice() { Close(); }

    // An open device is closed first. Throws RtMidiError.
    void Open(const Endpoint& endpoint, const std::string& clientName) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Release();
        m_api = endpoint.api;
        m_name = endpoint.name;
        m_stalled = false;
        if (endpoint.api == RtMidi::UNIX_JACK) {
            OpenJack(endpoint, clientName);
            return;
        }
        auto rt = std::make_unique<RtMidiOut>(endpoint.api, clientName);
        rt->setErrorCallback(&IgnoreRtMidiError, nullptr);
        rt->openPort(FindPort(*rt, endpoint), "out");
        if (!rt->isPortOpen())
            throw RtMidiError("the device \"" + endpoint.name + "\" could not be opened",
                              RtMidiError::DRIVER_ERROR);
        m_rt = std::move(rt);
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        Release();
    }
    // Held, and a JACK device's server still runs.
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_jackState)
            return !m_jackState->serverGone.load(std::memory_order_acquire);
        return m_rt && m_rt->isPortOpen();
    }
    // Opened last on that device.
    bool OpenedOn(const Endpoint& endpoint) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_api == endpoint.api && m_name == endpoint.name;
    }
    // Throws RtMidiError when the message is not sent.
    void Send(const unsigned char* bytes, size_t length) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_jackState) {
            SendJack(bytes, length);
            return;
        }
        if (!m_rt)
            throw RtMidiError("the device is not open", RtMidiError::INVALID_USE);
        m_rt->sendMessage(bytes, length);
    }
    const std::string& Name() const { return m_name; }

    // Whether a failed short send has been written to the log since the last one that went out
    // (the senders' threads, under no lock of the device: read and set at once).
    std::atomic<bool> m_failureSaid{false};

private:
    // JACK output goes through a client of the layer's own rather than RtMidi's, whose send waits
    // for room without a bound, drops a message larger than its buffer without a word, and hands
    // a whole burst to one cycle, where what the port buffer has no room for is lost.
    void OpenJack(const Endpoint& endpoint, const std::string& clientName) {
        auto state = std::make_unique<JackOutState>();
        CJackClient::Callbacks callbacks;
        callbacks.process = &JackMidiOutProcess;
        callbacks.shutdown = &JackMidiOutShutdown;
        callbacks.arg = state.get();
        if (!m_jack.Open("", clientName, callbacks)) {
            if (!m_jack.Close())
                EndedOutStates().push_back(state.release()); // see Release
            throw RtMidiError("the JACK server is not running", RtMidiError::DRIVER_ERROR);
        }
        std::vector<jack_port_t*> ports;
        int connected = 0;
        bool opened = m_jack.RegisterPorts({{"out", true, false}}, ports) && ports[0];
        if (opened) {
            state->port.store(ports[0]);
            opened = m_jack.Activate({{m_jack.PortName("out"), endpoint.name}}, &connected) && connected == 1;
        }
        if (!opened) {
            if (!m_jack.Close())
                EndedOutStates().push_back(state.release()); // see Release
            throw RtMidiError("the device \"" + endpoint.name + "\" could not be opened",
                              RtMidiError::DRIVER_ERROR);
        }
        m_jackState = std::move(state);
    }

    // Under m_mutex. Waits for room (and for the first cycle, which tells the largest event) at
    // most kRoomWait; a device that gave no room in that time gets no second wait until a cycle
    // has run since.
    void SendJack(const unsigned char* bytes, size_t length) {
        JackOutState& state = *m_jackState;
        const auto deadline = std::chrono::steady_clock::now() + kRoomWait;
        for (;;) {
            if (state.serverGone.load(std::memory_order_acquire))
                throw RtMidiError("The JACK server of \"" + m_name +
                                      "\" has ended: the message was not sent.",
                                  RtMidiError::DRIVER_ERROR);
            const size_t maxEvent = state.maxEvent.load(std::memory_order_acquire);
            if (maxEvent > 0 && length > maxEvent)
                throw RtMidiError("The message of " + std::to_string(length) + " bytes is longer than \"" +
                                      m_name + "\" takes (" + std::to_string(maxEvent) + " bytes at most).",
                                  RtMidiError::INVALID_PARAMETER);
            if (maxEvent > 0 && state.ring.HasRoom(length))
                break;
            const uint64_t cycles = state.cycles.load(std::memory_order_acquire);
            if (m_stalled && cycles == m_stalledAt)
                throw RtMidiError("\"" + m_name +
                                      "\" takes no more messages: its JACK server does not answer.",
                                  RtMidiError::DRIVER_ERROR);
            m_stalled = false;
            if (std::chrono::steady_clock::now() >= deadline) {
                m_stalled = true;
                m_stalledAt = cycles;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_stalled = false;
        state.ring.Push(bytes, length);
    }

    // Under m_mutex. A client whose server has ended is never called again, and one whose
    // server does not answer is left to the JACK thread (jack_client.h): their state is kept for
    // JACK's threads of them.
    void Release() {
        m_rt.reset();
        if (m_jackState) {
            JackOutState* state = m_jackState.release();
            // What was sent just before goes out first, within a bound.
            const auto deadline = std::chrono::steady_clock::now() + kDrainWait;
            while (!state->ring.Empty() && !state->serverGone.load() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_jack.Close())
                delete state;
            else
                EndedOutStates().push_back(state);
        }
    }

    static constexpr std::chrono::milliseconds kRoomWait{500};
    static constexpr std::chrono::milliseconds kDrainWait{200};

    std::mutex m_mutex; // sends come from the GUI thread and the MIDI dispatch thread
    RtMidi::Api m_api = RtMidi::UNSPECIFIED;
    std::string m_name;
    std::unique_ptr<RtMidiOut> m_rt;
    CJackClient m_jack;
    std::unique_ptr<JackOutState> m_jackState; // held while a JACK client is
    bool m_stalled = false;
    uint64_t m_stalledAt = 0;
};

} // namespace midi

namespace {

using midi::CMIDIInDevice;
using midi::CMIDIOutDevice;

// The process-wide tables; entries change on the GUI thread under the propagation lock.
struct PortTables {
    std::atomic<CMIDIInDevice*> inDevices[CMidiLMain::kMaxPorts] = {};
    CKvMidiReceiver* receivers[CMidiLMain::kMaxPorts] = {};
    CMIDIOutDevice* outDevices[CMidiLMain::kMaxPorts] = {};
    int inDeviceCount = -1;
    int outDeviceCount = -1;
};

PortTables& Tables() {
    static PortTables* tables = new PortTables;
    return *tables;
}

std::atomic<void (*)(const char*)> g_logSink{nullptr};

// The MIDI dispatch thread: woken by the input callbacks through a semaphore (sem_post neither
// locks nor allocates), it drains every open port's ring in order.
class Dispatcher {
public:
    Dispatcher() { sem_init(&m_wake, 0, 0); }
    ~Dispatcher() { Stop(); }

    void Wake() { sem_post(&m_wake); }
    void EnsureRunning() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable())
            return;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        m_stop = true;
        Wake();
        m_thread.join();
    }

private:
    void Run() {
        std::vector<unsigned char> buffer(kRingBytes);
        auto lastLossCheck = std::chrono::steady_clock::now();
        while (true) {
            while (sem_wait(&m_wake) != 0 && errno == EINTR) {
            }
            while (sem_trywait(&m_wake) == 0) {
            }
            if (m_stop.load())
                return;
            // One record of each port in turn, each under a lock of its own, until every ring is
            // empty: threads waiting for the lock get in between, however fast input comes.
            bool delivered = true;
            while (delivered) {
                delivered = false;
                for (int port = 0; port < CMidiLMain::kMaxPorts; ++port) {
                    if (m_stop.load())
                        return;
                    if (!Tables().inDevices[port].load(std::memory_order_acquire))
                        continue;
                    bool one = false;
                    {
                        CPropagationLock lock;
                        if (CMIDIInDevice* device = Tables().inDevices[port].load(std::memory_order_acquire))
                            one = DispatchOne(*device, buffer);
                    }
                    if (one) {
                        delivered = true;
                        LetPropagationWaitersIn(kTurnBound);
                    }
                }
                const auto now = std::chrono::steady_clock::now();
                if (!delivered || now - lastLossCheck >= kLossReportInterval) {
                    lastLossCheck = now;
                    SayLosses();
                }
            }
        }
    }

    // Hands the oldest whole record of the device's ring to its receiver; false when the ring
    // holds none. Under the propagation lock.
    static bool DispatchOne(CMIDIInDevice& device, std::vector<unsigned char>& buffer) {
        for (;;) {
            const long length = device.m_ring.Pop(buffer.data(), buffer.size());
            if (length == -1)
                return false;
            if (length < 0)
                continue;
            midi::CMIDIReceiver* receiver = device.m_receiver;
            DecodeMidiRecord(
                buffer.data(), size_t(length), [&](uint32_t m) { receiver->OnShortMessage(m, 0); },
                [&](const unsigned char* bytes, size_t n) { receiver->OnLongMessage(bytes, DWORD(n), 0); },
                &device.m_sysexOpen);
            return true;
        }
    }

    // Input the schematic did not take as fast as it came is dropped at the ring: each port's new
    // losses go to the log, at most once per interval while input outruns it.
    static void SayLosses() {
        struct Loss {
            int port;
            uint64_t lost, total;
            char name[128];
        } losses[8];
        int count = 0;
        {
            CPropagationLock lock;
            for (int port = 0; port < CMidiLMain::kMaxPorts && count < 8; ++port) {
                CMIDIInDevice* device = Tables().inDevices[port].load(std::memory_order_acquire);
                if (!device)
                    continue;
                const uint64_t dropped = device->m_ring.Dropped();
                if (dropped == device->m_lossSaid)
                    continue;
                Loss& loss = losses[count++];
                loss.port = port;
                loss.lost = dropped - device->m_lossSaid;
                loss.total = dropped;
                std::snprintf(loss.name, sizeof loss.name, "%s", device->m_name.c_str());
                device->m_lossSaid = dropped;
            }
        }
        for (int i = 0; i < count; ++i) {
            char line[320];
            std::snprintf(
                line, sizeof line,
                "MIDI In: %llu messages from \"%s\" (port %d) were lost: the schematic does not take "
                "them as fast as they come (%llu lost since the port opened)",
                static_cast<unsigned long long>(losses[i].lost), losses[i].name, losses[i].port,
                static_cast<unsigned long long>(losses[i].total));
            if (auto sink = g_logSink.load())
                sink(line);
            else
                std::fprintf(stderr, "%s\n", line);
        }
    }

    // How long the dispatch waits for a waiting thread to take the lock between two records.
    static constexpr std::chrono::milliseconds kTurnBound{10};
    static constexpr std::chrono::seconds kLossReportInterval{1};

    sem_t m_wake;
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

Dispatcher g_dispatcher;

void (*g_deselectHook)(CInst*, int) = nullptr;

// Set at start-up, read on the dispatch thread.
std::atomic<decltype(CMidiPortSynthCalls::shortMessage)> g_shortMessage{nullptr};
std::atomic<decltype(CMidiPortSynthCalls::longMessage)> g_longMessage{nullptr};
std::atomic<decltype(CMidiPortSynthCalls::portComponent)> g_portComponent{nullptr};
std::atomic<decltype(CMidiPortSynthCalls::slotBase)> g_slotBase{nullptr};

// A box posted from another thread that the GUI thread has not closed yet.
std::atomic<bool> g_sendBoxPending{false};

void SayLine(const std::string& line);

// From another thread one box at a time is posted: sysex sent on to a dead device as fast as it
// comes in would otherwise queue boxes without end. What is not shown goes to the log.
void ShowSendError(const std::string& text) {
    const CString message(text.c_str());
    if (IsGuiThread()) {
        AfxMessageBox(message, MB_OK);
    } else if (!g_sendBoxPending.exchange(true)) {
        PostToGuiThread([message] {
            AfxMessageBox(message, MB_OK);
            g_sendBoxPending.store(false);
        });
    } else {
        SayLine("MIDI Out: " + text);
    }
}

// A line for the layer's log (stderr while no sink is set).
void SayLine(const std::string& line) {
    if (auto sink = g_logSink.load())
        sink(line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::string OwnClientName() {
    DeviceLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    return lists.clientName;
}

} // namespace

void MidiInputCallback(double /*timestamp*/, std::vector<unsigned char>* message, void* device) {
    auto* in = static_cast<CMIDIInDevice*>(device);
    if (!in || !message || message->empty() || !in->m_recording.load(std::memory_order_acquire))
        return;
    in->m_ring.Push(message->data(), message->size());
    g_dispatcher.Wake();
}

namespace {

// JACK's process thread: copies each event of the cycle into the port's ring, as the RtMidi
// callback does; clock, time code and active sensing are left out, as RtMidi is told to.
int JackMidiInProcess(jack_nframes_t frames, void* device) {
    auto* in = static_cast<CMIDIInDevice*>(device);
    jack_port_t* port = in->m_jackPort.load(std::memory_order_acquire);
    void* buffer = port ? jack_port_get_buffer(port, frames) : nullptr;
    if (!buffer || !in->m_recording.load(std::memory_order_acquire))
        return 0;
    const uint32_t count = jack_midi_get_event_count(buffer);
    bool pushed = false;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || !event.buffer)
            continue;
        const unsigned first = event.buffer[0];
        if (first == 0xF1 || first == 0xF8 || first == 0xFE)
            continue;
        in->m_ring.Push(event.buffer, event.size);
        pushed = true;
    }
    if (pushed)
        g_dispatcher.Wake();
    return 0;
}

} // namespace

midi::CMIDIInDevice* MidiNewDetachedInDevice(midi::CMIDIReceiver* receiver) {
    auto* device = new CMIDIInDevice(receiver);
    device->StartRecording();
    return device;
}

void MidiDeleteDetachedInDevice(midi::CMIDIInDevice* device) {
    delete device;
}

uint64_t MidiDeviceDroppedCount(const midi::CMIDIInDevice* device) {
    return device ? device->m_ring.Dropped() : 0;
}

// ---- Receiver ---------------------------------------------------------------------------------

void CKvMidiReceiver::OnShortMessage(DWORD message, DWORD /*timestamp*/) {
    CSynth* synth = m_pSynth.load();
    if (!synth)
        return;
    const int command = int(message & 0xF0);
    const int channel = int(message & 0x0F);
    const int data1 = int((message >> 8) & 0xFF);
    const int data2 = int((message >> 16) & 0xFF);
    switch (command) {
    case 0x90:
    case 0x80:
    case 0xB0:
    case 0xE0:
    case 0xD0:
    case 0xA0:
    case 0xC0:
        if (auto deliver = g_shortMessage.load())
            deliver(synth, short(m_port), short(command), short(channel), short(data1), short(data2));
        break;
    default:
        break;
    }
}

void CKvMidiReceiver::OnLongMessage(const BYTE* bytes, DWORD length, DWORD timestamp) {
    CSynth* synth = m_pSynth.load();
    auto deliver = g_longMessage.load();
    if (synth && deliver)
        deliver(synth, short(m_port), bytes, int(length), int(timestamp));
}

// ---- Port layer -------------------------------------------------------------------------------

namespace {

// A device whose JACK client was let go unclosed stays for good: JACK's threads may still be in it.
void DeleteInDevice(CMIDIInDevice* device) {
    device->Close();
    if (device->m_letGo) {
        static auto* kept = new std::vector<CMIDIInDevice*>;
        kept->push_back(device);
        return;
    }
    delete device;
}

// Opens the input device of the port on the endpoint, with a receiver bound to synth (the port's
// receiver when it has one); on failure the port is closed. Under the propagation lock.
bool OpenInDevice(PortTables& t, int port, CSynth* synth, const Endpoint& endpoint) {
    CKvMidiReceiver* receiver = t.receivers[port];
    if (!receiver) {
        receiver = new CKvMidiReceiver;
        receiver->m_port = port;
        t.receivers[port] = receiver;
    }
    receiver->m_pSynth.store(synth);
    CMIDIInDevice* device = t.inDevices[port].load();
    if (!device)
        device = new CMIDIInDevice(receiver);
    try {
        device->Open(endpoint, OwnClientName());
        device->StartRecording();
    } catch (const RtMidiError&) {
        t.inDevices[port].store(nullptr);
        DeleteInDevice(device);
        delete receiver;
        t.receivers[port] = nullptr;
        return false;
    }
    t.inDevices[port].store(device, std::memory_order_release);
    g_dispatcher.EnsureRunning();
    return true;
}

} // namespace

void CMidiLMain::MidiInitPortTables() {
    Tables();
}

int CMidiLMain::MidiGetInDeviceCount() {
    PortTables& t = Tables();
    if (t.inDeviceCount < 0) {
        DeviceLists& lists = Lists();
        std::lock_guard<std::mutex> lock(lists.mutex);
        if (!lists.read)
            ReadLists(lists);
        t.inDeviceCount = int(lists.inputs.size());
    }
    return t.inDeviceCount;
}

int CMidiLMain::MidiGetOutDeviceCount() {
    PortTables& t = Tables();
    if (t.outDeviceCount < 0) {
        DeviceLists& lists = Lists();
        std::lock_guard<std::mutex> lock(lists.mutex);
        if (!lists.read)
            ReadLists(lists);
        t.outDeviceCount = int(lists.outputs.size());
    }
    return t.outDeviceCount;
}

bool CMidiLMain::MidiGetInDeviceName(int device, CString& name) {
    Endpoint endpoint;
    if (!EndpointAt(true, device, endpoint)) {
        name = "The specified device identifier is out of range.";
        return false;
    }
    name = endpoint.name.c_str();
    return true;
}

bool CMidiLMain::MidiGetOutDeviceName(int device, CString& name) {
    Endpoint endpoint;
    if (!EndpointAt(false, device, endpoint)) {
        name = "The specified device identifier is out of range.";
        return false;
    }
    name = endpoint.name.c_str();
    return true;
}

void CMidiLMain::MidiSetClientName(const std::string& name) {
    DeviceLists& lists = Lists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    lists.clientName = name.empty() ? std::string("flowgrid-midi") : name;
}

std::string CMidiLMain::MidiGetClientName() {
    return OwnClientName();
}

void CMidiLMain::MidiRescanDevices() {
    {
        DeviceLists& lists = Lists();
        std::lock_guard<std::mutex> lock(lists.mutex);
        ReadLists(lists);
    }
    PortTables& t = Tables();
    t.inDeviceCount = -1;
    t.outDeviceCount = -1;
    // A port whose device went away with its server comes back when the new list has the same
    // device in the same place.
    CPropagationLock lock;
    for (int port = 0; port < kMaxPorts; ++port) {
        CMIDIInDevice* device = t.inDevices[port].load();
        CKvMidiReceiver* receiver = t.receivers[port];
        if (!device || !receiver || device->IsOpen())
            continue;
        Endpoint endpoint;
        if (EndpointAt(true, port, endpoint) && endpoint.api == device->m_api &&
            endpoint.name == device->m_name)
            OpenInDevice(t, port, receiver->m_pSynth.load(), endpoint);
    }
    for (int port = 0; port < kMaxPorts; ++port) {
        CMIDIOutDevice* device = t.outDevices[port];
        Endpoint endpoint;
        if (!device || device->IsOpen() || !EndpointAt(false, port, endpoint) || !device->OpenedOn(endpoint))
            continue;
        try {
            device->Open(endpoint, OwnClientName());
        } catch (const RtMidiError&) {
            // Still away: a later scan tries again.
        }
    }
}

bool CMidiLMain::MidiOpenInPort(CSynth* synth, int port) {
    MidiInitPortTables();
    if (port < 0 || port >= kMaxPorts || port >= MidiGetInDeviceCount())
        return false;
    CPropagationLock lock;
    PortTables& t = Tables();
    if (CKvMidiReceiver* receiver = t.receivers[port]) {
        receiver->m_pSynth.store(synth);
        // An open port is only rebound; one whose device went away (its JACK server ended) is
        // opened afresh for the same receiver.
        CMIDIInDevice* device = t.inDevices[port].load();
        if (device && device->IsOpen())
            return true;
    }
    Endpoint endpoint;
    if (!EndpointAt(true, port, endpoint)) {
        MidiCloseInPort(port);
        return false;
    }
    return OpenInDevice(t, port, synth, endpoint);
}

bool CMidiLMain::MidiOpenOutPort(CSynth* /*synth*/, int port) {
    MidiInitPortTables();
    if (port < 0 || port >= kMaxPorts || port >= MidiGetOutDeviceCount())
        return false;
    Endpoint endpoint;
    if (!EndpointAt(false, port, endpoint))
        return false;
    CPropagationLock lock;
    PortTables& t = Tables();
    if (!t.outDevices[port])
        t.outDevices[port] = new CMIDIOutDevice;
    try {
        t.outDevices[port]->Open(endpoint, OwnClientName());
    } catch (const RtMidiError&) {
        delete t.outDevices[port];
        t.outDevices[port] = nullptr;
        return false;
    }
    return true;
}

bool CMidiLMain::MidiProbeOutPort(int port) {
    Endpoint endpoint;
    if (!EndpointAt(false, port, endpoint))
        return false;
    try {
        CMIDIOutDevice probe;
        probe.Open(endpoint, OwnClientName());
        probe.Close();
        return true;
    } catch (const RtMidiError&) {
        return false;
    }
}

void CMidiLMain::MidiCloseInPort(int port) {
    if (port < 0 || port >= kMaxPorts)
        return;
    CPropagationLock lock;
    PortTables& t = Tables();
    if (CMIDIInDevice* device = t.inDevices[port].exchange(nullptr))
        DeleteInDevice(device);
    delete t.receivers[port];
    t.receivers[port] = nullptr;
}

void CMidiLMain::MidiCloseOutPort(int port) {
    if (port < 0 || port >= kMaxPorts)
        return;
    CPropagationLock lock;
    PortTables& t = Tables();
    if (CMIDIOutDevice* device = t.outDevices[port]) {
        device->Close();
        delete device;
        t.outDevices[port] = nullptr;
    }
}

void CMidiLMain::MidiCloseAllInPorts() {
    for (int port = 0; port < kMaxPorts; ++port)
        MidiCloseInPort(port);
}

void CMidiLMain::MidiCloseAllOutPorts() {
    for (int port = 0; port < kMaxPorts; ++port)
        MidiCloseOutPort(port);
}

void CMidiLMain::MidiOpenPortsForSynth(CSynth* synth) {
    MidiInitPortTables();
    if (!synth) {
        MidiCloseAllInPorts();
        MidiCloseAllOutPorts();
        return;
    }
    auto slotBase = g_slotBase.load();
    auto component = g_portComponent.load();
    const int base = slotBase ? slotBase() : 0;
    const int inCount = MidiGetInDeviceCount();
    for (int port = 0; port < inCount && port + base < kMaxPorts; ++port) {
        CInst* in = component ? component(synth, port + base) : nullptr;
        if (in && !MidiOpenInPort(synth, port) && g_deselectHook)
            g_deselectHook(in, port + 1);
    }
    const int outCount = MidiGetOutDeviceCount();
    for (int port = 0; port < outCount && port + base < kMaxPorts; ++port) {
        CInst* out = component ? component(synth, kMaxPorts + port + base) : nullptr;
        if (out && !MidiOpenOutPort(synth, port) && g_deselectHook)
            g_deselectHook(out, port);
    }
}

bool CMidiLMain::MidiIsInPortOpen(int port) {
    if (port < 0 || port >= kMaxPorts)
        return false;
    CPropagationLock lock; // devices change under it
    CMIDIInDevice* device = Tables().inDevices[port].load();
    return device && device->IsOpen();
}

bool CMidiLMain::MidiIsOutPortOpen(int port) {
    if (port < 0 || port >= kMaxPorts)
        return false;
    CMIDIOutDevice* device = Tables().outDevices[port];
    return device && device->IsOpen();
}

bool CMidiLMain::MidiSendShortMessage(int port, int status, int channel, int data1, int data2) {
    if (port < 0 || port >= kMaxPorts)
        return false;
    CMIDIOutDevice* device = Tables().outDevices[port];
    if (!device)
        return false;
    const unsigned char wire = static_cast<unsigned char>(status | channel);
    unsigned char bytes[3] = {wire, static_cast<unsigned char>(data1), static_cast<unsigned char>(data2)};
    size_t length = 3;
    switch (wire & 0xF0) {
    case 0xC0:
    case 0xD0:
        length = 2;
        break;
    case 0xF0:
        // System messages carry as many data bytes as their kind has; a system-exclusive
        // start or end byte is no short message.
        if (wire == 0xF0 || wire == 0xF7)
            return false;
        length = (wire == 0xF2) ? 3 : (wire == 0xF1 || wire == 0xF3) ? 2 : 1;
        break;
    default:
        break;
    }
    try {
        device->Send(bytes, length);
    } catch (const RtMidiError& e) {
        // No box for a short message; the log hears of the first of a run of failures.
        if (!device->m_failureSaid.exchange(true))
            SayLine("MIDI Out (port " + std::to_string(port) + "): " + e.getMessage() +
                    " (the next failures are not reported until a message goes out again)");
        return false;
    }
    device->m_failureSaid.store(false);
    return true;
}

bool CMidiLMain::MidiSendLongMessage(short port, const BYTE* bytes, int length) {
    if (port < 0 || port >= kMaxPorts)
        return false;
    CMIDIOutDevice* device = Tables().outDevices[port];
    if (!device)
        return false;
    try {
        if (!bytes || length <= 0)
            throw RtMidiError("no system-exclusive bytes to send", RtMidiError::INVALID_PARAMETER);
        device->Send(bytes, size_t(length));
    } catch (const RtMidiError& e) {
        std::string text = e.getMessage();
        if (text.size() > 128)
            text.resize(128);
        ShowSendError(text);
        return false;
    }
    return true;
}

void CMidiLMain::MidiDetachSynth(CSynth* synth) {
    MidiInitPortTables();
    // The dispatch thread holds this lock for every dispatch: once it is ours, none runs.
    CPropagationLock lock;
    for (CKvMidiReceiver* receiver : Tables().receivers) {
        if (receiver && receiver->m_pSynth.load() == synth)
            receiver->m_pSynth.store(nullptr);
    }
}

uint64_t CMidiLMain::MidiGetInDroppedCount(int port) {
    if (port < 0 || port >= kMaxPorts)
        return 0;
    CMIDIInDevice* device = Tables().inDevices[port].load();
    return device ? device->m_ring.Dropped() : 0;
}

uint64_t CMidiLMain::MidiGetInReceivedCount(int port) {
    if (port < 0 || port >= kMaxPorts)
        return 0;
    CMIDIInDevice* device = Tables().inDevices[port].load();
    return device ? device->m_ring.Offered() : 0;
}

CKvMidiReceiver* CMidiLMain::MidiGetReceiver(int port) {
    if (port < 0 || port >= kMaxPorts)
        return nullptr;
    return Tables().receivers[port];
}

void MidiSetDeselectHook(void (*deselect)(CInst* component, int option)) {
    g_deselectHook = deselect;
}

void MidiSetLogSink(void (*sink)(const char* line)) {
    g_logSink.store(sink);
}

void MidiSetSynthCalls(const CMidiPortSynthCalls& calls) {
    g_shortMessage.store(calls.shortMessage);
    g_longMessage.store(calls.longMessage);
    g_portComponent.store(calls.portComponent);
    g_slotBase.store(calls.slotBase);
}

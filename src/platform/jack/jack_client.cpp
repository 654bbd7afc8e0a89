#include "platform/jack/jack_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

#include "platform/jack/jack_calls.h"

namespace {

using Clock = std::chrono::steady_clock;

// JACK's threads of a client whose server ended are on their way out: closing the client cancels
// them, and one cancelled inside libjack leaves a lock of libjack's taken for good.
constexpr auto kEndedClientGrace = std::chrono::milliseconds(250);
constexpr int kMaxOutputs = 64;

std::atomic<int> g_alive{0};

// JACK thread: the servers of the clients opened and not closed, and how many of each. libjack
// keeps the state of one server per process (that of the client opened last): a client of a
// second server takes over what the first server's clients use, and the end of either server
// crashes libjack's threads of the other's clients.
std::map<std::string, int>& ServersInUse() {
    static auto* servers = new std::map<std::string, int>;
    return *servers;
}

// The server a client opens on: the named one, else the default one as libjack picks it.
std::string ServerOf(const std::string& server) {
    if (!server.empty())
        return server;
    const char* env = std::getenv("JACK_DEFAULT_SERVER");
    return env && *env ? env : "default";
}

} // namespace

// What JACK's threads and the JACK thread share of one client. It lives as long as JACK may call
// back into it: to the end of the client's close, or of the process when the client is never
// closed.
struct CJackClient::Core {
    std::atomic<jack_client_t*> client{nullptr}; // set and cleared on the JACK thread
    bool closed = false;                         // JACK thread
    std::string server;                          // JACK thread: the client's, resolved
    bool counted = false;                        // JACK thread: in ServersInUse
    Callbacks callbacks;
    // From the end of the open on: libjack calls a rate callback at once when it is set, before
    // the owner has read the client's state.
    std::atomic<bool> held{false};
    std::atomic<bool> serverGone{false};
    // The server's rate and period, read on the JACK thread at the open and kept by the callbacks.
    std::atomic<int> rate{0};
    std::atomic<int> period{0};
    // Given up (CJackClient::GiveUp): never deactivated or closed.
    std::atomic<bool> givenUp{false};
    // The process callback is inside the owner's (JACK's one process thread of the client).
    std::atomic<bool> calling{false};
    std::atomic<Clock::rep> endedAt{0};
    // Output ports, silenced while the client is not held.
    std::array<std::atomic<jack_port_t*>, kMaxOutputs> outputs{};
    std::array<bool, kMaxOutputs> midiOutput{};
    std::atomic<int> outputCount{0};
    // While JACK may call back: its end is heard on a thread of JACK's while the JACK thread may
    // be closing the client.
    std::mutex selfMutex;
    std::shared_ptr<Core> self;
};

namespace {

using Core = CJackClient::Core;

struct Clients {
    std::mutex mutex;
    std::vector<std::shared_ptr<Core>> cores;
};

// Clients whose server ended and that are not closed yet: added by JACK's threads, taken by the
// JACK thread.
Clients& Ended() {
    static auto* ended = new Clients;
    return *ended;
}

// Clients given up, for good: their server's hold on the process ends with the server and the call
// they were given up in (JackServerFree).
Clients& GivenUp() {
    static auto* givenUp = new Clients;
    return *givenUp;
}

// JACK thread: the client no longer keeps the process on its server.
void Uncount(Core& core) {
    if (!std::exchange(core.counted, false))
        return;
    auto& servers = ServersInUse();
    if (auto it = servers.find(core.server); it != servers.end() && --it->second <= 0)
        servers.erase(it);
}

void Closed(Core& core) {
    core.client = nullptr;
    core.closed = true;
    g_alive.fetch_sub(1);
    Uncount(core);
    std::shared_ptr<Core> self;
    {
        std::lock_guard<std::mutex> lock(core.selfMutex);
        self.swap(core.self);
    }
    // self goes last here: it may free the core.
}

// JACK thread: closes a client whose server ended, once the grace has passed. False when it stays
// open: its process call is inside the owner's (a plug-in that hangs), and libjack's close would
// end that thread with what it holds.
bool ReleaseEnded(const std::shared_ptr<Core>& core) {
    if (!core->client || core->closed || core->givenUp.load())
        return true;
    const auto endedAt = Clock::time_point(Clock::duration(core->endedAt.load()));
    std::this_thread::sleep_until(endedAt + kEndedClientGrace);
    if (core->givenUp.load())
        return true;
    if (core->calling.load())
        return false;
    jack_client_close(core->client);
    Closed(*core);
    return true;
}

// JACK thread: every such client goes before another opens (see the header). False when one
// stays, its call inside: it is tried again at the next.
bool ReleaseAllEnded() {
    std::vector<std::shared_ptr<Core>> ended;
    {
        std::lock_guard<std::mutex> lock(Ended().mutex);
        ended.swap(Ended().cores);
    }
    std::vector<std::shared_ptr<Core>> staying;
    for (const std::shared_ptr<Core>& core : ended) {
        if (!ReleaseEnded(core))
            staying.push_back(core);
    }
    if (staying.empty())
        return true;
    std::lock_guard<std::mutex> lock(Ended().mutex);
    Ended().cores.insert(Ended().cores.end(), staying.begin(), staying.end());
    return false;
}

// JACK thread: a client no longer held is deactivated and closed, or released when its server
// ended.
void Finish(const std::shared_ptr<Core>& core) {
    if (!core->client || core->closed || core->givenUp.load())
        return;
    if (!core->serverGone.load())
        jack_deactivate(core->client); // no process call runs after this
    if (core->serverGone.load()) {
        ReleaseEnded(core);
        return;
    }
    jack_client_close(core->client);
    Closed(*core);
}

// libjack cancels its threads asynchronously (a close, an open that fails): one cancelled inside
// a callback would leave what the owner's code holds (a lock, the allocator's) taken for good. A
// cancel asked meanwhile acts once the callback has returned. The process callback stays
// cancellable: a deactivation ends a process thread that a plug-in holds only by cancelling it.
template <class F> int Uncancelled(F call) {
    int state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    const int result = call();
    pthread_setcancelstate(state, nullptr);
    return result;
}

int Process(jack_nframes_t frames, void* arg) {
    auto* core = static_cast<Core*>(arg);
    // Marked before the test of held: a call that gets past it is seen by JackServerFree.
    core->calling.store(true);
    if (core->held.load()) {
        const int result = core->callbacks.process ? core->callbacks.process(frames, core->callbacks.arg) : 0;
        core->calling.store(false, std::memory_order_release);
        return result;
    }
    core->calling.store(false, std::memory_order_release);
    const int count = core->outputCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        jack_port_t* port = core->outputs[size_t(i)].load(std::memory_order_relaxed);
        void* buffer = port ? jack_port_get_buffer(port, frames) : nullptr;
        if (!buffer)
            continue;
        if (core->midiOutput[size_t(i)])
            jack_midi_clear_buffer(buffer);
        else
            std::memset(buffer, 0, sizeof(float) * frames);
    }
    return 0;
}

int BufferSizeChanged(jack_nframes_t frames, void* arg) {
    return Uncancelled([&] {
        auto* core = static_cast<Core*>(arg);
        core->period.store(int(frames));
        if (core->held.load() && core->callbacks.bufferSize)
            return core->callbacks.bufferSize(frames, core->callbacks.arg);
        return 0;
    });
}

int SampleRateChanged(jack_nframes_t rate, void* arg) {
    return Uncancelled([&] {
        auto* core = static_cast<Core*>(arg);
        core->rate.store(int(rate));
        if (core->held.load() && core->callbacks.sampleRate)
            return core->callbacks.sampleRate(rate, core->callbacks.arg);
        return 0;
    });
}

void Shutdown(void* arg) {
    Uncancelled([&] {
        auto* core = static_cast<Core*>(arg);
        core->endedAt.store(Clock::now().time_since_epoch().count());
        core->serverGone.store(true, std::memory_order_release);
        if (core->held.load() && core->callbacks.shutdown)
            core->callbacks.shutdown(core->callbacks.arg);
        std::shared_ptr<Core> keep;
        {
            std::lock_guard<std::mutex> lock(core->selfMutex);
            keep = core->self;
        }
        if (!keep)
            return 0;
        {
            std::lock_guard<std::mutex> lock(Ended().mutex);
            Ended().cores.push_back(keep);
        }
        jackcalls::Post([keep] { ReleaseEnded(keep); });
        return 0;
    });
}

// JACK thread: the server's physical audio ports, capture (sources) or playback.
std::vector<std::string> PhysicalPorts(jack_client_t* client, bool capture) {
    std::vector<std::string> names;
    const unsigned long flags = JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput);
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (int i = 0; ports[i]; ++i)
            names.push_back(ports[i]);
        jack_free(ports);
    }
    return names;
}

// What the open read of the client and its server on the JACK thread.
struct Opened {
    std::string name;
    std::vector<std::string> capture;
    std::vector<std::string> playback;
};

} // namespace

bool CJackClient::Open(const std::string& server, const std::string& name, const Callbacks& callbacks) {
    Close();
    m_letGo = false;
    auto core = std::make_shared<Core>();
    core->callbacks = callbacks;
    auto given = std::make_shared<Opened>();
    const bool answered = jackcalls::Run([core, server, name, given] {
        if (!JackServerFree(server))
            return;
        jackcalls::QuietJackLibrary();
        jack_status_t status;
        jack_client_t* client =
            server.empty()
                ? jack_client_open(name.c_str(), JackNoStartServer, &status)
                : jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (!client)
            return;
        core->client = client;
        core->server = ServerOf(server);
        core->counted = true;
        ++ServersInUse()[core->server];
        {
            std::lock_guard<std::mutex> lock(core->selfMutex);
            core->self = core;
        }
        g_alive.fetch_add(1);
        jack_set_process_callback(client, Process, core.get());
        jack_set_buffer_size_callback(client, BufferSizeChanged, core.get());
        jack_set_sample_rate_callback(client, SampleRateChanged, core.get());
        jack_on_shutdown(client, Shutdown, core.get());
        core->rate.store(int(jack_get_sample_rate(client)));
        core->period.store(int(jack_get_buffer_size(client)));
        given->name = jack_get_client_name(client);
        given->capture = PhysicalPorts(client, true);
        given->playback = PhysicalPorts(client, false);
    });
    if (!answered) {
        core->held.store(false);
        jackcalls::Post([core] { Finish(core); });
        m_letGo = true;
        return false;
    }
    if (!core->client)
        return false;
    m_core = core;
    m_name = given->name;
    m_capture = std::move(given->capture);
    m_playback = std::move(given->playback);
    core->held.store(true, std::memory_order_release);
    return true;
}

bool CJackClient::RegisterPorts(const std::vector<Port>& ports, std::vector<jack_port_t*>& registered) {
    registered.assign(ports.size(), nullptr);
    if (!m_core)
        return false;
    std::shared_ptr<Core> core = m_core;
    auto result = std::make_shared<std::vector<jack_port_t*>>(ports.size(), nullptr);
    const bool answered = jackcalls::Run([core, ports, result] {
        for (size_t i = 0; i < ports.size() && !core->serverGone.load(); ++i) {
            const Port& p = ports[i];
            jack_port_t* port = jack_port_register(core->client, p.name.c_str(),
                                                   p.midi ? JACK_DEFAULT_MIDI_TYPE : JACK_DEFAULT_AUDIO_TYPE,
                                                   p.input ? JackPortIsInput : JackPortIsOutput, 0);
            (*result)[i] = port;
            const int n = core->outputCount.load();
            if (port && !p.input && n < kMaxOutputs) {
                core->outputs[size_t(n)].store(port, std::memory_order_relaxed);
                core->midiOutput[size_t(n)] = p.midi;
                core->outputCount.store(n + 1, std::memory_order_release);
            }
        }
    });
    if (!answered) {
        LetGo();
        return false;
    }
    registered = *result;
    return true;
}

bool CJackClient::Activate(const std::vector<std::pair<std::string, std::string>>& connections,
                           int* connected) {
    if (connected)
        *connected = 0;
    if (!m_core || m_core->serverGone.load())
        return false;
    std::shared_ptr<Core> core = m_core;
    auto active = std::make_shared<bool>(false);
    auto made = std::make_shared<int>(0);
    const bool answered = jackcalls::Run([core, connections, active, made] {
        if (core->serverGone.load() || jack_activate(core->client) != 0)
            return;
        *active = true;
        for (const auto& [from, to] : connections) {
            const int result = jack_connect(core->client, from.c_str(), to.c_str());
            if (result == 0 || result == EEXIST)
                ++*made;
        }
    });
    if (!answered) {
        LetGo();
        return false;
    }
    if (connected)
        *connected = *made;
    return *active;
}

bool CJackClient::Close() {
    const bool letGo = std::exchange(m_letGo, false);
    if (!m_core)
        return !letGo;
    std::shared_ptr<Core> core = std::move(m_core);
    m_core.reset();
    Forget();
    core->held.store(false); // before calling is read (JackServerFree)
    if (core->serverGone.load())
        return false; // released on the JACK thread
    auto closed = std::make_shared<bool>(false);
    if (!jackcalls::Run([core, closed] {
            Finish(core);
            *closed = core->closed;
        })) {
        jackcalls::Post([core] { Finish(core); });
        return false;
    }
    return *closed && !letGo;
}

void CJackClient::Forget() {
    m_name.clear();
    m_capture.clear();
    m_playback.clear();
}

std::shared_ptr<CJackClient::Core> CJackClient::TakeHeld() {
    std::shared_ptr<Core> core = std::move(m_core);
    m_core.reset();
    Forget();
    if (core) {
        m_letGo = true;
        core->held.store(false); // before calling is read (JackServerFree)
    }
    return core;
}

void CJackClient::LetGo() {
    if (std::shared_ptr<Core> core = TakeHeld())
        jackcalls::Post([core] { Finish(core); });
}

void CJackClient::GiveUp() {
    if (m_core)
        m_core->givenUp.store(true); // before a close its server's end may post
    if (std::shared_ptr<Core> core = TakeHeld()) {
        std::lock_guard<std::mutex> lock(GivenUp().mutex);
        GivenUp().cores.push_back(std::move(core)); // kept for good
    }
}

bool CJackClient::ServerGone() const {
    return m_core && m_core->serverGone.load(std::memory_order_acquire);
}

int CJackClient::SampleRate() const {
    return m_core && !m_core->serverGone.load() ? m_core->rate.load() : 0;
}

int CJackClient::BufferSize() const {
    return m_core && !m_core->serverGone.load() ? m_core->period.load() : 0;
}

std::vector<std::string> CJackClient::PhysicalAudioPorts(bool capture) const {
    return m_core ? (capture ? m_capture : m_playback) : std::vector<std::string>();
}

int JackClientsAlive() {
    return g_alive.load();
}

void CloseEndedJackClients() {
    ReleaseAllEnded();
}

bool JackServerFree(const std::string& server) {
    // A call inside a client of an ended server: libjack would end its thread at the next open
    // (see below).
    if (!ReleaseAllEnded())
        return false;
    {
        // Clients given up: while a call is still inside one whose server has ended, nothing opens
        // (libjack would end that call's thread, with what it holds: the engine's locks, the
        // allocator's). Once the call is back, one whose server ended stays open for good but
        // holds the process no more; one whose server runs finishes as any other, outside the
        // lock (GiveUp takes it, and a close waits for the server).
        std::vector<std::shared_ptr<Core>> back;
        {
            std::lock_guard<std::mutex> lock(GivenUp().mutex);
            std::vector<std::shared_ptr<Core>>& cores = GivenUp().cores;
            for (auto it = cores.begin(); it != cores.end();) {
                Core& core = **it;
                if (!core.counted) {
                    ++it;
                } else if (core.calling.load()) {
                    if (core.serverGone.load()) {
                        // Those already taken off stay listed, to close at a later open.
                        cores.insert(cores.end(), std::make_move_iterator(back.begin()),
                                     std::make_move_iterator(back.end()));
                        return false;
                    }
                    ++it;
                } else if (core.serverGone.load()) {
                    Uncount(core); // kept open for good: its thread may still be on its way out
                    ++it;
                } else {
                    back.push_back(std::move(*it));
                    it = cores.erase(it);
                }
            }
        }
        for (const std::shared_ptr<Core>& core : back) {
            core->givenUp.store(false); // nothing of the owner's runs in it any more
            Finish(core);
        }
    }
    const std::map<std::string, int>& servers = ServersInUse();
    return servers.empty() || (servers.size() == 1 && servers.begin()->first == ServerOf(server));
}

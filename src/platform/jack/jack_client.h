// A JACK client of the program's own, for every layer that talks to a JACK server (the ASIO and
// DirectSound layers, MIDI In and Out). Each of its calls that waits for the server runs on the
// JACK thread (jack_calls.h) within the bound: when the server does not answer in time the client
// is left to that thread, which closes it once the server answers again or lets it go once the
// server ends, and this object holds no client any more. The callbacks reach the owner only while
// the client is held; an output port of a client no longer held plays silence.
//
// A client whose server has ended is never called again from here. The JACK thread closes it
// after a short grace (JACK's own threads of the client are on their way out), and before any
// later client opens: until then it keeps the process from a new client of its name, and libjack
// would otherwise delete it inside the next open.
#pragma once
#include <jack/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CJackClient {
public:
    struct Callbacks {
        JackProcessCallback process = nullptr;
        JackBufferSizeCallback bufferSize = nullptr;
        JackSampleRateCallback sampleRate = nullptr;
        // After the client has noted that its server ended (on a thread of JACK's).
        JackShutdownCallback shutdown = nullptr;
        void* arg = nullptr;
    };
    struct Port {
        std::string name;
        bool midi = false;
        bool input = false;
    };

    CJackClient() = default;
    ~CJackClient() { Close(); }
    CJackClient(const CJackClient&) = delete;
    CJackClient& operator=(const CJackClient&) = delete;

    // Opens a client of the name on the server (empty: the default server) with the callbacks, not
    // yet active. False when none opened: the server did not answer in time, or the process
    // holds a client of another server (JackServerFree). Closes the client held before.
    bool Open(const std::string& server, const std::string& name, const Callbacks& callbacks);
    // Registers the ports, in order; a port that could not be registered is null. False when the
    // server did not answer in time (the client is then let go).
    bool RegisterPorts(const std::vector<Port>& ports, std::vector<jack_port_t*>& registered);
    // Activates the client and makes the connections (from, to) by port name; false when it could
    // not be activated or the server did not answer in time. `connected` counts the connections
    // made (one there already counts).
    bool Activate(const std::vector<std::pair<std::string, std::string>>& connections,
                  int* connected = nullptr);
    // Deactivates and closes the client. True when it is closed: no callback of it runs any more
    // and what they use may go. False when it was let go instead (its server ended or did not
    // answer), now or by a call before since the last Open: what the callbacks use must then stay
    // for good.
    bool Close();
    // Lets the client go without a call into it or its server: its process callback stays inside
    // code that does not come back (a plug-in that hangs), which a deactivation or close would
    // wait for without a bound, since both join JACK's thread of the client. It stays open for the
    // rest of the process, its output silenced should the callback come back; what the callbacks
    // use must stay for good. It keeps the process on its server (JackServerFree) until the
    // callback has come back and, when its server has ended meanwhile, that it has ended; once the
    // callback is back while the server runs, the next open closes it.
    void GiveUp();

    bool IsOpen() const { return m_core != nullptr; }
    // The held client's server has ended.
    bool ServerGone() const;
    // The server's rate and period as the JACK thread last read them (at the open, then from the
    // callbacks); 0 when no client is held or its server has ended. Nothing here calls libjack:
    // the JACK thread closes a client whose server ended at any moment.
    int SampleRate() const;
    int BufferSize() const;
    // The server's physical audio ports as of the open: its capture ports (sources) when capture,
    // else its playback ports; none when no client is held.
    std::vector<std::string> PhysicalAudioPorts(bool capture) const;
    // The name the server gave the held client.
    const std::string& Name() const { return m_name; }
    // The full name of the held client's port of that short name.
    std::string PortName(const std::string& shortName) const { return m_name + ":" + shortName; }

    struct Core;

private:
    // The held client, no longer held (its callbacks reach the owner no more); null when none.
    std::shared_ptr<Core> TakeHeld();
    void LetGo();
    // Drops what the open read.
    void Forget();

    std::shared_ptr<Core> m_core;
    std::string m_name;
    std::vector<std::string> m_capture;
    std::vector<std::string> m_playback;
    bool m_letGo = false; // a client was let go since the last Open
};

// Clients the program opened and has not closed (held, or left to the JACK thread). For tests.
int JackClientsAlive();

// On the JACK thread: closes the clients whose server ended, as JackServerFree does before every
// open. For tests.
void CloseEndedJackClients();

// On the JACK thread: whether a client may open on the server (empty: the default one), the
// clients whose server ended closed first. libjack serves one server per process: a client opens
// only while every client the process holds, lets go or gave up is of the same server. Nor does
// one open while a callback is still inside a client whose server has ended (given up, or not yet
// closed): libjack would end that callback's thread.
bool JackServerFree(const std::string& server);

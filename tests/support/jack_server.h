// A JACK server with the dummy back-end for tests, started and stopped through the fixture
// scripts in tools/jack_fixture. Each server gets a name of its own. JACK servers started and
// stopped side by side by parallel test processes trip over each other, so a test binary that
// starts them holds the ctest lock "jack" (fg_test ... JACK or JACK_SUITES).
#pragma once
#include <string>
#include <sys/types.h>

namespace testenv {

class JackServer {
public:
    struct Options {
        int rate = 44100;
        int period = 256;
        int capture = 2;
        int playback = 2;
        // The server waits for every client each cycle: none misses one on a busy machine.
        bool sync = false;
    };
    JackServer() = default;
    ~JackServer() { Stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts the server and waits until clients can reach it; false (and an empty error text in
    // Error()) when jackd could not be started.
    bool Start(const Options& options);
    bool Start() { return Start(Options()); }
    // SIGTERM by pid; waits until the server has gone (up to a few seconds).
    void Stop();
    // Stops the server and starts it again under the same name and options, as a user restarts
    // theirs: clients of the old one see it end, and new ones reach the new one by the same name.
    bool Restart();
    bool Running() const { return m_pid > 0; }
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }

    // A server name no other test process uses.
    static std::string UniqueName(const char* prefix);
    // A client name no other running process uses: JACK names a client's socket after the
    // client alone, so same-named clients of side-by-side processes (other test binaries, other
    // build directories) take each other's sockets while they open, even on different servers.
    static std::string ClientName(const char* base);

private:
    bool StartNamed(const std::string& name, const Options& options);

    std::string m_name;
    std::string m_error;
    Options m_options;
    pid_t m_pid = -1;
};

// Names the servers (separated by ';') that the ASIO layer lists beside the default one, in a
// fresh options store of the current user's (SetOptionsStoreFile(CurrentUser, "") drops it). In
// test_support only (jack_servers_listed.cpp).
void ListJackServers(const std::string& names);

} // namespace testenv

/*
 * Builds the ordered list of JACK servers and finds out which ones answer by starting this same
 * program once per server. The parent hands a server name to the child in the environment; the
 * child's constructor tries the open before main and answers with its exit code alone. All
 * children are started first, then polled against one shared deadline, so slow servers do not add
 * up their waits. Results are matched to servers by index, which keeps the candidate order through
 * to the final list.
 */
#include "platform/jack/jack_servers.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/options_store.h"

extern char** environ;

namespace {

// Where further servers are listed: a REG_SZ of names separated by ';'.
constexpr const char* kServersKey = "Software\\ASIO";
constexpr const char* kServersValue = "JACK Servers";

// A probe is this program started again with these variables; it has the time below, then it is
// killed.
constexpr const char* kProbeServer = "FG_JACK_PROBE_SERVER";
constexpr const char* kProbeClient = "FG_JACK_PROBE_CLIENT";
constexpr auto kProbeTime = std::chrono::seconds(10);

void SilentJack(const char*) {}

// The probe process: exits 0 when a client could open on the server, before main runs.
[[gnu::constructor]] void RunAsJackProbe() {
    const char* server = std::getenv(kProbeServer);
    // An ordinary start lacks the variable and goes on to main; with it set, this function never
    // returns.
    if (!server)
        return;
    jack_set_error_function(SilentJack);
    jack_set_info_function(SilentJack);
    // Named after this process: same-named clients of processes side by side take each other's
    // sockets.
    const char* base = std::getenv(kProbeClient);
    char name[64];
    // The name is cut to 40 characters, so with "-probe-" (7) and a process id of up to 10 digits
    // it takes 57 and fits the 64-byte buffer whole, the id included.
    std::snprintf(name, sizeof name, "%.40s-probe-%d", base && *base ? base : "flowgrid", int(getpid()));
    jack_status_t status;
    // Without JackNoStartServer libjack could start a server itself, and the probe would report
    // one that was not running.
    jack_client_t* probe =
        jack_client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status, server);
    if (!probe)
        _exit(1);
    jack_client_close(probe);
    // _exit skips exit handlers and static destructors, which belong to a program whose main never
    // ran.
    _exit(0);
}

CString DefaultServerName() {
    const char* env = std::getenv("JACK_DEFAULT_SERVER");
    return env && *env ? CString(env) : CString("default");
}

void AddListedServers(OptionsRoot root, std::vector<CString>& names) {
    COptionsStore store = ReadOptionsStore(root);
    const COptionsValue* v = store.FindValue(kServersKey, kServersValue);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
        return;
    // The data may carry a terminating NUL; the text ends at the first one, or at the end of the
    // data if there is none.
    std::string text(v->data.begin(), v->data.end());
    text = text.substr(0, text.find('\0'));
    size_t start = 0;
    // Blank entries are skipped: " a ;;b" gives "a" and "b". At the last entry end is the text's
    // size, so start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (!name.empty())
            names.push_back(CString(name.c_str()));
        start = end + 1;
    }
}

} // namespace

std::vector<CString> JackServerCandidates() {
    std::vector<CString> candidates{DefaultServerName()};
    AddListedServers(OptionsRoot::CurrentUser, candidates);
    AddListedServers(OptionsRoot::LocalMachine, candidates);
    std::vector<CString> servers;
    for (const CString& server : candidates) {
        // The first mention wins, so the default server stays in front even when a list names it
        // again.
        if (std::find(servers.begin(), servers.end(), server) == servers.end())
            servers.push_back(server);
    }
    return servers;
}

std::vector<bool> JackServersReachable(const std::vector<CString>& servers, const CString& clientName) {
    std::vector<pid_t> probes(servers.size(), -1);
    std::vector<bool> reachable(servers.size(), false);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (size_t i = 0; i < servers.size(); ++i) {
        std::vector<std::string> settings{
            std::string(kProbeServer) + "=" + static_cast<const char*>(servers[i]),
            std::string(kProbeClient) + "=" + static_cast<const char*>(clientName)};
        // These pointers go into the strings of settings, which must stay unchanged until
        // posix_spawn has returned.
        std::vector<char*> env;
        for (std::string& s : settings)
            env.push_back(s.data());
        for (char** e = environ; e && *e; ++e) {
            // Inherited probe variables are left out so that the child sees only the pair set
            // above; 14 is the length of the prefix.
            if (std::strncmp(*e, "FG_JACK_PROBE_", 14) != 0)
                env.push_back(*e);
        }
        env.push_back(nullptr);
        char arg0[] = "flowgrid-jack-probe";
        char* argv[] = {arg0, nullptr};
        pid_t pid = -1;
        // A failed spawn leaves -1 in probes, which the wait loop passes over, so that server
        // counts as unreachable.
        if (posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, argv, env.data()) == 0)
            probes[i] = pid;
    }
    posix_spawn_file_actions_destroy(&quiet);

    const auto deadline = std::chrono::steady_clock::now() + kProbeTime;
    for (size_t i = 0; i < probes.size(); ++i) {
        while (probes[i] > 0) {
            int status = 0;
            // The child is asked before the clock: a probe that finished while an earlier one used
            // up the time still counts.
            const pid_t done = waitpid(probes[i], &status, WNOHANG);
            if (done == probes[i] || (done < 0 && errno != EINTR)) {
                reachable[i] = done == probes[i] && WIFEXITED(status) && WEXITSTATUS(status) == 0;
                probes[i] = -1;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                kill(probes[i], SIGKILL);
                // The killed child is reaped here, or it would stay a zombie; its server remains
                // unreachable.
                while (waitpid(probes[i], &status, 0) < 0 && errno == EINTR) {
                }
                probes[i] = -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    return reachable;
}

std::vector<CString> ReachableJackServers(const CString& clientName) {
    const std::vector<CString> servers = JackServerCandidates();
    const std::vector<bool> reachable = JackServersReachable(servers, clientName);
    std::vector<CString> found;
    for (size_t i = 0; i < servers.size(); ++i) {
        if (reachable[i])
            found.push_back(servers[i]);
    }
    return found;
}

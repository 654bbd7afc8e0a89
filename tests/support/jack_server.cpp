/*
 * Starts and stops jackd by running fixture scripts as child processes and keeping the pid that
 * the start script prints. Start and Restart both stop a running server first, then go through
 * StartNamed, which records the name and options before the launch, so Restart can try again even
 * after a failed start. A pid above zero is what marks the server as running.
 */
#include "support/jack_server.h"

#include <atomic>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testenv {

namespace {

// Runs a fixture script with its arguments; its standard output comes back in out.
int RunScript(const std::string& script, const std::vector<std::string>& args, std::string* out) {
    std::string path = std::string(FG_TOOLS_DIR) + "/jack_fixture/" + script;
    std::vector<char*> argv;
    argv.push_back(path.data());
    // posix_spawn wants writable char pointers, so argv points into these strings, which must not
    // move or change before the spawn.
    std::vector<std::string> copies(args);
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the read loop, or read would never report the end of
    // the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        if (out)
            out->append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string JackServer::UniqueName(const char* prefix) {
    // Process 4242 gets fgtest4242_0, then fgtest4242_1 for the prefix fgtest.
    static std::atomic<int> counter{0};
    return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

std::string JackServer::ClientName(const char* base) {
    return std::string(base) + "-" + std::to_string(getpid());
}

bool JackServer::Start(const Options& o) {
    Stop();
    return StartNamed(UniqueName("fgtest"), o);
}

bool JackServer::Restart() {
    if (m_name.empty())
        return false;
    Stop();
    return StartNamed(m_name, m_options);
}

bool JackServer::StartNamed(const std::string& name, const Options& o) {
    m_name = name;
    m_options = o;
    std::string out;
    int rc = RunScript("start",
                       {m_name, std::to_string(o.rate), std::to_string(o.period), std::to_string(o.capture),
                        std::to_string(o.playback), o.sync ? "sync" : "async"},
                       &out);
    // Output that does not begin with a number makes atoi return 0, which counts as a failed start
    // just as a non-zero exit code does.
    m_pid = rc == 0 ? pid_t(std::atoi(out.c_str())) : -1;
    if (m_pid <= 0) {
        m_pid = -1;
        m_error = "jackd could not be started (tools/jack_fixture/start " + m_name + ")";
        return false;
    }
    return true;
}

// Name and options stay as they are, since Restart reads them after this call.
void JackServer::Stop() {
    if (m_pid <= 0)
        return;
    RunScript("stop", {std::to_string(m_pid)}, nullptr);
    // jackd is a child of the fixture's keeper (tools/jack_fixture/keep), not ours: nothing to reap.
    m_pid = -1;
}

} // namespace testenv

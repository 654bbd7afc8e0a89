// The JACK server fixture the audio and MIDI tests run on (tools/jack_fixture): a server ends
// with the test process that asked for it, however that process ends, and what servers of a
// killed run left behind does not keep the next run from starting one, while other runs start
// and stop servers of their own.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/jack_server.h"

extern char** environ;

namespace {

using testenv::JackServer;

// How long the fixture has to end a server or clear what one left (the machine may be loaded).
constexpr int kPatienceMs = 20000;
// How long the fixture's scripts wait for their lock.
constexpr unsigned kLockSeconds = 120;

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A process runs while it exists and is no zombie. Read without a stream: a process that ends
// while its entry is read fails the read (ESRCH), which a file stream throws for.
bool Runs(pid_t pid) {
    std::string stat;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        stat.append(buf, size_t(n));
    close(fd);
    if (n < 0)
        return false;
    const size_t bracket = stat.rfind(')');
    if (bracket == std::string::npos || bracket + 2 >= stat.size())
        return false;
    const char state = stat[bracket + 2];
    return state != 'Z' && state != 'X';
}

// What JACK's shared-memory registry lists: servers (pid, "jack-UID:NAME:") and segments
// (allocating pid, "/NAME").
struct Registry {
    struct Entry {
        pid_t pid;
        std::string name;
    };
    std::vector<Entry> servers;
    std::vector<Entry> segments;

    bool HasServer(const std::string& name) const {
        const std::string listed = "jack-" + std::to_string(getuid()) + ":" + name + ":";
        for (const Entry& e : servers)
            if (e.name == listed)
                return true;
        return false;
    }
    std::vector<std::string> SegmentsOf(pid_t pid) const {
        std::vector<std::string> names;
        for (const Entry& e : segments)
            if (e.pid == pid)
                names.push_back(e.name);
        return names;
    }
};

Registry ReadRegistry() {
    Registry r;
    std::ifstream in("/dev/shm/jack-shm-registry", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto text = [&](size_t at, size_t max) {
        return at < bytes.size() ? std::string(bytes.c_str() + at,
                                               strnlen(bytes.c_str() + at, std::min(max, bytes.size() - at)))
                                 : std::string();
    };
    constexpr size_t kHeaderFields = 24;
    constexpr int kServers = 8;
    const size_t total = u32(12), header = u32(16), entry = u32(20);
    if (u32(0) != 0x4A41434B || total > bytes.size() || header > total || header < kHeaderFields ||
        entry < 12)
        return r;
    const size_t stride = (header - kHeaderFields) / kServers;
    for (int i = 0; i < kServers; ++i) {
        const size_t at = kHeaderFields + size_t(i) * stride;
        if (const pid_t pid = pid_t(u32(at)))
            r.servers.push_back({pid, text(at + 4, stride - 4)});
    }
    for (size_t at = header; at + entry <= total; at += entry)
        if (const pid_t pid = pid_t(u32(at + 4)))
            r.segments.push_back({pid, text(at + 12, entry - 12)});
    return r;
}

// The socket and semaphore files a server of this name keeps in /dev/shm.
std::vector<std::string> FilesOf(const std::string& server) {
    const std::string uid = std::to_string(getuid());
    const std::string socket = "jack_" + server + "_" + uid + "_";
    const std::string semaphore = "jack_sem." + uid + "_" + server + "_";
    std::vector<std::string> files;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(socket, 0) == 0 || name.rfind(semaphore, 0) == 0)
                files.push_back(name);
        }
        closedir(dir);
    }
    return files;
}

bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// A test process of its own: starts a server through the fixture, as the test programs do,
// reports the server's pid and name, and then waits to be ended, or ends at once without
// stopping the server.
struct Owner {
    pid_t pid = -1;
    pid_t server = -1;
    std::string name;
};

Owner StartOwner(bool ownGroup, bool exitAtOnce) {
    int fds[2];
    Owner owner;
    // Not inherited by the fixture's scripts and the server, which outlive the child.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return owner;
    // The test program starts no thread of its own before this, so the child may go on.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (ownGroup)
            setpgid(0, 0);
        auto* server = new JackServer; // never stopped: the process ends without its destructor
        char line[256] = {};
        if (server->Start())
            snprintf(line, sizeof line, "%d %s\n", int(server->Pid()), server->Name().c_str());
        if (write(fds[1], line, strlen(line) + 1) < 0 || exitAtOnce || !server->Running())
            _exit(3);
        for (;;)
            pause();
    }
    close(fds[1]);
    owner.pid = child;
    // One line; the child goes on holding its end.
    std::string reply;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n' && c != '\0')
        reply += c;
    close(fds[0]);
    char name[200] = {};
    int server = -1;
    if (sscanf(reply.c_str(), "%d %199s", &server, name) == 2) {
        owner.server = server;
        owner.name = name;
    }
    return owner;
}

TEST(JackFixture, AServerEndsWithItsTestProcessHoweverThatEnds) {
    struct Case {
        const char* what;
        bool ownGroup;
        bool exitAtOnce;
        std::function<void(pid_t)> end; // ends the owner; reaping comes later
    } cases[] = {
        {"killed and left unreaped, as by a parent that has gone", false, false,
         [](pid_t owner) { kill(owner, SIGKILL); }},
        {"its process group killed, as by a time-out", true, false,
         [](pid_t owner) { kill(-owner, SIGKILL); }},
        {"ended without stopping its server", false, true, [](pid_t) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner = StartOwner(c.ownGroup, c.exitAtOnce);
        ASSERT_GT(owner.pid, 0);
        ASSERT_GT(owner.server, 0) << "the fixture did not start a server";
        EXPECT_TRUE(Runs(owner.server));
        c.end(owner.pid);
        EXPECT_TRUE(WaitFor([&] { return !Runs(owner.server); }, kPatienceMs))
            << "the server outlived its owner";
        EXPECT_TRUE(
            WaitFor([&] { return FilesOf(owner.name).empty() && !ReadRegistry().HasServer(owner.name); },
                    kPatienceMs))
            << "the server left " << FilesOf(owner.name).size() << " files";
        if (Runs(owner.server))
            kill(owner.server, SIGTERM); // not to leave it behind
        int status = 0;
        waitpid(owner.pid, &status, 0);
    }
}

// jackd as a child of this process, killed with SIGKILL once it has come up, and left unreaped:
// a zombie, as the servers of a killed run are on a machine whose init reaps nobody. Until the
// registry is full; the pids of the zombies.
std::vector<pid_t> ServersOfAKilledRun(std::vector<std::string>& names) {
    std::vector<pid_t> zombies;
    for (int i = 0; i < 8; ++i) {
        const std::string name = JackServer::UniqueName("fgkilled");
        std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name, "-d", "dummy",
                                         "-r",    "44100",         "-p", "256"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            break;
        const std::string socket = "/dev/shm/jack_" + name + "_" + std::to_string(getuid()) + "_0";
        const bool up = WaitFor(
            [&] {
                return waitpid(pid, nullptr, WNOHANG) != 0 ||
                       (Exists(socket) && ReadRegistry().HasServer(name));
            },
            kPatienceMs);
        if (!up || !Runs(pid)) {
            // The registry is full (or jackd failed): this one has gone already.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        kill(pid, SIGKILL);
        zombies.push_back(pid);
        names.push_back(name);
    }
    return zombies;
}

// The fixture's machine-wide lock (tools/jack_fixture/lock), for a test that makes and checks
// what a killed run leaves while no other run's start or reclaim may come between. The fixture's
// scripts run meanwhile are handed its descriptor.
class FixtureLock {
public:
    FixtureLock() {
        m_fd = open("/tmp/flowgrid-jack-fixture.lock", O_RDWR | O_CREAT, 0666);
        if (m_fd < 0)
            return;
        // A blocked waiter, as the scripts are (a poller would lose the lock to them for as long
        // as other runs start servers), with an alarm for a bound.
        struct sigaction wake = {}, previous = {};
        wake.sa_handler = [](int) {};
        sigaction(SIGALRM, &wake, &previous); // no SA_RESTART: flock gives up with EINTR
        alarm(kLockSeconds);
        m_held = flock(m_fd, LOCK_EX) == 0;
        alarm(0);
        sigaction(SIGALRM, &previous, nullptr);
        if (m_held)
            setenv("FG_JACK_FIXTURE_LOCK_FD", std::to_string(m_fd).c_str(), 1);
    }
    ~FixtureLock() {
        unsetenv("FG_JACK_FIXTURE_LOCK_FD");
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Another test run on the machine: a process that starts and stops servers through the fixture,
// one after another, until it is killed (its last server ends with it).
class OtherRun {
public:
    OtherRun() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // The test program starts no thread of its own before this, so the child may go on.
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            // Quiet: the start under way when it is killed reports its server gone.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            for (;;) {
                JackServer server;
                if (server.Start() && write(fds[1], "s", 1) < 0)
                    _exit(3);
            }
        }
        close(fds[1]);
        m_started = fds[0];
    }
    ~OtherRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_started >= 0)
            close(m_started);
    }
    // Waits for the run's first server.
    bool Started() {
        pollfd p{m_started, POLLIN, 0};
        char c;
        return m_pid > 0 && poll(&p, 1, 2 * kPatienceMs) == 1 && read(m_started, &c, 1) == 1;
    }

private:
    pid_t m_pid = -1;
    int m_started = -1;
};

TEST(JackFixture, WhatAKilledRunLeftDoesNotStopTheNextFromStarting) {
    // A server of the next run that is up already: what is its must stay.
    JackServer bystander;
    ASSERT_TRUE(bystander.Start()) << bystander.Error();
    OtherRun other;
    ASSERT_TRUE(other.Started());
    FixtureLock lock;
    ASSERT_TRUE(lock.Held());
    std::vector<std::string> names;
    const std::vector<pid_t> zombies = ServersOfAKilledRun(names);
    struct Reaper {
        const std::vector<pid_t>& pids;
        ~Reaper() {
            for (pid_t pid : pids)
                waitpid(pid, nullptr, 0);
        }
    } reaper{zombies};
    if (zombies.empty()) {
        // JACK keeps 8 servers of a user at most: other runs on the machine may hold every entry.
        const Registry now = ReadRegistry();
        const bool full = now.servers.size() >= 8 &&
                          std::all_of(now.servers.begin(), now.servers.end(), [](const Registry::Entry& e) {
                              return Runs(e.pid);
                          });
        if (full)
            GTEST_SKIP() << "JACK's registry holds 8 running servers: no entry for a killed run's";
    }
    ASSERT_FALSE(zombies.empty());
    ASSERT_TRUE(WaitFor([&] { return !Runs(zombies.back()); }, kPatienceMs));
    std::vector<std::string> segments;
    const Registry before = ReadRegistry();
    for (size_t i = 0; i < zombies.size(); ++i) {
        EXPECT_TRUE(before.HasServer(names[i])) << names[i];
        for (const std::string& s : before.SegmentsOf(zombies[i]))
            segments.push_back(s);
    }
    EXPECT_FALSE(segments.empty());
    const std::vector<std::string> bystanderFiles = FilesOf(bystander.Name());
    EXPECT_FALSE(bystanderFiles.empty());
    // A killed client's semaphore file, of a server that has gone since.
    const std::string gone = JackServer::UniqueName("fggone");
    const std::string stray = "/dev/shm/jack_sem." + std::to_string(getuid()) + "_" + gone + "_client";
    std::ofstream(stray) << std::string(12, '\0');
    ASSERT_TRUE(Exists(stray));
    // One that a process which still runs maps (a client that outlived its server): it stays.
    const std::string held = "/dev/shm/jack_sem." + std::to_string(getuid()) + "_" + gone + "_held";
    std::ofstream(held) << std::string(12, '\0');
    const int heldFd = open(held.c_str(), O_RDWR);
    void* heldMap = heldFd >= 0 ? mmap(nullptr, 12, PROT_READ | PROT_WRITE, MAP_SHARED, heldFd, 0) : MAP_FAILED;
    if (heldFd >= 0)
        close(heldFd);
    ASSERT_NE(heldMap, MAP_FAILED);

    JackServer next;
    EXPECT_TRUE(next.Start()) << next.Error();
    const Registry after = ReadRegistry();
    EXPECT_FALSE(Exists(stray));
    EXPECT_TRUE(Exists(held)) << "a file in use was taken";
    munmap(heldMap, 12);
    unlink(held.c_str());
    for (const std::string& name : names) {
        EXPECT_FALSE(after.HasServer(name)) << name;
        EXPECT_EQ(FilesOf(name), std::vector<std::string>{}) << name;
    }
    // Their segments are gone, or serve a running server now (JACK names them by their entry).
    // Servers of other runs that were up before the lock still take entries for their clients,
    // one freed here among them, at any time: a segment is looked up again in the registry as it
    // is now, and a while later, before it counts as left behind.
    for (pid_t pid : zombies)
        EXPECT_EQ(after.SegmentsOf(pid), std::vector<std::string>{}) << pid;
    for (const std::string& s : segments) {
        const auto usedOrGone = [&] {
            bool used = false;
            for (const Registry::Entry& e : ReadRegistry().segments)
                used = used || (e.name == s && Runs(e.pid));
            return used || !Exists("/dev/shm" + s);
        };
        EXPECT_TRUE(usedOrGone() || WaitFor(usedOrGone, 2000)) << s;
    }
    // The running server kept its entry, segments and files.
    EXPECT_TRUE(Runs(bystander.Pid()));
    EXPECT_TRUE(after.HasServer(bystander.Name()));
    EXPECT_FALSE(after.SegmentsOf(bystander.Pid()).empty());
    EXPECT_EQ(FilesOf(bystander.Name()), bystanderFiles);
}

// The processes whose parent is `parent`, and a process's command name.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0)
                continue;
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            std::string stat;
            std::getline(in, stat);
            const size_t bracket = stat.rfind(')');
            int ppid = 0;
            char state = 0;
            if (bracket != std::string::npos &&
                sscanf(stat.c_str() + bracket + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
                children.push_back(pid);
        }
        closedir(dir);
    }
    return children;
}

std::string CommandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A test process killed while its start waits for the fixture's lock: once the lock is free that
// start goes on, finds its owner gone and ends the server it made. Whatever that server left is
// cleared without the lock held up: the next start on the machine comes up in seconds, not after
// the two minutes a reclaim waiting for the lock its own start held took.
TEST(JackFixture, AStartWhoseOwnerWasKilledHoldsUpNoOtherStart) {
    pid_t start = -1;
    {
        FixtureLock lock;
        ASSERT_TRUE(lock.Held());
        const pid_t owner = fork();
        if (owner == 0) {
            // A run of its own: the lock's descriptor is not its.
            unsetenv("FG_JACK_FIXTURE_LOCK_FD");
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            JackServer server;
            server.Start();
            _exit(0);
        }
        ASSERT_GT(owner, 0);
        WaitFor(
            [&] {
                for (pid_t script : ChildrenOf(owner))
                    for (pid_t c : ChildrenOf(script))
                        if (CommandOf(c) == "flock")
                            start = script;
                return start > 0;
            },
            kPatienceMs);
        kill(owner, SIGKILL);
        waitpid(owner, nullptr, 0);
        ASSERT_GT(start, 0) << "the owner's start never waited for the lock";
    }
    // The owner's start has the lock now (or has ended).
    ASSERT_TRUE(WaitFor(
        [&] {
            for (pid_t c : ChildrenOf(start))
                if (CommandOf(c) == "flock")
                    return false;
            return true;
        },
        kPatienceMs));
    const auto begun = std::chrono::steady_clock::now();
    JackServer next;
    EXPECT_TRUE(next.Start()) << next.Error();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Other runs' starts may come first; the lock held up took 120 s.
    EXPECT_LT(seconds, 2 * kPatienceMs / 1000.0);
}

} // namespace

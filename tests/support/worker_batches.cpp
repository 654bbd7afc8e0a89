/*
 * Hands ranges of items to child processes of the same program and turns the way each child ended
 * into failure lines. The parent splits the range into one batch per slot, spawns a child for each
 * with the batch in its environment, and polls their pipes from one thread. A child announces each
 * item before running it, so the parent knows which one to blame when the pipe closes without a
 * result. After a failed, crashed or hung item the slot is spawned again from the next item, until
 * its batch is used up.
 */
#include "support/worker_batches.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/test_env.h"

extern char** environ;

namespace testenv {

ItemRange ParseItemRange(const char* text, ItemRange fallback) {
    if (!text || !*text)
        return fallback;
    ItemRange r;
    char* end = nullptr;
    r.first = unsigned(std::strtoul(text, &end, 10));
    // strtoul leaves end at the first character after the number: "3-7" gives 3 to 7, "5" gives 5
    // to 5. "7-3" and "5-" (whose last reads as 0) end up at the fallback.
    r.last = (end && *end == '-') ? unsigned(std::strtoul(end + 1, nullptr, 10)) : r.first;
    return r.last >= r.first ? r : fallback;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

namespace {

// One slot of the parent's, reused by each process that works on the same batch. fd is -1 while no
// process runs in it, and next moves past an item once its outcome is known, so a restart resumes
// there.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    unsigned next = 0, last = 0; // items still to run
    long current = -1;           // the item begun and not finished
    bool progressed = false;     // an item began since the worker started
    // Start of the time bound: the spawn at first, then the latest item's beginning.
    std::chrono::steady_clock::time_point since;
    // Bytes read after the last newline, kept until the rest of the line arrives.
    std::string partial;
    std::string log; // the worker's own output
};

// The sanitizer's one-line summary in a worker's output, if it wrote one.
std::string SanitizerReport(const std::string& log) {
    FILE* f = std::fopen(log.c_str(), "r");
    if (!f)
        return {};
    char line[512];
    std::string found;
    while (found.empty() && std::fgets(line, sizeof line, f)) {
        const char* at = std::strstr(line, "ERROR: AddressSanitizer: ");
        if (!at)
            at = std::strstr(line, "ERROR: ThreadSanitizer: ");
        if (at) {
            // Skips the seven characters of "ERROR: ", so the summary starts with the sanitizer's
            // name; the cuts below drop the register values and the line's end.
            found = at + 7;
            found = found.substr(0, found.find(" (pc"));
            found = found.substr(0, found.find('\n'));
        }
    }
    std::fclose(f);
    return found;
}

constexpr const char* kCrashMark = "worker crashed: ";

// What the worker's crash handler wrote, from its mark on, or empty. A frame repeated (a
// recursion that ran out of stack) is quoted once with its count, so that its callers show.
std::string CrashReport(const std::string& log) {
    std::ifstream in(log);
    std::string line, found, last;
    int lines = 0, repeats = 0;
    const auto flush = [&] {
        // Counts the line already quoted as well: three equal lines in a row leave repeats at 2
        // and add "(3 times)".
        if (repeats > 0)
            found += " (" + std::to_string(repeats + 1) + " times)";
        repeats = 0;
    };
    // Only quoted lines count towards the 24, so a deep recursion uses up one of them however
    // often its frame repeats.
    while (std::getline(in, line) && lines < 24) {
        if (found.empty() && line.rfind(kCrashMark, 0) != 0)
            continue;
        if (line == last) {
            ++repeats;
            continue;
        }
        // Has to come before the new line is appended, so that the count lands behind the line
        // that was repeated.
        flush();
        found += (found.empty() ? "" : "\n    ") + line;
        last = line;
        ++lines;
    }
    flush();
    return found;
}

// The worker's crash handler: where it faulted and the stack (as far as it unwinds: compiled
// stream code has no unwind tables), then the default action.
void OnCrash(int sig, siginfo_t* info, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    char text[200];
    // Formatted on the stack and sent with write(), as stdio's buffers would be lost when the
    // process dies.
    const int n = std::snprintf(text, sizeof text, "%ssignal %d (%s), pc %#llx, address %p, sp %#llx\n",
                                kCrashMark, sig, sigabbrev_np(sig),
                                static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]), info->si_addr,
                                static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RSP]));
    // snprintf returns the length the full text would have had, which can exceed the buffer; the
    // clamp keeps write() inside it.
    if (n > 0)
        (void)!write(2, text, std::size_t(std::min<int>(n, int(sizeof text) - 1)));
    void* frames[128];
    // Writes straight to the descriptor without calling malloc, which could fail or block if the
    // heap is what broke.
    backtrace_symbols_fd(frames, backtrace(frames, 128), 2);
    // SA_RESETHAND: the fault comes again on return and takes the default action.
}

void InstallCrashHandler() {
    static char altStack[64 * 1024];
    stack_t ss{};
    // A stack overflow leaves no room to run a handler on the normal stack, hence this one, static
    // so that it stays valid as long as the handler is installed.
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    // backtrace() loads its unwinder on first use: not inside the handler.
    void* warm[1];
    backtrace(warm, 1);
    struct sigaction sa{};
    sa.sa_sigaction = OnCrash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    // SIGABRT too: glibc's heap checks and std::terminate end a program that way.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &sa, nullptr);
}

bool Spawn(const WorkerBatches& spec, Worker& w) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const std::string workerVar = spec.envPrefix + "_WORKER", fdVar = spec.envPrefix + "_FD";
    std::vector<std::string> env;
    // GTEST_ variables are dropped because a shard or output setting of this run would otherwise
    // apply to the worker too. Old batch variables go so that the new ones are the only ones.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0 &&
            std::strncmp(*e, workerVar.c_str(), workerVar.size()) != 0 &&
            std::strncmp(*e, fdVar.c_str(), fdVar.size()) != 0)
            env.emplace_back(*e);
    env.push_back(workerVar + "=" + spec.mode + " " + std::to_string(w.next) + " " + std::to_string(w.last));
    // The write end is inherited under the same number, since pipe() does not set close-on-exec.
    env.push_back(fdVar + "=" + std::to_string(pipeFds[1]));
    // Filled only once env is complete: growing env may move its strings and leave these pointers
    // dangling.
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // The program's own path, not /proc/self/exe: a crash's stack then names a file addr2line reads.
    // A program rebuilt while it runs is no longer at its path: then the running one.
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || !std::filesystem::equivalent("/proc/self/exe", self, ec) || ec)
        self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + spec.workerTest,
                disabled = "--gtest_also_run_disabled_tests", brief = "--gtest_brief=1";
    char* argv[] = {self.data(), filter.data(), disabled.data(), brief.data(), nullptr};
    // The worker's own output goes to a log in the test folder, not into this run's.
    const char* logs = std::getenv((spec.envPrefix + "_LOG_DIR").c_str());
    // The first item is part of the name, so a worker restarted at item 12 writes a log of its own
    // and the crashed one's stays readable.
    w.log = (logs && *logs ? std::string(logs) : TempDir()) + "/" + spec.logStem + "_" + spec.mode + "_" +
            std::to_string(w.next) + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, w.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&w.pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end, or read() would never report the end of
    // the pipe when the worker dies.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    w.fd = pipeFds[0];
    w.current = -1;
    w.progressed = false;
    w.since = std::chrono::steady_clock::now();
    w.partial.clear();
    return true;
}

} // namespace

std::vector<std::string> RunInWorkers(const WorkerBatches& spec, ItemRange range) {
    std::vector<std::string> failures;
    const unsigned count = range.last - range.first + 1;
    // No more jobs than items, so each share below is at least 1 and no batch starts out empty.
    const int jobs = std::max(1, std::min<int>(spec.jobs, int(count)));
    auto workers = std::vector<Worker>(static_cast<std::size_t>(jobs));
    unsigned from = range.first;
    for (int j = 0; j < jobs; ++j) {
        // The remainder goes to the first slots, one each: items 0 to 9 over 4 jobs become 0-2,
        // 3-5, 6-7 and 8-9.
        const unsigned share = count / unsigned(jobs) + (unsigned(j) < count % unsigned(jobs) ? 1 : 0);
        workers[size_t(j)].next = from;
        workers[size_t(j)].last = from + share - 1;
        from += share;
    }
    // Keyed by item and kept outside the slots, so they are still there when the worker that sent
    // them is gone.
    std::map<unsigned, std::string> notes, stages;
    // `detail`: lines of the worker's own, after the note.
    auto fail = [&](unsigned item, const std::string& why, const std::string& detail = {}) {
        const auto note = notes.find(item);
        failures.push_back(spec.itemName + " " + std::to_string(item) + " (" + spec.mode + "): " + why +
                           (note == notes.end() ? "" : " [" + note->second + "]") +
                           (detail.empty() ? "" : "\n    " + detail));
        std::printf("%s %s\n", spec.label.c_str(), failures.back().c_str());
        std::fflush(stdout);
    };
    for (Worker& w : workers)
        if (!Spawn(spec, w)) {
            fail(w.next, "the worker could not be started");
            // Moving next past last marks the batch as used up, so nothing spawns this slot again.
            w.next = w.last + 1;
        }
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (Worker& w : workers)
            if (w.fd >= 0) {
                fds.push_back({w.fd, POLLIN, 0});
                owners.push_back(&w);
            }
        if (fds.empty())
            break;
        // Wakes at least every 200 ms even if no worker writes, as a hung one sends nothing and
        // the time check below must still run.
        poll(fds.data(), fds.size(), 200);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Worker& w = *owners[i];
            bool ended = false;
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                const ssize_t n = read(w.fd, buf, sizeof buf);
                // End of the pipe or a read error: either way this worker has no more to say.
                if (n <= 0) {
                    ended = true;
                } else {
                    w.partial.append(buf, std::size_t(n));
                    std::size_t nl;
                    while ((nl = w.partial.find('\n')) != std::string::npos) {
                        const std::string line = w.partial.substr(0, nl);
                        w.partial.erase(0, nl + 1);
                        unsigned item = 0;
                        if (std::sscanf(line.c_str(), "begin %u", &item) == 1) {
                            w.current = item;
                            w.progressed = true;
                            w.since = std::chrono::steady_clock::now();
                        } else if (std::sscanf(line.c_str(), "pass %u", &item) == 1) {
                            w.current = -1;
                            w.next = item + 1;
                        } else if (std::sscanf(line.c_str(), "fail %u", &item) == 1) {
                            w.current = -1;
                            w.next = item + 1;
                            // The search starts at the number, so it finds the space behind it: in
                            // "fail 12 why" that is position 7, and the reason begins at 8.
                            const std::size_t sp = line.find(' ', 5);
                            fail(item, sp == std::string::npos ? "failed" : line.substr(sp + 1));
                        } else if (std::sscanf(line.c_str(), "note %u", &item) == 1) {
                            const std::size_t sp = line.find(' ', 5);
                            if (sp != std::string::npos)
                                notes[item] = line.substr(sp + 1);
                        } else if (std::sscanf(line.c_str(), "stage %u", &item) == 1) {
                            const std::size_t sp = line.find(' ', 6);
                            if (sp != std::string::npos)
                                stages[item] = line.substr(sp + 1);
                        } else if (line.rfind("error ", 0) == 0) {
                            // An error concerns the batch and not one item, so the rest of the
                            // batch is given up.
                            fail(w.next, line.substr(6));
                            w.next = w.last + 1;
                        }
                    }
                }
            }
            // Taken after the lines were read, so that a "begin" just received has already
            // restarted the clock.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w.since).count();
            if (!ended && seconds > spec.itemSeconds) {
                kill(w.pid, SIGKILL);
                ended = true;
            }
            if (!ended)
                continue;
            close(w.fd);
            w.fd = -1;
            int status = 0;
            // Reaps the process and fetches its status, which the cases below tell apart.
            waitpid(w.pid, &status, 0);
            // An item was begun and never answered, so the way the process ended is that item's
            // failure.
            if (w.current >= 0) {
                const unsigned item = unsigned(w.current);
                const auto stage = stages.find(item);
                const std::string during = stage == stages.end() ? "" : " during " + stage->second;
                // Tested before the signal, because the kill above would otherwise be reported as
                // a crash.
                if (seconds > spec.itemSeconds) {
                    fail(item, "hung (no result within " + std::to_string(spec.itemSeconds) + " s)" + during);
                } else if (WIFSIGNALED(status)) {
                    fail(item, std::string("crashed (") + strsignal(WTERMSIG(status)) + ")" + during,
                         CrashReport(w.log));
                } else if (const std::string report = SanitizerReport(w.log); !report.empty()) {
                    fail(item, "crashed (" + report + ")" + during);
                } else {
                    fail(item, "the worker ended (exit " + std::to_string(WEXITSTATUS(status)) + ")" + during);
                }
                w.next = item + 1;
            } else if (w.next <= w.last && !w.progressed) {
                fail(w.next, "the worker ended before the " + spec.itemName + " began");
                w.next = w.last + 1;
            }
            // Items remain after a failure or an early end: a fresh process takes them from next
            // on.
            if (w.next <= w.last && !Spawn(spec, w)) {
                fail(w.next, "the worker could not be started");
                w.next = w.last + 1;
            }
        }
    }
    return failures;
}

bool CWorkerBatch::Read(const std::string& envPrefix) {
    const char* spec = std::getenv((envPrefix + "_WORKER").c_str());
    m_fd = EnvInt((envPrefix + "_FD").c_str(), -1);
    if (!spec || m_fd < 0)
        return false;
    // The width of 31 leaves room for the terminating null; the mode must be a single word, as %s
    // stops at white space.
    char mode[32] = {};
    if (std::sscanf(spec, "%31s %u %u", mode, &m_first, &m_last) != 3)
        return false;
    m_mode = mode;
    // A crash ends the worker at once, without a core file.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!kSanitizedBuild)
        InstallCrashHandler();
    return true;
}

// The newline ends the message for the parent. The unbuffered write puts the line in the pipe
// before the next step can crash.
void CWorkerBatch::Say(const std::string& line) const {
    const std::string l = line + "\n";
    (void)!write(m_fd, l.data(), l.size());
}

void CWorkerBatch::RunEach(const std::function<std::string(unsigned)>& run) const {
    for (unsigned item = m_first; item <= m_last; ++item) {
        // Sent before the run, so that a crash or hang inside it is charged to this item.
        Say("begin " + std::to_string(item));
        std::string why = run(item);
        // A newline in the reason would split the message, and the parent would read the remainder
        // as a line of its own.
        std::replace(why.begin(), why.end(), '\n', ' ');
        Say((why.empty() ? "pass " : "fail ") + std::to_string(item) + (why.empty() ? "" : " " + why));
        if (!why.empty())
            break;
    }
}

} // namespace testenv

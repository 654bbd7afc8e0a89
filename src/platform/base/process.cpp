/*
 * Finds programs on the search path, starts them with posix_spawn, and splits Windows-style
 * argument text into a vector. Run leaves the child our standard streams and can wait for its exit
 * status; Launch redirects all three streams and can gather the output through a pipe, but reports
 * only whether the start worked. Both see to it that the child is reaped, on a detached thread
 * where the caller does not wait for it. The argument arrays handed to the spawn calls point into
 * the caller's strings, which must stay unchanged until the spawn returns.
 */
#include "platform/base/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace process {

std::string FindProgram(const std::string& name) {
    if (name.empty())
        return {};
    auto executable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return executable(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    // Only an unset PATH gets the default list. One that is set but empty is searched as a single
    // empty entry, which means the working folder.
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The test is <= so that an empty last entry counts: for "/bin:" the second round has start 5,
    // equal to the size, and tries ".".
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = end > start ? path.substr(start, end - start) : std::string(".");
        const std::string candidate = dir + "/" + name;
        if (executable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

// posix_spawn does no PATH search: a bare name is taken relative to the working folder, so pass it
// through FindProgram first.
int Run(const std::vector<std::string>& argv, bool wait) {
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A program left running must not share our process group's terminal signals.
    if (!wait)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return -1;
    if (!wait) {
        // Reaped in the background, so that an ended program leaves no zombie behind.
        std::thread([pid] {
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return 0;
    }
    int status = 0;
    // A signal that interrupts the wait must not be taken for the child's end, hence the retry on
    // EINTR.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137, as a shell reports it, so an exit code above 128 can
    // look the same.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

namespace {

void Reap(pid_t pid, bool mayWait) {
    int status = 0;
    pid_t r;
    // With WNOHANG, waitpid answers 0 while the child still runs; an ended child is collected
    // right here and needs no thread.
    while ((r = waitpid(pid, &status, mayWait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) {
        // Still running (it closed its output early): reaped in the background.
        std::thread([pid] {
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

} // namespace

bool Launch(const std::vector<std::string>& argv, const std::string& folder, bool collect,
            std::string* output) {
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile; a stray copy
    // of the write end would hold back the end of the output. The dup2 copies made for the child
    // do not carry the flag, so its output and errors stay open.
    int pipeFds[2] = {-1, -1};
    if (collect && pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (collect) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    } else {
        // Nobody reads a background program's output: a pipe would fill and block it.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // The change of folder happens in the child alone; the working folder of this process, shared
    // by all its threads, stays put.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (!collect)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go before the reading starts, or read would never see the
    // end of the pipe.
    if (collect)
        close(pipeFds[1]);
    if (rc != 0) {
        if (collect)
            close(pipeFds[0]);
        return false;
    }
    if (!collect) {
        Reap(pid, false);
        return true;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        // The pipe is drained even without an output string, since a child that writes into a full
        // pipe would block.
        if (n > 0) {
            if (output)
                output->append(chunk, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(pipeFds[0]);
    // The end of the output is not yet the end of the child, so this must not block: a child that
    // closed its streams early may run on for long.
    Reap(pid, false);
    return true;
}

std::vector<std::string> SplitWindowsArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg)
                args.push_back(current);
            current.clear();
            inArg = false;
            ++i;
            continue;
        }
        // Set by a quote too, not just by text, so that "" on its own yields an empty argument
        // instead of none.
        inArg = true;
        if (c == '\\') {
            size_t n = 0;
            while (i < text.size() && text[i] == '\\') {
                ++n;
                ++i;
            }
            // Two backslashes and a quote give one backslash, and the quote is left for the next
            // round to open or close a group. Three give one backslash and a literal quote, which
            // is consumed here. Without a quote behind them, all are kept.
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes a doubled quote adds one and the group stays open: "a""b c" is the
            // single argument a"b c.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // Ends the last argument, which has no blank behind it. A quote left open simply runs to the
    // end of the text.
    if (inArg)
        args.push_back(current);
    return args;
}

} // namespace process

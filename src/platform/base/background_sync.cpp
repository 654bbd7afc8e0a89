#include "platform/base/background_sync.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kMaxWaiting = 256;
constexpr int kExitWaitMs = 10000;

struct Waiting {
    int fd;
    dev_t dev;
    ino_t ino;
};

// Never destroyed: a program's last saves may still be handed over while it ends.
struct Syncer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Waiting> waiting;
    unsigned long long handed = 0, done = 0;
    bool running = false;
    // A child of fork starts no thread (its parent may have had others): it syncs in place.
    bool forked = false;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !waiting.empty(); });
            const Waiting w = waiting.front();
            waiting.pop_front();
            lock.unlock();
            fsync(w.fd);
            close(w.fd);
            lock.lock();
            ++done;
            changed.notify_all();
        }
    }
};

Syncer& TheSyncer() {
    static Syncer* syncer = [] {
        auto* s = new Syncer;
        pthread_atfork([] { TheSyncer().mutex.lock(); }, [] { TheSyncer().mutex.unlock(); },
                       [] {
                           Syncer& c = TheSyncer();
                           for (const Waiting& w : c.waiting)
                               close(w.fd);
                           c.waiting.clear();
                           c.done = c.handed;
                           c.running = false;
                           c.forked = true;
                           c.mutex.unlock();
                       });
        std::atexit([] { WaitForBackgroundSyncs(kExitWaitMs); });
        return s;
    }();
    return *syncer;
}

// Set up before any fork, so that every child knows it is one.
[[maybe_unused]] const bool g_syncerReady = (TheSyncer(), true);

} // namespace

void SyncInBackground(int fd) {
    if (fd < 0)
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return;
    }
    Syncer& s = TheSyncer();
    std::unique_lock lock(s.mutex);
    if (s.forked) {
        lock.unlock();
        fsync(fd);
        close(fd);
        return;
    }
    bool queued = s.waiting.size() >= kMaxWaiting;
    for (const Waiting& w : s.waiting)
        queued = queued || (w.dev == st.st_dev && w.ino == st.st_ino);
    if (queued) {
        close(fd);
        return;
    }
    if (!s.running) {
        try {
            std::thread([&s] { s.Run(); }).detach();
            s.running = true;
        } catch (const std::system_error&) {
            close(fd); // no thread to be had: the system writes it back in its own time
            return;
        }
    }
    s.waiting.push_back({fd, st.st_dev, st.st_ino});
    ++s.handed;
    s.changed.notify_all();
}

bool WaitForBackgroundSyncs(int milliseconds) {
    Syncer& s = TheSyncer();
    std::unique_lock lock(s.mutex);
    const unsigned long long target = s.handed;
    return s.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return s.done >= target; });
}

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
        // A child of fork has none of the parent's threads: it starts its own when it needs one.
        pthread_atfork([] { TheSyncer().mutex.lock(); }, [] { TheSyncer().mutex.unlock(); },
                       [] {
                           Syncer& c = TheSyncer();
                           for (const Waiting& w : c.waiting)
                               close(w.fd);
                           c.waiting.clear();
                           c.done = c.handed;
                           c.running = false;
                           c.mutex.unlock();
                       });
        std::atexit([] { WaitForBackgroundSyncs(kExitWaitMs); });
        return s;
    }();
    return *syncer;
}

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
    std::lock_guard lock(s.mutex);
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

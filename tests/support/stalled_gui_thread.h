// The GUI thread stalling with the sync-event queue full: an application on the test's thread
// (so that only this thread posts past the queue's limit and workers wait for room), the queue
// filled to its limit with events for no target, and a stall in which nothing drains.
#pragma once
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/sync_event.h"

namespace testenv {

class StalledGuiThread {
public:
    StalledGuiThread() : m_app(m_argc, m_argv) {}

    static void FillQueue() {
        while (g_syncEventQueue.GetCount() < CSyncEventQueue::kMaxPendingEvents)
            g_syncEventQueue.Push(new SyncEventInt(0, 0));
    }
    // Longer than two bounded waits of a worker: a log line and the data after it would both
    // have given up.
    static void Stall() {
        std::this_thread::sleep_for(std::chrono::milliseconds(CSyncEventQueue::kWaitForRoomMs * 5 / 2));
    }
    // Runs f, which should not wait for a worker stuck in the full queue. Should it still run
    // after `limit`, a watchdog makes room by discarding the oldest events (unhandled), so that
    // the test fails instead of hanging. False when the watchdog had to.
    template <class F>
    static bool ReturnsWhileFull(F f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::atomic<bool> rescued{false};
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (finished.wait_for(lock, limit, [&] { return done; }))
                return;
            rescued = true;
            while (!done) {
                lock.unlock();
                delete g_syncEventQueue.PopFront();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
            }
        });
        f();
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
        return !rescued;
    }

private:
    int m_argc = 1;
    char m_name[6] = "tests";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app;
};

} // namespace testenv

// Waves of other threads against the GUI thread: whether one gets through while the GUI thread
// waits in a modal loop, and a bounded wait that keeps the GUI thread's events going.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"

namespace testenv {

// The Trigger Thread's type: a component that sends its trigger on a worker thread of its own.
inline constexpr int kTriggerThreadType = 262;

// The program's Qt application, for a test program that makes none of its own: made once and
// kept to the end of the process. The message sink the tests installed stays in place.
inline void EnsureGuiApplication() {
    if (CQtApplication::Instance())
        return;
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    IMessageSink* sink = GetMessageSink();
    new CQtApplication(argc, argv);
    SetMessageSink(sink);
}

// Whether a wave of another thread can start now: a thread takes the propagation lock as every
// thread that starts a wave does. It gives up after the time, so that a lock held across a modal
// loop fails the test rather than hanging it.
inline bool AnotherThreadsWaveRuns(std::chrono::milliseconds within = std::chrono::milliseconds(2000)) {
    std::atomic<bool> ran{false};
    std::thread([&] {
        std::unique_lock<std::recursive_mutex> wave(PropagationMutex(), std::defer_lock);
        const auto end = std::chrono::steady_clock::now() + within;
        while (!wave.try_lock()) {
            if (std::chrono::steady_clock::now() > end)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ran = true;
    }).join();
    return ran;
}

// AnotherThreadsWaveRuns on a thread of its own, for a check from inside a modal loop's events,
// which hold the lock themselves: start it there, and let the loop go on until Done().
class COtherThreadsWaveProbe {
public:
    COtherThreadsWaveProbe() = default;
    COtherThreadsWaveProbe(const COtherThreadsWaveProbe&) = delete;
    COtherThreadsWaveProbe& operator=(const COtherThreadsWaveProbe&) = delete;
    ~COtherThreadsWaveProbe() {
        if (m_thread.joinable())
            m_thread.join();
    }
    void Start(std::chrono::milliseconds within = std::chrono::milliseconds(2000)) {
        m_thread = std::thread([this, within] {
            m_ran = AnotherThreadsWaveRuns(within);
            m_done = true;
        });
    }
    bool Done() const { return m_done; }
    bool Ran() const { return m_ran; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false}, m_ran{false};
};

// Runs the GUI thread's events until done() holds, for at most the time; done() at the end.
inline bool PumpGuiUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds within = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ProcessGuiEvents(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testenv

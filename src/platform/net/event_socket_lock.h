// The lock of an event socket. Its worker holds the mutex for a whole call, its wait for events
// included; other threads take it with priority: they close the gate (the worker cannot enter
// again), fire the wake-up (which ends the worker's wait), then wait for the mutex.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/base/win_types.h"

class EventSocketLock {
public:
    EventSocketLock() = default;
    ~EventSocketLock();
    EventSocketLock(const EventSocketLock&) = delete;
    EventSocketLock& operator=(const EventSocketLock&) = delete;

    // Creates the wake-up descriptor when missing; 0 or the socket code of the failure.
    DWORD Create();
    // Worker side: waits for the gate, then for the mutex.
    DWORD LockWorker();
    // Any other thread: gate closed, wake-up fired, mutex taken, gate opened again.
    DWORD LockForeign();
    void Release() { m_mutex.unlock(); }

    // The timer: fires at once, or after ms milliseconds (replacing an earlier due time).
    void FireNow();
    void FireAfter(std::uint64_t ms);
    // The descriptor that is readable while the timer has fired (-1 before Create).
    int GetWakeFd() const { return m_wakeFd; }
    // Milliseconds until a delayed firing, -1 when none is due.
    std::int64_t GetDueIn() const;
    // Takes the firing (wake-up read, due time passed); true when the timer had fired.
    bool Consume();

private:
    std::recursive_mutex m_mutex;
    std::mutex m_gateMutex;
    std::condition_variable m_gateOpen;
    int m_foreignWaiting = 0;
    int m_wakeFd = -1;
    std::atomic<std::int64_t> m_due{-1}; // NowMs of a delayed firing, -1 for none
};

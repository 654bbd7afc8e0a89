/*
 * Lets other threads break into a worker's blocking wait through an eventfd, with one optional due
 * time kept beside it. LockForeign counts itself in m_foreignWaiting, fires the eventfd and queues
 * for the mutex, while LockWorker stays out until that count is zero. Consume clears both kinds of
 * firing.
 */
#include "platform/net/event_socket_lock.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/net/net_clock.h"
#include "platform/net/wsa_codes.h"

EventSocketLock::~EventSocketLock() {
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

DWORD EventSocketLock::Create() {
    if (m_wakeFd >= 0)
        return 0;
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_wakeFd < 0 ? WsaFromErrno(errno) : 0;
}

DWORD EventSocketLock::LockWorker() {
    if (const DWORD error = Create())
        return error;
    {
        std::unique_lock<std::mutex> gate(m_gateMutex);
        m_gateOpen.wait(gate, [this] { return m_foreignWaiting == 0; });
    }
    m_mutex.lock();
    return 0;
}

DWORD EventSocketLock::LockForeign() {
    if (const DWORD error = Create())
        return error;
    {
        std::lock_guard<std::mutex> gate(m_gateMutex);
        ++m_foreignWaiting;
    }
    // Has to come before the lock: the worker may be holding m_mutex during its wait.
    FireNow();
    m_mutex.lock();
    {
        std::lock_guard<std::mutex> gate(m_gateMutex);
        --m_foreignWaiting;
    }
    m_gateOpen.notify_all();
    return 0;
}

void EventSocketLock::FireNow() {
    m_due = -1;
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!write(m_wakeFd, &one, sizeof one);
}

void EventSocketLock::FireAfter(std::uint64_t ms) {
    if (ms == 0) {
        FireNow();
        return;
    }
    m_due = std::int64_t(NowMs() + ms);
}

std::int64_t EventSocketLock::GetDueIn() const {
    const std::int64_t due = m_due;
    if (due < 0)
        return -1;
    // Due at 5000, this gives 200 at 4800 and 0 at 5100.
    const std::int64_t now = std::int64_t(NowMs());
    return due > now ? due - now : 0;
}

bool EventSocketLock::Consume() {
    std::uint64_t count = 0;
    // One read resets the counter, so several FireNow calls count as one firing.
    const bool woken = m_wakeFd >= 0 && read(m_wakeFd, &count, sizeof count) == ssize_t(sizeof count);
    std::int64_t due = m_due;
    bool expired = false;
    // The exchange fails if FireAfter has set another time since the load, and that time stays
    // due.
    if (due >= 0 && due <= std::int64_t(NowMs()))
        expired = m_due.compare_exchange_strong(due, -1);
    return woken || expired;
}

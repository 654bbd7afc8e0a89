#include "platform/base/propagation.h"

#include <chrono>
#include <thread>

namespace {

// Levels this thread holds through CPropagationLock and LockPropagationWith.
thread_local int t_levels = 0;
// The inner locks this thread holds, in the order taken. Fixed size: no allocation under a lock.
thread_local CInnerLock* t_inner[CPropagationRelease::kMaxInner];
thread_local int t_innerCount = 0;
// Holds of locks a modal loop must not keep.
thread_local int t_modalBars = 0;

// Threads blocked on the lock, and how often one of them has got it: a thread that takes the lock
// again and again lets them in between (LetPropagationWaitersIn), as the mutex itself is not fair.
std::atomic<int> g_waiting{0};
std::atomic<unsigned> g_waitedTurns{0};

void LockCounted() {
    std::recursive_mutex& mutex = PropagationMutex();
    if (mutex.try_lock())
        return;
    g_waiting.fetch_add(1);
    mutex.lock();
    g_waiting.fetch_sub(1);
    g_waitedTurns.fetch_add(1);
}

} // namespace

std::recursive_mutex& PropagationMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

bool HoldsPropagationLock() {
    return t_levels > 0;
}

CPropagationLock::CPropagationLock() {
    LockCounted();
    ++t_levels;
}

CPropagationLock::~CPropagationLock() {
    --t_levels;
    PropagationMutex().unlock();
}

void LockPropagationWith(CInnerLock& inner) {
    LockCounted();
    ++t_levels;
    const bool first = inner.HeldByThisThread() == 0;
    inner.LockOnce();
    if (first && t_innerCount < CPropagationRelease::kMaxInner)
        t_inner[t_innerCount++] = &inner;
}

void UnlockPropagationWith(CInnerLock& inner) {
    inner.UnlockOnce();
    if (inner.HeldByThisThread() == 0) {
        for (int i = 0; i < t_innerCount; ++i) {
            if (t_inner[i] == &inner) {
                for (int k = i + 1; k < t_innerCount; ++k)
                    t_inner[k - 1] = t_inner[k];
                --t_innerCount;
                break;
            }
        }
    }
    --t_levels;
    PropagationMutex().unlock();
}

CPropagationRelease::CPropagationRelease() : m_levels(t_levels) {
    // Inner locks first, the last taken first; then the propagation lock.
    m_innerCount = t_innerCount;
    for (int i = m_innerCount - 1; i >= 0; --i) {
        CInnerLock* inner = t_inner[i];
        m_inner[i] = inner;
        m_innerLevels[i] = inner->HeldByThisThread();
        for (int k = 0; k < m_innerLevels[i]; ++k)
            inner->UnlockOnce();
    }
    t_innerCount = 0;
    t_levels = 0;
    for (int i = 0; i < m_levels; ++i)
        PropagationMutex().unlock();
}

CPropagationRelease::~CPropagationRelease() {
    if (m_levels > 0)
        LockCounted();
    for (int i = 1; i < m_levels; ++i)
        PropagationMutex().lock();
    t_levels = m_levels;
    for (int i = 0; i < m_innerCount; ++i) {
        for (int k = 0; k < m_innerLevels[i]; ++k)
            m_inner[i]->LockOnce();
        t_inner[i] = m_inner[i];
    }
    t_innerCount = m_innerCount;
}

void NoteModalBarTaken() {
    ++t_modalBars;
}

void NoteModalBarReleased() {
    --t_modalBars;
}

bool ModalLoopAllowed() {
    return t_modalBars <= 0;
}

void CPropagationLockUnless::Unlock() {
    if (!m_owns)
        return;
    m_owns = false;
    --t_levels;
    PropagationMutex().unlock();
}

bool LockPropagationUnless(CPropagationLockUnless& wave, const std::atomic<bool>& stop) {
    wave.Unlock();
    std::recursive_mutex& mutex = PropagationMutex();
    bool locked = mutex.try_lock();
    if (!locked) {
        g_waiting.fetch_add(1);
        while (!(locked = mutex.try_lock()) && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_waiting.fetch_sub(1);
        if (locked)
            g_waitedTurns.fetch_add(1);
    }
    if (locked) {
        wave.m_owns = true;
        ++t_levels;
    }
    return locked;
}

void LetPropagationWaitersIn(std::chrono::microseconds bound) {
    if (g_waiting.load() == 0)
        return;
    const unsigned turns = g_waitedTurns.load();
    const auto end = std::chrono::steady_clock::now() + bound;
    while (g_waiting.load() > 0 && g_waitedTurns.load() == turns && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

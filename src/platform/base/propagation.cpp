/*
 * Serializes value waves across threads with one recursive mutex and lets a modal loop give that
 * mutex up while it waits. Per-thread counters record how many levels and which inner locks a
 * thread holds, so that CPropagationRelease can undo them all and later restore the same depth. A
 * shared list names the open loops and the owners that are ending; CPropagationLockForEnd reads it
 * to wait until no other thread's loop still has part of a wave to finish. The lock order is the
 * propagation mutex first, then inner locks or the list's mutex. Two atomic counters track blocked
 * threads for the sake of fairness.
 */
#include "platform/base/propagation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

// Loops that let a wave's lock go, and owners whose end waits for them. Never destroyed: a thread
// may still leave a loop at exit.
struct ReleaseList {
    // Held just for short list work. No thread waits for the propagation mutex while holding it,
    // as the release and the end take the two in the opposite order.
    std::mutex mutex;
    std::vector<const CPropagationRelease*> open;
    std::vector<const void*> ending;
};
ReleaseList& Releases() {
    static auto* list = new ReleaseList;
    return *list;
}
std::atomic<void (*)()> g_closer{nullptr};

// Re-entry by the holder succeeds at once through try_lock and so never counts as waiting. A
// blocked thread raises the turn count only after it has the mutex, which is what
// LetPropagationWaitersIn watches for.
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
    // Only the outermost hold enters the lock in t_inner. Nested holds add no second entry, as
    // their depth is read from HeldByThisThread when a release needs it.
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
                // Closing the gap keeps the remaining locks in the order taken, which the release
                // and the retaking rely on.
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

CPropagationRelease::CPropagationRelease(const void* owner)
    : m_levels(t_levels), m_owner(owner), m_thread(std::this_thread::get_id()) {
    // Listed while the propagation lock is still held. An owner's end looks at the list under that
    // same lock, so it cannot slip in between the release and the entry. A thread that holds no
    // level gives nothing up and is not listed.
    if (m_levels > 0) {
        ReleaseList& list = Releases();
        std::lock_guard<std::mutex> lock(list.mutex);
        list.open.push_back(this);
    }
    // Inner locks first, the last taken first; then the propagation lock.
    m_innerCount = t_innerCount;
    for (int i = m_innerCount - 1; i >= 0; --i) {
        CInnerLock* inner = t_inner[i];
        m_inner[i] = inner;
        // The depth is saved before unlocking: a lock held twice is let go twice here and taken
        // twice again in the destructor.
        m_innerLevels[i] = inner->HeldByThisThread();
        for (int k = 0; k < m_innerLevels[i]; ++k)
            inner->UnlockOnce();
    }
    // From zero, the events of the loop count their own levels; they must have let them all go by
    // the time the destructor puts the saved counts back.
    t_innerCount = 0;
    t_levels = 0;
    for (int i = 0; i < m_levels; ++i)
        PropagationMutex().unlock();
}

CPropagationRelease::~CPropagationRelease() {
    // Only the first level can block, so only that one is counted as a waiter. With three levels
    // saved, the two others follow at once, as this thread then owns the mutex.
    if (m_levels > 0)
        LockCounted();
    for (int i = 1; i < m_levels; ++i)
        PropagationMutex().lock();
    t_levels = m_levels;
    // Inner locks come back in the order first taken, and only after the propagation lock, as on
    // every other path.
    for (int i = 0; i < m_innerCount; ++i) {
        for (int k = 0; k < m_innerLevels[i]; ++k)
            m_inner[i]->LockOnce();
        t_inner[i] = m_inner[i];
    }
    t_innerCount = m_innerCount;
    if (m_levels > 0) {
        ReleaseList& list = Releases();
        std::lock_guard<std::mutex> lock(list.mutex);
        std::erase(list.open, this);
    }
}

void SetModalLoopCloser(void (*closer)()) {
    g_closer.store(closer);
}

CPropagationLockForEnd::CPropagationLockForEnd(const void* owner, std::chrono::milliseconds bound, bool askClose)
    : m_owner(owner) {
    ReleaseList& list = Releases();
    const std::thread::id self = std::this_thread::get_id();
    {
        // The owner is marked before the first attempt at the lock, so that a wave running
        // meanwhile already finds it through ModalOwnerEnding.
        std::lock_guard<std::mutex> lock(list.mutex);
        list.ending.push_back(owner);
    }
    // A thread that holds the lock already cannot let a loop take it back: nothing to wait for.
    const bool held = t_levels > 0;
    const auto end = std::chrono::steady_clock::now() + bound;
    auto nextClose = std::chrono::steady_clock::now();
    for (;;) {
        // Each round takes the lock before looking at the list: a loop leaves the list only with
        // the lock held again, so an empty result means its thread has let the lock go since. On
        // both returns below the lock stays held, for the destructor to release.
        LockCounted();
        ++t_levels;
        bool waits = false;
        {
            std::lock_guard<std::mutex> lock(list.mutex);
            for (const CPropagationRelease* r : list.open)
                if (r->m_thread != self && (r->m_owner == owner || r->m_owner == nullptr))
                    waits = true;
        }
        if (!waits || held)
            return;
        const auto now = std::chrono::steady_clock::now();
        // The list has been checked once by now even with a bound of 0; if a loop is open then,
        // the time is up before any request to close.
        if (now >= end) {
            m_timedOut = true;
            return;
        }
        // The lock must be free during the pause, because the loop's thread needs it to finish.
        // Requests to close go out at most every 20 ms, while the list is checked about every 1
        // ms.
        --t_levels;
        PropagationMutex().unlock();
        // The innermost loop first: one closes the next time round once the one above it is gone.
        if (askClose && now >= nextClose) {
            if (void (*closer)() = g_closer.load())
                closer();
            nextClose = now + std::chrono::milliseconds(20);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CPropagationLockForEnd::~CPropagationLockForEnd() {
    --t_levels;
    PropagationMutex().unlock();
    ReleaseList& list = Releases();
    std::lock_guard<std::mutex> lock(list.mutex);
    // Removes a single entry. An owner also marked through MarkModalOwnerEnding is listed twice
    // and goes on counting as ending until its Unmark.
    auto it = std::find(list.ending.begin(), list.ending.end(), m_owner);
    if (it != list.ending.end())
        list.ending.erase(it);
}

bool ModalLoopOpen(const void* owner, bool thisThread) {
    const std::thread::id self = std::this_thread::get_id();
    ReleaseList& list = Releases();
    std::lock_guard<std::mutex> lock(list.mutex);
    // A loop with no known owner matches every owner, since the wave it holds up might belong to
    // any of them.
    for (const CPropagationRelease* r : list.open)
        if ((r->m_thread == self) == thisThread && (r->m_owner == owner || r->m_owner == nullptr))
            return true;
    return false;
}

void MarkModalOwnerEnding(const void* owner) {
    ReleaseList& list = Releases();
    std::lock_guard<std::mutex> lock(list.mutex);
    // Marks add up: two for the same owner need two calls of UnmarkModalOwnerEnding.
    list.ending.push_back(owner);
}

void UnmarkModalOwnerEnding(const void* owner) {
    ReleaseList& list = Releases();
    std::lock_guard<std::mutex> lock(list.mutex);
    auto it = std::find(list.ending.begin(), list.ending.end(), owner);
    if (it != list.ending.end())
        list.ending.erase(it);
}

bool ModalOwnerEnding(const void* owner) {
    if (!owner)
        return false;
    ReleaseList& list = Releases();
    std::lock_guard<std::mutex> lock(list.mutex);
    return std::find(list.ending.begin(), list.ending.end(), owner) != list.ending.end();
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
    // Makes a second call harmless, which the destructor relies on after an explicit Unlock.
    if (!m_owns)
        return;
    m_owns = false;
    --t_levels;
    PropagationMutex().unlock();
}

bool LockPropagationUnless(CPropagationLockUnless& wave, const std::atomic<bool>& stop) {
    // A level still held through this object is dropped first; otherwise m_owns, a single flag,
    // would stand for two levels and one would never be released.
    wave.Unlock();
    std::recursive_mutex& mutex = PropagationMutex();
    bool locked = mutex.try_lock();
    if (!locked) {
        g_waiting.fetch_add(1);
        // Polls instead of blocking in lock(), which could not notice stop. The lock is tried
        // before stop is read, so a free lock is taken even when stop is already set, and true
        // does not mean that the caller may go on.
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
    // Any waiter's turn ends the wait, not a particular one's. It also ends when no waiter is
    // left, as one that gave up because of its stop flag never raises the turn count.
    while (g_waiting.load() > 0 && g_waitedTurns.load() == turns && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

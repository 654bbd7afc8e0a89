/*
 * Wraps a recursive mutex with a per-thread table of what the thread holds. Lock checks the rank
 * order against that table, waits for the mutex and then notes it; Unlock removes the note and
 * then releases. The table is thread-local, so it needs no lock of its own.
 */
#include "engine/engine_mutex.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Per thread: the mutexes held and how often. Fixed size: the audio thread takes
// locks too and must not allocate.
struct HeldLock {
    const CMutex* mutex;
    int count;
};
constexpr int kMaxHeld = 16;
thread_local HeldLock t_held[kMaxHeld];
thread_local int t_heldCount = 0;

void DefaultLockOrderHandler(const CMutex& taken, const CMutex& held) {
#ifndef NDEBUG
    std::fprintf(stderr, "lock order: \"%s\" taken while \"%s\" is held\n", taken.Name(), held.Name());
    std::abort();
#else
    (void)taken;
    (void)held;
#endif
}

LockOrderHandler g_lockOrderHandler = DefaultLockOrderHandler;

HeldLock* FindHeld(const CMutex* m) {
    for (int i = 0; i < t_heldCount; ++i) {
        if (t_held[i].mutex == m)
            return &t_held[i];
    }
    return nullptr;
}

} // namespace

LockOrderHandler SetLockOrderHandler(LockOrderHandler handler) {
    LockOrderHandler old = g_lockOrderHandler;
    g_lockOrderHandler = handler ? handler : DefaultLockOrderHandler;
    return old;
}

int CMutex::HeldByThisThread() const {
    const HeldLock* h = FindHeld(this);
    return h ? h->count : 0;
}

void CMutex::CheckOrder() const {
    // A mutex this thread already holds cannot block it, so taking it again is exempt.
    if (m_rank <= 0 || FindHeld(this))
        return;
    for (int i = 0; i < t_heldCount; ++i) {
        // Equal ranks pass: while rank 3 is held, taking rank 2 calls the handler, taking 3 or 4
        // does not.
        if (t_held[i].mutex->m_rank > m_rank) {
            g_lockOrderHandler(*this, *t_held[i].mutex);
            return;
        }
    }
}

void CMutex::NoteTaken() {
    if (m_barsModalLoops)
        NoteModalBarTaken();
    if (HeldLock* h = FindHeld(this)) {
        ++h->count;
        return;
    }
    if (t_heldCount < kMaxHeld)
        t_held[t_heldCount++] = {this, 1};
}

void CMutex::NoteReleased() {
    if (m_barsModalLoops)
        NoteModalBarReleased();
    HeldLock* h = FindHeld(this);
    // Only the last release frees the entry. The table's last entry then fills the gap, so entries
    // are not in the order of taking.
    if (!h || --h->count > 0)
        return;
    *h = t_held[--t_heldCount];
}

void CMutex::Lock() {
    CheckOrder();
    m_mutex.lock();
    NoteTaken();
}

bool CMutex::TryLock() {
    // No order check here: a try that never waits cannot complete a deadlock.
    if (!m_mutex.try_lock())
        return false;
    NoteTaken();
    return true;
}

void CMutex::Unlock() {
    NoteReleased();
    m_mutex.unlock();
}

// The engine's mutexes: re-entrant for the thread that holds them, as the program's locks are
// everywhere. Each thread records which of them it holds, so that taking an outer lock inside
// an inner one is caught.
#pragma once
#include <mutex>

#include "platform/base/propagation.h"

class CMutex {
public:
    // Rank 0: taken alone, no order checked. Ranks above 0: a thread never takes a mutex
    // of lower rank while it holds one of higher rank (outer before inner).
    // barsModalLoops: no modal loop may run while this thread holds it (ModalLoopAllowed).
    explicit CMutex(int rank = 0, const char* name = nullptr, bool barsModalLoops = false)
        : m_rank(rank), m_name(name ? name : ""), m_barsModalLoops(barsModalLoops) {}
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void Lock();
    // For the audio thread, which must not wait: false when another thread holds it.
    bool TryLock();
    void Unlock();

    // How often the calling thread holds this mutex.
    int HeldByThisThread() const;
    int Rank() const { return m_rank; }
    const char* Name() const { return m_name; }

private:
    void CheckOrder() const;
    void NoteTaken();
    void NoteReleased();

    std::recursive_mutex m_mutex;
    int m_rank;
    const char* m_name;
    bool m_barsModalLoops;
};

// Called when a thread takes a ranked mutex against the order; the default stops a debug
// build with a message and is silent in a release build. Tests install their own.
using LockOrderHandler = void (*)(const CMutex& taken, const CMutex& held);
LockOrderHandler SetLockOrderHandler(LockOrderHandler handler);

// A mutex taken inside the propagation lock (LockPropagationWith), which a modal loop gives up.
class CMutexInnerLock final : public CInnerLock {
public:
    explicit CMutexInnerLock(CMutex& mutex) : m_mutex(mutex) {}
    int HeldByThisThread() const override { return m_mutex.HeldByThisThread(); }
    void LockOnce() override { m_mutex.Lock(); }
    void UnlockOnce() override { m_mutex.Unlock(); }

private:
    CMutex& m_mutex;
};

class CSingleLock {
public:
    explicit CSingleLock(CMutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~CSingleLock() { m_mutex.Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CMutex& m_mutex;
};

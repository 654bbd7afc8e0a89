// Value waves are not thread-safe. The GUI thread holds this lock while it dispatches an event;
// any other thread that starts a wave holds it for the whole wave.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/base/wave_marks.h"

// Re-entrant, process-wide, never destroyed (worker threads may still wait for it at exit).
std::recursive_mutex& PropagationMutex();

class CPropagationLock {
public:
    CPropagationLock();
    ~CPropagationLock();
    CPropagationLock(const CPropagationLock&) = delete;
    CPropagationLock& operator=(const CPropagationLock&) = delete;
};

// Whether this thread holds the propagation lock (through CPropagationLock, LockPropagationWith
// or LockPropagationUnless).
bool HoldsPropagationLock();

// A lock a thread takes inside the propagation lock (the engine's view lock). A modal loop gives
// it up together with the propagation lock, and takes both again afterwards, the propagation lock
// first, so that the order stays the same on every path.
class CInnerLock {
public:
    virtual int HeldByThisThread() const = 0;
    virtual void LockOnce() = 0;
    virtual void UnlockOnce() = 0;

protected:
    ~CInnerLock() = default;
};

// The propagation lock, then `inner`; and back. Counted like CPropagationLock.
void LockPropagationWith(CInnerLock& inner);
void UnlockPropagationWith(CInnerLock& inner);

// Lets the waves of other threads run while this thread waits in a modal loop (a menu or a
// dialog): gives up every level this thread holds through CPropagationLock and
// LockPropagationWith, with the inner locks taken that way, and takes them all again at the end.
// Each event the loop dispatches takes the locks for itself meanwhile. Only for a loop that holds
// no other lock a wave may want, or a waiting wave could never finish.
// While it lets a wave's lock go it is listed with its owner (the engine whose wave it is; null
// when not known), so that the owner's end waits for it (CPropagationLockForEnd). It is taken off
// the list only once the lock is held again: the rest of the wave runs before that end.
// The events of the loop start waves of their own: the marks of the wave that waits are out of
// their sight (wave_marks.h).
class CPropagationRelease {
public:
    explicit CPropagationRelease(const void* owner = nullptr);
    ~CPropagationRelease();
    CPropagationRelease(const CPropagationRelease&) = delete;
    CPropagationRelease& operator=(const CPropagationRelease&) = delete;

    static constexpr int kMaxInner = 8;

private:
    friend class CPropagationLockForEnd;
    friend bool ModalLoopOpen(const void* owner, bool thisThread);
    int m_levels;
    int m_innerCount = 0;
    CInnerLock* m_inner[kMaxInner] = {};
    int m_innerLevels[kMaxInner] = {};
    const void* m_owner;
    std::thread::id m_thread;
    CWaveMarksHidden m_waitingWave;
};

// The GUI layer's way to close the innermost modal loop of the GUI thread (posted there, never
// waiting); null where there is none.
void SetModalLoopCloser(void (*closer)());

// The propagation lock for the end of `owner` (an engine): taken once no modal loop that let a
// wave of that owner, or of an unknown one, give up the lock is open on another thread. Meanwhile
// such loops are asked to close, from the innermost on, and the owner counts as ending, so that its
// waves open no new one. After `bound` the lock is taken all the same (TimedOut). Loops of this
// very thread are below the caller on its stack and cannot be waited for. Without `askClose` it
// only waits (a later round for an end already put off: the loops were asked to close then).
class CPropagationLockForEnd {
public:
    CPropagationLockForEnd(const void* owner, std::chrono::milliseconds bound, bool askClose = true);
    ~CPropagationLockForEnd();
    CPropagationLockForEnd(const CPropagationLockForEnd&) = delete;
    CPropagationLockForEnd& operator=(const CPropagationLockForEnd&) = delete;

    // Whether the bound ran out with such a loop still open.
    bool TimedOut() const { return m_timedOut; }

private:
    const void* m_owner;
    bool m_timedOut = false;
};

// Whether `owner` is ending: a modal loop its wave would open now answers as cancelled instead.
bool ModalOwnerEnding(const void* owner);
// `owner` counts as ending from Mark until Unmark (an end put off until its waves are over).
void MarkModalOwnerEnding(const void* owner);
void UnmarkModalOwnerEnding(const void* owner);
// Whether a loop that let a wave of `owner` (or of an unknown owner) give up the lock is open on
// this thread (below the caller: that wave goes on once it returns), or on another thread.
bool ModalLoopOpen(const void* owner, bool thisThread);

// Locks a modal loop must never keep: the engine's audio lock (the audio thread would play
// silence while the loop runs, and a wave of another thread that waits for it inside the
// propagation lock would keep the loop's next event waiting for ever). Their owner notes each hold
// and release of this thread; no allocation, the audio thread takes them too.
void NoteModalBarTaken();
void NoteModalBarReleased();
// Whether this thread may run a modal loop now: it holds none of those locks. A loop that may not
// run is handed to the GUI thread's event loop (RunModalOnGuiThread) or answered as cancelled.
bool ModalLoopAllowed();

// The lock as LockPropagationUnless takes it: held from there to Unlock or the end of the object,
// and counted like CPropagationLock.
class CPropagationLockUnless {
public:
    CPropagationLockUnless() = default;
    ~CPropagationLockUnless() { Unlock(); }
    CPropagationLockUnless(const CPropagationLockUnless&) = delete;
    CPropagationLockUnless& operator=(const CPropagationLockUnless&) = delete;

    bool OwnsLock() const { return m_owns; }
    void Unlock();

private:
    friend bool LockPropagationUnless(CPropagationLockUnless& wave, const std::atomic<bool>& stop);
    bool m_owns = false;
};

// For a thread that its owner joins while the owner may hold the lock (a component is deleted
// under it, the engine ends under it): waits for the lock into `wave` until `stop` is set, then
// gives up and answers false without it.
bool LockPropagationUnless(CPropagationLockUnless& wave, const std::atomic<bool>& stop);

// For a thread that takes the lock again and again, one wave at a time (the MIDI dispatch): called
// between two waves, without the lock, it returns once a thread that was waiting for the lock has
// had it, at once when none waits, and after `bound` at most. The mutex alone would hand the lock
// straight back to the thread that let it go, and starve the GUI thread.
void LetPropagationWaitersIn(std::chrono::microseconds bound);

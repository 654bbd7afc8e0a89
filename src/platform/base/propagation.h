// Value waves are not thread-safe. The GUI thread holds this lock while it dispatches an event;
// any other thread that starts a wave holds it for the whole wave.
#pragma once
#include <atomic>
#include <mutex>

// Re-entrant, process-wide, never destroyed (worker threads may still wait for it at exit).
std::recursive_mutex& PropagationMutex();

class CPropagationLock {
public:
    CPropagationLock() : m_lock(PropagationMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// For a thread that its owner joins while the owner may hold the lock (a component is deleted
// under it, the engine ends under it): waits for the lock into `wave` until `stop` is set, then
// gives up and answers false without it.
bool LockPropagationUnless(std::unique_lock<std::recursive_mutex>& wave, const std::atomic<bool>& stop);

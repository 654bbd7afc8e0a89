// Value waves are not thread-safe. The GUI thread holds this lock while it dispatches an event;
// any other thread that starts a wave holds it for the whole wave.
#pragma once
#include <mutex>

// Re-entrant, process-wide, never destroyed (worker threads may still wait for it at exit).
std::recursive_mutex& PropagationMutex();

class CPropagationLock {
public:
    CPropagationLock() : m_lock(PropagationMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

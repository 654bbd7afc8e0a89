#include "platform/base/propagation.h"

#include <chrono>
#include <thread>

namespace {

// Levels this thread holds through CPropagationLock.
thread_local int t_levels = 0;

} // namespace

std::recursive_mutex& PropagationMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

CPropagationLock::CPropagationLock() {
    PropagationMutex().lock();
    ++t_levels;
}

CPropagationLock::~CPropagationLock() {
    --t_levels;
    PropagationMutex().unlock();
}

CPropagationRelease::CPropagationRelease() : m_levels(t_levels) {
    t_levels = 0;
    for (int i = 0; i < m_levels; ++i)
        PropagationMutex().unlock();
}

CPropagationRelease::~CPropagationRelease() {
    for (int i = 0; i < m_levels; ++i)
        PropagationMutex().lock();
    t_levels = m_levels;
}

bool LockPropagationUnless(std::unique_lock<std::recursive_mutex>& wave, const std::atomic<bool>& stop) {
    wave = std::unique_lock<std::recursive_mutex>(PropagationMutex(), std::defer_lock);
    while (!wave.try_lock()) {
        if (stop.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

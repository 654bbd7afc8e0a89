#include "platform/base/propagation.h"

#include <chrono>
#include <thread>

std::recursive_mutex& PropagationMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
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

#include "platform/base/propagation.h"

std::recursive_mutex& PropagationMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

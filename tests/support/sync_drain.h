// Draining the sync-event queue in a test as the GUI thread would with nothing else to do: slice
// after slice until no event is left. Only for producers that stop by themselves.
#pragma once
#include "engine/sync_event.h"

namespace testenv {

inline void DrainSyncEvents(CSyncEventQueue& queue = g_syncEventQueue) {
    while (queue.Drain()) {
    }
}

} // namespace testenv

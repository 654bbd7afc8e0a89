// The sync-event queue's 10 ms timer. A QTimer needs the application object, so it is started
// by the application's initialisation, never by a static initialiser. Qt timers also fire
// inside modal loops (message boxes, dialogs), where the queue keeps draining.
#include <QTimer>

#include "engine/sync_event.h"

namespace {
constexpr int kSyncEventPeriodMs = 10;
QTimer* g_syncTimer = nullptr;
bool g_drainQueued = false;

// Qt does not deliver a timer's tick while that timer's previous tick is still being handled,
// so a handler's modal loop would see no nested drain. The tick only queues the drain, which
// then runs outside the timer's own event. A drain that leaves events (its slice spent) queues
// the next one behind what was posted meanwhile: input, a deletion, a close get their turn
// while a device keeps sending.
// The timer is the drain's context: a drain still queued when the timer goes is dropped with it.
void QueueDrain() {
    if (g_drainQueued || !g_syncTimer)
        return;
    g_drainQueued = true;
    QTimer::singleShot(0, g_syncTimer, [] {
        g_drainQueued = false;
        if (g_syncEventQueue.Drain())
            QueueDrain();
    });
}

void OnSyncTimer() {
    QueueDrain();
}
} // namespace

void StartSyncEventTimer() {
    if (g_syncTimer)
        return;
    g_syncTimer = new QTimer;
    g_syncTimer->setInterval(kSyncEventPeriodMs);
    QObject::connect(g_syncTimer, &QTimer::timeout, OnSyncTimer);
    g_syncTimer->start();
    g_syncEventQueue.m_timerId = g_syncTimer->timerId();
}

void StopSyncEventTimer() {
    delete g_syncTimer;
    g_syncTimer = nullptr;
    g_drainQueued = false;
    g_syncEventQueue.m_timerId = 0;
}

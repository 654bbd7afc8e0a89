#include "engine/sync_event.h"

#include <chrono>
#include <cstdio>

#include "platform/base/propagation.h"
#include "platform/ui/application.h"

CSyncEventQueue g_syncEventQueue;

CSyncTargetRef* CSyncTargetRef::AddRef() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_refCount;
    return this;
}

void CSyncTargetRef::Release() {
    bool last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        last = --m_refCount == 0;
    }
    if (last)
        delete this;
}

int CSyncTargetRef::GetRefCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refCount;
}

SyncEvent::~SyncEvent() {
    if (m_pTargetRef)
        m_pTargetRef->Release();
}

CSyncEventQueue::~CSyncEventQueue() {
    for (SyncEvent* e : m_events)
        delete e;
    m_events.clear();
}

void CSyncEventQueue::Push(SyncEvent* event) {
    static const std::atomic<bool> never{false};
    Push(event, never);
}

bool CSyncEventQueue::Push(SyncEvent* event, const std::atomic<bool>& giveUp) {
    return PushWaiting(event, giveUp, IsGuiThread() ? RoomWait::None : RoomWait::Bounded);
}

bool CSyncEventQueue::PushData(SyncEvent* event, const std::atomic<bool>& stop) {
    return PushWaiting(event, stop,
                       IsGuiThread() || HoldsPropagationLock() ? RoomWait::None : RoomWait::UntilGivenUp);
}

bool CSyncEventQueue::PushWaiting(SyncEvent* event, const std::atomic<bool>& giveUp, RoomWait wait) {
    if (!event)
        return false;
    bool timedOut = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto room = [&] { return m_events.size() < m_maxPending || giveUp.load(); };
        if (wait == RoomWait::UntilGivenUp)
            m_spaceFree.wait(lock, room);
        else if (wait == RoomWait::Bounded)
            timedOut = !m_spaceFree.wait_for(lock, std::chrono::milliseconds(kWaitForRoomMs), room);
        if (wait == RoomWait::None || m_events.size() < m_maxPending) {
            m_events.push_back(event);
            return true;
        }
    }
    if (timedOut)
        std::fprintf(stderr,
                     "sync events: the GUI thread made no room in the full queue within %d ms; an update is "
                     "dropped\n",
                     kWaitForRoomMs);
    delete event; // releases its target reference, outside the queue's lock
    return false;
}

void CSyncEventQueue::WakeWaiters() {
    // Taken, so that a worker between its check and its wait cannot miss the wake.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_spaceFree.notify_all();
}

SyncEvent* CSyncEventQueue::PopFront() {
    SyncEvent* event = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_events.empty())
            return nullptr;
        event = m_events.front();
        m_events.pop_front();
    }
    m_spaceFree.notify_one();
    return event;
}

void CSyncEventQueue::Drain() {
    while (SyncEvent* event = PopFront()) {
        ISyncEventTarget* target = event->m_pTargetRef ? event->m_pTargetRef->GetTarget() : nullptr;
        if (target)
            target->OnSyncEvent(event);
        delete event;
    }
}

std::size_t CSyncEventQueue::GetCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

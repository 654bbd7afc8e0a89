/*
 * Moves events from worker threads to their targets on the GUI thread through one list guarded by
 * a mutex. The push variants differ in how they wait for room, and all end in PushWaiting, which
 * queues the event or deletes it, so a caller must not touch it afterwards. Drain pops each event,
 * hands it to its target and deletes it. Events point at a counted handle, not at the component,
 * so one may outlive its target.
 */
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
    // Decided under the lock but acted on after it: the mutex is a member, so deleting inside the
    // block would destroy it while held.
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
    RoomWait wait = RoomWait::Bounded;
    // Tested first, so the GUI thread never waits or loses an event, even when it also holds the
    // propagation lock.
    if (IsGuiThread())
        wait = RoomWait::None;
    else if (HoldsPropagationLock())
        wait = RoomWait::IfRoom;
    return PushWaiting(event, giveUp, wait);
}

bool CSyncEventQueue::PushData(SyncEvent* event, const std::atomic<bool>& stop) {
    return PushWaiting(event, stop,
                       IsGuiThread() || HoldsPropagationLock() ? RoomWait::None : RoomWait::UntilGivenUp);
}

void CSyncEventQueue::PushAnswer(SyncEvent* event) {
    static const std::atomic<bool> never{false};
    PushWaiting(event, never, RoomWait::None);
}

bool CSyncEventQueue::PushWaiting(SyncEvent* event, const std::atomic<bool>& giveUp, RoomWait wait) {
    if (!event)
        return false;
    bool dropped = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // With a limit of 100000, a size of 99999 is room and 100000 is not. A set giveUp ends the
        // wait too, without making room.
        const auto room = [&] { return m_events.size() < m_maxPending || giveUp.load(); };
        if (wait == RoomWait::UntilGivenUp)
            m_spaceFree.wait(lock, room);
        else if (wait == RoomWait::Bounded)
            m_spaceFree.wait_for(lock, std::chrono::milliseconds(kWaitForRoomMs), room);
        // Looked at again because the wait may have ended by timeout or giveUp; an event that does
        // find room is queued even then.
        if (wait == RoomWait::None || m_events.size() < m_maxPending) {
            m_events.push_back(event);
            return true;
        }
        // Given up by its owner (a stop) is not a loss of the queue's making.
        dropped = !giveUp.load();
    }
    delete event; // releases its target reference, outside the queue's lock
    if (dropped) {
        ++m_droppedUpdates;
        SayDroppedUpdates();
    }
    return false;
}

void CSyncEventQueue::SayDroppedUpdates() {
    const std::uint64_t dropped = m_droppedUpdates.load();
    if (dropped == m_droppedSaid.load())
        return;
    std::unique_lock<std::mutex> lock(m_reportMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return; // another thread says it
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t said = m_droppedSaid.load();
    // The first drop is said at once. If four more follow within the second, a later call says 4
    // dropped, 5 since the start.
    if (dropped == said || (said != 0 && now - m_lastSaid < kDropReportInterval))
        return;
    m_droppedSaid = dropped;
    m_lastSaid = now;
    lock.unlock();
    std::fprintf(stderr,
                 "sync events: %llu updates were dropped: the GUI thread made no room for them in the full "
                 "queue (%llu dropped since the start)\n",
                 static_cast<unsigned long long>(dropped - said), static_cast<unsigned long long>(dropped));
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
    // One place freed wakes one worker. If the list had grown past its limit, that worker finds it
    // still full and waits on.
    m_spaceFree.notify_one();
    return event;
}

bool CSyncEventQueue::Drain(std::chrono::milliseconds slice) {
    // Drops not said yet (their interval had not passed) are said once it has.
    SayDroppedUpdates();
    const auto end = std::chrono::steady_clock::now() + slice;
    while (SyncEvent* event = PopFront()) {
        // Null once the component is gone; the event is then deleted unhandled.
        ISyncEventTarget* target = event->m_pTargetRef ? event->m_pTargetRef->GetTarget() : nullptr;
        if (target)
            target->OnSyncEvent(event);
        delete event;
        // Checked after the handler, so even a zero slice handles one event.
        if (std::chrono::steady_clock::now() >= end)
            return GetCount() != 0;
    }
    return false;
}

std::size_t CSyncEventQueue::GetCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

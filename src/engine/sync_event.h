// Values from worker threads on their way to components on the GUI thread: the events, the
// counted handle that outlives a deleted component, and the one process-wide queue.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "platform/base/cstring.h"

class SyncEvent;

// What receives the events of a handle: the sync component (CSyncInst).
class ISyncEventTarget {
public:
    virtual ~ISyncEventTarget() = default;
    virtual void OnSyncEvent(SyncEvent* event) = 0;
};

// Shared by a component and its pending events; the last holder frees it.
class CSyncTargetRef {
public:
    explicit CSyncTargetRef(ISyncEventTarget* target) : m_pTarget(target) {}
    CSyncTargetRef(const CSyncTargetRef&) = delete;
    CSyncTargetRef& operator=(const CSyncTargetRef&) = delete;

    CSyncTargetRef* AddRef();
    void Release();
    // GUI thread only, as every read of the target but an answer's (CSyncAnswerTo), which takes
    // the mutex.
    void ClearTarget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pTarget = nullptr;
    }
    ISyncEventTarget* GetTarget() const { return m_pTarget; }
    int GetRefCount();

    ISyncEventTarget* m_pTarget;
    int m_refCount = 1;
    std::mutex m_mutex;

private:
    ~CSyncTargetRef() = default;
};

// The Phidgets spatial record: nine doubles and two ints, as the board delivers them.
struct SyncSpatialData {
    double values[9];
    int ints[2];
};
static_assert(sizeof(SyncSpatialData) == 80);

class SyncEvent {
public:
    explicit SyncEvent(int index) : m_index(index) {}
    // Releases the event's reference on its handle.
    virtual ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    virtual float* GetFloat() { return nullptr; }
    virtual int* GetInt() { return nullptr; }
    virtual BYTE* GetBool() { return nullptr; }
    virtual CString* GetString() { return nullptr; }
    virtual SyncSpatialData* GetSpatial() { return nullptr; }

    CSyncTargetRef* m_pTargetRef = nullptr;
    int m_index;
};

class SyncEventFloat : public SyncEvent {
public:
    SyncEventFloat(float value, int index) : SyncEvent(index), m_value(value) {}
    float* GetFloat() override { return &m_value; }
    float m_value;
};

class SyncEventInt : public SyncEvent {
public:
    SyncEventInt(int value, int index) : SyncEvent(index), m_value(value) {}
    int* GetInt() override { return &m_value; }
    int m_value;
};

class SyncEventBool : public SyncEvent {
public:
    SyncEventBool(bool value, int index) : SyncEvent(index), m_value(value ? 1 : 0) {}
    BYTE* GetBool() override { return &m_value; }
    BYTE m_value;
};

class SyncEventString : public SyncEvent {
public:
    SyncEventString(const CString& value, int index) : SyncEvent(index), m_value(value) {}
    CString* GetString() override { return &m_value; }
    CString m_value;
};

class SyncEventSpatial : public SyncEvent {
public:
    SyncEventSpatial(const SyncSpatialData& data, int index) : SyncEvent(index), m_data(data) {}
    SyncSpatialData* GetSpatial() override { return &m_data; }
    SyncSpatialData m_data;
};

class CSyncEventQueue {
public:
    // Worker threads wait while this many events are pending, so a flood cannot grow the
    // queue without end; the GUI thread's own posts are always taken.
    static constexpr std::size_t kMaxPendingEvents = 100000;
    // How long a worker waits for room for an update at most.
    static constexpr int kWaitForRoomMs = 1000;
    // How long one drain hands events to their targets before the GUI thread's event loop has
    // its turn again.
    static constexpr std::chrono::milliseconds kDrainSlice{20};
    // Dropped updates are said on stderr at most this often.
    static constexpr std::chrono::seconds kDropReportInterval{1};

    explicit CSyncEventQueue(std::size_t maxPending = kMaxPendingEvents) : m_maxPending(maxPending) {}
    // Pending events are discarded unhandled.
    ~CSyncEventQueue();
    CSyncEventQueue(const CSyncEventQueue&) = delete;
    CSyncEventQueue& operator=(const CSyncEventQueue&) = delete;

    // Any thread; takes ownership. For an update that a later one makes good (a shown value, a
    // log line): a worker waits for room at most kWaitForRoomMs, since the GUI thread may itself
    // be waiting for it; a worker that holds the propagation lock does not wait at all, since the
    // GUI thread needs that lock for its next event. An update without room is deleted unqueued;
    // the count of those is said on stderr.
    void Push(SyncEvent* event);
    // As Push, but a worker also stops waiting for room once giveUp is set (and WakeWaiters
    // called): the event is then deleted unqueued and false returned. For a worker whose owner
    // is about to wait for it, so that the two never wait for each other.
    bool Push(SyncEvent* event, const std::atomic<bool>& giveUp);
    // Any thread; takes ownership. For what may not be lost: received data, a change of state
    // its target acts on. A worker waits for room as long as it takes, and its producer reads
    // no more meanwhile, so that the source waits (TCP's window, the serial driver's buffer, the
    // sending device). The wait ends only when stop is set and WakeWaiters called, which the
    // owner does before it joins the producer (its close, its deletion, the end of the program):
    // the event is then deleted unqueued and false returned. A thread that holds the propagation
    // lock is not held, since the GUI thread needs that lock to drain: its event is taken past
    // the limit, as the GUI thread's own are.
    bool PushData(SyncEvent* event, const std::atomic<bool>& stop);
    // Any thread; takes ownership. For the one answer to a request the GUI thread made (a
    // database's): taken at once, past the limit when need be, since such answers are as many as
    // the requests and not a flood; the answering thread never waits.
    void PushAnswer(SyncEvent* event);
    // Wakes the workers waiting for room, to look at their giveUp flags again.
    void WakeWaiters();
    SyncEvent* PopFront();
    // GUI thread: hands pending events, oldest first, to their targets until none is left or
    // the slice is spent (checked after each event), and returns whether events are left. A
    // worker that never stops sending cannot keep the GUI thread here: the rest waits for the
    // next drain, after the event loop's turn. The lock is held only to take one event, never
    // while a handler runs, so a handler may run a modal loop (with nested drains) while
    // workers keep posting.
    bool Drain(std::chrono::milliseconds slice = kDrainSlice);
    std::size_t GetCount();
    // Updates deleted unqueued for want of room, since the queue was made.
    std::uint64_t GetDroppedUpdates() const { return m_droppedUpdates.load(); }

    int m_timerId = 0;

private:
    // None: taken at once, past the limit when need be; IfRoom: taken when there is room, else
    // dropped at once; else waits for room (at most kWaitForRoomMs when Bounded) unless giveUp
    // is set.
    enum class RoomWait { None, IfRoom, Bounded, UntilGivenUp };
    bool PushWaiting(SyncEvent* event, const std::atomic<bool>& giveUp, RoomWait wait);
    // Says the updates dropped since the last report on stderr, when the interval has passed.
    void SayDroppedUpdates();

    std::list<SyncEvent*> m_events;
    std::mutex m_mutex;
    std::condition_variable m_spaceFree;
    std::size_t m_maxPending;
    std::atomic<std::uint64_t> m_droppedUpdates{0};
    std::atomic<std::uint64_t> m_droppedSaid{0}; // written under m_reportMutex
    std::mutex m_reportMutex;
    std::chrono::steady_clock::time_point m_lastSaid{}; // under m_reportMutex
};

extern CSyncEventQueue g_syncEventQueue;

// The 10 ms timer on the GUI thread that drains g_syncEventQueue, a slice at a time; started when
// the application initialises (it needs the application object) and stopped at exit.
void StartSyncEventTimer();
void StopSyncEventTimer();

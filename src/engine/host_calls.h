// Host calls an engine has handed to the GUI thread. The engine's end drops those still queued
// (their host threads get the neutral answer), so none runs on a freed module; and the notices a
// call raises for the host are made after the call has left the engine, outside every wave, so
// that the engine's end never waits for a call that waits for the host.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A call queued for the GUI thread on behalf of a host thread.
class IQueuedHostCall {
public:
    // Not run, if it has not started: its host thread gets the neutral answer at once.
    virtual void Drop() = 0;

protected:
    ~IQueuedHostCall() = default;
};

// The engine's list of its queued host calls, shared with them: it outlives the engine.
class CHostCallGate {
public:
    // Lists the call; false (nothing listed) once the engine has ended.
    bool Add(const std::shared_ptr<IQueuedHostCall>& call);
    // The engine ends: every listed call that has not started is dropped, later ones refused.
    void End();
    bool Ended() const;

private:
    mutable std::mutex m_mutex;
    bool m_ended = false;
    std::vector<std::weak_ptr<IQueuedHostCall>> m_calls;
};

// A notice for the host application's or the plug-in shell's callback: (user data, code, 0), or
// a parameter's value with {&index, &value} as a record of two pointers (host) or a pointer array
// (shell).
// A notice raised inside a wave (this thread holds the propagation lock) is never made there: the
// host may hold its own lock while it waits for the engine (it closes the plug-in, it saves), and
// the callback would wait for that lock with the wave's lock held. Such notices go to the notice
// thread, which makes them in order, outside every lock of the engine; those of an engine that
// has ended (its gate) are dropped.
struct CHostNotice {
    enum class Argument { None, Record, PointerArray };
    intptr_t (*callback)(intptr_t userData, int code, void* argument) = nullptr;
    intptr_t userData = 0;
    int code = 0;
    Argument argument = Argument::None;
    int index = 0;
    float value = 0.0f;
    // The engine's gate: once it has ended, the notice is not made.
    std::shared_ptr<const CHostCallGate> gate;
    // Another argument (a MIDI event, a delay, a text): calls the callback with its own copies.
    std::function<void(const CHostNotice& notice)> make;
    // Deferred by a deferral of this thread; else handed to the notice thread inside a wave, made
    // at once outside one.
    void Send() const;
    void Make() const;
};

// Hands the notice to the notice thread (a parameter's value still waiting there takes the new
// value instead of queueing another).
void PostHostNotice(const CHostNotice& notice);
// Waits, at most bound, while the notice thread is making a notice of this gate's engine: the
// engine's end gives a slow host the time to return, but never waits for one that waits for it.
void WaitHostNoticeOf(const CHostCallGate* gate, std::chrono::milliseconds bound);
// Waits, at most bound, until the notice thread has made every notice handed to it; true when it
// has (tests, and a caller that must see its notices delivered).
bool FlushHostNotices(std::chrono::milliseconds bound);

// While a host call runs on the GUI thread for a host thread that waits for it, the notices it
// raises are kept here instead of made: the host may hold its own lock while it waits, and a
// notice made inside the call would hold the call, and so the engine's end, until it lets go.
class CHostNoticeDeferral {
public:
    CHostNoticeDeferral();
    ~CHostNoticeDeferral();
    CHostNoticeDeferral(const CHostNoticeDeferral&) = delete;
    CHostNoticeDeferral& operator=(const CHostNoticeDeferral&) = delete;

    // True when a deferral of this thread took the notice.
    static bool Defer(const CHostNotice& notice);
    std::vector<CHostNotice> Take();

private:
    std::vector<CHostNotice> m_notices;
    std::vector<CHostNotice>* m_previous;
};

// Hands the notices a host call raised to the notice thread, so that the GUI thread never waits
// for the host; none after the engine has ended. A notice already in the host's hands when it
// ends is not called back.
void MakeHostNotices(const std::vector<CHostNotice>& notices, const std::shared_ptr<CHostCallGate>& gate);

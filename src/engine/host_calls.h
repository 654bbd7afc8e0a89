// Host calls an engine has handed to the GUI thread. The engine's end drops those still queued
// (their host threads get the neutral answer), so none runs on a freed module; and the notices a
// call raises for the host are made after the call has left the engine, outside every wave, so
// that the engine's end never waits for a call that waits for the host.
#pragma once
#include <cstdint>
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
struct CHostNotice {
    enum class Argument { None, Record, PointerArray };
    intptr_t (*callback)(intptr_t userData, int code, void* argument) = nullptr;
    intptr_t userData = 0;
    int code = 0;
    Argument argument = Argument::None;
    int index = 0;
    float value = 0.0f;
    // Made at once unless a deferral of this thread takes it.
    void Send() const;
    void Make() const;
};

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

// Makes the notices on this thread with the propagation lock given up, so that another thread
// may end the engine meanwhile; none after the engine has ended. A notice already in the host's
// hands when it ends is not called back.
void MakeHostNotices(const std::vector<CHostNotice>& notices, const CHostCallGate* gate);

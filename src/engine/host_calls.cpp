/*
 * Decides where and when a notice to the host is made. Send drops it if its engine has ended,
 * leaves it with this thread's deferral if there is one, queues it if the propagation lock is
 * held, and otherwise calls the host at once. Queued notices are made one at a time by a single
 * detached thread, with the queue's mutex released during the call. The gate ties both kinds of
 * traffic to the engine's life: ending it drops the listed calls and makes the thread skip notices
 * still waiting.
 */
#include "engine/host_calls.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

#include "platform/base/containers.h"
#include "platform/base/propagation.h"

namespace {

thread_local std::vector<CHostNotice>* t_deferred = nullptr;

// Notices waiting for the notice thread; beyond this many (a host that never returns while the
// engine keeps raising notices) new ones are dropped, as the queue must stay bounded.
constexpr size_t kMaxQueuedNotices = 4096;

// One thread for the process, never ended (a notice may be in the host's hands at exit): it makes
// the notices handed to it in order.
class CNoticeThread {
public:
    static CNoticeThread& Get() {
        // Allocated and never deleted, so the detached thread still has its queue while static
        // objects are destroyed at exit.
        static auto* courier = new CNoticeThread;
        return *courier;
    }

    void Post(const CHostNotice& notice) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            m_started = true;
            std::thread([this] { Run(); }).detach();
        }
        // Only plain parameter values are merged, since a make function cannot be compared. The
        // waiting notice keeps its place in the queue: if 0.2 waits for index 5 and 0.7 arrives,
        // the host gets one call with 0.7.
        if (notice.argument != CHostNotice::Argument::None && !notice.make) {
            for (CHostNotice& waiting : m_queue) {
                if (waiting.argument == notice.argument && waiting.callback == notice.callback &&
                    waiting.userData == notice.userData && waiting.code == notice.code &&
                    waiting.index == notice.index && waiting.gate == notice.gate) {
                    waiting.value = notice.value;
                    return;
                }
            }
        }
        // Tested after the merge, so a full queue still takes a new value for a parameter that is
        // already waiting.
        if (m_queue.size() >= kMaxQueuedNotices) {
            if (!m_overflowTold)
                std::fprintf(stderr, "host notices: the host takes no notices; later ones are dropped\n");
            m_overflowTold = true;
            return;
        }
        m_queue.push_back(notice);
        m_changed.notify_all();
    }

    void WaitWhileMaking(const CHostCallGate* gate, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A null gate returns at once. Only the call in progress is waited for, so end the gate
        // first; Run then skips that engine's queued notices.
        m_changed.wait_for(lock, bound, [&] { return !gate || m_making != gate; });
    }

    bool Flush(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An empty queue is not enough, as the last notice has left it while it is being made.
        return m_changed.wait_for(lock, bound, [&] { return m_queue.empty() && !m_busy; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_queue.empty(); });
            CHostNotice notice = std::move(m_queue.front());
            m_queue.pop_front();
            if (notice.gate && notice.gate->Ended()) {
                // A skipped notice may have emptied the queue, which Flush waits for.
                m_changed.notify_all();
                continue;
            }
            m_busy = true;
            // Used only for comparison and never dereferenced, so it may outlast the gate for a
            // moment.
            m_making = notice.gate.get();
            lock.unlock();
            notice.Make();
            // Releases the notice's gate and captured data before the mutex is taken again, so
            // their destructors do not run under it.
            notice = CHostNotice();
            lock.lock();
            m_busy = false;
            m_making = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<CHostNotice> m_queue;
    bool m_started = false;
    bool m_busy = false;
    bool m_overflowTold = false;
    const CHostCallGate* m_making = nullptr;
};

} // namespace

bool CHostCallGate::Add(const std::shared_ptr<IQueuedHostCall>& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended)
        return false;
    // Calls that are finished and freed leave the list here, so it does not grow over the engine's
    // life.
    std::erase_if(m_calls, [](const std::weak_ptr<IQueuedHostCall>& c) { return c.expired(); });
    m_calls.push_back(call);
    return true;
}

void CHostCallGate::End() {
    // Strong references are gathered under the lock and dropped after it, so a Drop that comes
    // back to this gate does not block on its own mutex.
    std::vector<std::shared_ptr<IQueuedHostCall>> calls;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        for (const std::weak_ptr<IQueuedHostCall>& c : m_calls)
            if (auto call = c.lock())
                calls.push_back(std::move(call));
        m_calls.clear();
    }
    for (const auto& call : calls)
        call->Drop();
}

bool CHostCallGate::Ended() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

void CHostNotice::Send() const {
    // The host has let go of an engine that has ended.
    if (gate && gate->Ended())
        return;
    if (CHostNoticeDeferral::Defer(*this))
        return;
    if (HoldsPropagationLock())
        PostHostNotice(*this);
    else
        Make();
}

void CHostNotice::Make() const {
    if (!callback || !userData)
        return;
    if (make) {
        make(*this);
        return;
    }
    // The callback gets pointers to these local copies, valid only until it returns; anything it
    // writes there leaves the notice unchanged.
    int i = index;
    float v = value;
    switch (argument) {
    case Argument::None:
        callback(userData, code, nullptr);
        break;
    case Argument::Record: {
        void* record[2] = {&i, &v};
        callback(userData, code, record);
        break;
    }
    case Argument::PointerArray: {
        CPtrArray args;
        args.Add(&i);
        args.Add(&v);
        callback(userData, code, &args);
        break;
    }
    }
}

// Deferrals nest: the innermost one collects, and its end puts the previous one back. They must
// therefore end on the thread that made them, in reverse order.
CHostNoticeDeferral::CHostNoticeDeferral() : m_previous(t_deferred) {
    t_deferred = &m_notices;
}

CHostNoticeDeferral::~CHostNoticeDeferral() {
    t_deferred = m_previous;
}

bool CHostNoticeDeferral::Defer(const CHostNotice& notice) {
    if (!t_deferred)
        return false;
    t_deferred->push_back(notice);
    return true;
}

std::vector<CHostNotice> CHostNoticeDeferral::Take() {
    return std::move(m_notices);
}

void PostHostNotice(const CHostNotice& notice) {
    if (!notice.callback || !notice.userData || (notice.gate && notice.gate->Ended()))
        return;
    CNoticeThread::Get().Post(notice);
}

void WaitHostNoticeOf(const CHostCallGate* gate, std::chrono::milliseconds bound) {
    CNoticeThread::Get().WaitWhileMaking(gate, bound);
}

bool FlushHostNotices(std::chrono::milliseconds bound) {
    return CNoticeThread::Get().Flush(bound);
}

void MakeHostNotices(const std::vector<CHostNotice>& notices, const std::shared_ptr<CHostCallGate>& gate) {
    // Copied because the gate may be filled in; a notice that already has its own gate keeps it.
    for (CHostNotice n : notices) {
        if (!n.gate)
            n.gate = gate;
        PostHostNotice(n);
    }
}

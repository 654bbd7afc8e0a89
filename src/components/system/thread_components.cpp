#include "components/system/thread_components.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/propagation.h"

namespace {

// Live worker threads of all Trigger Threads; never destroyed, since detached workers may
// still count down while the process ends.
struct WorkerCount {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

WorkerCount& Workers() {
    static auto* workers = new WorkerCount;
    return *workers;
}

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterThreadComponents() {
    RegisterComponentClass("CInstTriggerThread", &Create<CInstTriggerThread>);
    RegisterComponentClass("CInstSleep", &Create<CInstSleep>);
}

// ---- Trigger Thread -----------------------------------------------------------------------

CInstTriggerThread::~CInstTriggerThread() {
    // Waits for a wave a worker runs now; workers that come later find no owner.
    CPropagationLock lock;
    m_shared->owner = nullptr;
}

CString CInstTriggerThread::GetHelpText() {
    return "Creates a new thread and sends a trigger out from the new thread.\nWARNING: This component is "
           "not "
           "stable and should be avoided unless you have a specific use for it that you have tried and are "
           "happy with";
}

void CInstTriggerThread::L2R_TriggerId(int, int) {
    WorkerCount& workers = Workers();
    {
        std::lock_guard<std::mutex> lock(workers.mutex);
        ++workers.running;
    }
    try {
        std::thread(&CInstTriggerThread::RunWorker, m_shared).detach();
    } catch (const std::system_error&) {
        // No thread could be made: nothing is sent, as when the thread fails to start.
        std::lock_guard<std::mutex> lock(workers.mutex);
        --workers.running;
        workers.done.notify_all();
    }
}

void CInstTriggerThread::RunWorker(std::shared_ptr<Shared> shared) {
    try {
        CPropagationLock lock;
        if (CInstTriggerThread* owner = shared->owner) {
            const int id = owner->NextTriggerId();
            if (CInstOutput* out = owner->GetOutput(0))
                out->L2R_TriggerId(id);
        }
    } catch (...) {
        // Nothing may escape a worker thread; the wave simply ends.
    }
    shared.reset();
    WorkerCount& workers = Workers();
    std::lock_guard<std::mutex> lock(workers.mutex);
    --workers.running;
    workers.done.notify_all();
}

void CInstTriggerThread::WaitForWorkers() {
    WorkerCount& workers = Workers();
    std::unique_lock<std::mutex> lock(workers.mutex);
    workers.done.wait(lock, [&] { return workers.running == 0; });
}

// ---- Sleep --------------------------------------------------------------------------------

void CInstSleep::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    CInstInput* time = GetInput(1);
    const int ms = time ? time->R2L_GetInt(NextTriggerId()) : 0;
    // A negative time would be a wait of weeks as an unsigned count.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(id);
}

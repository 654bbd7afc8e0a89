// The plug-in host's calls on a module, passed to its registered preset manager on the GUI
// thread.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/automation.h"
#include "engine/engine_env.h"
#include "engine/host_calls.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/model_services.h"
#include "model/preset_host.h"
#include "platform/ui/application.h"

namespace {

std::atomic<int> g_waitMs{1000};
std::atomic<int> g_runMs{10000};
std::atomic<long> g_timeouts{0};

// One call handed to the GUI thread. It runs there only if the caller still waits for it and the
// engine has not ended. A call that has started is waited for a bounded time too: the GUI thread
// may be held in it (a modal loop). The notices it raises for the host go to the notice thread
// once it has ended: the host may hold its own lock while it waits. Calls work on their
// own copies of the caller's buffers, so one the caller stopped waiting for harms nothing.
template <class R> class GuiCall : public IQueuedHostCall {
public:
    GuiCall(std::function<R()> call, R neutral, std::shared_ptr<CHostCallGate> gate)
        : m_call(std::move(call)), m_result(neutral), m_neutral(neutral), m_gate(std::move(gate)) {}

    void Run() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != State::Queued)
                return;
            m_state = State::Running;
        }
        // The caller's wait for the call's end starts now.
        m_changed.notify_all();
        R result = m_result;
        std::vector<CHostNotice> notices;
        {
            CHostNoticeDeferral deferral;
            try {
                result = m_call();
            } catch (...) {
                // Nothing may escape into the message loop: the neutral result comes back.
            }
            notices = deferral.Take();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_result = std::move(result);
            m_state = State::Done;
            m_changed.notify_all();
        }
        MakeHostNotices(notices, m_gate);
    }
    // The queued call goes away unrun (the application or the engine ended).
    void Drop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == State::Queued)
            m_state = State::Dropped;
        m_changed.notify_all();
    }
    // The result, or the neutral one when the GUI thread did not take the call up in time.
    R Wait(const char* what) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(g_waitMs.load()),
                           [&] { return m_state != State::Queued; });
        if (m_state == State::Queued) {
            m_state = State::Dropped;
            g_timeouts.fetch_add(1);
            std::fprintf(stderr,
                         "preset host: the GUI thread did not take up %s within %d ms; the call is dropped\n",
                         what, g_waitMs.load());
        }
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(g_runMs.load()),
                                [&] { return m_state != State::Running; })) {
            g_timeouts.fetch_add(1);
            std::fprintf(stderr,
                         "preset host: %s did not end on the GUI thread within %d ms; the host goes on "
                         "without its answer\n",
                         what, g_runMs.load());
        }
        return m_state == State::Done ? m_result : m_neutral;
    }

private:
    enum class State { Queued, Running, Done, Dropped };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Queued;
    std::function<R()> m_call;
    R m_result;
    const R m_neutral;
    const std::shared_ptr<CHostCallGate> m_gate;
};

// Drops the call when the last copy of the queued function goes, run or not.
template <class R> struct GuiCallTicket {
    std::shared_ptr<GuiCall<R>> call;
    GuiCallTicket() = default;
    GuiCallTicket(const GuiCallTicket&) = delete;
    GuiCallTicket& operator=(const GuiCallTicket&) = delete;
    ~GuiCallTicket() {
        if (call)
            call->Drop();
    }
};

// Runs call on the GUI thread and hands back its result; another thread waits for it a bounded
// time. When the GUI thread does not take the call up in time, or the queued call is dropped
// unrun (the application went away, the module's engine ended), the neutral result comes back
// and the call never runs.
template <class R, class F> R OnGuiThread(CInstCustom* module, const char* what, F call, R neutral) {
    if (IsGuiThread())
        return call();
    CSynth* synth = module->GetSynth();
    std::shared_ptr<CHostCallGate> gate = synth ? synth->m_hostCalls : nullptr;
    auto job = std::make_shared<GuiCall<R>>(std::function<R()>(std::move(call)), neutral, gate);
    if (gate && !gate->Add(job))
        return neutral;
    auto ticket = std::make_shared<GuiCallTicket<R>>();
    ticket->call = job;
    PostToGuiThread([ticket] { ticket->call->Run(); });
    ticket.reset();
    return job->Wait(what);
}

} // namespace

void SetPresetHostWaitMilliseconds(int ms) {
    g_waitMs = ms < 0 ? 0 : ms;
}

void SetPresetHostRunMilliseconds(int ms) {
    g_runMs = ms < 0 ? 0 : ms;
}

long PresetHostTimeouts() {
    return g_timeouts.load();
}

IPresetHost* CInstCustom::PresetHost() {
    auto host = GetModelServices().presetHost;
    return m_pPresetManager && host ? host(m_pPresetManager) : nullptr;
}

void CInstCustom::CollectParameters() {
    OnGuiThread<bool>(
        this, "CollectParameters",
        [this] {
            CSynth* synth = GetSynth();
            const bool hostApp = synth && g_hostMode && synth->m_hostCallback && synth->m_hostUserData;
            if (hostApp && !m_pPresetManager)
                m_pPresetManager = GetPresetManager();
            if (IPresetHost* host = PresetHost())
                host->CollectParameters();
            if (hostApp)
                synth->NotifyHost(CSynth::kNotifyHostPresets);
            return true;
        },
        false);
}

float CInstCustom::GetParameter(int n) {
    return OnGuiThread<float>(
        this, "GetParameter",
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameter(n) : 0.0f;
        },
        0.0f);
}

void CInstCustom::SetParameter(int n, float value) {
    OnGuiThread<bool>(
        this, "SetParameter",
        [this, n, value] {
            if (IPresetHost* host = PresetHost()) {
                // Redraw components see a host's automation as such while it travels.
                AutomationScope automating;
                host->SetParameter(n, value);
            }
            return true;
        },
        false);
}

CString CInstCustom::GetParameterName(int n) {
    return OnGuiThread<CString>(
        this, "GetParameterName",
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameterName(n) : CString();
        },
        CString());
}

CString CInstCustom::GetParameterDisplay(int n) {
    return OnGuiThread<CString>(
        this, "GetParameterDisplay",
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameterDisplay(n) : CString();
        },
        CString());
}

CString CInstCustom::GetParameterLabel(int n) {
    return OnGuiThread<CString>(
        this, "GetParameterLabel",
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameterLabel(n) : CString();
        },
        CString());
}

bool CInstCustom::CanBeAutomated(int n) {
    return OnGuiThread<bool>(
        this, "CanBeAutomated",
        [this, n] {
            IPresetHost* host = PresetHost();
            return host && host->CanBeAutomated(n);
        },
        false);
}

int CInstCustom::GetCurrentProgram() {
    return OnGuiThread<int>(
        this, "GetCurrentProgram",
        [this] {
            IPresetHost* host = PresetHost();
            return host ? host->GetCurrentProgram() : 0;
        },
        0);
}

void CInstCustom::SetCurrentProgramName(CString name) {
    OnGuiThread<bool>(
        this, "SetCurrentProgramName",
        [this, name] {
            if (IPresetHost* host = PresetHost())
                host->SetCurrentProgramName(name);
            return true;
        },
        false);
}

CString CInstCustom::GetCurrentProgramName() {
    return OnGuiThread<CString>(
        this, "GetCurrentProgramName",
        [this] {
            IPresetHost* host = PresetHost();
            return host ? host->GetCurrentProgramName() : CString();
        },
        CString());
}

bool CInstCustom::GetProgramNameIndexed(int category, int n, char* buffer) {
    using Name = std::array<char, 25>;
    const auto [found, name] = OnGuiThread<std::pair<bool, Name>>(
        this, "GetProgramNameIndexed",
        [this, category, n] {
            IPresetHost* host = PresetHost();
            Name text{};
            const bool ok = host && host->GetProgramNameIndexed(category, n, text.data());
            return std::make_pair(ok, text);
        },
        std::make_pair(false, Name{}));
    if (found && buffer)
        std::memcpy(buffer, name.data(), name.size());
    return found;
}

// ---- Chunks and queued program changes ----------------------------------------------------------

int CInstCustom::GetChunk(float** data, bool currentProgramOnly) {
    if (data)
        *data = nullptr;
    const auto [size, block] = OnGuiThread<std::pair<int, float*>>(
        this, "GetChunk",
        [this, currentProgramOnly] {
            IPresetHost* host = PresetHost();
            float* out = nullptr;
            const int n = host ? host->GetChunk(&out, currentProgramOnly) : 0;
            return std::make_pair(n, out);
        },
        std::make_pair(0, static_cast<float*>(nullptr)));
    if (data)
        *data = block;
    return size;
}

int CInstCustom::SetChunk(const void* data, int size, bool currentProgramOnly) {
    // From another thread the call reads a copy: the host may free its block once it stops
    // waiting.
    std::shared_ptr<std::vector<BYTE>> copy;
    if (!IsGuiThread() && data && size > 0) {
        const auto* bytes = static_cast<const BYTE*>(data);
        copy = std::make_shared<std::vector<BYTE>>(bytes, bytes + size);
        data = copy->data();
    }
    return OnGuiThread<int>(
        this, "SetChunk",
        [this, data, copy, size, currentProgramOnly] {
            IPresetHost* host = PresetHost();
            return host ? host->SetChunk(data, size, currentProgramOnly) : 0;
        },
        0);
}

// The manager only records the request; its changer applies it on the next tick.
void CInstCustom::QueueProgramChange(int program, int unused) {
    OnGuiThread<bool>(
        this, "QueueProgramChange",
        [this, program, unused] {
            if (IPresetHost* host = PresetHost())
                host->QueueProgramChange(program, unused);
            return true;
        },
        false);
}

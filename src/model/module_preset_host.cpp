// The plug-in host's calls on a module, passed to its registered preset manager on the GUI
// thread.
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/model_services.h"
#include "model/preset_host.h"
#include "platform/ui/application.h"

namespace {

// Runs call on the GUI thread and hands back its result; another thread waits for it. When
// the queued call is dropped unrun (the application went away), the neutral result comes back.
template <class R, class F> R OnGuiThread(F call, R neutral) {
    if (IsGuiThread())
        return call();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(call));
    std::future<R> result = task->get_future();
    PostToGuiThread([task] { (*task)(); });
    try {
        return result.get();
    } catch (const std::future_error&) {
        return neutral;
    }
}

} // namespace

IPresetHost* CInstCustom::PresetHost() {
    auto host = GetModelServices().presetHost;
    return m_pPresetManager && host ? host(m_pPresetManager) : nullptr;
}

void CInstCustom::CollectParameters() {
    OnGuiThread<bool>(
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
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameter(n) : 0.0f;
        },
        0.0f);
}

void CInstCustom::SetParameter(int n, float value) {
    OnGuiThread<bool>(
        [this, n, value] {
            if (IPresetHost* host = PresetHost())
                host->SetParameter(n, value);
            return true;
        },
        false);
}

CString CInstCustom::GetParameterName(int n) {
    return OnGuiThread<CString>(
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameterName(n) : CString();
        },
        CString());
}

CString CInstCustom::GetParameterDisplay(int n) {
    return OnGuiThread<CString>(
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameterDisplay(n) : CString();
        },
        CString());
}

CString CInstCustom::GetParameterLabel(int n) {
    return OnGuiThread<CString>(
        [this, n] {
            IPresetHost* host = PresetHost();
            return host ? host->GetParameterLabel(n) : CString();
        },
        CString());
}

bool CInstCustom::CanBeAutomated(int n) {
    return OnGuiThread<bool>(
        [this, n] {
            IPresetHost* host = PresetHost();
            return host && host->CanBeAutomated(n);
        },
        false);
}

int CInstCustom::GetCurrentProgram() {
    return OnGuiThread<int>(
        [this] {
            IPresetHost* host = PresetHost();
            return host ? host->GetCurrentProgram() : 0;
        },
        0);
}

void CInstCustom::SetCurrentProgramName(CString name) {
    OnGuiThread<bool>(
        [this, name] {
            if (IPresetHost* host = PresetHost())
                host->SetCurrentProgramName(name);
            return true;
        },
        false);
}

CString CInstCustom::GetCurrentProgramName() {
    return OnGuiThread<CString>(
        [this] {
            IPresetHost* host = PresetHost();
            return host ? host->GetCurrentProgramName() : CString();
        },
        CString());
}

bool CInstCustom::GetProgramNameIndexed(int category, int n, char* buffer) {
    return OnGuiThread<bool>(
        [this, category, n, buffer] {
            IPresetHost* host = PresetHost();
            return host && host->GetProgramNameIndexed(category, n, buffer);
        },
        false);
}

// ---- Chunks and queued program changes ----------------------------------------------------------

int CInstCustom::GetChunk(float** data, bool currentProgramOnly) {
    if (data)
        *data = nullptr;
    const auto [size, block] = OnGuiThread<std::pair<int, float*>>(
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
    return OnGuiThread<int>(
        [this, data, size, currentProgramOnly] {
            IPresetHost* host = PresetHost();
            return host ? host->SetChunk(data, size, currentProgramOnly) : 0;
        },
        0);
}

// The manager only records the request; its changer applies it on the next tick.
void CInstCustom::QueueProgramChange(int program, int unused) {
    OnGuiThread<bool>(
        [this, program, unused] {
            if (IPresetHost* host = PresetHost())
                host->QueueProgramChange(program, unused);
            return true;
        },
        false);
}

// The engine's real-time entries: one block of each driver, the DirectSound capture, the CPU-load
// meter, and the sample counter of the running output. Driver threads: nothing here allocates,
// and no lock is waited for. The per-block hooks (plug-ins) run before a block takes the engine's
// locks, so that none the GUI thread needs is held while the thread is inside a plug-in.
#include <chrono>
#include <cstring>

#include "engine/audio_drivers.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst.h"

namespace {

using Clock = std::chrono::steady_clock;

float SecondsSince(Clock::time_point start) {
    return std::chrono::duration<float>(Clock::now() - start).count();
}

void ZeroOutputs(float** outputs, int outputCount, int frames) {
    if (!outputs || frames <= 0)
        return;
    for (int i = 0; i < outputCount; ++i) {
        if (outputs[i])
            std::memset(outputs[i], 0, sizeof(float) * size_t(frames));
    }
}

void ZeroSamples(short* samples, int count) {
    if (samples && count > 0)
        std::memset(samples, 0, sizeof(short) * size_t(count));
}

bool InternalMode() {
    return GetInternalOption() == kInternalModeCode;
}

// Load in percent: the time the block took against the time it plays.
float LoadOf(float elapsed, float blockSeconds) {
    return blockSeconds > 0 ? elapsed * 100.0f / blockSeconds : 0;
}

} // namespace

int CSynth::OnAsioBlock(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                        int samplePosition) {
    CInst* out = g_asioOutComponent;
    CSynth* synth = out ? out->GetSynth() : nullptr;
    if (!synth) {
        ZeroOutputs(outputs, outputCount, frames);
        return 0;
    }
    const float blockSeconds = synth->m_sampleRate > 0 ? float(frames) / float(synth->m_sampleRate) : 0;
    const Clock::time_point start = Clock::now();
    if (g_asioInComponent && g_driverState == 2) {
        if (CAudioDevice* in = AudioDeviceOf(g_asioInComponent))
            in->ReadInputs(inputs, outputs, inputCount, outputCount, frames, samplePosition);
    }
    CAudioDevice* device = g_driverState == 2 ? AudioDeviceOf(out) : nullptr;
    if (device)
        device->ProcessBlock(inputs, outputs, inputCount, outputCount, frames, samplePosition);
    else
        ZeroOutputs(outputs, outputCount, frames);
    synth->UpdateCpuLoad(LoadOf(SecondsSince(start) + synth->m_blockHookSeconds, blockSeconds), blockSeconds);
    synth->m_blockHookSeconds = 0.0f;
    return 0;
}

bool CSynth::RunDriverBlockHooks(unsigned frames) {
    if (!InternalMode()) {
        m_blockHookSeconds = 0.0f;
        return true;
    }
    const Clock::time_point start = Clock::now();
    if (!m_blockHooks.Run(frames))
        return false;
    m_blockHookSeconds = SecondsSince(start);
    return true;
}

void CSynth::OnDirectSoundBlock(int count, short* samples) {
    m_blockHookSeconds = 0.0f;
    if (!m_mute && !RunDriverBlockHooks(unsigned(count / 2))) {
        ZeroSamples(samples, count);
        return;
    }
    // A rebuild on the GUI thread holds the lock: this block is silence.
    if (!TryLock()) {
        ZeroSamples(samples, count);
        return;
    }
    if (m_mute) {
        ZeroSamples(samples, count);
        Unlock();
        return;
    }
    const float blockSeconds = m_sampleRate > 0 ? float(count) / (2.0f * float(m_sampleRate)) : 0;
    const Clock::time_point start = Clock::now();
    CAudioDevice* device = m_pDirectSoundOut && g_driverState == 1 && m_pCode && m_pInitCode
                               ? AudioDeviceOf(m_pDirectSoundOut)
                               : nullptr;
    if (device) {
        device->FillOutput(count, samples);
        if (m_mute)
            ZeroSamples(samples, count);
    } else {
        ZeroSamples(samples, count);
    }
    Unlock();
    UpdateCpuLoad(LoadOf(SecondsSince(start) + m_blockHookSeconds, blockSeconds), blockSeconds);
}

void CSynth::OnDirectSoundCapture(int count, const short* samples) {
    if (!m_pDirectSoundIn || g_driverState != 1)
        return;
    // Dropped while the GUI thread holds the lock.
    if (!TryLock())
        return;
    if (CAudioDevice* in = AudioDeviceOf(m_pDirectSoundIn))
        in->ReadInput(count, samples);
    Unlock();
}

void CSynth::UpdateCpuLoad(float load, float seconds) {
    if (load == 0.0f && seconds == 0.0f) {
        m_cpuLoadMean = 0.0f;
        m_cpuLoadSeconds = 0.0f;
        m_cpuLoadBlocks = 0;
        m_cpuLoad.store(-1.0f, std::memory_order_relaxed);
        return;
    }
    const float n = float(m_cpuLoadBlocks);
    m_cpuLoadMean = (n * m_cpuLoadMean + load) / (n + 1.0f);
    ++m_cpuLoadBlocks;
    m_cpuLoadSeconds += seconds;
    if (m_cpuLoadSeconds >= 0.5f) {
        m_cpuLoad.store(m_cpuLoadMean, std::memory_order_relaxed);
        m_cpuLoadSeconds = 0.0f;
        m_cpuLoadMean = 0.0f;
        m_cpuLoadBlocks = 0;
    }
}

namespace {
// An output that runs: its driver is the running one and it has a device selected.
CAudioDevice* RunningOutput(CInst* out, int driverState) {
    if (!out || g_driverState != driverState)
        return nullptr;
    CAudioDevice* d = AudioDeviceOf(out);
    return d && d->GetSelectedIndex() >= 0 ? d : nullptr;
}
} // namespace

int CSynth::GetRunningSampleCount() {
    // A plug-in plays through its TP Out when it has one, as GetActiveSoundProcess takes it, and
    // through its Mono Outs otherwise.
    if (EngineIsExported()) {
        CAudioDevice* d = m_pHostOut ? AudioDeviceOf(m_pHostOut) : nullptr;
        return d ? d->GetRunningSampleCount() : m_pluginSampleCounter;
    }
    // The output that plays, in the order GetActiveSoundProcess takes: a driver's output before a
    // TP Out, which the editor compiles without playing it.
    if (CAudioDevice* d = RunningOutput(m_pAsioOut, 2))
        return d->GetRunningSampleCount();
    if (CAudioDevice* d = RunningOutput(m_pDirectSoundOut, 1))
        return d->GetRunningSampleCount();
    if (m_pHostOut) {
        CAudioDevice* d = AudioDeviceOf(m_pHostOut);
        return d ? d->GetRunningSampleCount() : 0;
    }
    return 0;
}

bool CSynth::IsAudioRunning() {
    return RunningOutput(m_pAsioOut, 2) || RunningOutput(m_pDirectSoundOut, 1) || m_pHostOut ||
           EngineIsExported();
}

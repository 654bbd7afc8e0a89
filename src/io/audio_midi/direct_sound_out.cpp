/*
 * Feeds a DirectSound device from two mono inputs: the engine's audio side calls FillOutput, which
 * runs the compiled section block by block and converts its floats to interleaved 16-bit samples.
 * The engine keeps one current output in m_pDirectSoundOut; the constructor and Reconnect claim
 * that slot only when it is empty, and the destructor and Disconnect clear it only when it holds
 * this component. Selector changes go through the engine, which starts or stops the device, while
 * DeviceStarted and DeviceStopped bring the selector's running mark up to date. CompileInit stands
 * apart: it is static and uses no component state.
 */
#include "io/audio_midi/direct_sound_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/comp.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/program_emit.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "io/audio_midi/direct_sound.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"

namespace {
constexpr int kChannels = 2;
} // namespace

CInstDirectSoundOut::CInstDirectSoundOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioOutBase(synth, parent, symbol, x, y, kMaxChannels, kBufferFrames) {
    CSynth* s = GetSynth();
    if (s) {
        s->Lock();
        m_section = new CSoundProcess(s);
        s->Unlock();
    }
    RefreshOptions();
    bool running = false;
    // The first component claims the slot; a later one leaves it alone and does not show the
    // device as running. The result is carried out in a flag so that DeviceStarted is called after
    // the lock is released.
    if (s) {
        s->Lock();
        if (!s->m_pDirectSoundOut)
            s->m_pDirectSoundOut = this;
        running = s->m_pDirectSoundOut == this && s->HasDirectSoundDevice();
        s->Unlock();
    }
    if (running)
        DeviceStarted(s->GetDirectSoundDeviceIndex());
    CreateInputs();
    SetSize(m_width + 2.0f, m_height);
    RegisterWithSynth();
}

CInstDirectSoundOut::~CInstDirectSoundOut() {
    if (CSynth* s = GetSynth()) {
        s->Lock();
        if (s->m_pDirectSoundOut == this)
            s->m_pDirectSoundOut = nullptr;
        s->Unlock();
    }
}

void CInstDirectSoundOut::CreateInputs() {
    // Only tops the inputs up to two, so a second call adds nothing. The offsets come out as 3 for
    // input 0 and 5 for input 1.
    while (GetInputCount() < kChannels) {
        const int k = GetInputCount();
        auto* input = new CInstInput(this, 0, 2 * k + 3, ctMono);
        input->m_index = BYTE(k);
        m_inputs.Add(input);
    }
}

void CInstDirectSoundOut::RefreshOptions() {
    m_options.RemoveAll();
    CDXLMain::GetOutputDeviceNames(m_options);
}

int CInstDirectSoundOut::GetRowCount() {
    // With both inputs present the result is at least 2 * 2 + 3 = 7, so a short device list still
    // leaves room for them.
    return std::max(CInstOptionSelector::GetRowCount(), 2 * GetInputCount() + 3);
}

void CInstDirectSoundOut::SelectOption(int index, bool fromUser) {
    // An index outside the list changes nothing, but SendCode still runs. The base class records
    // the selection before the engine is asked to start the device.
    if (index >= 0 && index < m_options.GetSize()) {
        CInstOptionSelector::SelectOption(index, fromUser);
        if (CSynth* synth = GetSynth()) {
            synth->StartDirectSound(false);
            synth->Recompile(true);
            synth->UpdateSampleRateFromDriver(false);
        }
    }
    SendCode();
}

void CInstDirectSoundOut::DeselectOption(int index) {
    if (index >= 0 && index < m_options.GetSize()) {
        CInstOptionSelector::DeselectOption(index);
        if (CSynth* synth = GetSynth()) {
            synth->StopDirectSound(true);
            synth->UpdateCpuLoad(0, 0);
            synth->UpdateSampleRateFromDriver(false);
        }
    }
    SendCode();
}

void CInstDirectSoundOut::DeviceStarted(int device) {
    SetRunningOption(device);
    CSynth* synth = GetSynth();
    // The options are redrawn only while the module that contains this component is the one being
    // shown.
    if (synth && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom)
        InvalidateOptions();
}

void CInstDirectSoundOut::DeviceStopped() {
    if (GetSelectedIndex() >= 0)
        SetRunningOption(-1);
    CSynth* synth = GetSynth();
    if (synth && !EngineIsStandaloneExe() && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

// Scales and truncates toward zero: 0.5 gives 16383.5 and so 16383. The lower test is written
// negated because every comparison with NaN is false, which sends NaN into that branch to become 0
// before the cast, where it would be undefined.
short CInstDirectSoundOut::ToSample(float value) {
    const float scaled = value * 32767.0f;
    // Out-of-range values are limited instead of wrapping in 16 bits.
    if (!(scaled > -32767.0f))
        return std::isnan(scaled) ? 0 : -32767;
    if (scaled >= 32767.0f)
        return 32767;
    return short(scaled);
}

void CInstDirectSoundOut::FillOutput(int count, short* samples) {
    if (!samples || count <= 0)
        return;
    // Without a compiled section the block is silence, and the return also skips ProcessVoices.
    if (!m_compiled) {
        std::memset(samples, 0, sizeof(short) * size_t(count));
        return;
    }
    const int frames = count / 2;
    // Blocks never exceed the 8192 frames of a channel buffer: count 20000 is 10000 frames, run as
    // 8192 and then 1808.
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kBufferFrames);
        RunSection(n, kChannels);
        const float* left = ChannelBuffer(0);
        const float* right = ChannelBuffer(1);
        for (int f = 0; f < n; ++f) {
            samples[2 * (done + f)] = ToSample(left[f]);
            samples[2 * (done + f) + 1] = ToSample(right[f]);
        }
        done += n;
    }
    // An odd count leaves one sample outside the stereo frames: with 5 samples the loop writes 0
    // to 3 and this clears index 4.
    if (count & 1)
        samples[count - 1] = 0;
    if (CSynth* synth = GetSynth())
        synth->ProcessVoices(frames);
}

void CInstDirectSoundOut::AfterLoad() {
    if (GetSynth())
        CInstAudioOutBase::L2R_ReLink(NextTriggerId(), 0);
}

void CInstDirectSoundOut::Disconnect() {
    if (CSynth* synth = GetSynth(); synth && synth->m_pDirectSoundOut == this) {
        // The input side shares the device, so it is stopped only when no Direct Sound In has a
        // device selected.
        CAudioDevice* in = AudioDeviceOf(synth->m_pDirectSoundIn);
        if (!(in && in->GetSelectedIndex() >= 0))
            synth->StopDirectSound(false);
        synth->Lock();
        synth->m_pDirectSoundOut = nullptr;
        synth->Unlock();
        synth->UpdateCpuLoad(0, 0);
        synth->UpdateSampleRateFromDriver(false);
        synth->RefreshAudioDeviceLists();
    }
    CInst::Disconnect();
}

void CInstDirectSoundOut::Reconnect() {
    CInst::Reconnect();
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (!synth->m_pDirectSoundOut)
        synth->m_pDirectSoundOut = this;
    // The base class is reconnected and an empty slot claimed before the device is started.
    if (synth->HasDirectSoundDevice())
        synth->StartDirectSound(false);
    synth->RefreshAudioDeviceLists();
    synth->Reinitialise(true, false, false);
    synth->UpdateSampleRateFromDriver(false);
}

// ---- The compile frame's init program -----------------------------------------------------------

int CInstDirectSoundOut::CompileInit(CSynth* synth, int passId, const CPtrArray* inputs, BYTE* initCode,
                                     int capacity, CSoundProcess* process, CStringArray*, std::vector<int>*) {
    static constexpr int kInitStage[] = {0};
    auto roots = [&](int stage, BYTE* code, int* pos) {
        CComp::CompileStage(passId, inputs, synth, code, process, stage, pos);
    };
    bool fitted = false;
    const int length = EmitCodeFunction(initCode, capacity, kInitStage, 1, roots, &fitted);
    if (length > kCompFrameWarnSize)
        AfxMessageBox("CInstDirectSoundOut::CompileInit> error: codeInit>90000", MB_OK);
    if (!fitted)
        AfxMessageBox("Memory error", MB_OK);
    // A program that did not fit must return more than capacity, so that the caller can tell. With
    // capacity 1000 and an unfitted length of 990 the result is 1001.
    return fitted || length > capacity ? length : capacity + 1;
}

void InstallDirectSoundOutCalls() {
    CEngineComponentCalls calls;
    calls.directSoundCompileInit = &CInstDirectSoundOut::CompileInit;
    SetEngineComponentCalls(calls);
}

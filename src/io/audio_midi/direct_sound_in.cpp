/*
 * Offers the captured side of the shared DirectSound stream as two mono outputs and lets the user
 * pick the device that stream runs on. The synth holds one slot for such a component: the
 * constructor or Reconnect claims it when empty, and Disconnect or the destructor gives it up.
 * Selecting an option restarts the stream through the synth, DeviceStarted and DeviceStopped bring
 * the shown selection in line with it, and ReadInput splits each captured block into the two
 * channel buffers.
 */
#include "io/audio_midi/direct_sound_in.h"

#include <algorithm>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "io/audio_midi/direct_sound.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"

namespace {
constexpr int kChannels = 2;
} // namespace

CInstDirectSoundIn::CInstDirectSoundIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioInBase(synth, parent, symbol, x, y, kChannels) {
    RefreshOptions();
    CompileProgram(kChannels);
    bool running = false;
    CSynth* s = GetSynth();
    if (s) {
        s->Lock();
        // The first component keeps the slot; a later one does not displace it and so does not
        // show the device as running.
        if (!s->m_pDirectSoundIn)
            s->m_pDirectSoundIn = this;
        running = s->m_pDirectSoundIn == this && s->HasDirectSoundDevice();
        s->Unlock();
    }
    if (running)
        DeviceStarted(s->GetDirectSoundDeviceIndex());
    CreateOutputs();
    RegisterWithSynth();
}

CInstDirectSoundIn::~CInstDirectSoundIn() {
    if (CSynth* s = GetSynth()) {
        s->Lock();
        // Only the holder empties the slot, so destroying a second component leaves the first one
        // registered, and the synth keeps no pointer to a destroyed holder.
        if (s->m_pDirectSoundIn == this)
            s->m_pDirectSoundIn = nullptr;
        s->Unlock();
    }
}

void CInstDirectSoundIn::CreateOutputs() {
    // Counting from the outputs already present makes a repeated call harmless: AfterLoad adds
    // only those missing. They sit at rows 3 and 5.
    while (GetOutputCount() < kChannels) {
        const int k = GetOutputCount();
        auto* output = new CInstOutput(this, int(m_width), 2 * k + 3, ctMono);
        output->m_index = BYTE(k);
        m_outputs.Add(output);
    }
}

void CInstDirectSoundIn::RefreshOptions() {
    // Options follow device order, so an option's index doubles as the device number that
    // DeviceStarted receives.
    m_options.RemoveAll();
    CDXLMain::GetOutputDeviceNames(m_options);
}

int CInstDirectSoundIn::GetRowCount() {
    // Two outputs need at least 2 * 2 + 3 = 7 rows, however short the device list is.
    return std::max(CInstOptionSelector::GetRowCount(), 2 * GetOutputCount() + 3);
}

void CInstDirectSoundIn::SelectOption(int index, bool fromUser) {
    CSynth* synth = GetSynth();
    if (index < 0 || index >= m_options.GetSize() || !synth)
        return;
    CInstOptionSelector::SelectOption(index, fromUser);
    synth->StartDirectSound(true);
    synth->Recompile(true);
    synth->UpdateSampleRateFromDriver(false);
}

void CInstDirectSoundIn::DeselectOption(int index) {
    if (index < 0 || index >= m_options.GetSize())
        return;
    CSynth* synth = GetSynth();
    if (synth && index == GetSelectedIndex()) {
        synth->StopDirectSound(true);
        synth->UpdateSampleRateFromDriver(false);
    }
    CInstOptionSelector::DeselectOption(index);
}

bool CInstDirectSoundIn::MouseClick(float x, float y) {
    const float bx = m_alignLeft ? 0.5f : m_width - 2.1f;
    const float by = float(GetRowCount() - 2);
    // With a device selected, a click in this 1.6-unit square is consumed here and never reaches
    // the option list. With 7 rows it spans y from 5 to 6.6.
    if (GetSelectedIndex() >= 0 && x >= bx && x <= bx + 1.6f && y >= by && y <= by + 1.6f)
        return true;
    return CInstOptionSelector::MouseClick(x, y);
}

void CInstDirectSoundIn::ReadInput(int count, const short* samples) {
    m_readIndex = 0;
    if (!samples || m_channels < kChannels)
        return;
    // The stream delivers 256 frames; anything beyond the buffers is dropped.
    const int frames = std::min(count / 2, kBufferFrames);
    float* left = ChannelBuffer(0);
    float* right = ChannelBuffer(1);
    for (int f = 0; f < frames; ++f) {
        // count covers both channels, so 512 samples make 256 frames. Full scale 32767 becomes
        // 1.0, while -32768 lands just below -1.0.
        left[f] = float(samples[2 * f]) / 32767.0f;
        right[f] = float(samples[2 * f + 1]) / 32767.0f;
    }
}

void CInstDirectSoundIn::DeviceStarted(int device) {
    SetRunningOption(device);
    CSynth* synth = GetSynth();
    if (synth && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom)
        InvalidateOptions();
}

void CInstDirectSoundIn::DeviceStopped() {
    if (GetSelectedIndex() < 0)
        return;
    SetRunningOption(-1);
    // Clearing the buffers keeps the last captured block from lingering after the stream ends.
    ClearChannels();
    CSynth* synth = GetSynth();
    if (synth && !EngineIsStandaloneExe() && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

void CInstDirectSoundIn::AfterLoad() {
    if (GetSelectedIndex() >= 0)
        CreateOutputs();
}

void CInstDirectSoundIn::Disconnect() {
    if (CSynth* synth = GetSynth(); synth && synth->m_pDirectSoundIn == this) {
        CAudioDevice* out = AudioDeviceOf(synth->m_pDirectSoundOut);
        // Input and output share one duplex stream, so it is stopped only if the output component
        // has no device selected.
        if (!(out && out->GetSelectedIndex() >= 0))
            synth->StopDirectSound(false);
        synth->Lock();
        synth->m_pDirectSoundIn = nullptr;
        synth->Unlock();
        synth->UpdateCpuLoad(0, 0);
        synth->UpdateSampleRateFromDriver(false);
        synth->RefreshAudioDeviceLists();
    }
    CInst::Disconnect();
}

void CInstDirectSoundIn::Reconnect() {
    CInst::Reconnect();
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (!synth->m_pDirectSoundIn)
        synth->m_pDirectSoundIn = this;
    if (synth->HasDirectSoundDevice())
        synth->StartDirectSound(false);
    synth->RefreshAudioDeviceLists();
    synth->UpdateSampleRateFromDriver(false);
}

/*
 * Renders the engine's compiled audio section to the output channels of an ASIO driver and keeps
 * the component's mono inputs matched to those channels. Selecting an option starts the driver,
 * after which UpdateChannels can size and name the inputs; ProcessBlock then renders each driver
 * block into channel buffers and copies them out. AfterRun keeps a recording that
 * R2L_GetFloatArray hands out as a copy. One component per engine holds m_pAsioOut: it is taken
 * when free and given up on Disconnect or destruction.
 */
#include "io/audio_midi/asio_out.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/channel_rebuild.h"
#include "io/audio_midi/device_lock.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {

const char* const kNotApplicable = "*not applicable";

// Null channel pointers are skipped. With 40 driver channels and from = 32, channels 32 to 39 are
// cleared; with 2 channels nothing is.
void ZeroOutputs(float** outputs, int count, int frames, int from = 0) {
    if (!outputs || frames <= 0)
        return;
    for (int i = from; i < count; ++i) {
        if (outputs[i])
            std::memset(outputs[i], 0, sizeof(float) * size_t(frames));
    }
}

int DriverOutputCount() {
    return AsioIsLoaded() ? std::max(0, AsioGetOutputChannelCount()) : 0;
}

} // namespace

void DrawPanelButton(gfx::Graphics* g, const gfx::RectF& sq, bool enabled) {
    if (!g)
        return;
    g->FillEllipse(gfx::SolidBrush(enabled ? gfx::Color(128, 128, 128) : gfx::Color(115, 115, 115)), sq);
    // The drawing uses an 8 by 8 grid and so scales with the square: at a width of 16, u is 2 and
    // the pen 1 wide. The 120 degrees each arc leaves open form a jaw.
    const float u = sq.Width / 8.0f;
    gfx::Pen pen(enabled ? gfx::Color(255, 255, 255) : gfx::Color(192, 192, 192), sq.Width / 16.0f);
    g->DrawArc(pen, sq.X + 1.4f * u, sq.Y + 4.6f * u, 2 * u, 2 * u, 185, 240);
    g->DrawArc(pen, sq.X + 4.6f * u, sq.Y + 1.4f * u, 2 * u, 2 * u, 15, 240);
    g->DrawLine(pen, sq.X + 3 * u, sq.Y + 5 * u, sq.X + 5 * u, sq.Y + 3 * u);
}

CInstAsioOut::CInstAsioOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioOutBase(synth, parent, symbol, x, y, kMaxChannels, kBufferFrames), m_record(kRecordCapacity, 0.0f) {
    RefreshOptions();
    if (CSynth* s = GetSynth()) {
        bool running = false;
        {
            // The first ASIO Out takes the slot and later ones leave it alone. DeviceStarted
            // rebuilds the inputs, so it is called only after these locks are released.
            CDeviceLock locks(s);
            if (!s->m_pAsioOut)
                s->m_pAsioOut = this;
            running = s->m_pAsioOut == this && g_driverState == 2 && s->HasAsioDevice();
            if (running)
                g_asioOutComponent = this;
        }
        if (running)
            DeviceStarted(s->GetAsioDeviceIndex());
    }
    UpdateChannels();
    SetSize(m_width + 2.0f, m_height);
    RegisterWithSynth();
}

CInstAsioOut::~CInstAsioOut() {
    if (CSynth* s = GetSynth()) {
        // Both pointers are cleared under the device locks while the object is still whole, so
        // nothing that takes these locks finds it half destroyed.
        CDeviceLock locks(s);
        if (s->m_pAsioOut == this)
            s->m_pAsioOut = nullptr;
        if (g_asioOutComponent == this)
            g_asioOutComponent = nullptr;
    }
    for (int i = 0; i < m_inputStash.GetSize(); ++i)
        delete static_cast<CInstInput*>(m_inputStash.GetAt(i));
    m_inputStash.RemoveAll();
}

void CInstAsioOut::RefreshOptions() {
    m_options.RemoveAll();
    AsioGetDriverNames(m_options);
}

int CInstAsioOut::GetRowCount() {
    // Input n sits at row 2n + 3, so four inputs reach row 9 and need 11 rows. The selector's own
    // rows get 2 more for the panel button, which PanelButton places 2 rows above the bottom.
    return std::max(CInstOptionSelector::GetRowCount() + 2, 2 * GetInputCount() + 3);
}

void CInstAsioOut::SelectOption(int index, bool fromUser) {
    if (index >= 0 && index < m_options.GetSize()) {
        CInstOptionSelector::SelectOption(index, fromUser);
        CSynth* synth = GetSynth();
        // The driver must be started before UpdateChannels, which counts no channels while none is
        // loaded. During LoadData m_loading keeps a selection from starting anything.
        if (synth && !m_loading) {
            synth->StartAsio(false);
            UpdateChannels();
            synth->Reinitialise(true, false, false);
            synth->UpdateSampleRateFromDriver(false);
        }
    }
    SendCode();
}

void CInstAsioOut::DeselectOption(int index) {
    if (index >= 0 && index < m_options.GetSize()) {
        if (CSynth* synth = GetSynth()) {
            synth->StopAsio(true);
            synth->UpdateCpuLoad(0, 0);
            synth->UpdateSampleRateFromDriver(false);
        }
        CInstOptionSelector::DeselectOption(index);
    }
    SendCode();
}

void CInstAsioOut::UpdateChannels() {
    const int count = std::min(DriverOutputCount(), kMaxChannels);
    RebuildChannels<CInstInput>(m_inputs, m_inputStash, count,
                                [this](int n) { return new CInstInput(this, 0, 2 * n + 3, ctMono); });
    // Inputs still present beyond the driver's channels become templates with the not applicable
    // label: with 4 inputs and 2 channels, inputs 2 and 3 change.
    for (int i = 0; i < GetInputCount(); ++i) {
        CInstInput* input = GetInput(i);
        const bool live = i < count;
        if (input->GetType() != (live ? ctMono : ctTemplate))
            input->SetType(live ? ctMono : ctTemplate);
        input->m_label = live ? AsioGetOutputChannelName(i) : CString(kNotApplicable);
    }
}

void CInstAsioOut::DeviceStarted(int device) {
    SetRunningOption(device);
    UpdateChannels();
    CSynth* synth = GetSynth();
    if (synth && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom)
        InvalidateOptions();
}

void CInstAsioOut::DeviceStopped() {
    if (GetSelectedIndex() >= 0)
        SetRunningOption(-1);
    CSynth* synth = GetSynth();
    if (synth && !EngineIsStandaloneExe() && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

void CInstAsioOut::OnCompileStart() {
    std::fill(m_record.begin(), m_record.end(), 0.0f);
    m_signalSeen = 0;
    m_recordCount = 0;
}

void CInstAsioOut::AfterRun(int frames) {
    // Leading silence is not recorded: the scan looks for one nonzero sample on a channel that has
    // a source, and the block holding it is then kept from its first frame.
    if (!m_signalSeen) {
        for (size_t i = 0; i < m_channelSources.size() && !m_signalSeen; ++i) {
            if (!m_channelSources[i])
                continue;
            const float* buffer = ChannelBuffer(int(i));
            for (int f = 0; f < frames; ++f) {
                if (buffer[f] != 0.0f) {
                    m_signalSeen = 1;
                    break;
                }
            }
        }
    }
    // Only channel 0 is recorded, whichever channel started the recording. At a count of 94000 a
    // block of 512 still fits the limit, at 94500 it doesn't; the limit lies below
    // kRecordCapacity, so the copy stays inside m_record.
    if (m_signalSeen && m_recordCount + frames < kRecordLimit) {
        std::memcpy(m_record.data() + m_recordCount, ChannelBuffer(0), sizeof(float) * size_t(frames));
        m_recordCount += frames;
    }
}

void CInstAsioOut::ProcessBlock(float**, float** outputs, int, int outputCount, int frames, int) {
    CSynth* synth = GetSynth();
    if (!synth || frames <= 0)
        return;
    m_blockFrames = frames;
    if (synth->m_mute || !m_compiled) {
        // Nothing compiled yet: the device plays silence rather than what its buffers held.
        ZeroOutputs(outputs, outputCount, frames);
        return;
    }
    // R2L_GetFloatArray takes the same lock to copy the recording. No path between here and Unlock
    // returns early.
    synth->Lock();
    const int channels = std::min(outputCount, kMaxChannels);
    // Blocks longer than the channel buffers are rendered in chunks.
    for (int done = 0; done < frames;) {
        // 40000 frames become chunks of 32768 and 7232, the second copied to offset 32768 of each
        // driver buffer.
        const int n = std::min(frames - done, kBufferFrames);
        RunSection(n, channels);
        for (int i = 0; i < channels; ++i) {
            if (outputs && outputs[i])
                std::memcpy(outputs[i] + done, ChannelBuffer(i), sizeof(float) * size_t(n));
        }
        done += n;
    }
    // Channels beyond the buffers stay silent.
    ZeroOutputs(outputs, outputCount, frames, channels);
    // Mute is tested again because it may have been set since the first test; what was copied is
    // then wiped. Otherwise ProcessVoices is called once for the whole block, not per chunk.
    if (synth->m_mute)
        ZeroOutputs(outputs, outputCount, frames);
    else
        synth->ProcessVoices(frames);
    synth->Unlock();
}

void CInstAsioOut::InputLinksChanged(int) {
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
}

void CInstAsioOut::AfterLoad() {
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
    if (GetSynth())
        CInstAudioOutBase::L2R_ReLink(NextTriggerId(), 0);
}

CString CInstAsioOut::R2L_GetString(int id, int out, int flag) {
    if (GetSelectedIndex() < 0)
        return "No audio code compiled";
    return CString::Formatted("Buffer=%d\r\n", m_blockFrames.load()) +
           CInstAudioOutBase::R2L_GetString(id, out, flag);
}

std::vector<float>* CInstAsioOut::R2L_GetFloatArray(int, int) {
    // Null until a nonzero sample has been seen. The caller gets a copy made under the engine
    // lock, so recording can go on meanwhile; the next call overwrites that copy.
    if (!m_signalSeen)
        return nullptr;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    m_recordArray.assign(m_record.begin(), m_record.begin() + std::clamp(m_recordCount, 0, kRecordCapacity));
    if (synth)
        synth->Unlock();
    return &m_recordArray;
}

void CInstAsioOut::SaveData(CArchive& ar) {
    CInstOptionSelector::SaveData(ar);
    ar << GetInputCount();
}

void CInstAsioOut::LoadData(CArchive& ar, WORD version) {
    m_loading = 1;
    try {
        CInstOptionSelector::LoadData(ar, version);
        int n = 0;
        ar >> n;
        // Inputs beyond the driver's channels the component can serve are damage.
        if (n < 0 || n > kMaxChannels)
            throw CArchiveException(CArchiveException::badSchema, "ASIO Out: bad channel count");
        while (GetInputCount() < n) {
            const int k = GetInputCount();
            auto* input = new CInstInput(this, 0, 2 * k + 3, ctMono);
            input->m_index = BYTE(k);
            m_inputs.Add(input);
        }
    } catch (...) {
        m_loading = 0;
        throw;
    }
    m_loading = 0;
}

gfx::RectF CInstAsioOut::PanelButton() {
    const float x = m_alignLeft ? 0.5f : m_width - 2.1f;
    return gfx::RectF(x, float(GetRowCount() - 2), 1.6f, 1.6f);
}

void CInstAsioOut::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInstOptionSelector::DrawFace(g, x, y, scale);
    const gfx::RectF b = PanelButton();
    DrawPanelButton(g, gfx::RectF(x + b.X * scale, y + b.Y * scale, b.Width * scale, b.Height * scale),
                    GetSelectedIndex() >= 0);
}

bool CInstAsioOut::MouseClick(float x, float y) {
    const gfx::RectF b = PanelButton();
    if (GetSelectedIndex() >= 0 && x >= b.X && x <= b.X + b.Width && y >= b.Y && y <= b.Y + b.Height)
        return true;
    return CInstOptionSelector::MouseClick(x, y);
}

void CInstAsioOut::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != kMouseLeftDown)
        return;
    const gfx::RectF b = PanelButton();
    const float x = record->x - float(m_x), y = record->y - float(m_y);
    if (x >= b.X && x <= b.X + b.Width && y >= b.Y && y <= b.Y + b.Height) {
        CSynth* synth = GetSynth();
        // Settings may change in the panel, so the driver is restarted afterwards. Without a
        // selection the click is still used up and doesn't reach the option list.
        if (GetSelectedIndex() >= 0 && synth) {
            AsioShowControlPanel();
            synth->UpdateSampleRateFromDriver(false);
            synth->StopAsio(false);
            synth->StartAsio(false);
        }
        return;
    }
    CInstOptionSelector::MouseEvent(record);
}

void CInstAsioOut::Disconnect() {
    if (CSynth* synth = GetSynth(); synth && synth->m_pAsioOut == this) {
        // An ASIO In with a selected option still needs the driver, so it is left running and only
        // this component's registration goes.
        const bool inputRuns = synth->m_pAsioIn && AudioDeviceOf(synth->m_pAsioIn) &&
                               AudioDeviceOf(synth->m_pAsioIn)->GetSelectedIndex() >= 0;
        if (!inputRuns)
            synth->StopAsio(false);
        {
            CDeviceLock locks(synth);
            synth->m_pAsioOut = nullptr;
            if (g_asioOutComponent == this)
                g_asioOutComponent = nullptr;
        }
        synth->UpdateCpuLoad(0, 0);
        synth->UpdateSampleRateFromDriver(false);
        synth->RefreshAudioDeviceLists();
    }
    CInst::Disconnect();
}

void CInstAsioOut::Reconnect() {
    CInst::Reconnect();
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // Another ASIO Out may have taken the slot in the meantime and then keeps it.
    if (!synth->m_pAsioOut)
        synth->m_pAsioOut = this;
    if (synth->HasAsioDevice()) {
        synth->StartAsio(false);
        synth->UpdateSampleRateFromDriver(false);
    }
    synth->RefreshAudioDeviceLists();
    synth->Reinitialise(true, false, false);
}

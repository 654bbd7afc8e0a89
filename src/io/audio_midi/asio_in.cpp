/*
 * Feeds audio captured by the ASIO driver into the patch, one outlet per driver input. Choosing an
 * option starts the driver, after which UpdateChannels fits the outlets to its channel count and
 * recompiles the module's program. ReadInputs copies each block into the channel buffers and
 * resets the read position. A synth keeps one such module in m_pAsioIn, claimed only while that
 * slot is empty, and g_asioInComponent points at the module attached to the running device; the
 * constructor, destructor and Disconnect change these under CDeviceLock.
 */
#include "io/audio_midi/asio_in.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/channel_rebuild.h"
#include "io/audio_midi/device_lock.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"

namespace {

const char* const kNotApplicable = "*not applicable";

// Zero without a loaded driver, so UpdateChannels then treats every remaining outlet as not live.
int DriverInputCount() {
    return AsioIsLoaded() ? std::max(0, AsioGetInputChannelCount()) : 0;
}

bool InRect(const gfx::RectF& b, float x, float y) {
    return x >= b.X && x <= b.X + b.Width && y >= b.Y && y <= b.Y + b.Height;
}

} // namespace

// A second module in the same synth finds m_pAsioIn taken and leaves it alone. If this module got
// the slot and the synth's device is already running, it attaches at once instead of waiting for
// the next start; DeviceStarted is called after the lock's scope has ended.
CInstAsioIn::CInstAsioIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioInBase(synth, parent, symbol, x, y, kMaxChannels) {
    m_readWrap = 512;
    RefreshOptions();
    CompileProgram(2);
    if (CSynth* s = GetSynth()) {
        bool running = false;
        {
            CDeviceLock locks(s);
            if (!s->m_pAsioIn)
                s->m_pAsioIn = this;
            running = s->m_pAsioIn == this && g_driverState == 2 && s->HasAsioDevice();
            if (running)
                g_asioInComponent = this;
        }
        if (running)
            DeviceStarted(s->GetAsioDeviceIndex());
    }
    RegisterWithSynth();
}

// Both pointers are cleared under the device lock, and only where they refer to this module, so
// another module's claim survives. Outlets in the stash are owned here and must be deleted here.
CInstAsioIn::~CInstAsioIn() {
    if (CSynth* s = GetSynth()) {
        CDeviceLock locks(s);
        if (s->m_pAsioIn == this)
            s->m_pAsioIn = nullptr;
        if (g_asioInComponent == this)
            g_asioInComponent = nullptr;
    }
    for (int i = 0; i < m_outputStash.GetSize(); ++i)
        delete static_cast<CInstOutput*>(m_outputStash.GetAt(i));
    m_outputStash.RemoveAll();
}

void CInstAsioIn::RefreshOptions() {
    m_options.RemoveAll();
    AsioGetDriverNames(m_options);
}

// Outlet n sits at row 2n + 3, so four outlets end at row 9 and ask for 11 rows. The option list
// asks for two rows beyond its own, and the larger need wins.
int CInstAsioIn::GetRowCount() {
    return std::max(CInstOptionSelector::GetRowCount() + 2, 2 * GetOutputCount() + 3);
}

void CInstAsioIn::SelectOption(int index, bool fromUser) {
    CSynth* synth = GetSynth();
    if (index < 0 || index >= m_options.GetSize() || !synth)
        return;
    CInstOptionSelector::SelectOption(index, fromUser);
    // The driver must be started before UpdateChannels, which takes its count and names from the
    // loaded driver.
    synth->StartAsio(true);
    UpdateChannels();
    synth->Recompile(true);
    synth->UpdateSampleRateFromDriver(false);
}

void CInstAsioIn::DeselectOption(int index) {
    if (index < 0 || index >= m_options.GetSize())
        return;
    CSynth* synth = GetSynth();
    // Only deselecting the current option stops the driver. The comparison comes before the base
    // call, while the selection is still in place.
    if (synth && index == GetSelectedIndex()) {
        synth->StopAsio(true);
        synth->UpdateSampleRateFromDriver(false);
    }
    CInstOptionSelector::DeselectOption(index);
}

void CInstAsioIn::UpdateChannels() {
    const int count = DriverInputCount();
    const int column = int(m_width);
    RebuildChannels<CInstOutput>(m_outputs, m_outputStash, count,
                                 [this, column](int n) { return new CInstOutput(this, column, 2 * n + 3, ctMono); });
    // Outlets left over past the driver's count become ctTemplate with the placeholder label. With
    // 2 inputs and 3 outlets, outlet 2 is the one marked.
    for (int i = 0; i < GetOutputCount(); ++i) {
        CInstOutput* output = GetOutput(i);
        const bool live = i < count;
        if (output->GetType() != (live ? ctMono : ctTemplate))
            output->SetType(live ? ctMono : ctTemplate);
        output->m_label = live ? AsioGetInputChannelName(i) : CString(kNotApplicable);
    }
    CompileProgram(GetOutputCount());
}

void CInstAsioIn::ReadInputs(float** inputs, float**, int inputCount, int, int frames, int) {
    m_readIndex = 0;
    // The program wraps at the block length; longer blocks than the buffers repeat their start.
    m_readWrap = std::clamp(frames, 1, kBufferFrames);
    // The copy is capped at the buffer size. With zero frames nothing is copied, yet the wrap
    // length stays at least 1.
    const int n = std::min(frames, kBufferFrames);
    for (int i = 0; i < std::min(inputCount, m_channels); ++i) {
        if (inputs && inputs[i] && n > 0)
            std::memcpy(ChannelBuffer(i), inputs[i], sizeof(float) * size_t(n));
    }
}

void CInstAsioIn::DeviceStarted(int device) {
    SetRunningOption(device);
    UpdateChannels();
    CSynth* synth = GetSynth();
    if (synth && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom)
        InvalidateOptions();
}

void CInstAsioIn::DeviceStopped() {
    // Without a selected option there is nothing to undo, so the outlets are left as they are.
    if (GetSelectedIndex() < 0)
        return;
    SetRunningOption(-1);
    ClearChannels();
    CSynth* synth = GetSynth();
    if (synth && !EngineIsStandaloneExe() && m_pParentInstCustom && synth->m_pCurrentModule == m_pParentInstCustom) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

void CInstAsioIn::AfterLoad() {
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
}

void CInstAsioIn::OutputLinksChanged(int) {
    if (GetSelectedIndex() >= 0)
        UpdateChannels();
}

void CInstAsioIn::SaveData(CArchive& ar) {
    CInstOptionSelector::SaveData(ar);
    ar << GetOutputCount();
}

// Reads in the order SaveData wrote: the base data, then the outlet count. Outlets already present
// count towards the total: with 2 present and 6 stored, indices 2 to 5 are added at rows 7 to 13.
void CInstAsioIn::LoadData(CArchive& ar, WORD version) {
    CInstOptionSelector::LoadData(ar, version);
    int n = 0;
    ar >> n;
    // Checked before any outlet is made; the limit also keeps each index within the BYTE it is
    // stored in.
    if (n < 0 || n > 255)
        throw CArchiveException(CArchiveException::badSchema, "ASIO In: bad channel count");
    const int column = int(m_width);
    while (GetOutputCount() < n) {
        const int k = GetOutputCount();
        auto* output = new CInstOutput(this, column, 2 * k + 3, ctMono);
        output->m_index = BYTE(k);
        m_outputs.Add(output);
    }
    CompileProgram(GetOutputCount());
}

gfx::RectF CInstAsioIn::PanelButton() {
    const float x = m_alignLeft ? 0.5f : m_width - 2.1f;
    return gfx::RectF(x, float(GetRowCount() - 2), 1.6f, 1.6f);
}

void CInstAsioIn::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInstOptionSelector::DrawFace(g, x, y, scale);
    const gfx::RectF b = PanelButton();
    DrawPanelButton(g, gfx::RectF(x + b.X * scale, y + b.Y * scale, b.Width * scale, b.Height * scale),
                    GetSelectedIndex() >= 0);
}

bool CInstAsioIn::MouseClick(float x, float y) {
    if (GetSelectedIndex() >= 0 && InRect(PanelButton(), x, y))
        return true;
    return CInstOptionSelector::MouseClick(x, y);
}

void CInstAsioIn::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != kMouseLeftDown)
        return;
    // A press on the button goes no further even when no driver is selected. After the panel call
    // the rate is read again, as the driver's settings may have changed.
    if (InRect(PanelButton(), record->x - float(m_x), record->y - float(m_y))) {
        if (GetSelectedIndex() >= 0) {
            AsioShowControlPanel();
            if (CSynth* synth = GetSynth())
                synth->UpdateSampleRateFromDriver(false);
        }
        return;
    }
    CInstOptionSelector::MouseEvent(record);
}

void CInstAsioIn::Disconnect() {
    if (CSynth* synth = GetSynth(); synth && synth->m_pAsioIn == this) {
        CAudioDevice* out = AudioDeviceOf(synth->m_pAsioOut);
        // The output module shares the driver, so it is stopped only if that module is absent or
        // has no option selected.
        if (!(out && out->GetSelectedIndex() >= 0))
            synth->StopAsio(false);
        {
            CDeviceLock locks(synth);
            synth->m_pAsioIn = nullptr;
            if (g_asioInComponent == this)
                g_asioInComponent = nullptr;
        }
        synth->UpdateSampleRateFromDriver(false);
        synth->RefreshAudioDeviceLists();
    }
    CInst::Disconnect();
}

// Takes the slot only if it is vacant, then restarts the driver if the synth has a device. The
// device lists and sample rate are refreshed last, so they reflect the result of that start.
void CInstAsioIn::Reconnect() {
    CInst::Reconnect();
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (!synth->m_pAsioIn)
        synth->m_pAsioIn = this;
    if (synth->HasAsioDevice())
        synth->StartAsio(false);
    synth->RefreshAudioDeviceLists();
    synth->UpdateSampleRateFromDriver(false);
}

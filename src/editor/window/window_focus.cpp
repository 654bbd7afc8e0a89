// The schematic window's housekeeping: creation, the keyboard focus and with it the audio and
// MIDI devices, size changes, the timer dispatch and the drag timer.
#include "common/build_mode.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"
#include "platform/midi/midi_ports.h"

CSchematicWnd* g_pActiveSchematicWnd = nullptr;
CWnd* g_pLastFocusWnd = nullptr;

namespace {

constexpr UINT_PTR kCpuTimer = 5;
constexpr UINT kCpuTimerMs = 100;

void DirectSoundToSynth(CSynth* synth) {
    CDXLMain::SetActiveSynth(synth);
}

// The ports the engine names are opened and the others closed; with none named and none open
// there is nothing to change (and no MIDI system to wake).
void MidiToSynth(CSynth* synth) {
    bool any = false;
    for (int slot = 0; slot < CSynth::kMidiPortSlots && !any; ++slot)
        any = synth && synth->m_midiPorts[slot] != nullptr;
    for (int port = 0; port < CMidiLMain::kMaxPorts && !any; ++port)
        any = CMidiLMain::MidiIsInPortOpen(port) || CMidiLMain::MidiIsOutPortOpen(port);
    if (any)
        CMidiLMain::MidiOpenPortsForSynth(synth);
}

// The schematic window that took the focus last: the old focus of the next one.
CWnd* g_pPreviousSchematicFocus = nullptr;

} // namespace

// None until the application installs the real ones (with the engines' release calls).
CSchematicWnd::DeviceLayers CSchematicWnd::s_devices;

void CSchematicWnd::InstallDeviceLayers() {
    SetDeviceLayers({&DirectSoundToSynth, &AsioSetActiveSynth, &MidiToSynth});
}

CSchematicWnd::DeviceLayers CSchematicWnd::SetDeviceLayers(const DeviceLayers& layers) {
    const DeviceLayers previous = s_devices;
    s_devices = layers;
    return previous;
}

int CSchematicWnd::OnCreate() {
    if (!HasWindow())
        return -1;
    m_toolTip.Create();
    StartCpuTimer();
    return 0;
}

void CSchematicWnd::StartCpuTimer() {
    if (g_isExported || m_cpuTimer)
        return;
    m_cpuTimer = SetTimer(kCpuTimer, kCpuTimerMs);
}

void CSchematicWnd::StopCpuTimer() {
    if (m_cpuTimer)
        KillTimer(kCpuTimer);
    m_cpuTimer = 0;
}

bool CSchematicWnd::FocusReturnTest() const {
    CSynth* synth = m_modifier.GetSynth();
    if (!m_pFocusWnd)
        return false;
    const bool panelView = synth && synth->m_bPanelView;
    return panelView || (m_modifier.IsFrontPanelMode() && !g_isStandaloneExe);
}

bool CSchematicWnd::ReturnFocusIfAsked() {
    if (!FocusReturnTest())
        return false;
    m_pFocusWnd->SetFocus();
    return true;
}

void CSchematicWnd::OnSetFocus() {
    CWnd* old = g_pPreviousSchematicFocus;
    g_pPreviousSchematicFocus = this;
    OnSetFocus(old);
}

void CSchematicWnd::OnSetFocus(CWnd* old) {
    CSynth* synth = m_modifier.GetSynth();
    // A window without an engine has nothing to hand over.
    const bool panelView = synth && synth->m_bPanelView;
    const bool plugin = g_isExported && !g_isStandaloneExe;
    if (plugin && !panelView && !m_pFocusWnd)
        m_pFocusWnd = old;
    if (FocusReturnTest()) {
        m_bRedrawAllPending = 1;
        m_pFocusWnd->SetFocus();
    }

    if (synth)
        synth->Lock();
    if (g_pActiveSchematicWnd && g_pActiveSchematicWnd != this)
        g_pActiveSchematicWnd->StopCpuTimer();
    StartCpuTimer();
    g_pActiveSchematicWnd = this;
    if (synth)
        synth->Unlock();

    bool handOver;
    if (!g_isExported && !g_isStandaloneExe) {
        // The focus coming back to the window that had it last leaves the devices where they are.
        handOver = old != this;
        g_pLastFocusWnd = old;
    } else {
        handOver = old != m_pFocusWnd || g_isStandaloneExe;
        if (!panelView)
            m_pFocusWnd = old;
    }
    if (!handOver || !synth)
        return;
    if (!synth->m_closing) {
        if (s_devices.directSound)
            s_devices.directSound(synth);
        if (s_devices.asio)
            s_devices.asio(synth);
    }
    if (!synth->m_bPanelView && !g_isStandaloneExe && s_devices.midi)
        s_devices.midi(synth);
}

void CSchematicWnd::OnTimer(UINT_PTR id) {
    switch (id) {
    case kCpuTimer:
        StopCpuTimer();
        if (CSynth* synth = m_modifier.GetSynth())
            ShowCpuLoad(synth->m_cpuLoad.load(std::memory_order_relaxed));
        StartCpuTimer();
        break;
    case 1:
    case 2:
    case 3:
        KillTimer(id);
        m_nLinkTimer = 0;
        LinkProposalStep(id);
        break;
    default:
        break;
    }
}

void CSchematicWnd::OnDragTimer() {
    m_modifier.RefreshShownModuleView();
}

void CSchematicModifier::RefreshShownModuleView() {
    if (!m_pSynth)
        return;
    const gfx::PointF o = GetViewOrigin();
    m_pSynth->DrawCurrentModule(m_pWnd, GetZoom(), int(o.X + 0.5f), int(o.Y + 0.5f));
}

void CSchematicWnd::ForgetFocus() {
    if (g_pActiveSchematicWnd == this)
        g_pActiveSchematicWnd = nullptr;
    if (g_pLastFocusWnd == this)
        g_pLastFocusWnd = nullptr;
    if (g_pPreviousSchematicFocus == this)
        g_pPreviousSchematicFocus = nullptr;
}

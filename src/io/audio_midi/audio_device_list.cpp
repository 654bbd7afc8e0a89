/*
 * Numbers the audio devices of both driver kinds in one process-wide list and lets components read
 * it, pick from it, change the sample rate and reset voices. BuildAudioDeviceList puts DirectSound
 * names first and ASIO drivers after them, so g_audioDsDeviceCount is the offset between a list
 * number and an ASIO option; Audio Select uses it to map in both directions. Audio Devices and
 * Audio Select register with the engine on construction and Reconnect, and leave on Disconnect or
 * destruction.
 */
#include "io/audio_midi/audio_device_list.h"

#include <algorithm>

#include "components/gui/option_selector.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

CStringArray g_audioDeviceNames;
int g_audioDeviceCount = 0;
int g_audioDsDeviceCount = 0;
BYTE g_audioListHasDs = 0;
BYTE g_audioListHasAsio = 0;

namespace {

// A null component or one that is no selector gives null, which SelectedOf reports as -1 and
// Toggle ignores.
CInstOptionSelector* Selector(CInst* c) {
    return dynamic_cast<CInstOptionSelector*>(c);
}

int SelectedOf(CInst* c) {
    CInstOptionSelector* s = Selector(c);
    return s ? s->GetSelectedIndex() : -1;
}

void Toggle(CInst* c, int option) {
    if (CInstOptionSelector* s = Selector(c))
        s->ToggleOption(option);
}

} // namespace

int BuildAudioDeviceList(CSynth* synth) {
    if (!synth)
        return g_audioDeviceCount;
    const BYTE hasDs = synth->m_pDirectSoundOut ? 1 : 0;
    const BYTE hasAsio = synth->m_pAsioIn || synth->m_pAsioOut ? 1 : 0;
    // Only a change in the kinds present queries the drivers again; while they stay the same, the
    // names found earlier are kept until ResetAudioDeviceList.
    if (hasDs != g_audioListHasDs || hasAsio != g_audioListHasAsio) {
        g_audioListHasDs = hasDs;
        g_audioListHasAsio = hasAsio;
        g_audioDsDeviceCount = 0;
        g_audioDeviceNames.RemoveAll();
        if (hasDs) {
            CDXLMain::GetOutputDeviceNames(g_audioDeviceNames);
            // Counted before the ASIO names are appended, since this is their offset.
            g_audioDsDeviceCount = g_audioDeviceNames.GetSize();
        }
        if (hasAsio) {
            CStringArray drivers;
            AsioGetDriverNames(drivers);
            for (int i = 0; i < drivers.GetSize(); ++i)
                g_audioDeviceNames.Add(drivers[i]);
        }
    }
    g_audioDeviceCount = g_audioDeviceNames.GetSize();
    return g_audioDeviceCount;
}

void ResetAudioDeviceList() {
    g_audioDeviceNames.RemoveAll();
    g_audioDeviceCount = 0;
    g_audioDsDeviceCount = 0;
    // With both flags at 0, the next build for an engine with either kind sees a change and fills
    // the list again.
    g_audioListHasDs = 0;
    g_audioListHasAsio = 0;
}

// ---- Audio Devices ------------------------------------------------------------------------------

CInstAudioDevices::CInstAudioDevices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    CSynth* s = GetSynth();
    if (g_audioDeviceCount == 0)
        BuildAudioDeviceList(s);
    if (s)
        s->AddDeviceComponent(this);
    RegisterWithSynth();
}

CInstAudioDevices::~CInstAudioDevices() {
    if (CSynth* s = GetSynth())
        s->RemoveDeviceComponent(this);
}

int CInstAudioDevices::R2L_GetInt(int, int) {
    return BuildAudioDeviceList(GetSynth());
}

std::vector<CString>* CInstAudioDevices::R2L_GetStringArray(int, int out) {
    // Only output 1 carries the names. They are copied as the list stands, whereas reading the
    // count through R2L_GetInt brings the list up to date first.
    if (out != 1)
        return nullptr;
    m_names.clear();
    for (int i = 0; i < g_audioDeviceNames.GetSize(); ++i)
        m_names.push_back(g_audioDeviceNames[i]);
    return &m_names;
}

void CInstAudioDevices::AfterLoad() {
    const int id = NextTriggerId();
    for (int out = 0; out < std::min(2, GetOutputCount()); ++out)
        GetOutput(out)->L2R_TriggerId(id);
}

void CInstAudioDevices::Refresh() {
    // The list is updated before the triggers go out, so receivers that read back get the new
    // names.
    if (GetSynth())
        BuildAudioDeviceList(GetSynth());
    AfterLoad();
}

void CInstAudioDevices::Disconnect() {
    CInst::Disconnect();
    if (CSynth* s = GetSynth())
        s->RemoveDeviceComponent(this);
}

void CInstAudioDevices::Reconnect() {
    CInst::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddDeviceComponent(this);
}

// ---- Audio Select -------------------------------------------------------------------------------

CInstAudioSelect::CInstAudioSelect(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* s = GetSynth())
        s->AddDeviceComponent(this);
}

CInstAudioSelect::~CInstAudioSelect() {
    if (CSynth* s = GetSynth())
        s->RemoveDeviceComponent(this);
}

void CInstAudioSelect::L2R_TriggerId(int id, int) {
    CSynth* synth = GetSynth();
    if (!synth || GetInputCount() < 1)
        return;
    const int v = GetInput(0)->R2L_GetInt(id);
    BuildAudioDeviceList(synth);
    // With 3 DirectSound devices, 1 toggles DirectSound option 1 and 4 toggles ASIO option 1, on
    // ASIO In if there is one and else on ASIO Out. A negative value toggles the selected option
    // of each component that has one.
    if (v < 0) {
        for (CInst* c : {synth->m_pAsioIn, synth->m_pAsioOut, synth->m_pDirectSoundOut}) {
            if (c && SelectedOf(c) >= 0)
                Toggle(c, SelectedOf(c));
        }
    } else if (v >= g_audioDsDeviceCount) {
        if (synth->m_pAsioIn)
            Toggle(synth->m_pAsioIn, v - g_audioDsDeviceCount);
        else if (synth->m_pAsioOut)
            Toggle(synth->m_pAsioOut, v - g_audioDsDeviceCount);
    } else if (synth->m_pDirectSoundOut) {
        Toggle(synth->m_pDirectSoundOut, v);
    }
    if (!EngineIsStandaloneExe())
        synth->RequestRedraw(RedrawRequest());
}

int CInstAudioSelect::R2L_GetInt(int, int) {
    CSynth* synth = GetSynth();
    if (!synth)
        return -1;
    // A DirectSound selection wins over an ASIO one. ASIO option 1 behind 3 DirectSound devices
    // reads 4, while no selection stays -1 instead of becoming 2.
    if (synth->m_pDirectSoundOut) {
        const int ds = SelectedOf(synth->m_pDirectSoundOut);
        if (ds >= 0)
            return ds;
    }
    const int asio = synth->m_pAsioIn ? SelectedOf(synth->m_pAsioIn) : SelectedOf(synth->m_pAsioOut);
    return asio >= 0 ? asio + g_audioDsDeviceCount : -1;
}

void CInstAudioSelect::SendSelection() {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
}

void CInstAudioSelect::Disconnect() {
    CInst::Disconnect();
    if (CSynth* s = GetSynth())
        s->RemoveDeviceComponent(this);
}

void CInstAudioSelect::Reconnect() {
    CInst::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddDeviceComponent(this);
}

// ---- Set Sample Rate, Clear Audio ---------------------------------------------------------------

void CInstSetSampleRate::L2R_TriggerId(int id, int in) {
    // Input 1 triggers the request, input 0 supplies the rate.
    if (in != 1 || GetInputCount() < 1)
        return;
    const int requested = GetInput(0)->R2L_GetInt(id);
    const int rate = std::clamp(requested, 1000, 192000);
    CSynth* synth = GetSynth();
    if (!synth || double(requested) == synth->GetSampleRate())
        return;
    const bool set = synth->SetSampleRate(rate, false);
    // The output fires when the rate was refused or had to be clamped: a request for 300000
    // becomes 192000, and this is signalled even if setting it worked.
    if ((!set || rate != requested) && GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

void CInstClearAudio::L2R_TriggerId(int, int) {
    if (CSynth* synth = GetSynth())
        synth->ResetMidiVoices();
}

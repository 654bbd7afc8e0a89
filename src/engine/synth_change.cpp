// Change brackets around edits of a running schematic, the MIDI voice reset and the refresh
// after an edit.
#include "engine/audio_lock.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/host_calls.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/symbol.h"

namespace {

// The voice allocators whose voices a reset drops.
constexpr short kMidiToVoicesId = 365;
constexpr short kMidiToMultiVoiceId = 492;

} // namespace

void CSynth::SetDriversSilent(bool silent) {
    const BYTE value = silent ? 1 : 0;
    g_asioSilent = value;
    g_directSoundSilent = value;
}

// Inside a host call run on the GUI thread for a waiting host thread, the notices wait until the
// call has ended; inside a wave they are made by the notice thread (host_calls.h).
void CSynth::NotifyPlugin(int code) {
    if (EngineIsExported())
        CHostNotice{m_pluginCallback, m_pluginUserData, code, CHostNotice::Argument::None, 0, 0.0f,
                    m_hostCalls}
            .Send();
}

void CSynth::NotifyHost(int code) {
    if (g_hostMode)
        CHostNotice{m_hostCallback, m_hostUserData, code, CHostNotice::Argument::None, 0, 0.0f, m_hostCalls}
            .Send();
}

void CSynth::SendHostPresetEvent(int index, float value) {
    using Argument = CHostNotice::Argument;
    if (IsPluginMode() && m_pluginCallback && m_pluginUserData) {
        const CHostNotice notice{
            m_pluginCallback, m_pluginUserData, kNotifyParameterChange, Argument::PointerArray, index, value,
            m_hostCalls};
        notice.Send();
    }
    if (g_hostMode && m_hostCallback && m_hostUserData) {
        const CHostNotice notice{m_hostCallback, m_hostUserData, kHostParameterChange, Argument::Record,
                                 index,          value,          m_hostCalls};
        notice.Send();
    }
}

void CSynth::BeginChange(bool sendValues, bool silence, bool releaseVoices) {
    {
        // The ASIO block holds this lock for a whole block: the flags change between blocks.
        CSingleLock block(m_blockMutex);
        if (silence)
            SetDriversSilent(true);
        NotifyPlugin(kNotifyChangeBegins);
        NotifyHost(kNotifyChangeBegins);
    }
    if (silence)
        m_mute = 1;
    {
        CAudioLock lock(this);
        ++m_changeDepth;
        // Plain flags, not counts: the first EndChange of nested brackets clears them.
        m_suspendRecompile = 1;
        m_suspendReinitialise = 1;
        if (releaseVoices)
            ReleaseAllVoices();
    }
    if (!sendValues)
        ++m_programChangeDepth;
}

void CSynth::EndChange(bool sendValues, bool redraw, bool resetMidiVoices) {
    {
        CAudioLock lock(this);
        m_suspendRecompile = 0;
        m_suspendReinitialise = 0;
        --m_changeDepth;
        m_mute = 0;
    }
    if (!sendValues)
        --m_programChangeDepth;
    if (sendValues) {
        if (resetMidiVoices)
            ResetMidiVoices();
        if (redraw) {
            RedrawRequest request;
            request.updateNavigator = 1;
            RequestRedraw(request);
        }
        NotifyPlugin(kNotifyValuesApplied);
    }
    CSingleLock block(m_blockMutex);
    // Whatever silence the bracket began with.
    SetDriversSilent(false);
    NotifyPlugin(kNotifyChangeEnds);
    NotifyHost(kNotifyChangeEnds);
}

void CSynth::ResetMidiVoices() {
    auto reset = EngineComponentCalls().midiVoiceReset;
    for (CInst* c : std::list<CInst*>(m_midiVoiceComponents)) {
        const short type = c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
        if ((type == kMidiToVoicesId || type == kMidiToMultiVoiceId) && reset)
            reset(c);
    }
    // In the editor with no driver running and no host output there is nothing to rebuild.
    if (g_driverState != 0 || EngineIsExported() || m_pHostOut)
        Recompile(true);
}

void CSynth::Reinitialise(bool midiVoices, bool wireless, bool refreshComponents) {
    if (m_suspendReinitialise)
        return;
    CAudioLock lock(this);
    if (wireless)
        RelinkWireless();
    if (midiVoices)
        ResetMidiVoices();
    if (refreshComponents && m_pCurrentModule) {
        // Only the components directly inside: modules are not entered.
        CInstCustomContents* contents = m_pCurrentModule->GetContents();
        for (int i = 0; i < contents->GetInstCount(); ++i) {
            CInst* c = contents->GetInst(i);
            if (c && !c->IsModule())
                c->StopPlayback();
        }
    }
    if (refreshComponents)
        NotifyPresetManagers();
    if (g_hostMode)
        UpdateHostPresets();
}

void CSynth::UpdateHostPresets() {
    if (!m_pRootModule)
        return;
    CInstPresetManager* manager = m_pRootModule->GetPresetManager();
    auto collect = EngineComponentCalls().presetManagerCollect;
    if (manager && collect)
        collect(manager);
    NotifyHost(kNotifyHostPresets);
}

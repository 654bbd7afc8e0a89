#include "io/audio_midi/midi_in_out.h"

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"

// ---- MIDI In ----------------------------------------------------------------------------------

CInstXMidiIn::CInstXMidiIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstOptionSelector(synth, parent, symbol, x, y) {
    m_singleSelect = 0;
    m_alignLeft = 1;
    RefreshOptions();
}

CInstXMidiIn::~CInstXMidiIn() {
    ForgetEngineSlots();
}

void CInstXMidiIn::RefreshOptions() {
    m_options.RemoveAll();
    m_options.Add("PC Keyboard");
}

void CInstXMidiIn::SelectOption(int index, bool fromUser) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (index == kPcKeyboard)
        synth->m_pKeyboardMidiIn = this;
    CInstOptionSelector::SelectOption(index, fromUser);
}

void CInstXMidiIn::DeselectOption(int index) {
    CInstOptionSelector::DeselectOption(index);
    CSynth* synth = GetSynth();
    if (synth && index == kPcKeyboard && synth->m_pKeyboardMidiIn == this)
        synth->m_pKeyboardMidiIn = nullptr;
}

bool CInstXMidiIn::IsOptionUnavailable(int index) {
    CSynth* synth = GetSynth();
    if (index == kPcKeyboard && synth)
        return synth->m_pKeyboardMidiIn != nullptr || synth->m_pMidiExtIn != nullptr;
    return false;
}

void CInstXMidiIn::SendMidi(CMidiMessage* message) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NextTriggerId(), message);
}

void CInstXMidiIn::SendSysex(const BYTE* bytes, int length, unsigned /*timestamp*/) {
    CMidiMessage message{};
    message.status = 0;
    message.channel = 0;
    message.sysex = bytes;
    message.sysexLength = length;
    message.port = -1;
    SendMidi(&message);
}

void CInstXMidiIn::ForgetEngineSlots() {
    CSynth* synth = GetSynth();
    if (synth && synth->m_pKeyboardMidiIn == this)
        synth->m_pKeyboardMidiIn = nullptr;
}

void CInstXMidiIn::Disconnect() {
    ForgetEngineSlots();
    CInstOptionSelector::Disconnect();
}

void CInstXMidiIn::Reconnect() {
    CInstOptionSelector::Reconnect();
    // Every selected option is chosen again, unless it became unavailable meanwhile.
    for (int i = 0; i < m_selectedFlags.GetSize(); ++i) {
        if (m_selectedFlags[i] == 1) {
            m_selectedFlags[i] = 0;
            ToggleOption(i);
        }
    }
}

// ---- MIDI Out ---------------------------------------------------------------------------------

CInstXMidiOut::CInstXMidiOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstOptionSelector(synth, parent, symbol, x, y) {
    m_singleSelect = 0;
    m_alignLeft = 0;
    RefreshOptions();
}

void CInstXMidiOut::RefreshOptions() {
    m_options.RemoveAll();
}

// ---- Registration -----------------------------------------------------------------------------

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterMidiComponents() {
    RegisterComponentClass("CInstXMidiIn", &Create<CInstXMidiIn>);
    RegisterComponentClass("CInstXMidiOut", &Create<CInstXMidiOut>);

    CEngineComponentCalls calls;
    calls.xMidiInSend = [](CInstXMidiIn* in, CMidiMessage* message) { in->SendMidi(message); };
    calls.toggleOption = [](CInstXMidiIn* in, int option) { in->ToggleOption(option); };
    SetEngineComponentCalls(calls);

    CInstCustomContents::MidiInSelectorCalls selector;
    selector.isOptionSelected = [](CInst* c, int option) {
        auto* in = dynamic_cast<CInstXMidiIn*>(c);
        return in && in->IsSelected(option);
    };
    selector.toggleOption = [](CInst* c, int option) {
        if (auto* in = dynamic_cast<CInstXMidiIn*>(c))
            in->ToggleOption(option);
    };
    CInstCustomContents::SetMidiInSelectorCalls(selector);
}

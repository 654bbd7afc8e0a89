/*
 * Ties the MIDI In and MIDI Out selectors to the device ports and the engine. Selecting a device
 * option opens its port and enters the component in the synth's m_midiPorts table, with input
 * slots in the lower half and output slots in the upper. Incoming messages reach MIDI In through
 * the calls installed at the end, while MIDI Out sends straight to its selected ports. A slot
 * holds one component at a time and so also tells which options are taken. The slots are plain
 * pointers, so a component has to clear its own before it is disconnected or deleted.
 */
#include "io/audio_midi/midi_in_out.h"

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/midi_port_link.h"
#include "engine/synth.h"
#include "io/audio_midi/midi_devices.h"
#include "io/audio_midi/midi_filters.h"
#include "io/audio_midi/midi_generators.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"
#include "platform/midi/midi_ports.h"

// In host mode the devices move up by one and slot 0 is not given to any: port 0 maps to slot 1,
// otherwise to slot 0. A negative port or one past the input half gives -1, which callers must
// test before indexing.
int MidiInSlot(int port) {
    const int slot = port + (g_hostMode ? 1 : 0);
    return port >= 0 && slot < CSynth::kMidiOutSlots ? slot : -1;
}

// The same shift and limit as for inputs, then moved to the upper half: port 2 outside host mode
// gives kMidiOutSlots + 2.
int MidiOutSlot(int port) {
    const int slot = port + (g_hostMode ? 1 : 0);
    return port >= 0 && slot < CSynth::kMidiOutSlots ? CSynth::kMidiOutSlots + slot : -1;
}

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

// The keyboard takes option 0, so device i is option i + 1; the index - 1 in the methods below
// undoes this.
void CInstXMidiIn::RefreshOptions() {
    m_options.RemoveAll();
    m_options.Add("PC Keyboard");
    const int count = CMidiLMain::MidiGetInDeviceCount();
    m_deviceFailed.assign(size_t(count > 0 ? count : 0), false);
    for (int i = 0; i < count; ++i) {
        CString name;
        // A device whose name cannot be read still gets an option, since leaving it out would
        // shift the numbers of those after it.
        if (!CMidiLMain::MidiGetInDeviceName(i, name))
            m_deviceFailed[size_t(i)] = true;
        m_options.Add(name);
    }
}

void CInstXMidiIn::SelectOption(int index, bool fromUser) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    bool ok = true;
    if (index == kPcKeyboard) {
        synth->m_pKeyboardMidiIn = this;
    } else if (index >= 1 && index <= DeviceCount()) {
        const int slot = MidiInSlot(index - 1);
        // The slot is tested first, so a device beyond the table is never opened.
        ok = slot >= 0 && CMidiLMain::MidiOpenInPort(synth, index - 1);
        if (ok)
            synth->m_midiPorts[slot] = this;
    }
    // The option is marked as selected only once the port is open and the slot taken. The outcome
    // is reported below in both cases.
    if (ok)
        CInstOptionSelector::SelectOption(index, fromUser);
    MidiNoteInSelection(index, ok);
}

void CInstXMidiIn::DeselectOption(int index) {
    CInstOptionSelector::DeselectOption(index);
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (index == kPcKeyboard) {
        // Cleared only if it still points here; another component may have taken the keyboard
        // since.
        if (synth->m_pKeyboardMidiIn == this)
            synth->m_pKeyboardMidiIn = nullptr;
    } else if (index >= 1 && index <= DeviceCount()) {
        // The port stays open; its input is dropped while no component holds the slot.
        const int slot = MidiInSlot(index - 1);
        if (slot >= 0 && synth->m_midiPorts[slot] == this)
            synth->m_midiPorts[slot] = nullptr;
    }
}

bool CInstXMidiIn::IsOptionUnavailable(int index) {
    CSynth* synth = GetSynth();
    // Taken counts even when this component is the holder, unlike in MIDI Out. Reconnect can still
    // choose the option again because Disconnect has emptied the entry.
    if (index == kPcKeyboard)
        return synth && (synth->m_pKeyboardMidiIn != nullptr || synth->m_pMidiExtIn != nullptr);
    if (index >= 1 && index <= DeviceCount()) {
        if (m_deviceFailed[size_t(index - 1)])
            return true;
        const int slot = MidiInSlot(index - 1);
        return slot < 0 || (synth && synth->m_midiPorts[slot] != nullptr);
    }
    return false;
}

// The way in for messages from the engine; a new trigger id makes each one a wave of its own.
void CInstXMidiIn::SendMidi(CMidiMessage* message) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NextTriggerId(), message);
}

void CInstXMidiIn::SendSysex(const BYTE* bytes, int length, unsigned /*timestamp*/) {
    CMidiMessage message{};
    message.status = 0;
    message.channel = 0;
    message.data1 = 0;
    message.data2 = 0;
    // Points at the caller's bytes without copying them, so a receiver that wants them after this
    // call has to copy them.
    message.sysex = bytes;
    message.sysexLength = length;
    message.port = -1;
    SendMidi(&message);
}

void CInstXMidiIn::ForgetEngineSlots() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (synth->m_pKeyboardMidiIn == this)
        synth->m_pKeyboardMidiIn = nullptr;
    // Searches the whole input half and not just the selected options, so no pointer to this
    // component stays behind even if the selection has changed.
    for (int slot = 0; slot < CSynth::kMidiOutSlots; ++slot) {
        if (synth->m_midiPorts[slot] == this)
            synth->m_midiPorts[slot] = nullptr;
    }
}

void CInstXMidiIn::Disconnect() {
    // The engine must stop finding this component before the base class takes it out.
    ForgetEngineSlots();
    CInstOptionSelector::Disconnect();
}

void CInstXMidiIn::Reconnect() {
    CInstOptionSelector::Reconnect();
    // Every selected option is chosen again, unless it became unavailable meanwhile.
    if (m_singleSelect) {
        const int option = m_current;
        // Cleared first, so that the toggle selects the option anew, which runs SelectOption and
        // takes the engine slot back.
        m_current = -1;
        if (option >= 0)
            ToggleOption(option);
        return;
    }
    for (int i = 0; i < m_selectedFlags.GetSize(); ++i) {
        if (m_selectedFlags[i] == 1) {
            // With the flag still set the toggle would switch the option off; cleared, it switches
            // it on and claims the slot that Disconnect gave up.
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

CInstXMidiOut::~CInstXMidiOut() {
    ForgetEngineSlots();
}

// There is no keyboard entry here, so an option's index is also its device number. Clearing the
// probe marks makes each device be tested again on its next use.
void CInstXMidiOut::RefreshOptions() {
    m_options.RemoveAll();
    const int count = CMidiLMain::MidiGetOutDeviceCount();
    m_deviceUnavailable.assign(size_t(count > 0 ? count : 0), false);
    m_deviceProbed.assign(size_t(count > 0 ? count : 0), false);
    for (int i = 0; i < count; ++i) {
        CString name;
        if (!CMidiLMain::MidiGetOutDeviceName(i, name))
            m_deviceUnavailable[size_t(i)] = true;
        m_options.Add(name);
    }
}

bool CInstXMidiOut::IsHeldElsewhere(int index) {
    CSynth* synth = GetSynth();
    if (!synth || index < 0 || index >= DeviceCount())
        return false;
    if (m_deviceUnavailable[size_t(index)])
        return true;
    // Each device is probed at most once per refresh, when it is first asked about. A port this
    // program already has open needs no probe; a failed one is remembered and its label replaced.
    if (!m_deviceProbed[size_t(index)]) {
        m_deviceProbed[size_t(index)] = true;
        if (!CMidiLMain::MidiIsOutPortOpen(index) && !CMidiLMain::MidiProbeOutPort(index)) {
            m_deviceUnavailable[size_t(index)] = true;
            m_options[index] = "<in use by other application>";
            return true;
        }
    }
    const int slot = MidiOutSlot(index);
    if (slot < 0)
        return true;
    // A slot held by this component is not held elsewhere, so asking about an option it has
    // already selected gives false.
    return synth->m_midiPorts[slot] != nullptr && synth->m_midiPorts[slot] != this;
}

void CInstXMidiOut::SelectOption(int index, bool fromUser) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    bool ok = true;
    if (index >= 0 && index < DeviceCount()) {
        // IsHeldElsewhere also returns true when the device has no slot, so MidiOutSlot cannot
        // give -1 in the assignment below.
        ok = !IsHeldElsewhere(index) && CMidiLMain::MidiOpenOutPort(synth, index);
        if (ok)
            synth->m_midiPorts[MidiOutSlot(index)] = this;
    }
    if (ok)
        CInstOptionSelector::SelectOption(index, fromUser);
    MidiNoteOutSelection(index, ok);
}

void CInstXMidiOut::DeselectOption(int index) {
    CInstOptionSelector::DeselectOption(index);
    CSynth* synth = GetSynth();
    if (synth && index >= 0 && index < DeviceCount()) {
        const int slot = MidiOutSlot(index);
        // Only its own entry is cleared, so a late deselect does not cut off another component.
        if (slot >= 0 && synth->m_midiPorts[slot] == this)
            synth->m_midiPorts[slot] = nullptr;
    }
}

bool CInstXMidiOut::IsOptionUnavailable(int index) {
    if (IsHeldElsewhere(index))
        return true;
    // Still needed after the test above: without a synth IsHeldElsewhere returns false before it
    // looks at the device's mark.
    return index >= 0 && index < DeviceCount() && m_deviceUnavailable[size_t(index)];
}

void CInstXMidiOut::L2R_TriggerId(int /*id*/, CMidiMessage* message, int /*in*/) {
    if (!message)
        return;
    // A record with a sysex pointer goes out as a long message. Otherwise the channel, counted
    // from 1 in the record, is sent counted from 0: channel 1 becomes 0 and 16 becomes 15.
    auto send = [message](int port) {
        if (message->sysex)
            CMidiLMain::MidiSendLongMessage(short(port), message->sysex, message->sysexLength);
        else
            CMidiLMain::MidiSendShortMessage(port, message->status, message->channel - 1, message->data1,
                                             message->data2);
    };
    if (m_singleSelect) {
        if (m_current >= 0)
            send(m_current);
        return;
    }
    // The same record goes to each selected port in turn. The flags decide this, not the slot
    // table.
    for (int port = 0; port < m_selectedFlags.GetSize(); ++port) {
        if (m_selectedFlags[port] == 1)
            send(port);
    }
}

void CInstXMidiOut::ForgetEngineSlots() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // Covers the output half only, as MIDI In covers the input half.
    for (int slot = CSynth::kMidiOutSlots; slot < CSynth::kMidiPortSlots; ++slot) {
        if (synth->m_midiPorts[slot] == this)
            synth->m_midiPorts[slot] = nullptr;
    }
}

void CInstXMidiOut::Disconnect() {
    ForgetEngineSlots();
    CInstOptionSelector::Disconnect();
}

void CInstXMidiOut::Reconnect() {
    CInstOptionSelector::Reconnect();
    if (m_singleSelect) {
        const int option = m_current;
        m_current = -1;
        if (option >= 0)
            ToggleOption(option);
        return;
    }
    for (int i = 0; i < m_selectedFlags.GetSize(); ++i) {
        // As in MIDI In, the flag is cleared so that the toggle selects; this opens the port again
        // and refills the slot.
        if (m_selectedFlags[i] == 1) {
            m_selectedFlags[i] = 0;
            ToggleOption(i);
        }
    }
}

// ---- Registration -----------------------------------------------------------------------------

namespace {

// Works for any class with this five-argument constructor; each use gives the factory a plain
// function to call.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterMidiComponents() {
    RegisterComponentClass("CInstXMidiIn", &Create<CInstXMidiIn>);
    RegisterComponentClass("CInstXMidiOut", &Create<CInstXMidiOut>);
    RegisterMidiDeviceComponents();
    RegisterMidiFilterComponents();
    RegisterMidiGeneratorComponents();

    CEngineComponentCalls calls;
    calls.xMidiInSend = [](CInstXMidiIn* in, CMidiMessage* message) { in->SendMidi(message); };
    calls.toggleOption = [](CInstXMidiIn* in, int option) { in->ToggleOption(option); };
    // Slots are typed as CInst, so the cast picks out MIDI In components; an empty slot or another
    // kind of component is passed over.
    calls.midiInSlotSend = [](CInst* c, CMidiMessage* message) {
        if (auto* in = dynamic_cast<CInstXMidiIn*>(c))
            in->SendMidi(message);
    };
    calls.midiInSlotSysex = [](CInst* c, const BYTE* bytes, int length, unsigned timestamp) {
        if (auto* in = dynamic_cast<CInstXMidiIn*>(c))
            in->SendSysex(bytes, length, timestamp);
    };
    SetEngineComponentCalls(calls);
    InstallMidiPortLayer();
    // Serves MIDI In and MIDI Out alike through their common base. The test keeps DeselectOption
    // from running for an option that is not selected.
    MidiSetDeselectHook([](CInst* c, int option) {
        if (auto* selector = dynamic_cast<CInstOptionSelector*>(c)) {
            if (selector->IsSelected(option))
                selector->DeselectOption(option);
        }
    });

    CInstCustomContents::MidiInSelectorCalls selector;
    // A component that is not a MIDI In answers false, and toggleOption below ignores it.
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

/*
 * Filters MIDI messages or takes them apart into integers. The filters compare one field of a
 * message with a number pulled from input 1 and hand a matching message on with its own trigger
 * id. The extracting components store the value first and then announce it with a fresh id,
 * because R2L_GetInt reads the stored member. Status is compared without a channel, which is a
 * separate field of the message.
 */
#include "io/audio_midi/midi_filters.h"

#include "catalogue/component_factory.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

// The Int at an input, pulled with a fresh trigger id (0 without the input).
int PullInt(CInst& c, int in) {
    CInstInput* input = c.GetInput(in);
    return input ? input->R2L_GetInt(c.NextTriggerId()) : 0;
}

void PassOn(CInst& c, int id, CMidiMessage* message) {
    if (CInstOutput* out = c.GetOutput(0))
        out->L2R_TriggerId(id, message);
}

void Announce(CInst& c, int out) {
    if (CInstOutput* output = c.GetOutput(out))
        output->L2R_TriggerId(c.NextTriggerId());
}

} // namespace

// The channel is pulled with the id of the message, not a fresh one. Without the input the wanted
// channel is 0, so only messages of channel 0 pass.
void CInstMidiChannelFilter::L2R_TriggerId(int id, CMidiMessage* message, int) {
    CInstInput* channel = GetInput(1);
    const int wanted = channel ? channel->R2L_GetInt(id) : 0;
    if (message && wanted == message->channel)
        PassOn(*this, id, message);
}

void CInstNoteEqual::L2R_TriggerId(int id, CMidiMessage* message, int) {
    if (!GetSynth() || !message)
        return;
    // Only data1 is compared: with 60 at input 1, a message passes when its data1 is 60, whatever
    // its status.
    if (PullInt(*this, 1) == int(message->data1))
        PassOn(*this, id, message);
}

void CInstMidiFilterPort::L2R_TriggerId(int id, CMidiMessage* message, int) {
    if (!GetSynth() || !message)
        return;
    if (PullInt(*this, 1) == int(message->port))
        PassOn(*this, id, message);
}

void CInstMidiSetPort::L2R_TriggerId(int id, CMidiMessage* message, int) {
    if (!GetSynth() || !message)
        return;
    CInstInput* port = GetInput(1);
    // Without a link the message keeps its port, instead of getting whatever an unlinked input
    // would give. The port is written into the message itself, so anything that reads the same
    // object later sees the new value.
    if (port && port->GetLinkCount() > 0)
        message->port = short(PullInt(*this, 1));
    PassOn(*this, id, message);
}

void CInstMidiPort::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (!message)
        return;
    // Announced for each message, even when the port is the same as before.
    m_port = message->port;
    Announce(*this, 0);
}

int CInstMidiPort::R2L_GetInt(int, int out) {
    return out == 0 ? m_port : 0;
}

void CInstMidiToInt::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (!message || message->sysex || message->sysexLength != 0)
        return;
    // All four values are stored before the first trigger, so a reader that reacts to output 0
    // already finds the data bytes of the same message.
    m_status = short(message->status);
    m_channel = message->channel;
    m_data1 = short(message->data1);
    m_data2 = short(message->data2);
    // A fifth output is triggered as well; R2L_GetInt gives 0 for it.
    for (int out = 0; out < 5; ++out)
        Announce(*this, out);
}

int CInstMidiToInt::R2L_GetInt(int, int out) {
    switch (out) {
    case 0:
        return m_status;
    case 1:
        return m_channel;
    case 2:
        return m_data1;
    case 3:
        return m_data2;
    default:
        return 0;
    }
}

void CInstMidiAftertouch::L2R_TriggerId(int, CMidiMessage* message, int) {
    // Channel pressure carries its value in data1. A repeated value is not announced.
    if (!message || message->status != 0xD0 || int(message->data1) == m_pressure)
        return;
    m_pressure = message->data1;
    Announce(*this, 0);
}

void CInstMidiPitchBend::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (!message || message->status != 0xE0)
        return;
    // Joins two 7-bit halves, data2 being the high one: 64 and 0 give 8192, the centre, and 127
    // and 127 give 16383.
    const int bend = int(message->data2) * 128 | int(message->data1);
    if (bend == m_bend)
        return;
    m_bend = bend;
    Announce(*this, 0);
}

void CInstMidiPitchBend::InputLinksChanged(int in) {
    if (in != 0)
        return;
    CInstInput* input = GetInput(0);
    // A linked input starts at the centre, so a first message that says centre counts as no
    // change.
    m_bend = input && input->GetLinkCount() > 0 ? 8192 : 0;
}

void CInstMidiCC::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (!message || message->status != 0xB0)
        return;
    if (PullInt(*this, 1) != int(message->data1))
        return;
    // Redraws are deferred around the triggers. The earlier value is put back rather than 0, so an
    // outer deferral stays in force.
    const BYTE previous = g_deferRedraws.exchange(1);
    if (int(message->data2) != m_value) {
        m_value = message->data2;
        Announce(*this, 0);
    }
    // Output 1 fires for every message of the wanted controller, output 0 only when the value
    // changed.
    Announce(*this, 1);
    g_deferRedraws = previous;
}

// Passes on the four short-message fields; without a synth or a message nothing is sent.
void CInstMidiExtOut::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (CSynth* synth = GetSynth(); synth && message)
        synth->SendHostEvent(message->status, message->channel, message->data1, message->data2);
}

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterMidiFilterComponents() {
    RegisterComponentClass("CInstMidiChannelFilter", &Create<CInstMidiChannelFilter>);
    RegisterComponentClass("CInstNoteEqual", &Create<CInstNoteEqual>);
    RegisterComponentClass("CInstMidiFilterPort", &Create<CInstMidiFilterPort>);
    RegisterComponentClass("CInstMidiSetPort", &Create<CInstMidiSetPort>);
    RegisterComponentClass("CInstMidiPort", &Create<CInstMidiPort>);
    RegisterComponentClass("CInstMidiToInt", &Create<CInstMidiToInt>);
    RegisterComponentClass("CInstMidiAftertouch", &Create<CInstMidiAftertouch>);
    RegisterComponentClass("CInstMidiPitchBend", &Create<CInstMidiPitchBend>);
    RegisterComponentClass("CInstMidiCC", &Create<CInstMidiCC>);
    RegisterComponentClass("CInstMidiExtOut", &Create<CInstMidiExtOut>);
}

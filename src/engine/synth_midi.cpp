// MIDI input through the engine and the events it hands to a plug-in shell or a host.
#include <cstdint>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/synth.h"

namespace {

// The input slot of a port; -1 when the slot would leave the input half of the table.
int InputSlot(short port) {
    const int slot = int(port) + (g_hostMode ? 1 : 0);
    return slot >= 0 && slot < CSynth::kMidiOutSlots ? slot : -1;
}

// "Navigator Updates" reads at least 2 for the scope's duration; the old floor comes back after.
class NavigatorRaise {
public:
    NavigatorRaise() : m_old(g_navigatorUpdatesFloor.exchange(2)) {}
    ~NavigatorRaise() { g_navigatorUpdatesFloor = m_old; }
    NavigatorRaise(const NavigatorRaise&) = delete;
    NavigatorRaise& operator=(const NavigatorRaise&) = delete;

private:
    int m_old;
};

bool PluginCallbackReady(const CSynth& s) {
    return IsPluginMode() && s.m_pluginCallback && s.m_pluginUserData;
}

bool HostCallbackReady(const CSynth& s) {
    return g_hostMode && s.m_hostCallback && s.m_hostUserData;
}

} // namespace

void CSynth::OnMidiIn(short port, short status, short channel, short data1, short data2) {
    // A schematic that is still loading (or an engine being torn down) takes no input.
    if (!m_loadComplete || m_closing)
        return;
    channel = short(channel + 1);
    g_deferRedraws = 1;
    {
        NavigatorRaise raise;
        const int slot = InputSlot(port);
        auto send = EngineComponentCalls().midiInSlotSend;
        if (slot >= 0 && m_midiPorts[slot] && send) {
            CMidiMessage message;
            message.status = WORD(status);
            message.channel = channel;
            message.data1 = WORD(data1);
            message.data2 = WORD(data2);
            message.sysex = nullptr;
            message.sysexLength = 0;
            message.port = -1;
            send(m_midiPorts[slot], &message);
        }
    }
    g_deferRedraws = 0;
}

void CSynth::OnMidiInSysex(short port, const BYTE* bytes, int length, int unused) {
    if (!m_loadComplete || m_closing)
        return;
    const int slot = InputSlot(port);
    auto send = EngineComponentCalls().midiInSlotSysex;
    if (slot >= 0 && m_midiPorts[slot] && send)
        send(m_midiPorts[slot], bytes, length, unsigned(unused));
}

void CSynth::SendHostEvent(int status, int channel, int data1, int data2) {
    if (!PluginCallbackReady(*this))
        return;
    // Only the low 16 bits count down: channel 0 becomes 65535.
    channel = int((unsigned(channel) & 0xFFFF0000u) | ((unsigned(channel) - 1u) & 0xFFFFu));
    CPtrArray args;
    args.Add(&status);
    args.Add(&channel);
    args.Add(&data1);
    args.Add(&data2);
    m_pluginCallback(m_pluginUserData, kNotifyMidiEvent, &args);
}

void CSynth::SendHostDelay(int delay) {
    if (!PluginCallbackReady(*this))
        return;
    CPtrArray args;
    args.Add(&delay);
    m_pluginCallback(m_pluginUserData, kNotifyDelay, &args);
}

void CSynth::SendHostMidi(short status, short channel, short data1, short data2, short port) {
    if (!HostCallbackReady(*this))
        return;
    short record[5] = {status, short(channel - 1), data1, data2, port};
    m_hostCallback(m_hostUserData, kHostMidiEvent, record);
}

void CSynth::SendHostSysex(int port, const BYTE* bytes, int length) {
    if (!HostCallbackReady(*this))
        return;
    struct {
        int32_t port;
        const BYTE* bytes;
        int32_t length;
    } record{port, bytes, length};
    m_hostCallback(m_hostUserData, kHostSysexEvent, &record);
}

// MIDI input through the engine and the events it hands to a plug-in shell or a host.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/host_calls.h"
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

// Made at once outside a wave, by the notice thread inside one (host_calls.h).
CHostNotice PluginNotice(const CSynth& s, int code, std::function<void(const CHostNotice&)> make) {
    CHostNotice n{s.m_pluginCallback, s.m_pluginUserData, code, CHostNotice::Argument::None, 0, 0.0f,
                  s.m_hostCalls};
    n.make = std::move(make);
    return n;
}

CHostNotice HostNotice(const CSynth& s, int code, std::function<void(const CHostNotice&)> make) {
    CHostNotice n{s.m_hostCallback, s.m_hostUserData, code, CHostNotice::Argument::None, 0, 0.0f,
                  s.m_hostCalls};
    n.make = std::move(make);
    return n;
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
    const std::array<int, 4> values{status, channel, data1, data2};
    PluginNotice(*this, kNotifyMidiEvent, [values](const CHostNotice& n) {
        std::array<int, 4> v = values;
        CPtrArray args;
        for (int& x : v)
            args.Add(&x);
        n.callback(n.userData, n.code, &args);
    }).Send();
}

void CSynth::SendHostDelay(int delay) {
    if (!PluginCallbackReady(*this))
        return;
    PluginNotice(*this, kNotifyDelay, [delay](const CHostNotice& n) {
        int d = delay;
        CPtrArray args;
        args.Add(&d);
        n.callback(n.userData, n.code, &args);
    }).Send();
}

void CSynth::SendHostMidi(short status, short channel, short data1, short data2, short port) {
    if (!HostCallbackReady(*this))
        return;
    const std::array<short, 5> values{status, short(channel - 1), data1, data2, port};
    HostNotice(*this, kHostMidiEvent, [values](const CHostNotice& n) {
        std::array<short, 5> record = values;
        n.callback(n.userData, n.code, record.data());
    }).Send();
}

void CSynth::SendHostSysex(int port, const BYTE* bytes, int length) {
    if (!HostCallbackReady(*this))
        return;
    // The notice may be made after the caller's bytes are gone: it keeps a copy.
    auto copy = std::make_shared<std::vector<BYTE>>();
    if (bytes && length > 0)
        copy->assign(bytes, bytes + length);
    HostNotice(*this, kHostSysexEvent, [port, copy](const CHostNotice& n) {
        struct {
            int32_t port;
            const BYTE* bytes;
            int32_t length;
        } record{port, copy->data(), int32_t(copy->size())};
        n.callback(n.userData, n.code, &record);
    }).Send();
}

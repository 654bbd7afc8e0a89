/*
 * Connects the MIDI port layer and the engine through callbacks: incoming short and sysex messages
 * go to the synth passed with them, and the engine gets a call that detaches a synth from the
 * ports.
 */
#include "engine/midi_port_link.h"

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "platform/midi/midi_ports.h"

void InstallMidiPortLayer() {
    CMidiPortSynthCalls ports;
    ports.shortMessage = [](CSynth* synth, short port, short command, short channel, short data1, short data2) {
        synth->OnMidiIn(port, command, channel, data1, data2);
    };
    ports.longMessage = [](CSynth* synth, short port, const BYTE* bytes, int length, int timestamp) {
        synth->OnMidiInSysex(port, bytes, length, timestamp);
    };
    ports.portComponent = [](CSynth* synth, int slot) { return synth->m_midiPorts[slot]; };
    // g_hostMode is read at each call, not fixed at installation.
    ports.slotBase = [] { return g_hostMode ? 1 : 0; };
    MidiSetSynthCalls(ports);

    CEngineComponentCalls calls;
    calls.midiDetachSynth = [](CSynth* synth) { CMidiLMain::MidiDetachSynth(synth); };
    SetEngineComponentCalls(calls);
}

// A JACK client name of this process's own for the MIDI port layer.
#include "platform/midi/midi_ports.h"
#include "support/app_environment.h"
#include "support/jack_server.h"

namespace {

const testing::Environment* const g_midiEnvironment =
    testing::AddGlobalTestEnvironment(new testenv::AppEnvironment("io_midi_tests", {}, [] {
        CMidiLMain::MidiSetClientName(testenv::JackServer::ClientName("flowgrid-midi"));
    }));

} // namespace

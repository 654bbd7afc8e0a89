#include <gtest/gtest.h>

#include "platform/midi/midi_ports.h"
#include "platform/ui/application.h"
#include "support/jack_server.h"

namespace {

// One application object for every test of the binary, and a JACK client name of this
// process's own for the MIDI port layer.
class MidiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "io_midi_tests";
        static char* argv[] = {name, nullptr};
        m_app = new CQtApplication(argc, argv);
        CMidiLMain::MidiSetClientName(testenv::JackServer::ClientName("flowgrid-midi"));
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    CQtApplication* m_app = nullptr;
};

const testing::Environment* const g_midiEnvironment = testing::AddGlobalTestEnvironment(new MidiEnvironment);

} // namespace

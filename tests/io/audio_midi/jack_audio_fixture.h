// A JACK server of the suite's own (dummy back-end) that the ASIO and DirectSound layers find,
// and an engine fixture whose drivers stop after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/jack_client_names.h"
#include "platform/ui/application.h"
#include "support/jack_server.h"

namespace audiotest {

// Starts the server and points the audio layers at it, with client names of this process's
// own; a fatal failure when it does not start.
inline void StartJackServerForAudio(testenv::JackServer*& server) {
    server = new testenv::JackServer;
    ASSERT_TRUE(server->Start()) << server->Error();
    testenv::UseOwnJackClientNames();
    setenv("JACK_DEFAULT_SERVER", server->Name().c_str(), 1);
    AsioRescanDrivers();
    InstallAudioLayers();
}

inline void StopJackServer(testenv::JackServer*& server) {
    delete server;
    server = nullptr;
}

class JackAudioTest : public AudioComponentTest {
protected:
    static void SetUpTestSuite() { StartJackServerForAudio(s_server); }
    static void TearDownTestSuite() { StopJackServer(s_server); }
    // For suites whose components draw or post to the GUI thread.
    static void StartQt() {
        static int argc = 1;
        static char name[] = "jack_audio_tests";
        static char* argv[] = {name, nullptr};
        if (!CQtApplication::Instance())
            s_app = new CQtApplication(argc, argv);
    }
    // The drivers stop; every message the engine showed fails the test.
    void TearDown() override {
        m_synth->StopAsio(false);
        m_synth->StopDirectSound(false);
        CDXLMain::SetActiveSynth(nullptr);
        AsioStopAll();
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
        AudioComponentTest::TearDown();
    }

    static inline testenv::JackServer* s_server = nullptr;
    static inline CQtApplication* s_app = nullptr;
};

} // namespace audiotest

// The keyboard focus moving between two schematic windows hands the audio and MIDI devices to the
// focused window's engine, on a JACK server of the test's own that stops answering.
#include <jack/jack.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/window/schematic_wnd.h"
#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/direct_sound_out.h"
#include "io/audio_midi/jack_client_names.h"
#include "io/audio_midi/midi_in_out.h"
#include "platform/base/propagation.h"
#include "platform/midi/midi_ports.h"
#include "platform/ui/application.h"
#include "support/bounded_run.h"
#include "support/jack_server.h"

namespace {

using testenv::JackServer;

constexpr int kMidiOutId = 330;

// A JACK client of the test with a MIDI input port, for the MIDI Out to play into.
class MidiTarget {
public:
    explicit MidiTarget(const std::string& server) : m_name(JackServer::ClientName("focustarget")) {
        jack_status_t status;
        m_client = jack_client_open(m_name.c_str(), jack_options_t(JackNoStartServer | JackServerName),
                                    &status, server.c_str());
        if (m_client && jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0))
            jack_activate(m_client);
    }
    // Never closed: the server is stopped and killed under it.
    const std::string& Name() const { return m_name; }
    bool Ok() const { return m_client != nullptr; }

private:
    std::string m_name;
    jack_client_t* m_client = nullptr;
};

class WindowFocusJackTest : public audiotest::AudioComponentTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "editor_jack_tests";
        static char* argv[] = {name, nullptr};
        if (!CQtApplication::Instance())
            new CQtApplication(argc, argv);
    }
    void SetUp() override {
        AudioComponentTest::SetUp();
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        setenv("JACK_DEFAULT_SERVER", m_server.Name().c_str(), 1);
        testenv::UseOwnJackClientNames();
        CMidiLMain::MidiSetClientName(JackServer::ClientName("flowgrid-midi"));
        InstallAudioLayers();
        CSchematicWnd::InstallDeviceLayers();
        m_other = std::make_unique<CSynth>();
        for (CSynth* synth : {m_synth.get(), m_other.get()}) {
            m_windows.push_back(std::make_unique<CSchematicWnd>());
            m_windows.back()->Create(nullptr, RECT{0, 0, 200, 150});
            m_windows.back()->SetSynth(synth);
        }
    }
    void TearDown() override {
        CMidiLMain::MidiOpenPortsForSynth(nullptr);
        CDXLMain::SetActiveSynth(nullptr);
        m_windows.clear();
        m_other.reset();
        AudioComponentTest::TearDown();
        m_server.Stop();
        CMidiLMain::MidiRescanDevices();
    }
    // The option of a selector showing the text; -1 when none does.
    static int Option(CInstOptionSelector* selector, const std::string& text) {
        for (int i = 0; i < selector->GetOptionCount(); ++i)
            if (std::string(selector->GetOptionText(i).GetString()).rfind(text, 0) == 0)
                return i;
        return -1;
    }
    // A MIDI Out of the engine in the root module, selecting the device of that name; null when
    // it could not.
    static CInstXMidiOut* MidiOut(CSynth* synth, const std::string& device) {
        CInstCustom* root = synth->m_pRootModule;
        auto* out = dynamic_cast<CInstXMidiOut*>(root->CreateInstance(synth, root, kMidiOutId, 0, 0));
        if (!out)
            return nullptr;
        root->GetContents()->AddInst(out);
        const int option = Option(out, device);
        if (option < 0)
            return nullptr;
        CPropagationLock event;
        out->ToggleOption(option);
        return out->IsSelected(option) ? out : nullptr;
    }

    JackServer m_server;
    std::unique_ptr<CSynth> m_other;
    std::vector<std::unique_ptr<CSchematicWnd>> m_windows;
};

// The first window's engine plays through a Direct Sound Out on the server and both engines send
// through a MIDI Out to a client on it; the server stops answering (stopped, as Ctrl+Z in its
// terminal does) and the focus moves to the second window: the change returns within the bound
// of the JACK calls and says so once (before, the window froze for ever).
TEST_F(WindowFocusJackTest, AFocusChangeWhileTheServerDoesNotAnswerReturnsWithinABound) {
    MidiTarget target(m_server.Name());
    ASSERT_TRUE(target.Ok());
    CMidiLMain::MidiRescanDevices();
    auto* sound = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
    ASSERT_NE(sound, nullptr);
    const int device = Option(sound, std::string(testenv::DirectSoundJackDevice(m_server).GetString()));
    ASSERT_GE(device, 0);
    CSchematicWnd* first = m_windows[0].get();
    CSchematicWnd* second = m_windows[1].get();
    first->OnSetFocus();
    sound->ToggleOption(device);
    ASSERT_EQ(CDXLMain::m_running, 1);
    ASSERT_EQ(CDXLMain::GetActiveSynth(), m_synth.get());
    CInstXMidiOut* firstOut = MidiOut(m_synth.get(), target.Name() + ":in");
    ASSERT_NE(firstOut, nullptr);
    const int port = Option(firstOut, target.Name() + ":in");
    ASSERT_TRUE(CMidiLMain::MidiIsOutPortOpen(port));
    ASSERT_NE(MidiOut(m_other.get(), target.Name() + ":in"), nullptr);
    m_messages.Clear();

    testenv::ExpectReturnsInTime("a focus change while the JACK server does not answer", [&] {
        kill(m_server.Pid(), SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        {
            CPropagationLock event; // as the GUI thread dispatches the focus event
            second->OnSetFocus();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(CDXLMain::GetActiveSynth(), m_other.get());
        EXPECT_EQ(CDXLMain::m_running, 0);
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The JACK server does not answer."});
        kill(m_server.Pid(), SIGCONT);
    });
}

} // namespace

// The demo player in this process: the maker's program loaded into the player's own document,
// frame and view (offscreen), playing into a JACK server (dummy back-end). A JACK client of the
// test records what reaches the playback side; drags with Qt mouse events along the pitch and
// level bars change what it hears, and the panel's picture is kept for review.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/exe_app.h"
#include "player/exe_doc.h"
#include "player/exe_view.h"
#include "player/main_frame.h"
#include "io/audio_midi/jack_client_names.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "player/spawn.h"
#include "support/jack_server.h"
#include "support/test_env.h"

namespace {

constexpr int kRate = 44100;

// Records a stretch of samples from one port of another client.
class JackRecorder {
public:
    JackRecorder(const std::string& server, size_t frames) : m_samples(frames) {
        jack_status_t status;
        m_client = jack_client_open(testenv::JackServer::ClientName("recorder").c_str(),
                                    jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, Process, this);
        jack_activate(m_client);
    }
    ~JackRecorder() {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool Ok() const { return m_client && m_port; }
    bool Listen(const std::string& source) {
        return jack_connect(m_client, source.c_str(), jack_port_name(m_port)) == 0;
    }
    // The ports its input is connected to.
    std::size_t Connections() const { return std::size_t(std::max(0, jack_port_connected(m_port))); }
    std::vector<std::string> Ports(const std::string& pattern) const {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(m_client, pattern.c_str(), nullptr, 0)) {
            for (int i = 0; ports[i]; ++i)
                names.push_back(ports[i]);
            jack_free(ports);
        }
        return names;
    }
    // Starts a new recording; the process callback fills the buffer from its next period on.
    void Restart() { m_filled.store(0); }
    bool Full() const { return m_filled.load() >= m_samples.size(); }
    const std::vector<float>& Samples() const { return m_samples; }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackRecorder*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_port, frames));
        size_t at = self->m_filled.load();
        for (jack_nframes_t i = 0; i < frames && at < self->m_samples.size(); ++i)
            self->m_samples[at++] = in[i];
        self->m_filled.store(at);
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<float> m_samples;
    std::atomic<size_t> m_filled{0};
};

struct Tone {
    // From the median period between rising zero crossings (interpolated between samples), so a
    // block the audio thread repeated or left silent does not move it.
    double frequency = 0;
    double rms = 0;
};

Tone Measure(const std::vector<float>& s) {
    Tone t;
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    t.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
    std::vector<double> periods;
    double previous = -1;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (previous >= 0)
                periods.push_back(at - previous);
            previous = at;
        }
    }
    if (!periods.empty()) {
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        t.frequency = kRate / periods[periods.size() / 2];
    }
    return t;
}

// The frequency the demo's pitch value plays: 72 gives 523.25 Hz, a semitone per step.
double PitchHz(double pitch) {
    return 523.2511 * std::pow(2.0, (pitch - 72.0) / 12.0);
}

bool RunGuiUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 10) {
        ProcessGuiEvents(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class DemoPanelTest : public testing::Test {
protected:
    // One Qt application and the player's services, as the player has them.
    static void SetUpTestSuite() {
        static bool servicesStarted = false;
        if (!servicesStarted) {
            ASSERT_TRUE(ArenaReserve());
            servicesStarted = true;
        }
        static int argc = 1;
        static char name[] = "player_tests";
        static char* argv[] = {name, nullptr};
        m_app = new CQtApplication(argc, argv);
        static bool registered = false;
        if (!registered) {
            InitPlayerServices();
            registered = true;
        }
    }
    static void TearDownTestSuite() {
        delete m_app;
        m_app = nullptr;
    }

    // Records until the buffer is full, letting the window's timers and redraws run meanwhile.
    Tone Record(JackRecorder& recorder) {
        // Half a second first, so that nothing of the time before reaches the recording.
        RunGuiUntil([] { return false; }, 500);
        recorder.Restart();
        EXPECT_TRUE(RunGuiUntil([&] { return recorder.Full(); }, 20000));
        return Measure(recorder.Samples());
    }

    QImage Picture(QWidget* panel) {
        RunGuiUntil([] { return false; }, 200);
        return panel->grab().toImage();
    }

    static inline CQtApplication* m_app = nullptr;
};

TEST_F(DemoPanelTest, PanelIsDrawnAndDraggingItsBarsChangesPitchAndLevel) {
    testenv::UseOwnJackClientNames();
    testenv::JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    CScopedMessageRecorder messages;

    const std::string program = testenv::MakeTempSubdir("demo-panel") + "/demo-synth";
    ASSERT_EQ(demotest::WaitExit(demotest::Spawn({MAKE_DEMO_PATH, PLAYER_PATH, program}, {})), 0);
    ReadPayloadHeaderFrom(program.c_str());
    // The panel's size as the demo states it: 40 x 25 grid squares at 8 pixels.
    EXPECT_EQ(g_windowWidth, 320);
    EXPECT_EQ(g_windowHeight, 200);

    JackRecorder recorder(server.Name(), 16384);
    ASSERT_TRUE(recorder.Ok());
    {
        CEXEDoc doc;
        CMainFrame frame;
        ASSERT_TRUE(frame.CreateFrame(&doc));
        frame.Show();
        CEXEView* view = frame.GetView();
        ASSERT_NE(view, nullptr);
        view->LoadOnce();
        ASSERT_NE(doc.m_pTopModule, nullptr);
        QWidget* panel = static_cast<QWidget*>(view->m_schematicWnd.GetWidget());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->size(), QSize(320, 200));
        std::vector<std::string> outputs;
        const std::string client = testenv::JackServer::ClientName("flowgrid-audio");
        // Until a connect holds: ports seen as the player starts may go with a stream it reopens.
        RunGuiUntil(
            [&] {
                outputs = recorder.Ports(client + ":out_");
                return !outputs.empty() && recorder.Listen(outputs[0]);
            },
            20000);
        ASSERT_FALSE(outputs.empty()) << "no playback ports of " << client;
        ASSERT_EQ(recorder.Connections(), 1u) << "not listening to " << outputs[0];

        // At the start: pitch 72 at half level, a sine of amplitude 0.5.
        const Tone before = Record(recorder);
        EXPECT_NEAR(before.frequency, PitchHz(72), PitchHz(72) * 0.005);
        EXPECT_NEAR(before.rms, 0.5 / std::sqrt(2.0), 0.01);

        // The panel is drawn: the background is not black, the pitch bar ends at 24 of its 30
        // units (8 + 24 units, 256 px) and the level bar at 15 (184 px).
        const QImage shown = Picture(panel);
        const QColor background = shown.pixelColor(4, 190);
        EXPECT_GT(background.red() + background.green() + background.blue(), 60);
        const QColor pitchBar = shown.pixelColor(200, 24);
        const QColor pitchTrack = shown.pixelColor(280, 24);
        EXPECT_GT(pitchBar.blue(), 200) << pitchBar.name().toStdString();
        EXPECT_LT(pitchTrack.blue(), 120) << pitchTrack.name().toStdString();
        const QColor levelBar = shown.pixelColor(160, 56);
        EXPECT_GT(levelBar.green(), 180) << levelBar.name().toStdString();

        // Drag along the pitch bar five grid squares (40 px) to the right: pitch 77.
        SendMouse(panel, QEvent::MouseButtonPress, QPoint(150, 24), Qt::LeftButton);
        for (int x = 158; x <= 190; x += 8)
            SendMouse(panel, QEvent::MouseMove, QPoint(x, 24), Qt::LeftButton);
        SendMouse(panel, QEvent::MouseButtonRelease, QPoint(190, 24), Qt::NoButton);

        const Tone after = Record(recorder);
        EXPECT_NEAR(after.frequency, PitchHz(77), PitchHz(77) * 0.005);
        EXPECT_NEAR(after.rms, 0.5 / std::sqrt(2.0), 0.01);

        // Drag the level bar six squares to the left: 9 of 30, amplitude 0.3.
        SendMouse(panel, QEvent::MouseButtonPress, QPoint(150, 56), Qt::LeftButton);
        for (int x = 142; x >= 102; x -= 8)
            SendMouse(panel, QEvent::MouseMove, QPoint(x, 56), Qt::LeftButton);
        SendMouse(panel, QEvent::MouseButtonRelease, QPoint(102, 56), Qt::NoButton);
        const Tone quieter = Record(recorder);
        EXPECT_NEAR(quieter.frequency, PitchHz(77), PitchHz(77) * 0.005);
        EXPECT_NEAR(quieter.rms, 0.3 / std::sqrt(2.0), 0.01);

        const QImage moved = Picture(panel);
        EXPECT_GT(moved.pixelColor(280, 24).blue(), 200) << "the pitch bar did not follow its drag";
        EXPECT_LT(moved.pixelColor(160, 56).green(), 120) << "the level bar did not follow its drag";
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "player";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(moved.save(QString::fromStdString((dir / "demo_panel.png").string()), "PNG"));
    }
    EXPECT_EQ(messages.Count(), 0) << (messages.Count() ? messages.Texts()[0].GetString() : "");
    ReleasePayloadFile();
}

} // namespace

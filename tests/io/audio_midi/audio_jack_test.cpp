// The audio device components on a JACK server of the test's own: ASIO Out and In through the
// ASIO layer, Direct Sound Out and In through the DirectSound layer's own JACK client.
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "components/stream/stream_taps.h"
#include "engine/sound_process.h"
#include "io/audio_midi/asio_in.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/direct_sound_in.h"
#include "io/audio_midi/direct_sound_out.h"
#include "io/audio_midi/host/tp_out.h"
#include "jack_audio_fixture.h"
#include "jack_probe.h"
#include "platform/jack/jack_calls.h"
#include "platform/jack/jack_client.h"
#include "support/bounded_run.h"

namespace {

using audiotest::WaitFor;
using testenv::JackProbe;
using testenv::JackServer;

// A client of the test with one output port: every period it writes offset + frame index
// (a ramp), or a constant when ramp is off.
class JackSource {
public:
    JackSource(const std::string& server, float offset, bool ramp) : m_offset(offset), m_ramp(ramp) {
        jack_status_t status;
        m_client =
            jack_client_open(JackServer::ClientName("source").c_str(),
                             jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, Process, this);
        jack_activate(m_client);
    }
    ~JackSource() {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    JackSource(const JackSource&) = delete;
    JackSource& operator=(const JackSource&) = delete;
    bool Ok() const { return m_client && m_port; }
    bool ConnectTo(const std::string& port) {
        return jack_connect(m_client, jack_port_name(m_port), port.c_str()) == 0;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackSource*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->m_port, frames));
        for (jack_nframes_t f = 0; f < frames; ++f)
            out[f] = self->m_offset + (self->m_ramp ? float(f) : 0.0f);
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    float m_offset;
    bool m_ramp;
};

class AudioJackTest : public audiotest::JackAudioTest {
protected:
    static std::string Client() { return std::string(AsioGetClientName()); }
};

TEST_F(AudioJackTest, AsioOutPlaysItsSectionOnTheRightChannels) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetOptionCount(), 1);
    out->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    ASSERT_EQ(out->GetInputCount(), 2);
    EXPECT_EQ(out->GetInput(0)->GetLabel(), "system:playback_1");
    EXPECT_EQ(out->GetInput(1)->GetType(), 6);

    Link(Constant(0.75f), 0, out, 1);
    m_synth->Recompile(true);
    JackProbe right(s_server->Name());
    JackProbe left(s_server->Name());
    ASSERT_TRUE(right.Ok() && left.Ok());
    ASSERT_TRUE(right.Listen(Client() + ":out_2"));
    ASSERT_TRUE(left.Listen(Client() + ":out_1"));
    ASSERT_TRUE(WaitFor([&] { return right.Last() == 0.75f && left.Last() == 0.0f; }))
        << right.Last() << " " << left.Last();
    EXPECT_GT(m_synth->GetRunningSampleCount(), 0);
    EXPECT_EQ(m_synth->GetActiveSoundProcess(), out->m_section);

    // Muted: zeros on every channel; unmuted the section goes on.
    m_synth->m_mute = 1;
    ASSERT_TRUE(WaitFor([&] { return right.Last() == 0.0f; }));
    m_synth->m_mute = 0;
    ASSERT_TRUE(WaitFor([&] { return right.Last() == 0.75f; }));

    // Compiling while blocks run: each block sees either the old or the new program.
    for (int i = 0; i < 200; ++i) {
        if (i % 2)
            m_synth->Recompile(true);
        else
            out->L2R_ReLink(unsigned(m_synth->NextTriggerId()), 0);
    }
    const int periods = right.Periods();
    ASSERT_TRUE(WaitFor([&] { return right.Periods() > periods + 3 && right.Last() == 0.75f; }));

    const std::string report = out->R2L_GetString(0, 0, 0).GetString();
    EXPECT_EQ(report.find("Buffer=256\r\nData Size="), 0u) << report;

    // Deselecting stops the driver and shows no device.
    out->ToggleOption(0);
    EXPECT_EQ(g_driverState, 0);
    EXPECT_EQ(out->GetSelectedIndex(), -1);
    EXPECT_EQ(m_synth->m_cpuLoad, -1.0f);
    EXPECT_FALSE(AsioIsLoaded());
}

// The host output and ASIO Out play at once, and read one Ramp (the host output on its input 0,
// ASIO Out on its input 1, after a Ramp of its own): one layout serves both programs, so that
// emitting them again for a new wave lays neither out again, and a new step sent to the shared
// Ramp reaches the host output's program as well as ASIO Out's.
TEST_F(AudioJackTest, HostOutputAndAsioOutShareOneLayout) {
    constexpr int kTpOutId = 487, kRampId = 32;
    constexpr float kStep = 1.0f / 256.0f, kNewStep = 1.0f / 64.0f;
    auto* asio = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(asio, nullptr);
    asio->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    auto* host = Add<CInstTPOut>(kTpOutId);
    ASSERT_NE(host, nullptr);
    CInst* shared = Add(kRampId);
    CInst* own = Add(kRampId);
    audiotest::CValueSource* step = Source(2.0f * kStep);
    Link(step, 0, shared, 0);
    Link(Source(2.0f * kStep), 0, own, 0);
    Link(own, 0, asio, 0);
    Link(shared, 0, asio, 1);
    Link(shared, 0, host, 0);
    m_synth->Recompile(true);
    m_synth->Lock();
    CSoundProcess* hostArea = host->m_section;
    CSoundProcess* asioArea = asio->m_section;
    m_synth->Unlock();
    ASSERT_NE(hostArea, nullptr);
    ASSERT_NE(asioArea, nullptr);

    m_synth->RelinkRunningPrograms();
    m_synth->Lock();
    EXPECT_EQ(host->m_section, hostArea) << "the host output was laid out again";
    EXPECT_EQ(asio->m_section, asioArea) << "ASIO Out was laid out again";
    m_synth->Unlock();

    step->Send(2.0f * kNewStep);
    m_synth->Lock();
    host->Render(8, false);
    const float* left = host->Channel(0);
    for (int i = 1; i < 8; ++i) {
        const float rise = left[i] - left[i - 1];
        EXPECT_TRUE(rise == kNewStep || rise == kNewStep - 1.0f) << "sample " << i << ": " << left[i - 1] << " to "
                                                                << left[i];
    }
    m_synth->Unlock();
    asio->ToggleOption(0);
}

// A source linked while the driver plays rebuilds the section at once: laid out whole before its
// slot is read, so that Mono to Float carries the sum of its old and new source.
TEST_F(AudioJackTest, SourceLinkedWhileTheDriverPlaysIsLaidOutBeforeItIsRead) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetOptionCount(), 1);
    out->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    Link(Constant(0.75f), 0, out, 1);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(Constant(0.25f), 0, tap, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(WaitFor([&] { return tap->GetSample() == 0.25f; })) << tap->GetSample();
    Link(Constant(0.5f), 0, tap, 0);
    EXPECT_TRUE(WaitFor([&] { return tap->GetSample() == 0.75f; })) << tap->GetSample();
    out->ToggleOption(0);
}

TEST_F(AudioJackTest, AsioInBringsAClientsRampIntoTheStream) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    auto* in = Add<CInstAsioIn>(audiotest::kAsioInId);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    in->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    EXPECT_EQ(out->GetSelectedIndex(), 0); // told by the engine
    ASSERT_EQ(in->GetOutputCount(), 2);
    EXPECT_EQ(in->GetOutput(1)->GetLabel(), "system:capture_2");
    ASSERT_EQ(out->GetInputCount(), 2);
    Link(in, 1, out, 0);
    m_synth->Recompile(true);

    JackSource ramp(s_server->Name(), 1000.0f, true);
    ASSERT_TRUE(ramp.Ok());
    ASSERT_TRUE(ramp.ConnectTo(Client() + ":in_2"));
    JackProbe probe(s_server->Name());
    ASSERT_TRUE(probe.Ok());
    ASSERT_TRUE(probe.Listen(Client() + ":out_1"));
    // The last frame of every period is the ramp's last: 1000 + 255.
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 1255.0f; })) << probe.Last();

    // Stopping clears the selection and silences the channel buffers.
    m_synth->StopAsio(true);
    EXPECT_EQ(in->GetSelectedIndex(), -1);
    EXPECT_EQ(in->ChannelBuffer(1)[0], 0.0f);
}

TEST_F(AudioJackTest, SetSampleRateOnAServerThatKeepsItsRate) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    auto* setRate = Add(audiotest::kSetSampleRateId);
    ASSERT_TRUE(out && setRate);
    out->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    audiotest::CValueSource* rate = Source();
    Link(rate, 1, setRate, 0);
    Link(setRate, 0, rate, 0);
    struct Case {
        int requested;
        bool fires;
    };
    // The server runs at 44100 and refuses every other rate: the engine restarts at 44100.
    for (const Case& c : {Case{500, true}, Case{250000, true}, Case{44100, false}, Case{48000, true}}) {
        SCOPED_TRACE(c.requested);
        rate->m_triggers.clear();
        rate->m_int = c.requested;
        setRate->L2R_TriggerId(m_synth->NextTriggerId(), 1);
        EXPECT_EQ(m_synth->GetSampleRate(), 44100.0);
        EXPECT_EQ(rate->m_triggers.size(), c.fires ? 1u : 0u);
        EXPECT_EQ(g_driverState, 2);
        EXPECT_TRUE(AsioIsRunning());
    }
}

TEST_F(AudioJackTest, DirectSoundOutAndInOverJack) {
    CDXLMain::SetActiveSynth(m_synth.get());
    auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
    auto* in = Add<CInstDirectSoundIn>(audiotest::kDirectSoundInId);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    int device = -1;
    for (int i = 0; i < out->GetOptionCount(); ++i) {
        if (out->GetOptionText(i) == testenv::DirectSoundJackDevice(*s_server))
            device = i;
    }
    ASSERT_GE(device, 0);
    Link(in, 0, out, 0);
    Link(Constant(0.5f), 0, out, 1);
    in->ToggleOption(device);
    ASSERT_EQ(g_driverState, 1);
    EXPECT_EQ(out->GetSelectedIndex(), device); // the output shows the device that runs

    JackProbe probe(s_server->Name());
    ASSERT_TRUE(probe.Ok());
    const std::string client = testenv::DirectSoundClientName();
    const std::string outLeft = client + ":out_1", outRight = client + ":out_2", inLeft = client + ":in_1";
    // Connected to the server's first physical ports.
    EXPECT_EQ(probe.Connections(outLeft), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(probe.Connections(inLeft), std::vector<std::string>{"system:capture_1"});
    JackProbe right(s_server->Name());
    ASSERT_TRUE(right.Ok());
    ASSERT_TRUE(right.Listen(outRight));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(right.Last() - 0.5f) < 1e-3f; })) << right.Last();

    // A constant on the captured left channel comes back on the left output (16 bits each way).
    JackSource source(s_server->Name(), 0.25f, false);
    ASSERT_TRUE(source.Ok());
    ASSERT_TRUE(source.ConnectTo(inLeft));
    ASSERT_TRUE(probe.Listen(outLeft));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(probe.Last() - 0.25f) < 1e-3f; })) << probe.Last();
    {
        // Far past full scale, captured as full scale of its sign (it came back as the negative
        // full scale).
        JackSource loud(s_server->Name(), 1e20f, false);
        ASSERT_TRUE(loud.Ok());
        ASSERT_TRUE(loud.ConnectTo(inLeft));
        ASSERT_TRUE(WaitFor([&] { return probe.Last() > 0.99f; })) << probe.Last();
    }
    // The server's period changed while it plays: no multiple of the block, shorter than it, the
    // longest JACK serves, and back; both ways go on.
    for (int period : {1000, 64, 8192, 256}) {
        SCOPED_TRACE("period " + std::to_string(period));
        ASSERT_TRUE(probe.SetPeriod(period));
        const int periods = right.Periods();
        ASSERT_TRUE(WaitFor([&] {
            return right.Periods() > periods + 4 && std::fabs(right.Last() - 0.5f) < 1e-3f &&
                   std::fabs(probe.Last() - 0.25f) < 1e-3f;
        })) << right.Last()
            << " " << probe.Last();
    }

    m_synth->m_mute = 1;
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 0.0f && right.Last() == 0.0f; }));
    m_synth->m_mute = 0;

    in->ToggleOption(device);
    EXPECT_EQ(g_driverState, 0);
    EXPECT_EQ(out->GetSelectedIndex(), -1);
    EXPECT_EQ(in->ChannelBuffer(0)[0], 0.0f);
}

// What the process maps of JACK servers' shared memory, beside the registry every JACK client
// keeps: a client of an ended server left open keeps its server's (about 100 MB).
long MappedServerMemory() {
    std::ifstream maps("/proc/self/maps");
    long bytes = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/dev/shm/jack") == std::string::npos ||
            line.find("jack-shm-registry") != std::string::npos || line.find("jack_db") != std::string::npos)
            continue;
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2)
            bytes += long(to - from);
    }
    return bytes;
}

// The files PortAudio is mapped from: one, the installed library (no copy of it per server).
std::set<std::string> PortAudioFiles() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("portaudio") != std::string::npos)
            files.insert(line.substr(line.find('/') == std::string::npos ? 0 : line.find('/')));
    }
    return files;
}

// The bound of a piece that starts that many JACK servers.
constexpr unsigned StartingServers(unsigned servers) {
    return testenv::kDeadlockSeconds + servers * testenv::kServerStartSeconds;
}

// The Audio output playing on a JACK server when the server is killed: stopping returns at once
// and touches nothing of the dead client, the dead server's memory goes, and a device picked
// afterwards plays: an ASIO driver on a new server, then the Audio output again.
class AudioServerGoneTest : public audiotest::AudioComponentTest {
protected:
    static int Option(CInstOptionSelector* selector, const CString& text) {
        for (int i = 0; i < selector->GetOptionCount(); ++i)
            if (selector->GetOptionText(i) == text)
                return i;
        return -1;
    }
    static bool HasPorts(const JackServer& server, const std::string& pattern) {
        JackProbe probe(server.Name());
        return probe.Ok() && !probe.Ports(pattern).empty();
    }
    static std::string OutPorts() { return testenv::DirectSoundClientName() + ":out_.*"; }
    // Picked on the server, the Audio output plays there and says nothing.
    void ExpectPlaysOn(CInstDirectSoundOut* out, const JackServer& server) {
        m_messages.Clear();
        setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
        ASSERT_GE(Pick(out, server), 0);
        EXPECT_EQ(CDXLMain::m_running, 1);
        EXPECT_TRUE(WaitFor([&] { return HasPorts(server, OutPorts()); }));
        m_synth->StopDirectSound(false);
        EXPECT_EQ(CDXLMain::m_running, 0);
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
    }
    // The layers find the server as the default one.
    static void UseServer(const JackServer& server) {
        testenv::UseOwnJackClientNames();
        setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
        AsioRescanDrivers();
        InstallAudioLayers();
    }
    // Picks the server's device of the Audio output, the list read again.
    static int Pick(CInstDirectSoundOut* out, const JackServer& server) {
        out->RefreshOptions();
        const int device = Option(out, testenv::DirectSoundJackDevice(server));
        if (device >= 0) {
            out->ToggleOption(device);
            if (out->GetSelectedIndex() != device)
                out->ToggleOption(device);
        }
        return device;
    }
};

TEST_F(AudioServerGoneTest, TheAudioOutputLetsGoOfAKilledServerAndADevicePickedAfterPlays) {
    testenv::ExpectReturnsInTime("the Audio output after its server was killed", [&] {
        JackServer first;
        ASSERT_TRUE(first.Start()) << first.Error();
        UseServer(first);
        CDXLMain::SetActiveSynth(m_synth.get());
        auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
        Link(Constant(0.5f), 0, out, 1);
        ASSERT_GE(Pick(out, first), 0);
        ASSERT_EQ(g_driverState, 1);
        ASSERT_TRUE(WaitFor([&] { return HasPorts(first, OutPorts()); }));

        kill(first.Pid(), SIGKILL);
        first.Stop();
        ASSERT_TRUE(WaitFor([] { return CDXLMain::HasStreamLostItsServer(); }, 10000));
        // The dead client goes by itself, and with it what the process mapped of its server.
        EXPECT_TRUE(WaitFor([] { return MappedServerMemory() == 0; }, 10000)) << MappedServerMemory();

        // An ASIO driver of a new server picked: the engine stops the Audio output first.
        JackServer second;
        ASSERT_TRUE(second.Start()) << second.Error();
        setenv("JACK_DEFAULT_SERVER", second.Name().c_str(), 1);
        AsioRescanDrivers();
        auto* asio = Add<CInstAsioOut>(audiotest::kAsioOutId);
        ASSERT_GT(asio->GetOptionCount(), 0);
        asio->ToggleOption(0);
        EXPECT_EQ(CDXLMain::m_running, 0);
        EXPECT_TRUE(AsioIsRunning());
        asio->ToggleOption(0);
        m_synth->StopAsio(false);
        AsioStopAll();

        ExpectPlaysOn(out, second);
        EXPECT_FALSE(HasPorts(second, testenv::DirectSoundClientName() + ":.*"));
        EXPECT_EQ(PortAudioFiles().size(), 1u);
    }, StartingServers(2));
}

// Server after server killed under the Audio output: each time the output plays again on the
// next, and the process keeps one PortAudio and nothing of the ended servers.
TEST_F(AudioServerGoneTest, TheAudioOutputPlaysAgainAfterEachOfSeveralKilledServers) {
    constexpr int kServers = 3;
    testenv::ExpectReturnsInTime("the Audio output over servers killed one after another", [&] {
        testenv::UseOwnJackClientNames();
        InstallAudioLayers();
        CDXLMain::SetActiveSynth(m_synth.get());
        auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
        Link(Constant(0.5f), 0, out, 1);
        for (int round = 0; round < kServers; ++round) {
            SCOPED_TRACE("server " + std::to_string(round + 1));
            JackServer server;
            ASSERT_TRUE(server.Start()) << server.Error();
            setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
            ASSERT_GE(Pick(out, server), 0);
            ASSERT_EQ(CDXLMain::m_running, 1);
            ASSERT_TRUE(WaitFor([&] { return HasPorts(server, OutPorts()); }));
            kill(server.Pid(), SIGKILL);
            server.Stop();
            ASSERT_TRUE(WaitFor([] { return CDXLMain::HasStreamLostItsServer(); }, 10000));
        }
        m_synth->StopDirectSound(false);
        EXPECT_EQ(CDXLMain::m_running, 0);
        EXPECT_TRUE(WaitFor([] { return MappedServerMemory() == 0; }, 10000)) << MappedServerMemory();
        EXPECT_EQ(PortAudioFiles().size(), 1u);
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
    }, StartingServers(kServers));
}

// The server of a playing Audio output and a running ASIO driver stops answering (stopped, as
// Ctrl+Z in its terminal does): stopping both waits the bound of the JACK calls at most, says so
// once, and a device picked afterwards on another server plays (before, the stop waited for ever).
TEST_F(AudioServerGoneTest, StoppingAudioOfAServerThatDoesNotAnswerWaitsABoundAtMost) {
    testenv::ExpectReturnsInTime("stopping the audio of a stopped server", [&] {
        JackServer server;
        ASSERT_TRUE(server.Start()) << server.Error();
        JackServer next;
        ASSERT_TRUE(next.Start()) << next.Error();
        UseServer(server);
        CDXLMain::SetActiveSynth(m_synth.get());
        auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
        Link(Constant(0.5f), 0, out, 1);
        ASSERT_GE(Pick(out, server), 0);
        ASSERT_EQ(CDXLMain::m_running, 1);
        ASSERT_TRUE(AsioStart(0, nullptr));
        ASSERT_TRUE(WaitFor([&] { return HasPorts(server, OutPorts()); }));

        kill(server.Pid(), SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        m_synth->StopDirectSound(false);
        AsioStopAll();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(CDXLMain::m_running, 0);
        EXPECT_FALSE(AsioIsLoaded());
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The JACK server does not answer."});
        kill(server.Pid(), SIGCONT);
        EXPECT_TRUE(WaitFor([] { return jackcalls::Answering(); }, 20000));
        ExpectPlaysOn(out, next);
    }, StartingServers(2));
}

// The server stops answering before a device is picked and the list is read again: the pick
// fails within the bound of the JACK calls and says so, the list returns within its probe's bound
// without the server (before, both waited for ever in PortAudio's JACK host).
TEST_F(AudioServerGoneTest, APickOrAListWhileTheServerDoesNotAnswerReturnsWithinABound) {
    testenv::ExpectReturnsInTime("a pick and a list while the JACK server does not answer", [&] {
        JackServer server;
        ASSERT_TRUE(server.Start()) << server.Error();
        UseServer(server);
        CStringArray names;
        CDXLMain::GetOutputDeviceNames(names);
        int device = -1;
        for (int i = 0; i < names.GetSize(); ++i)
            if (names[i] == testenv::DirectSoundJackDevice(server))
                device = i;
        ASSERT_GE(device, 0);
        kill(server.Pid(), SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CDXLMain::StartDirectSound(device, 44100), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The JACK server does not answer."});
        CStringArray again;
        CDXLMain::GetOutputDeviceNames(again);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
        for (int i = 0; i < again.GetSize(); ++i)
            EXPECT_NE(again[i], testenv::DirectSoundJackDevice(server));
        EXPECT_EQ(CDXLMain::m_running, 0);
        kill(server.Pid(), SIGCONT);
    }, StartingServers(1));
}

// The server is killed, or stops answering, right before each JACK call of the Audio output's
// start and stop (its client's open, its ports, its activation, its close): each returns within
// the bound, and the output plays afterwards on another server. Killed right after a call, the
// server's client is closed on the JACK thread before the start goes on: the start reads nothing
// of it through libjack (before, it read the closed client's port names, got none and threw).
class AudioServerCallTest : public AudioServerGoneTest {
protected:
    enum class Fault { Kill, Stop, KillAfter };
    // The JACK calls of the output's start (open, ports, activation); its stop's close follows.
    static constexpr int kStartCalls = 3;

    void SetUp() override {
        AudioServerGoneTest::SetUp();
        testenv::UseOwnJackClientNames();
        InstallAudioLayers();
        CDXLMain::SetActiveSynth(m_synth.get());
        m_out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
        Link(Constant(0.5f), 0, m_out, 1);
    }

    // Sets the hook that brings the fault at the JACK thread's call of that number (from 0), before
    // it or, for KillAfter, after it; calls counts the calls taken up.
    static void SetFault(Fault fault, int call, pid_t pid, std::atomic<int>& calls) {
        calls = 0;
        auto hook = [fault, call, pid, &calls] {
            if (calls++ != call)
                return;
            if (fault == Fault::Stop) {
                kill(pid, SIGSTOP);
                return;
            }
            const int alive = JackClientsAlive();
            kill(pid, SIGKILL);
            for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i)
                usleep(10000);
            if (fault != Fault::KillAfter)
                return;
            // Its end heard, the client is closed here, as the JACK thread does after a grace.
            for (int i = 0; i < 1000 && JackClientsAlive() >= alive; ++i) {
                CloseEndedJackClients();
                usleep(10000);
            }
        };
        if (fault == Fault::KillAfter)
            jackcalls::SetAfterCallHook(hook);
        else
            jackcalls::SetBeforeCallHook(hook);
    }
    static void ClearFault() {
        jackcalls::SetBeforeCallHook(nullptr);
        jackcalls::SetAfterCallHook(nullptr);
    }

    // The fault at the call, then a start on the next server, which plays.
    void Run(Fault fault, int call, const JackServer& next) {
        JackServer victim;
        ASSERT_TRUE(victim.Start()) << victim.Error();
        setenv("JACK_DEFAULT_SERVER", victim.Name().c_str(), 1);
        CInstDirectSoundOut* out = m_out;
        out->RefreshOptions();
        const int device = Option(out, testenv::DirectSoundJackDevice(victim));
        ASSERT_GE(device, 0);
        if (out->GetSelectedIndex() >= 0)
            out->ToggleOption(out->GetSelectedIndex()); // a click then selects
        static std::atomic<int> calls{0};
        const pid_t pid = victim.Pid();
        SetFault(fault, call, pid, calls);
        const auto start = std::chrono::steady_clock::now();
        out->ToggleOption(device);
        m_synth->StopDirectSound(false);
        const auto took = std::chrono::steady_clock::now() - start;
        ClearFault();
        EXPECT_LT(took, std::chrono::seconds(20));
        EXPECT_EQ(CDXLMain::m_running, 0);
        EXPECT_GT(calls.load(), call) << "the JACK thread took up fewer calls";
        const std::vector<CString> said = m_messages.Texts();
        const CString noAnswer("The JACK server does not answer.");
        EXPECT_EQ(std::count(said.begin(), said.end(), noAnswer), fault == Fault::Stop ? 1 : 0);
        if (fault == Fault::Stop) {
            kill(pid, SIGCONT);
            EXPECT_TRUE(WaitFor([] { return jackcalls::Answering(); }, 20000));
        }
        ExpectPlaysOn(out, next);
    }

    CInstDirectSoundOut* m_out = nullptr;
};

TEST_F(AudioServerCallTest, AServerKilledBeforeEachCall) {
    testenv::ExpectReturnsInTime("the Audio output whose server is killed before each call", [&] {
        JackServer next;
        ASSERT_TRUE(next.Start()) << next.Error();
        for (int call = 0; call <= kStartCalls; ++call) {
            SCOPED_TRACE("killed before call " + std::to_string(call));
            Run(Fault::Kill, call, next);
        }
    }, StartingServers(1 + kStartCalls + 1));
}

TEST_F(AudioServerCallTest, AServerKilledAfterEachCallOfTheStart) {
    testenv::ExpectReturnsInTime("the Audio output whose server is killed after each call", [&] {
        JackServer next;
        ASSERT_TRUE(next.Start()) << next.Error();
        for (int call = 0; call < kStartCalls; ++call) {
            SCOPED_TRACE("killed after call " + std::to_string(call));
            Run(Fault::KillAfter, call, next);
        }
    }, StartingServers(1 + kStartCalls));
}

// The same for an ASIO driver's start (open, ports, activation): it reads nothing of the dead
// client, stops, and a driver of another server starts afterwards.
TEST_F(AudioServerCallTest, AnAsioDriverWhoseServerIsKilledAfterEachCallOfItsStart) {
    testenv::ExpectReturnsInTime("an ASIO driver whose server is killed after each call", [&] {
        JackServer next;
        ASSERT_TRUE(next.Start()) << next.Error();
        for (int call = 0; call < kStartCalls; ++call) {
            SCOPED_TRACE("killed after call " + std::to_string(call));
            JackServer victim;
            ASSERT_TRUE(victim.Start()) << victim.Error();
            UseServer(victim);
            static std::atomic<int> calls{0};
            SetFault(Fault::KillAfter, call, victim.Pid(), calls);
            m_messages.Clear();
            AsioStart(0, nullptr);
            AsioStopAll();
            ClearFault();
            EXPECT_GT(calls.load(), call) << "the JACK thread took up fewer calls";
            EXPECT_FALSE(AsioIsLoaded());
            // A server that ended is no failure of the driver's buffers.
            for (const CMessageRecorder::Entry& e : m_messages.Entries())
                ADD_FAILURE() << "a message: " << e.caption.GetString() << ": " << e.text.GetString();
            UseServer(next);
            EXPECT_TRUE(AsioStart(0, nullptr));
            AsioStopAll();
        }
    }, StartingServers(1 + kStartCalls));
}

TEST_F(AudioServerCallTest, AServerStoppedBeforeItsOpenOrItsClose) {
    testenv::ExpectReturnsInTime("the Audio output whose server stops before its open or close", [&] {
        JackServer next;
        ASSERT_TRUE(next.Start()) << next.Error();
        for (int call : {0, kStartCalls}) {
            SCOPED_TRACE("stopped before call " + std::to_string(call));
            Run(Fault::Stop, call, next);
        }
    }, StartingServers(3));
}

} // namespace

// The ASIO host layer: its conversions and messages, and the layer on a JACK server of the
// test's own, driving an engine with stand-in device components.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <limits>
#include <memory>
#include <signal.h>
#include <thread>

#include "engine/audio_drivers.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/audio_block_counts.h"
#include "io/audio_midi/audio_layers.h"
#include "jack_audio_fixture.h"
#include "jack_client_names.h"
#include "jack_probe.h"
#include "platform/base/message_sink.h"
#include "platform/base/options_store.h"
#include "support/audio_device_double.h"
#include "support/bounded_run.h"
#include "support/jack_server.h"
#include "support/test_env.h"

namespace {

using testenv::AudioDeviceDouble;
using testenv::JackProbe;
using testenv::JackServer;

// Waits for a condition the driver's thread brings about; false after a generous while.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// ---- Conversions -------------------------------------------------------------------------------

TEST(AsioConversionTest, ToFloat) {
    struct Case {
        int type;
        std::vector<BYTE> bytes;
        float expected;
    };
    const Case cases[] = {
        {kAsioInt16LSB, {0x00, 0x80}, -1.0f},
        {kAsioInt16LSB, {0x00, 0x40}, 0.5f},
        {kAsioInt16LSB, {0xFF, 0x7F}, 32767.0f / 32768.0f},
        {kAsioInt24LSB, {0x00, 0x00, 0x80}, -1.0f},
        {kAsioInt24LSB, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {kAsioInt24LSB, {0x00, 0x00, 0x40}, 0.5f},
        {kAsioInt32LSB, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {kAsioInt32LSB, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        {kAsioFloat32LSB, {0x00, 0x00, 0x40, 0x3F}, 0.75f},
        {kAsioFloat64LSB, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0.0f}, // no conversion: silence
        {kAsioInt16MSB, {0x40, 0x00}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        float out[2] = {9.0f, 9.0f};
        AsioConvertToFloat(c.type, c.bytes.data(), out, 1);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[1], 9.0f);
    }
}

TEST(AsioConversionTest, FromFloatClips) {
    struct Case {
        int type;
        float value;
        std::vector<BYTE> expected;
    };
    const Case cases[] = {
        {kAsioInt16LSB, 1.0f, {0xFF, 0x7F}},        // 32767
        {kAsioInt16LSB, -1.0f, {0x01, 0x80}},       // -32767
        {kAsioInt16LSB, 1.5f, {0xFF, 0x7F}},        // clipped, not wrapped
        {kAsioInt16LSB, -1.5f, {0x00, 0x80}},       // -32768
        {kAsioInt16LSB, 0.5f, {0xFF, 0x3F}},        // 16383.7 toward zero
        {kAsioInt24LSB, 1.0f, {0xFF, 0xFF, 0x7F}},  // 8388607
        {kAsioInt24LSB, -2.0f, {0x00, 0x00, 0x80}}, // -8388608
        {kAsioInt24LSB, 2.0f, {0xFF, 0xFF, 0x7F}},
        {kAsioInt32LSB, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},  // 2147483647
        {kAsioInt32LSB, -1.0f, {0x01, 0x00, 0x00, 0x80}}, // -2147483647
        {kAsioInt32LSB, 3.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {kAsioInt32LSB, -3.0f, {0x00, 0x00, 0x00, 0x80}},
        {kAsioFloat32LSB, 0.75f, {0x00, 0x00, 0x40, 0x3F}},
        {kAsioInt16MSB, 0.5f, {0, 0}},
        {kAsioInt24MSB, 0.5f, {0, 0, 0}},
        {kAsioInt32MSB, 0.5f, {0, 0, 0, 0}},
        {kAsioInt32LSB24, 0.5f, {0, 0, 0, 0}},
        {kAsioFloat64LSB, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0}},
        {21, 0.5f, {0xAA, 0xAA, 0xAA, 0xAA}}, // untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
        std::vector<BYTE> out(c.expected.size() + 1, 0xAA);
        AsioConvertFromFloat(c.type, &c.value, out.data(), 1);
        EXPECT_EQ(std::vector<BYTE>(out.begin(), out.end() - 1), c.expected);
        EXPECT_EQ(out.back(), 0xAA);
    }
    // Not a number becomes silence, never undefined behaviour.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::int16_t s = 5;
    AsioConvertFromFloat(kAsioInt16LSB, &nan, &s, 1);
    EXPECT_EQ(s, 0);
}

TEST(AsioMessageTest, Answers) {
    struct Case {
        long selector, value, answer;
    };
    const Case cases[] = {
        {kAsioSelectorSupported, kAsioEngineVersion, 1},
        {kAsioSelectorSupported, kAsioResetRequest, 1},
        {kAsioSelectorSupported, kAsioResyncRequest, 1},
        {kAsioSelectorSupported, kAsioLatenciesChanged, 1},
        {kAsioSelectorSupported, kAsioSupportsTimeInfo, 1},
        {kAsioSelectorSupported, kAsioBufferSizeChange, 0},
        {kAsioSelectorSupported, kAsioSupportsTimeCode, 0},
        {kAsioEngineVersion, 0, 2},
        {kAsioResetRequest, 0, 1},
        {kAsioBufferSizeChange, 0, 0},
        {kAsioResyncRequest, 0, 1},
        {kAsioLatenciesChanged, 0, 1},
        {kAsioSupportsTimeInfo, 0, 1},
        {kAsioSupportsTimeCode, 0, 0},
        {99, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsioMessage(c.selector, c.value), c.answer) << c.selector << " " << c.value;
}

TEST(AsioLayerTest, WithoutAnyServer) {
    setenv("JACK_DEFAULT_SERVER", JackServer::UniqueName("nobody").c_str(), 1);
    AsioRescanDrivers();
    CScopedMessageRecorder messages;
    EXPECT_EQ(AsioCommand(7, 0, nullptr), 0);
    EXPECT_EQ(AsioShowControlPanel(), 0);
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Entries()[0].text, "No driver open");
    EXPECT_EQ(messages.Entries()[0].caption, "ASIO Panel");
    char name[128];
    EXPECT_EQ(AsioCommand(8, 0, name), -1);
    EXPECT_STREQ(name, "Out Of Range");
    int ins = 5, outs = 5;
    EXPECT_EQ(AsioCommand(13, reinterpret_cast<std::intptr_t>(&ins), &outs), -1);
    EXPECT_EQ(ins, 0);
    EXPECT_EQ(outs, 0);
    EXPECT_EQ(AsioGetOutputChannelName(0), "");
    EXPECT_EQ(AsioGetInputChannelName(0), "");
    EXPECT_TRUE(AsioSetSampleRate(48000)); // no driver: accepted
    EXPECT_FALSE(AsioStart(0, nullptr));
    EXPECT_FALSE(AsioIsLoaded());
}

// The callback the layer installs, called as the driver's thread would.
TEST(AsioAudioCallbackTest, TakesTheOwnersLocksOrGivesSilence) {
    CSynth synth;
    AudioDeviceDouble out(&synth);
    float buffer[2][32];
    float* outputs[2] = {buffer[0], buffer[1]};
    auto run = [&] {
        for (auto& channel : buffer)
            std::fill(std::begin(channel), std::end(channel), 9.0f);
        AsioAudioCallback(nullptr, outputs, 0, 2, 32, 0);
    };
    auto silent = [&] {
        for (auto& channel : buffer)
            for (float v : channel)
                if (v != 0.0f)
                    return false;
        return true;
    };

    // No owner.
    g_asioOutComponent = &out;
    g_driverState = 2;
    run();
    EXPECT_TRUE(silent());
    EXPECT_EQ(out.blocks, 0);

    g_asioSynth = &synth;
    run();
    EXPECT_EQ(out.blocks, 1);
    EXPECT_EQ(buffer[1][31], 0.25f);
    EXPECT_TRUE(out.blockLockHeld && out.audioLockHeld);
    EXPECT_EQ(synth.m_blockMutex.HeldByThisThread() + synth.m_audioMutex.HeldByThisThread(), 0);

    g_asioSilent = 1;
    run();
    g_asioSilent = 0;
    EXPECT_TRUE(silent());
    EXPECT_EQ(out.blocks, 1);

    // Another thread holds either lock: silence at once.
    for (CMutex* held : {&synth.m_blockMutex, &synth.m_audioMutex}) {
        std::atomic<bool> locked{false}, done{false};
        std::thread gui([&] {
            held->Lock();
            locked = true;
            for (int i = 0; i < 1000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            held->Unlock();
        });
        while (!locked)
            std::this_thread::yield();
        run();
        const bool returnedWhileHeld = !done;
        done = true;
        gui.join();
        EXPECT_TRUE(returnedWhileHeld) << held->Name();
        EXPECT_TRUE(silent()) << held->Name();
        EXPECT_EQ(out.blocks, 1);
        EXPECT_EQ(synth.m_blockMutex.HeldByThisThread(), 0);
    }

    g_asioSynth = nullptr;
    g_asioOutComponent = nullptr;
    g_driverState = 0;
}

// The audio lock taken by a voice operation on another thread: the block does not wait for it.
// The first such block plays the engine's previous block again (its outputs still hold it), a
// second in a row is silent; the engine's next block is its own again.
TEST(AsioAudioCallbackTest, ABlockThatMeetsTheAudioLockRepeatsThePreviousOnce) {
    CSynth synth;
    AudioDeviceDouble out(&synth);
    float buffer[2][32];
    float* outputs[2] = {buffer[0], buffer[1]};
    for (auto& channel : buffer)
        std::fill(std::begin(channel), std::end(channel), 9.0f);
    g_asioOutComponent = &out;
    g_driverState = 2;
    g_asioSynth = &synth;
    AsioAudioCallback(nullptr, outputs, 0, 2, 32, 0);
    ASSERT_EQ(out.blocks, 1);
    float previous[2][32];
    std::memcpy(previous, buffer, sizeof buffer);

    std::atomic<bool> locked{false}, release{false};
    std::thread voices([&] {
        synth.m_audioMutex.Lock();
        locked = true;
        while (!release)
            std::this_thread::yield();
        synth.m_audioMutex.Unlock();
    });
    while (!locked)
        std::this_thread::yield();
    const long missedBefore = AsioLockSilentBlocks();
    AsioAudioCallback(nullptr, outputs, 0, 2, 32, 0);
    EXPECT_EQ(std::memcmp(previous, buffer, sizeof buffer), 0) << "the previous block plays again";
    AsioAudioCallback(nullptr, outputs, 0, 2, 32, 0);
    EXPECT_TRUE(std::all_of(&buffer[0][0], &buffer[0][0] + 64, [](float v) { return v == 0.0f; }))
        << "a second block in a row is silent";
    EXPECT_EQ(AsioLockSilentBlocks() - missedBefore, 2);
    EXPECT_EQ(out.blocks, 1);
    EXPECT_EQ(synth.m_blockMutex.HeldByThisThread(), 0);
    release = true;
    voices.join();

    AsioAudioCallback(nullptr, outputs, 0, 2, 32, 0);
    EXPECT_EQ(out.blocks, 2);
    EXPECT_EQ(buffer[1][31], 0.25f);
    g_asioSynth = nullptr;
    g_asioOutComponent = nullptr;
    g_driverState = 0;
}

// ---- On a JACK server --------------------------------------------------------------------------

class ResetWindow : public IAsioHostWindow {
public:
    void PostMessage(UINT message, std::uintptr_t, std::intptr_t) override {
        if (message == kAsioResetMessage)
            ++resets;
    }
    std::atomic<int> resets{0};
};

class AsioJackTest : public testing::Test {
protected:
    static void SetUpTestSuite() { audiotest::StartJackServerForAudio(s_server); }
    static void TearDownTestSuite() { audiotest::StopJackServer(s_server); }
    void TearDown() override {
        synth.StopAsio(false);
        AsioStopAll();
        g_asioSilent = 0;
        g_driverState = 0;
    }

    AudioDeviceDouble* Add(CInst*& field, int selected = 0) {
        devices.push_back(std::make_unique<AudioDeviceDouble>(&synth, selected));
        field = devices.back().get();
        return devices.back().get();
    }

    static JackServer* s_server;
    CSynth synth;
    std::vector<std::unique_ptr<AudioDeviceDouble>> devices;
};
JackServer* AsioJackTest::s_server = nullptr;

TEST_F(AsioJackTest, DriverListHoldsTheReachableServers) {
    CStringArray names;
    AsioGetDriverNames(names);
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_EQ(names[0], CString(("JACK (" + s_server->Name() + ")").c_str()));

    // Servers named in the options store join when they run; duplicates and absent ones do not.
    JackServer second;
    ASSERT_TRUE(second.Start()) << second.Error();
    testenv::ListJackServers("not-running; " + second.Name() + ";" + s_server->Name());
    AsioRescanDrivers();
    AsioGetDriverNames(names);
    SetOptionsStoreFile(OptionsRoot::CurrentUser, "");
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], CString(("JACK (" + second.Name() + ")").c_str()));

    // The second driver opens on the second server.
    ASSERT_TRUE(AsioStart(1, nullptr));
    {
        JackProbe probe(second.Name());
        ASSERT_TRUE(probe.Ok());
        EXPECT_EQ(probe.Ports(std::string(AsioGetClientName()) + ":.*").size(), 4u);
    }
    AsioStopAll();
    second.Stop();
    AsioRescanDrivers();
}

// A server that lets no client in (here stopped, as a hung one) is left out of the driver list
// within a bounded time, and leaves libjack free for the driver that opens next.
TEST_F(AsioJackTest, AScanEndsInTimeWhenAServerDoesNotAnswer) {
    testenv::ExpectReturnsInTime("a driver scan with a stopped server", [&] {
        JackServer stopped;
        ASSERT_TRUE(stopped.Start()) << stopped.Error();
        testenv::ListJackServers(stopped.Name());
        kill(stopped.Pid(), SIGSTOP);
        CStringArray names;
        AsioRescanDrivers();
        AsioGetDriverNames(names);
        kill(stopped.Pid(), SIGCONT);
        ASSERT_EQ(names.GetSize(), 1);
        EXPECT_EQ(names[0], CString(("JACK (" + s_server->Name() + ")").c_str()));
        EXPECT_TRUE(AsioStart(0, nullptr));
        AsioStopAll();
    });
}

// Processes that run side by side give their clients names of their own; the tests' names are
// set for the whole binary, so the set name is put back at the end.
TEST_F(AsioJackTest, TheClientTakesTheNameSet) {
    const std::string name = JackServer::ClientName("fgname");
    AsioSetClientName(name.c_str());
    const bool started = AsioStart(0, nullptr);
    const std::string client(AsioGetClientName());
    bool portsNamed = false;
    if (started) {
        JackProbe probe(s_server->Name());
        portsNamed = probe.Ports(name + ":out_1").size() == 1;
    }
    AsioStopAll();
    testenv::UseOwnJackClientNames();
    ASSERT_TRUE(started);
    EXPECT_EQ(client, name);
    EXPECT_TRUE(portsNamed);
}

TEST_F(AsioJackTest, OpenGivesTheServersPortsPeriodAndRate) {
    ASSERT_TRUE(AsioStart(0, nullptr));
    EXPECT_TRUE(AsioIsLoaded());
    EXPECT_TRUE(AsioIsRunning());
    EXPECT_EQ(AsioGetInputChannelCount(), 2);
    EXPECT_EQ(AsioGetOutputChannelCount(), 2);
    EXPECT_EQ(AsioGetInputChannelName(1), "system:capture_2");
    EXPECT_EQ(AsioGetOutputChannelName(0), "system:playback_1");
    EXPECT_EQ(AsioGetOutputChannelName(2), "");
    for (int size : {AsioGetPreferredBufferSize(), AsioGetMinBufferSize(), AsioGetMaxBufferSize(),
                     AsioGetBufferGranularity()})
        EXPECT_EQ(size, 256);
    EXPECT_EQ(AsioGetSampleRate(), 44100.0f);
    // A second open is refused and leaves the open driver alone; the panel counts the drivers.
    EXPECT_EQ(AsioOpen(0), -1);
    EXPECT_TRUE(AsioIsLoaded());
    {
        CScopedMessageRecorder messages;
        EXPECT_EQ(AsioShowControlPanel(), 1);
        EXPECT_EQ(messages.Count(), 0);
    }

    // The player's ports are connected to the system's, as JACK programs do.
    JackProbe probe(s_server->Name());
    ASSERT_TRUE(probe.Ok());
    const std::string client(AsioGetClientName());
    EXPECT_EQ(probe.Ports(client + ":.*"), (std::vector<std::string>{client + ":in_1", client + ":in_2",
                                                                     client + ":out_1", client + ":out_2"}));
    EXPECT_EQ(probe.Connections(client + ":in_2"), std::vector<std::string>{"system:capture_2"});
    EXPECT_EQ(probe.Connections(client + ":out_1"), std::vector<std::string>{"system:playback_1"});

    AsioStopAll();
    EXPECT_FALSE(AsioIsLoaded());
    EXPECT_TRUE(probe.Ports(client + ":.*").empty());
}

TEST_F(AsioJackTest, BlocksReachTheEngineUnderItsLocks) {
    AudioDeviceDouble* in = Add(synth.m_pAsioIn);
    AudioDeviceDouble* out = Add(synth.m_pAsioOut);
    JackProbe probe(s_server->Name());
    ASSERT_TRUE(probe.Ok());

    synth.StartAsio(false);
    ASSERT_EQ(g_driverState, 2);
    EXPECT_EQ(in->started, std::vector<int>{0});
    ASSERT_TRUE(probe.Listen(std::string(AsioGetClientName()) + ":out_2"));
    ASSERT_TRUE(WaitFor([&] { return out->blocks > 10 && probe.Last() == 0.25f; }));
    EXPECT_EQ(out->lastFrames, 256);
    EXPECT_GT(in->reads, 10);
    EXPECT_TRUE(out->blockLockHeld);
    EXPECT_TRUE(out->audioLockHeld);
    EXPECT_TRUE(WaitFor([&] { return synth.m_cpuLoad >= 0.0f; })); // published after half a second

    // The silence flag: zeros, and the engine is not entered.
    g_asioSilent = 1;
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 0.0f; }));
    int blocks = out->blocks;
    const int periods = probe.Periods();
    ASSERT_TRUE(WaitFor([&] { return probe.Periods() > periods + 5; }));
    EXPECT_EQ(out->blocks, blocks);
    g_asioSilent = 0;
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 0.25f; }));

    // A rebuild on the GUI thread holds the lock: silence, and the driver's thread goes on.
    synth.Lock();
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 0.0f; }));
    blocks = out->blocks;
    const int periodsHeld = probe.Periods();
    ASSERT_TRUE(WaitFor([&] { return probe.Periods() > periodsHeld + 5; }));
    EXPECT_EQ(out->blocks, blocks);
    synth.Unlock();
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 0.25f && out->blocks > blocks; }));

    synth.StopAsio(true);
    EXPECT_EQ(in->stopped, 1);
    EXPECT_EQ(out->stopped, 1);
    EXPECT_FALSE(AsioIsLoaded());
}

TEST_F(AsioJackTest, ARateOtherThanTheServersIsRefused) {
    Add(synth.m_pAsioOut);
    synth.StartAsio(false);
    ASSERT_EQ(g_driverState, 2);
    EXPECT_FALSE(synth.SetSampleRate(48000, false));
    EXPECT_EQ(synth.m_sampleRate, 44100);
    EXPECT_EQ(g_driverState, 2);
    EXPECT_TRUE(AsioIsRunning());
    EXPECT_EQ(AsioGetSampleRate(), 44100.0f);
    EXPECT_TRUE(synth.SetSampleRate(44100, true));
    EXPECT_FALSE(synth.UpdateSampleRateFromDriver(false));
    EXPECT_EQ(CSynth::GetAsioBufferSize(), 256);
}

TEST_F(AsioJackTest, StartStopCyclesLeaveNothingBehind) {
    AudioDeviceDouble* out = Add(synth.m_pAsioOut);
    synth.StartAsio(false);
    synth.StopAsio(false);
    const int threads = ThreadCount();
    for (int i = 0; i < 100; ++i) {
        synth.StartAsio(false);
        // On a starved machine the server may time a new client out; that is not what this
        // test looks at, so a refused start is tried again.
        for (int retry = 0; retry < 3 && g_driverState != 2; ++retry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            synth.StartAsio(false);
        }
        ASSERT_EQ(g_driverState, 2) << i;
        if (i % 10 == 0) {
            ASSERT_TRUE(WaitFor([&] { return out->blocks > 0; }));
        }
        synth.StopAsio(true);
        ASSERT_FALSE(AsioIsLoaded()) << i;
    }
    EXPECT_EQ(out->stopped, 100);
    EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(AsioJackTest, APeriodChangeAsksTheHostForAReset) {
    ResetWindow window;
    ASSERT_TRUE(AsioStart(0, &window));
    JackProbe probe(s_server->Name());
    ASSERT_TRUE(probe.Ok());
    ASSERT_TRUE(probe.SetPeriod(512));
    ASSERT_TRUE(WaitFor([&] { return window.resets > 0; }));
    EXPECT_EQ(AsioGetPreferredBufferSize(), 512);
    ASSERT_TRUE(probe.SetPeriod(256));
    ASSERT_TRUE(WaitFor([&] { return window.resets > 1; }));
    AsioStopAll();
    // The window may go once the driver has stopped: a later request reaches it no more.
    const int resets = window.resets;
    EXPECT_EQ(AsioMessage(kAsioResetRequest, 0), 1);
    EXPECT_EQ(window.resets, resets);
}

TEST_F(AsioJackTest, OwnershipPassesBetweenEngines) {
    AudioDeviceDouble* outA = Add(synth.m_pAsioOut);
    CSynth other;
    auto outB = std::make_unique<AudioDeviceDouble>(&other, 0);
    other.m_pAsioOut = outB.get();

    AsioSetActiveSynth(&synth); // no owner yet: starts there
    EXPECT_EQ(g_asioSynth, &synth);
    EXPECT_EQ(g_driverState, 2);
    EXPECT_EQ(g_asioOutComponent, outA);
    AsioSetActiveSynth(&synth); // the owner already
    EXPECT_EQ(outA->stopped, 0);

    AsioSetActiveSynth(&other); // stopped for the first without telling, started for the second
    EXPECT_EQ(outA->stopped, 0);
    EXPECT_EQ(g_asioSynth, &other);
    EXPECT_EQ(g_asioOutComponent, outB.get());
    ASSERT_TRUE(WaitFor([&] { return outB->blocks > 0; }));
    const int blocksA = outA->blocks;

    AsioReleaseSynth(&synth); // not the owner
    EXPECT_TRUE(AsioIsLoaded());
    EXPECT_EQ(outA->blocks, blocksA);

    // An engine that goes away while it plays leaves nothing pointing at it.
    {
        CSynth third;
        auto outC = std::make_unique<AudioDeviceDouble>(&third, 0);
        third.m_pAsioOut = outC.get();
        AsioSetActiveSynth(&third);
        ASSERT_EQ(g_asioOutComponent, outC.get());
        ASSERT_TRUE(WaitFor([&] { return outC->blocks > 0; }));
        third.m_pAsioOut = nullptr;
    }
    EXPECT_FALSE(AsioIsLoaded());
    EXPECT_EQ(g_asioSynth, nullptr);
    EXPECT_EQ(g_asioOutComponent, nullptr);
    EXPECT_EQ(g_driverState, 0);

    AsioSetActiveSynth(&other);
    EXPECT_EQ(g_driverState, 2);
    AsioSetActiveSynth(nullptr); // stops
    EXPECT_FALSE(AsioIsLoaded());
    other.m_pAsioOut = nullptr;
}

TEST(AsioManyChannelsTest, ThirtyOneOfFortyOutputsBecomeActive) {
    JackServer server;
    JackServer::Options options;
    options.playback = 40;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    AsioRescanDrivers();
    ASSERT_TRUE(AsioStart(0, nullptr));
    EXPECT_EQ(AsioGetOutputChannelCount(), 32);
    EXPECT_EQ(AsioGetOutputChannelName(31), "system:playback_32");
    JackProbe probe(server.Name());
    const std::string client(AsioGetClientName());
    EXPECT_EQ(probe.Ports(client + ":out_.*").size(), 31u);
    EXPECT_TRUE(probe.Ports(client + ":out_32").empty());
    AsioStopAll();
}

} // namespace

namespace {

TEST(AsioServerGoneTest, StoppingAfterTheServerWentAwayIsSafe) {
    JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    AsioRescanDrivers();
    ASSERT_TRUE(AsioStart(0, nullptr));
    server.Stop();
    EXPECT_TRUE(WaitFor([] { return !AsioIsRunning(); }));
    AsioStopAll();
    EXPECT_FALSE(AsioIsLoaded());
    EXPECT_EQ(AsioGetInputChannelCount(), 0);
}

} // namespace

namespace {

// The server ends under a running driver and starts again under its name; another JACK client of
// this process (a MIDI port opened again) reaches the new server. libjack then drops the clients
// of the ended server it still holds: the driver's must not be used after that. Stopping the
// driver and starting it again plays on the new server.
TEST(AsioServerGoneTest, ADriverStopsAndStartsAgainAfterAnotherClientReachedTheRestartedServer) {
    JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    AsioRescanDrivers();
    ASSERT_TRUE(AsioStart(0, nullptr));
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(WaitFor([] { return !AsioIsRunning(); }));
    {
        JackProbe probe(server.Name());
        EXPECT_TRUE(probe.Ok());
    }
    AsioStopAll();
    EXPECT_FALSE(AsioIsLoaded());
    ASSERT_TRUE(AsioStart(0, nullptr));
    EXPECT_TRUE(AsioIsRunning());
    {
        JackProbe probe(server.Name());
        ASSERT_TRUE(probe.Ok());
        EXPECT_FALSE(probe.Ports(std::string(AsioGetClientName()) + ":out_.*").empty());
    }
    AsioStopAll();
}

} // namespace

// The DirectSound layer: its devices (PortAudio's, then one per JACK server), and its stream on a
// JACK server of the test's own through the program's own client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <portaudio.h>
#include <thread>

#include "engine/audio_drivers.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "jack_client_names.h"
#include "jack_probe.h"
#include "platform/base/message_sink.h"
#include "support/audio_device_double.h"
#include "support/jack_server.h"

namespace {

using testenv::AudioDeviceDouble;
using testenv::JackServer;

// Runs the layer on a JACK server started for the suite, with device doubles that count the blocks
// they get from the stream. The suite starts the server, makes it the default and then installs
// the layers; each fixture test finds the server's place in the device list and starts sound
// either directly or by making an engine active. The layer's state is static, so teardown has to
// detach the engine, stop the stream and reset the flags. Blocks arrive on another thread, so
// tests poll for progress.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Looks once more after the last sleep, so a condition met during it still counts. With a wait
    // of 0 this is the single check.
    return condition();
}

TEST(DirectSoundCallbackTest, WithoutAnEngineTheOutputIsSilentAndTheInputDropped) {
    ASSERT_EQ(CDXLMain::GetActiveSynth(), nullptr);
    short input[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    short output[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The last argument counts frames: 4 stereo frames fill all 8 samples. The result 0 equals
    // PortAudio's paContinue, so a missing engine does not end the stream.
    EXPECT_EQ(CDXLMain::StreamCallback(input, output, 4), 0);
    for (short s : output)
        EXPECT_EQ(s, 0);
    EXPECT_EQ(CDXLMain::GetSampleRate(), 0.0);
}

class DirectSoundTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new JackServer;
        ASSERT_TRUE(s_server->Start()) << s_server->Error();
        // The layer finds the server through the default name.
        setenv("JACK_DEFAULT_SERVER", s_server->Name().c_str(), 1);
        // Comes after the server runs and its name is in the environment, so that whatever the
        // layers look up leads to this server.
        InstallAudioLayers();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        CStringArray names;
        CDXLMain::GetOutputDeviceNames(names);
        for (int i = 0; i < names.GetSize(); ++i) {
            if (names[i] == testenv::DirectSoundJackDevice(*s_server))
                device = i;
        }
        // The index starts at -1 and stays there when no name matches, so a missing server stops
        // the test before it can start a wrong device.
        ASSERT_GE(device, 0) << "the device list does not show the server";
    }
    void TearDown() override {
        // The engine goes first: it and the doubles are members of the fixture and are destroyed
        // after this method, so the stream must have let go of them by then.
        CDXLMain::SetActiveSynth(nullptr);
        // Tests that call StartDirectSound themselves have no active engine, so their stream needs
        // this stop of its own.
        CDXLMain::StopDirectSound();
        CDXLMain::SetCloseStreamCall(nullptr);
        g_directSoundSilent = 0;
        g_driverState = 0;
    }

    // Puts a double where the engine looks for its component. The engine's pointer is passed by
    // reference and set, while the vector owns the double; holding unique pointers keeps its
    // address fixed when the vector grows.
    AudioDeviceDouble* Add(CInst*& field, int selected) {
        devices.push_back(std::make_unique<AudioDeviceDouble>(&synth, selected));
        field = devices.back().get();
        return devices.back().get();
    }

    static JackServer* s_server;
    int device = -1;
    CSynth synth;
    std::vector<std::unique_ptr<AudioDeviceDouble>> devices;
    CScopedMessageRecorder messages;
};
JackServer* DirectSoundTest::s_server = nullptr;

// PortAudio's devices with an output channel come first, in its order, then the server. PortAudio
// itself shows no JACK host while a JACK server is the default one: its JACK host never runs in
// this process (it aborts the process when its server ends under it).
TEST_F(DirectSoundTest, DeviceListNumbersOutputDevicesAndPortAudioHasNoJackHost) {
    CStringArray names;
    CDXLMain::GetOutputDeviceNames(names);
    // The library the layer loaded (never linked: see the layer).
    void* library = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle just for a library already in the process, so null would mean
    // the layer had not loaded it. The handle still adds a reference, which dlclose gives back.
    ASSERT_NE(library, nullptr);
    // Inside decltype the function is not used, so the header supplies its type and no link
    // against the library is needed.
    auto initialize = reinterpret_cast<decltype(&Pa_Initialize)>(dlsym(library, "Pa_Initialize"));
    auto terminate = reinterpret_cast<decltype(&Pa_Terminate)>(dlsym(library, "Pa_Terminate"));
    auto deviceCount = reinterpret_cast<decltype(&Pa_GetDeviceCount)>(dlsym(library, "Pa_GetDeviceCount"));
    auto deviceInfo = reinterpret_cast<decltype(&Pa_GetDeviceInfo)>(dlsym(library, "Pa_GetDeviceInfo"));
    auto apiCount = reinterpret_cast<decltype(&Pa_GetHostApiCount)>(dlsym(library, "Pa_GetHostApiCount"));
    auto apiInfo = reinterpret_cast<decltype(&Pa_GetHostApiInfo)>(dlsym(library, "Pa_GetHostApiInfo"));
    // PortAudio counts initializations. This one is paired with the terminate call below and
    // leaves the layer's own in force.
    ASSERT_TRUE(initialize() == paNoError);
    for (PaHostApiIndex a = 0; a < apiCount(); ++a)
        EXPECT_NE(apiInfo(a)->type, paJACK) << apiInfo(a)->name;
    int outputs = 0;
    // The list closes the gaps left by devices without outputs. If PortAudio's devices 0 and 2
    // have outputs, they appear at 0 and 1 and the server at 2.
    for (PaDeviceIndex d = 0; d < deviceCount(); ++d) {
        const PaDeviceInfo* info = deviceInfo(d);
        if (info->maxOutputChannels > 0) {
            ASSERT_LT(outputs, names.GetSize());
            EXPECT_EQ(names[outputs], CString(info->name));
            ++outputs;
        }
    }
    terminate();
    dlclose(library);
    ASSERT_EQ(names.GetSize(), outputs + 1);
    EXPECT_EQ(names[outputs], testenv::DirectSoundJackDevice(*s_server));
    EXPECT_EQ(device, outputs);
}

TEST_F(DirectSoundTest, StartingTwiceKeepsTheFirstStream) {
    EXPECT_EQ(CDXLMain::StartDirectSound(device, 44100), 0);
    EXPECT_EQ(CDXLMain::m_running, 1);
    // -1 means already running, apart from the codes 1 and 2 of a refused start. The first stream
    // keeps its rate, and no message is sent.
    EXPECT_EQ(CDXLMain::StartDirectSound(device, 44100), -1);
    EXPECT_EQ(CDXLMain::GetSampleRate(), 44100.0);
    CDXLMain::StopDirectSound();
    EXPECT_EQ(CDXLMain::m_running, 0);
    EXPECT_EQ(CDXLMain::GetSampleRate(), 0.0);
    EXPECT_EQ(messages.Count(), 0);
}

// The layer's client takes the name set, from the next start on; the binary's own name is put
// back at the end.
TEST_F(DirectSoundTest, TheJackClientTakesTheNameSet) {
    const std::string name = JackServer::ClientName("fgpa");
    CDXLMain::SetJackClientName(name.c_str());
    // The result is kept and asserted at the end, so that the stream is stopped and the client
    // name restored even when the start failed.
    const int started = CDXLMain::StartDirectSound(device, 44100);
    size_t ports = 0;
    {
        // The probe lives in its own scope, so its connection to the server is closed before the
        // stream stops.
        testenv::JackProbe probe(s_server->Name());
        ports = probe.Ports(name + ":.*").size();
    }
    CDXLMain::StopDirectSound();
    testenv::UseOwnJackClientNames();
    ASSERT_EQ(started, 0);
    EXPECT_EQ(ports, 4u); // in_1, in_2, out_1, out_2
}

TEST_F(DirectSoundTest, RefusalsLeaveTheLayerStopped) {
    struct Case {
        int device; // -1: the server's device
        int rate;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {-1, 48000, 2, nullptr}, // the server runs at 44100
        {-1, 500, 2, nullptr},
        {-1, 250000, 2, nullptr},
        {999, 44100, 1, "CDirectSound::OpenStream> invalid device id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        messages.Clear();
        EXPECT_EQ(CDXLMain::StartDirectSound(c.device < 0 ? device : c.device, c.rate), c.result);
        // A refused start must not leave the running flag set, or the next start would be answered
        // with -1.
        EXPECT_EQ(CDXLMain::m_running, 0);
        if (c.message) {
            EXPECT_EQ(messages.Texts(), std::vector<CString>{c.message});
        } else {
            EXPECT_EQ(messages.Count(), 0);
        }
    }
    // The next start succeeds.
    EXPECT_EQ(CDXLMain::StartDirectSound(device, 44100), 0);
}

TEST_F(DirectSoundTest, AFailedCloseStillStopsTheLayer) {
    ASSERT_EQ(CDXLMain::StartDirectSound(device, 44100), 0);
    // Closes the stream for real and then reports an error. Just the result is false, so no stream
    // is left open and the start at the end can succeed.
    CDXLMain::SetCloseStreamCall([](void* stream) {
        CDXLMain::LibraryCloseStream(stream);
        return int(paInternalError);
    });
    CDXLMain::StopDirectSound();
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"CDXLMain::StopDirectSound> error"});
    EXPECT_EQ(CDXLMain::m_running, 0);
    CDXLMain::SetCloseStreamCall(nullptr);
    EXPECT_EQ(CDXLMain::StartDirectSound(device, 44100), 0);
}

TEST_F(DirectSoundTest, TheStreamRunsTheActiveEngine) {
    AudioDeviceDouble* out = Add(synth.m_pDirectSoundOut, device);
    AudioDeviceDouble* in = Add(synth.m_pDirectSoundIn, device);
    CDXLMain::SetActiveSynth(&synth);
    ASSERT_EQ(g_driverState, 1);
    EXPECT_EQ(CDXLMain::GetActiveSynth(), &synth);
    // Comparing the whole list shows that the input was started once, not just that it was
    // started.
    EXPECT_EQ(in->started, std::vector<int>{device});
    ASSERT_TRUE(WaitFor([&] { return out->blocks > 10 && in->reads > 10; }));
    EXPECT_EQ(out->lastFrames, 512); // 256 stereo frames
    EXPECT_TRUE(out->audioLockHeld);
    EXPECT_TRUE(in->audioLockHeld);
    EXPECT_TRUE(synth.UpdateSampleRateFromDriver(true));
    EXPECT_EQ(synth.m_sampleRate, 44100);

    // Silence flag: the engine is not entered.
    g_directSoundSilent = 1;
    // Gives a block already inside the engine time to finish before the count is read. A block of
    // 256 frames lasts about 5.8 ms at 44100, so the 100 ms that follow would bring about 17 more
    // if the flag were ignored.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int blocks = out->blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(out->blocks, blocks);
    g_directSoundSilent = 0;
    ASSERT_TRUE(WaitFor([&] { return out->blocks > blocks; }));

    // Released by its engine: the stream stops.
    CDXLMain::ReleaseSynth(&synth);
    EXPECT_EQ(CDXLMain::m_running, 0);
    EXPECT_EQ(CDXLMain::GetActiveSynth(), nullptr);
}

TEST_F(DirectSoundTest, OwnershipPassesBetweenEngines) {
    AudioDeviceDouble* outA = Add(synth.m_pDirectSoundOut, device);
    CSynth other;
    auto outB = std::make_unique<AudioDeviceDouble>(&other, device);
    other.m_pDirectSoundOut = outB.get();

    CDXLMain::SetActiveSynth(&synth);
    ASSERT_EQ(CDXLMain::m_running, 1);
    ASSERT_TRUE(WaitFor([&] { return outA->blocks > 0; }));
    CDXLMain::SetActiveSynth(&other); // stopped for the first without telling it, started again
    // A handover stops the stream without calling the first engine's device, unlike the engine's
    // own StopDirectSound(true), which the cycle test counts.
    EXPECT_EQ(outA->stopped, 0);
    EXPECT_EQ(CDXLMain::GetActiveSynth(), &other);
    EXPECT_EQ(CDXLMain::m_running, 1);
    ASSERT_TRUE(WaitFor([&] { return outB->blocks > 0; }));

    CDXLMain::ReleaseSynth(&synth); // not the owner
    // Releasing an engine stops the stream only when that engine owns it. Otherwise an engine
    // closing in the background would silence the one playing.
    EXPECT_EQ(CDXLMain::m_running, 1);
    CDXLMain::SetActiveSynth(nullptr);
    EXPECT_EQ(CDXLMain::m_running, 0);
    EXPECT_EQ(CDXLMain::GetActiveSynth(), nullptr);
    // outB is declared after other and so is destroyed first; the engine must not hold its pointer
    // by then.
    other.m_pDirectSoundOut = nullptr;
}

// The player's engine has an ASIO In with no device chosen: a window taking the focus hands ASIO
// to it, which must leave its running DirectSound alone.
TEST_F(DirectSoundTest, HandingAsioToAnEngineWithoutAnAsioDeviceKeepsItsSound) {
    AudioDeviceDouble* out = Add(synth.m_pDirectSoundOut, device);
    Add(synth.m_pAsioIn, -1);
    // Begins with no ASIO engine, so that the later call is a real handover and not a repeat.
    AsioSetActiveSynth(nullptr);
    CDXLMain::SetActiveSynth(&synth);
    ASSERT_EQ(CDXLMain::m_running, 1);
    AsioSetActiveSynth(&synth);
    EXPECT_EQ(CDXLMain::m_running, 1);
    EXPECT_EQ(g_driverState, 1);
    // The count is taken after the handover. Its growth shows that blocks still reach the engine,
    // which the two flags alone would not prove.
    const int blocks = out->blocks;
    EXPECT_TRUE(WaitFor([&] { return out->blocks > blocks; }));
    // ASIO lets go of the engine before its input pointer is cleared, so it does not hold an
    // engine whose parts are being taken away.
    AsioSetActiveSynth(nullptr);
    synth.m_pAsioIn = nullptr;
}

TEST_F(DirectSoundTest, StartStopCycles) {
    AudioDeviceDouble* out = Add(synth.m_pDirectSoundOut, device);
    CDXLMain::SetActiveSynth(&synth);
    for (int i = 0; i < 20; ++i) {
        // In the first pass the stream already runs, started by SetActiveSynth; the later passes
        // start it from the stopped state. Both must end in driver state 1.
        synth.StartDirectSound(false);
        ASSERT_EQ(g_driverState, 1) << i;
        synth.StopDirectSound(true);
        ASSERT_EQ(CDXLMain::m_running, 0) << i;
    }
    // One stop per pass: the start on a stream already running in the first pass adds none.
    EXPECT_EQ(out->stopped, 20);
    EXPECT_EQ(messages.Count(), 0);
}

} // namespace

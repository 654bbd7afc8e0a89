// Starting and stopping the drivers through the engine, the device indices and the sample rate,
// against a recording stand-in of the driver layers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/audio_drivers.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/symbol.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "support/audio_device_double.h"

namespace {

using testenv::AudioDeviceDouble;

// What the layers were asked, and what they answer.
struct FakeLayers {
    // The defaults describe layers that accept everything at 44100, so a test sets only the answer
    // that should differ.
    bool asioOpens = true;
    bool asioAcceptsRate = true;
    float asioRate = 44100;
    int directSoundResult = 0;
    double directSoundRate = 44100;
    int asioStarts = 0, asioStops = 0, directSoundStarts = 0, directSoundStops = 0;
    // -2 means that no start reached the layers. It has to differ from -1, which the engine itself
    // uses for "no device".
    int lastIndex = -2, lastRate = 0, lastAskedRate = 0;
    // Taken at the moment of the stop, because the locks are free again by the time the test can
    // look.
    bool stopHeldBothLocks = false;
    CSynth* engine = nullptr;
};
FakeLayers g_fake;

// The functions read g_fake when they are called, so a test can change an answer between two
// engine calls without installing them again.
CAudioDriverCalls FakeCalls() {
    CAudioDriverCalls c;
    c.asioStart = [](int index) {
        ++g_fake.asioStarts;
        g_fake.lastIndex = index;
        return g_fake.asioOpens;
    };
    c.asioStopAll = [] {
        ++g_fake.asioStops;
        CSynth* s = g_fake.engine;
        // False without an engine, and also if just one of the two locks is held or another thread
        // holds them.
        g_fake.stopHeldBothLocks =
            s && s->m_blockMutex.HeldByThisThread() && s->m_audioMutex.HeldByThisThread();
    };
    c.asioSetSampleRate = [](int rate) {
        g_fake.lastAskedRate = rate;
        return g_fake.asioAcceptsRate;
    };
    c.asioGetSampleRate = [] { return g_fake.asioRate; };
    // Adding the selector makes the four size queries distinguishable: 256 for selector 0, then
    // 257, 258 and 259.
    c.asioGetBufferSize = [](int selector) { return 256 + selector; };
    c.directSoundStart = [](int device, int rate) {
        ++g_fake.directSoundStarts;
        g_fake.lastIndex = device;
        g_fake.lastRate = rate;
        return g_fake.directSoundResult;
    };
    c.directSoundStop = [] { ++g_fake.directSoundStops; };
    c.directSoundGetSampleRate = [] { return g_fake.directSoundRate; };
    return c;
}

bool g_exported = false;
bool g_standalone = true;

// Runs a real engine over the recorded layers. Driver state, run mode and both call tables are
// globals, so each test sets them at the start and puts them back at the end.
class DriverControlTest : public testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeLayers();
        g_fake.engine = &synth;
        // Saved before the replacement; taken afterwards, the copy would hold the fakes and
        // TearDown would restore those.
        m_savedCalls = AudioDriverCalls();
        ReplaceAudioDriverCalls(FakeCalls());
        m_savedHooks = GetEngineAppHooks();
        // Starts from a copy, so the hooks other than these two keep their functions.
        CEngineAppHooks hooks = m_savedHooks;
        g_exported = true;
        g_standalone = true;
        hooks.isExported = [] { return g_exported; };
        hooks.isStandaloneExe = [] { return g_standalone; };
        SetEngineAppHooks(hooks);
        g_driverState = 0;
        g_hostMode = 0;
    }
    // The engine and the devices are destroyed after this, with the saved calls back in place. The
    // state is therefore 0 by then, and the global pointers no longer lead to devices about to go.
    void TearDown() override {
        g_driverState = 0;
        g_hostMode = 0;
        g_asioInComponent = g_asioOutComponent = nullptr;
        g_asioSynth = nullptr;
        ReplaceAudioDriverCalls(m_savedCalls);
        SetEngineAppHooks(m_savedHooks);
    }

    // Puts the new device into the engine field passed by reference and returns it with its full
    // type, so a test can read what it was told. The vector owns it; the engine holds a bare
    // pointer.
    AudioDeviceDouble* Add(CInst*& field, int selected) {
        devices.push_back(std::make_unique<AudioDeviceDouble>(&synth, selected));
        field = devices.back().get();
        return devices.back().get();
    }

    // Declared before the devices, so it is destroyed after them and their engine pointer stays
    // valid to the end.
    CSynth synth;
    std::vector<std::unique_ptr<AudioDeviceDouble>> devices;
    CScopedMessageRecorder messages;

private:
    CAudioDriverCalls m_savedCalls;
    CEngineAppHooks m_savedHooks;
};

TEST_F(DriverControlTest, StartAsioRunsTheSelectedDriverAndTellsTheOtherSide) {
    AudioDeviceDouble* in = Add(synth.m_pAsioIn, 1);
    AudioDeviceDouble* out = Add(synth.m_pAsioOut, 3);

    // The argument says which side asks. That side supplies the device index and is not called
    // back; the opposite one learns the index, here 1 from the input.
    synth.StartAsio(true);
    EXPECT_EQ(g_driverState, 2);
    EXPECT_EQ(g_fake.lastIndex, 1); // the input's choice
    EXPECT_EQ(g_asioInComponent, in);
    EXPECT_EQ(g_asioOutComponent, out);
    EXPECT_EQ(g_asioSynth, &synth);
    EXPECT_EQ(out->started, std::vector<int>{1});
    EXPECT_TRUE(in->started.empty());

    // From the output, while ASIO runs: stopped without telling, then started again.
    synth.StartAsio(false);
    // A restart of the same driver stops the layer once but calls no device's stop notice. Now the
    // output asks, so its index 3 goes to the input.
    EXPECT_EQ(g_fake.asioStops, 1);
    EXPECT_EQ(g_fake.lastIndex, 3);
    EXPECT_EQ(in->started, std::vector<int>{3});
    EXPECT_EQ(in->stopped + out->stopped, 0);

    // With true both devices are told, whichever of them started the driver, and the global
    // component pointers are cleared.
    synth.StopAsio(true);
    EXPECT_EQ(g_driverState, 0);
    EXPECT_TRUE(g_fake.stopHeldBothLocks);
    EXPECT_EQ(g_asioInComponent, nullptr);
    EXPECT_EQ(g_asioOutComponent, nullptr);
    EXPECT_EQ(in->stopped, 1);
    EXPECT_EQ(out->stopped, 1);
}

// The fallback works in one direction: a start from the input borrows the output's device, but a
// start from the output never uses the input's.
TEST_F(DriverControlTest, StartAsioChoosesTheConfiguredDevice) {
    struct Case {
        const char* name;
        bool withIn, withOut, fromInput;
        int expectedIndex; // -1: nothing starts
    };
    const Case cases[] = {
        {"from input without In uses Out", false, true, true, 7},
        {"from input with In only", true, false, true, 5},
        {"from output with In only starts nothing", true, false, false, -1},
        {"from output with both", true, true, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the engine's fields are emptied. Devices of earlier rows stay alive in the vector,
        // and nothing points to them any more.
        synth.m_pAsioIn = synth.m_pAsioOut = nullptr;
        AudioDeviceDouble* in = c.withIn ? Add(synth.m_pAsioIn, 5) : nullptr;
        AudioDeviceDouble* out = c.withOut ? Add(synth.m_pAsioOut, 7) : nullptr;
        g_fake.lastIndex = -2;
        synth.StartAsio(c.fromInput);
        if (c.expectedIndex < 0) {
            EXPECT_EQ(g_driverState, 0);
            EXPECT_EQ(g_fake.lastIndex, -2);
            // Relies on the one row that starts nothing having an In; a further row of that kind
            // without one would dereference null here.
            EXPECT_TRUE(in->started.empty());
        } else {
            EXPECT_EQ(g_driverState, 2);
            EXPECT_EQ(g_fake.lastIndex, c.expectedIndex);
            EXPECT_EQ(g_asioOutComponent, out); // null with only an In: every block is silence
            // The side that did not ask is told. In the first row that is the output, which hears
            // its own index 7 because the input had none to offer.
            AudioDeviceDouble* other = c.fromInput ? out : in;
            if (other) {
                EXPECT_EQ(other->started, std::vector<int>{c.expectedIndex});
            }
        }
        synth.StopAsio(false);
    }
}

// The components are undone after the failed open, and -1 goes to both sides, including the one
// that asked. After a success only the opposite side is told.
TEST_F(DriverControlTest, FailedAsioOpenLeavesNoDriverRunning) {
    AudioDeviceDouble* in = Add(synth.m_pAsioIn, 0);
    AudioDeviceDouble* out = Add(synth.m_pAsioOut, 0);
    g_fake.asioOpens = false;
    synth.StartAsio(true);
    EXPECT_EQ(g_fake.asioStarts, 1);
    EXPECT_EQ(g_driverState, 0);
    EXPECT_EQ(g_asioInComponent, nullptr);
    EXPECT_EQ(g_asioOutComponent, nullptr);
    EXPECT_EQ(g_asioSynth, nullptr);
    EXPECT_EQ(in->started, std::vector<int>{-1});
    EXPECT_EQ(out->started, std::vector<int>{-1});
    // The layer would answer 256, so 0 shows that the engine does not ask it while ASIO is not
    // running.
    EXPECT_EQ(CSynth::GetAsioBufferSize(), 0);
}

TEST_F(DriverControlTest, DirectSoundResults) {
    struct Case {
        int layerResult;
        int state;
        const char* message; // null: none
    };
    // 0 and -1 both leave DirectSound running, state 1. The positive results are failures, of
    // which 1 and 2 bring a message and 3 ends quietly.
    const Case cases[] = {
        {0, 1, nullptr},
        {-1, 1, nullptr},
        {1, 0,
         "Direct Sound could not be started.\nThe most likely reason for this is that you have an "
         "application "
         "running that is using ASIO.\n\nTo solve the problem, close the application that is using ASIO or "
         "change it so that it uses Direct Sound instead."},
        {2, 0, "The specified sample rate is not supported\nSample rates must be in the range 1K to 192K"},
        {3, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layerResult);
        // Allowed only because the last round set both DirectSound fields to null; otherwise the
        // engine would keep pointers to destroyed devices.
        devices.clear();
        AudioDeviceDouble* out = Add(synth.m_pDirectSoundOut, 2);
        AudioDeviceDouble* in = Add(synth.m_pDirectSoundIn, 4);
        messages.Clear();
        g_fake.directSoundResult = c.layerResult;
        // Differs from the 44100 the engine starts with, so the rate that arrives at the layer
        // must have been read from the engine at the start.
        synth.m_sampleRate = 48000;
        synth.StartDirectSound(false);
        EXPECT_EQ(g_fake.lastIndex, 2);
        EXPECT_EQ(g_fake.lastRate, 48000);
        EXPECT_EQ(g_driverState, c.state);
        if (c.state == 1) {
            EXPECT_EQ(in->started, std::vector<int>{2});
            EXPECT_TRUE(out->started.empty());
        } else {
            // On failure the side that asked hears -1 once and the opposite side twice, so a
            // device has to cope with a repeated notice.
            EXPECT_EQ(out->started, std::vector<int>{-1});
            EXPECT_EQ(in->started, (std::vector<int>{-1, -1}));
        }
        if (c.message) {
            EXPECT_EQ(messages.Texts(), std::vector<CString>{c.message});
        } else {
            EXPECT_EQ(messages.Count(), 0);
        }
        // Called in failed rounds as well, where nothing runs; the state must simply remain 0.
        synth.StopDirectSound(true);
        EXPECT_EQ(g_driverState, 0);
        synth.m_pDirectSoundOut = synth.m_pDirectSoundIn = nullptr;
    }
}

// The layer is never asked, yet the input is told -1. The same situation under ASIO leaves the
// input without any notice.
TEST_F(DriverControlTest, DirectSoundFromOutputWithOnlyAnInputStartsNothing) {
    AudioDeviceDouble* in = Add(synth.m_pDirectSoundIn, 4);
    synth.StartDirectSound(false);
    EXPECT_EQ(g_fake.directSoundStarts, 0);
    EXPECT_EQ(g_driverState, 0);
    EXPECT_EQ(in->started, std::vector<int>{-1});
}

// State 1 is DirectSound and 2 is ASIO. Starting one while the other runs stops the other and
// tells its devices; starting the same one again restarts it without a word to them.
TEST_F(DriverControlTest, SwitchingBetweenDrivers) {
    AudioDeviceDouble* asioOut = Add(synth.m_pAsioOut, 0);
    AudioDeviceDouble* dsOut = Add(synth.m_pDirectSoundOut, 0);
    synth.StartDirectSound(false);
    ASSERT_EQ(g_driverState, 1);
    synth.StartAsio(false);
    EXPECT_EQ(g_driverState, 2);
    EXPECT_EQ(g_fake.directSoundStops, 1);
    EXPECT_EQ(dsOut->stopped, 1); // told
    synth.StartDirectSound(false);
    EXPECT_EQ(g_driverState, 1);
    EXPECT_EQ(asioOut->stopped, 1); // told
    synth.StartDirectSound(false);  // restarts without telling
    // The first stop came from the switch to ASIO, the second from the restart. The output's own
    // count stays at 1, as only the switch was announced.
    EXPECT_EQ(g_fake.directSoundStops, 2);
    EXPECT_EQ(dsOut->stopped, 1);
}

TEST_F(DriverControlTest, RunModesGateStartsAndStops) {
    Add(synth.m_pAsioOut, 0);
    Add(synth.m_pDirectSoundOut, 0);

    // Plug-in mode: nothing starts or stops.
    g_standalone = false;
    // Exported but not standalone: the program is a plug-in here, and audio drivers are not its
    // business.
    synth.StartAsio(false);
    synth.StartDirectSound(false);
    EXPECT_EQ(g_fake.asioStarts + g_fake.directSoundStarts, 0);
    // Set by hand, since no start works in this mode. The stop must leave it as it is, even though
    // it claims a running driver.
    g_driverState = 2;
    synth.StopAsio(true);
    EXPECT_EQ(g_driverState, 2);
    g_driverState = 1;
    synth.StopDirectSound(true);
    EXPECT_EQ(g_driverState, 1);

    // Host mode outside the player: no starts, but the stops work.
    g_exported = false;
    // Not exported and in host mode, starts stay blocked while stops go through, so a driver that
    // is already running can still be ended.
    g_hostMode = 1;
    g_driverState = 0;
    synth.StartAsio(false);
    synth.StartDirectSound(false);
    EXPECT_EQ(g_fake.asioStarts + g_fake.directSoundStarts, 0);
    g_driverState = 2;
    synth.StopAsio(false);
    EXPECT_EQ(g_driverState, 0);
    g_driverState = 1;
    synth.StopDirectSound(false);
    EXPECT_EQ(g_driverState, 0);
}

// The output's choice wins only if it is not negative. With the input at 2, an output of 1 gives
// 1, while an output of -3 falls back to 2 and not to -1.
TEST_F(DriverControlTest, DeviceIndicesPreferTheOutputAndNormaliseNegatives) {
    EXPECT_EQ(synth.GetAsioDeviceIndex(), -1);
    EXPECT_FALSE(synth.HasAsioDevice());
    AudioDeviceDouble* in = Add(synth.m_pAsioIn, -5);
    // Any negative choice is reported as -1, so callers need to test for just one value.
    EXPECT_EQ(synth.GetAsioDeviceIndex(), -1);
    in->selected = 2;
    EXPECT_EQ(synth.GetAsioDeviceIndex(), 2);
    AudioDeviceDouble* out = Add(synth.m_pAsioOut, 1);
    EXPECT_EQ(synth.GetAsioDeviceIndex(), 1);
    out->selected = -3;
    EXPECT_EQ(synth.GetAsioDeviceIndex(), 2);
    EXPECT_TRUE(synth.HasAsioDevice());

    Add(synth.m_pDirectSoundIn, 6);
    EXPECT_EQ(synth.GetDirectSoundDeviceIndex(), 6);
    EXPECT_TRUE(synth.HasDirectSoundDevice());
}

TEST_F(DriverControlTest, AsioBufferQueriesAnswerOnlyWhileAsioRuns) {
    // Covers no driver and DirectSound. The fake layer always has an answer of at least 256, so
    // every 0 comes from the engine's own check of the state.
    for (int state : {0, 1})
        for (int (*query)() : {CSynth::GetAsioBufferSize, CSynth::GetAsioMinBufferSize,
                               CSynth::GetAsioMaxBufferSize, CSynth::GetAsioBufferGranularity}) {
            g_driverState = state;
            EXPECT_EQ(query(), 0);
        }
    g_driverState = 2;
    EXPECT_EQ(CSynth::GetAsioBufferSize(), 256);
    EXPECT_EQ(CSynth::GetAsioMinBufferSize(), 257);
    EXPECT_EQ(CSynth::GetAsioMaxBufferSize(), 258);
    EXPECT_EQ(CSynth::GetAsioBufferGranularity(), 259);
}

// Components in the order in which the engine calls them. They are globals and keep their content,
// so the test empties them before use.
std::vector<CInst*> g_refreshed, g_selectorsSent;

TEST_F(DriverControlTest, RefreshesReachTheDeviceListsAndTheSelectors) {
    // The fixture does not look after this table, so the test keeps the old one itself and puts it
    // back at the end.
    CEngineComponentCalls calls = EngineComponentCalls();
    CEngineComponentCalls mine = calls;
    mine.audioDevicesRefresh = [](CInst* c) { g_refreshed.push_back(c); };
    mine.audioSelectSend = [](CInst* c) { g_selectorsSent.push_back(c); };
    ReplaceEngineComponentCalls(mine);
    g_refreshed.clear();
    g_selectorsSent.clear();

    CSymbol devicesSymbol, selectSymbol, otherSymbol;
    // The engine picks its targets in one common device list by the symbol's type id: 545 gets the
    // list refresh, 546 the selector send, and 547 neither.
    devicesSymbol.m_typeId = 545;
    selectSymbol.m_typeId = 546;
    otherSymbol.m_typeId = 547;
    std::vector<std::unique_ptr<AudioDeviceDouble>> listed;
    // Two components share the first id, at positions 1 and 3, so a refresh that ended at the
    // first match would be noticed.
    for (CSymbol* symbol : {&selectSymbol, &devicesSymbol, &otherSymbol, &devicesSymbol}) {
        listed.push_back(std::make_unique<AudioDeviceDouble>(&synth));
        listed.back()->m_pSymbol = symbol;
        synth.AddDeviceComponent(listed.back().get());
    }
    synth.RefreshAudioDeviceLists();
    EXPECT_EQ(g_refreshed, (std::vector<CInst*>{listed[1].get(), listed[3].get()}));
    EXPECT_TRUE(g_selectorsSent.empty());
    synth.RefreshAudioSelectors();
    EXPECT_EQ(g_selectorsSent, std::vector<CInst*>{listed[0].get()});

    // Every start and stop sends the selections again.
    Add(synth.m_pAsioOut, 0);
    synth.StartAsio(false);
    synth.StopAsio(false);
    // One from the direct call above, one from the start and one from the stop.
    EXPECT_EQ(g_selectorsSent.size(), 3u);

    // Engine and devices let go of what belongs to this test: the list entries, and the symbols,
    // which are locals here.
    for (auto& c : listed) {
        synth.RemoveDeviceComponent(c.get());
        c->m_pSymbol = nullptr;
    }
    ReplaceEngineComponentCalls(calls);
}

// Counts the notices, which come once for each change that is carried out or rolled back and not
// at all when the rate is left alone.
class RateListener : public CInst {
public:
    explicit RateListener(CSynth* s) : CInst(s, nullptr, nullptr, 0, 0) {}
    void SampleRateChanged() override { ++calls; }
    int calls = 0;
};

TEST_F(DriverControlTest, SetSampleRate) {
    auto* listener = new RateListener(&synth);
    synth.AddSampleRateListener(listener);

    // Same rate without force: nothing.
    EXPECT_FALSE(synth.SetSampleRate(44100, false));
    EXPECT_EQ(listener->calls, 0);
    // No driver.
    EXPECT_TRUE(synth.SetSampleRate(48000, false));
    EXPECT_EQ(synth.m_sampleRate, 48000);
    EXPECT_EQ(listener->calls, 1);

    // ASIO refuses: the old rate comes back and ASIO starts again from input.
    AudioDeviceDouble* in = Add(synth.m_pAsioIn, 1);
    Add(synth.m_pAsioOut, 0);
    synth.StartAsio(false);
    ASSERT_EQ(g_driverState, 2);
    g_fake.asioAcceptsRate = false;
    // The result is false and the rate is 48000 again, yet the listener is called, so listeners
    // must read the engine's rate and not assume that it changed.
    EXPECT_FALSE(synth.SetSampleRate(96000, false));
    EXPECT_EQ(g_fake.lastAskedRate, 96000);
    EXPECT_EQ(synth.m_sampleRate, 48000);
    EXPECT_EQ(g_driverState, 2);
    // The driver was started from the output with index 0; index 1 shows that the restart after
    // the refusal asks from the input side.
    EXPECT_EQ(g_fake.lastIndex, 1); // the In's choice
    EXPECT_EQ(listener->calls, 2);
    EXPECT_TRUE(in->stopped == 0);
    synth.StopAsio(false);

    // DirectSound with force at the same rate restarts the stream at that rate.
    Add(synth.m_pDirectSoundOut, 0);
    synth.StartDirectSound(false);
    const int starts = g_fake.directSoundStarts;
    // Force skips the comparison with the current rate. The stream is started once more and the
    // listeners are told, although the number stays the same.
    EXPECT_TRUE(synth.SetSampleRate(48000, true));
    EXPECT_EQ(g_fake.directSoundStarts, starts + 1);
    EXPECT_EQ(g_fake.lastRate, 48000);
    EXPECT_EQ(listener->calls, 3);
    synth.StopDirectSound(false);

    // Removed before it is deleted, because the engine keeps the bare pointer in its list.
    synth.RemoveSampleRateListener(listener);
    delete listener;
}

TEST_F(DriverControlTest, UpdateSampleRateFromDriver) {
    // No driver, no force: the current rate again, so nothing.
    EXPECT_FALSE(synth.UpdateSampleRateFromDriver(false));
    // Force gives true even though the rate is the same as before.
    EXPECT_TRUE(synth.UpdateSampleRateFromDriver(true));

    Add(synth.m_pDirectSoundOut, 0);
    synth.StartDirectSound(false);
    // The driver's rate is cut to a whole number, not rounded: 22050.9 becomes 22050.
    g_fake.directSoundRate = 22050.9;
    EXPECT_TRUE(synth.UpdateSampleRateFromDriver(false));
    EXPECT_EQ(synth.m_sampleRate, 22050);
    // A driver that reports 0 has no usable rate, and the engine goes to 44100 instead of storing
    // zero.
    g_fake.directSoundRate = 0;
    EXPECT_TRUE(synth.UpdateSampleRateFromDriver(false));
    EXPECT_EQ(synth.m_sampleRate, 44100);
    synth.StopDirectSound(false);
}

TEST_F(DriverControlTest, DriverRateChangeIsShownOnTheGuiThread) {
    // Called from a second thread, as a driver would do it. The message has to find its way to the
    // thread that runs the event loop.
    std::thread driver([] { CSynth::AllSampleRateChanged(48000.0); });
    driver.join();
    // The message may need several rounds of event processing. The loop ends as soon as it is
    // there and gives up after 50 rounds, so a lost message fails the test and does not hang it.
    for (int i = 0; i < 50 && messages.Count() == 0; ++i)
        ProcessGuiEvents(10);
    EXPECT_EQ(messages.Texts(),
              std::vector<CString>{"CSynth::AllSampleRateChanged> sampleRate=48000.000000"});
    // The notice only reports the driver's rate; the engine keeps its own until it is told to
    // change it.
    EXPECT_EQ(synth.m_sampleRate, 44100);
}

} // namespace

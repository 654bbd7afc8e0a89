// Change brackets, the notifications to the plug-in and host callbacks, the voice release and
// reset, and the refresh after an edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "change_fixture.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "engine_test_env.h"
#include "platform/base/containers.h"
#include "platform/ui/application.h"

using namespace changetest;

namespace {

// Non-zero tags that let one recorder tell its two callers apart. Zero would not do, because the
// engine treats zero user data as a callback that is not installed.
constexpr int kPluginData = 11;
constexpr int kHostData = 22;

// Engine whose block lock RecordNotice looks at. While it is null, no entry gets the "locked"
// suffix, so a test that compares bare names clears it first.
CSynth* g_watched = nullptr;

// Logs "plugin 5" or "host 5", and whether the block lock was held and the drivers silent.
intptr_t RecordNotice(intptr_t userData, int code, void* /*argument*/) {
    std::string who = userData == kPluginData ? "plugin " : userData == kHostData ? "host " : "other ";
    std::string entry = who + std::to_string(code);
    // The check is about the calling thread, so the suffix also shows that the notice is sent
    // synchronously from inside BeginChange or EndChange.
    if (g_watched && g_watched->m_blockMutex.HeldByThisThread())
        entry += " locked";
    // Needs both flags. With only one driver layer silenced the entry has no suffix and the
    // expected list does not match.
    if (g_asioSilent && g_directSoundSilent)
        entry += " silent";
    Log().push_back(entry);
    return 0;
}

// Answer of the isExported hook, read at the moment of the call, so a test can switch it after
// SetUp without installing the hooks again.
bool g_exported = false;

// Logs a parameter change with the index and value its argument points at: the plug-in gets a
// pointer array, the host a record of two pointers.
intptr_t RecordParameter(intptr_t userData, int code, void* argument) {
    // Stays null when no argument is passed; the entry then holds just the receiver and the code.
    void* const* pointers = nullptr;
    if (userData == kPluginData && argument)
        pointers = static_cast<CPtrArray*>(argument)->GetData();
    else if (argument)
        pointers = static_cast<void* const*>(argument);
    std::string entry = (userData == kPluginData ? "plugin " : "host ") + std::to_string(code);
    // The first pointer leads to an int index, the second to a float value. std::to_string prints
    // six decimals, so index 3 with 0.5f is logged as "3=0.500000".
    if (pointers)
        entry += " " + std::to_string(*static_cast<int*>(pointers[0])) + "=" +
                 std::to_string(*static_cast<float*>(pointers[1]));
    Log().push_back(entry);
    return 0;
}

// Fixture for tests that need the exported state under control and the engine's block lock
// watched. What happened is read back from the shared Log().
class BracketTest : public ChangeTest {
protected:
    void SetUp() override {
        ChangeTest::SetUp();
        g_exported = false;
        CEngineAppHooks hooks;
        hooks.isExported = [] { return g_exported; };
        SetEngineAppHooks(hooks);
        g_watched = m_synth.get();
    }
    // The watched pointer goes first, so a notice sent while the base class tears down cannot
    // reach through it to the engine.
    void TearDown() override {
        g_watched = nullptr;
        ChangeTest::TearDown();
    }
    // Both callbacks installed, the engine exported and in host mode.
    void ListenBoth() {
        g_exported = true;
        g_hostMode = 1;
        Synth().m_pluginCallback = &RecordNotice;
        Synth().m_pluginUserData = kPluginData;
        Synth().m_hostCallback = &RecordNotice;
        Synth().m_hostUserData = kHostData;
    }
};

// Only the depth is counted. Silence and both suspensions are plain on/off states, so the inner
// EndChange lifts them although the outer bracket is still open.
TEST_F(BracketTest, NestedBracketsEndSilenceAndSuspensionAtTheFirstEnd) {
    CSynth& s = Synth();
    // Arguments of BeginChange: the bracket sends values, it silences the output, it releases the
    // voices.
    s.BeginChange(true, true, false);
    s.BeginChange(true, true, false);
    EXPECT_EQ(s.m_changeDepth, 2);
    // Still 1 after two begins, which is why a single end is enough to bring it to 0.
    EXPECT_EQ(s.m_suspendRecompile, 1);
    EXPECT_EQ(s.m_suspendReinitialise, 1);
    EXPECT_EQ(s.m_mute, 1);
    EXPECT_TRUE(Silent());

    // Arguments of EndChange: the bracket sent values, redraw, reset the MIDI voices. None of them
    // is about silence, so the end lifts it without being asked.
    s.EndChange(true, false, false);
    EXPECT_EQ(s.m_changeDepth, 1);
    EXPECT_EQ(s.m_suspendRecompile, 0);
    EXPECT_EQ(s.m_suspendReinitialise, 0);
    EXPECT_EQ(s.m_mute, 0);
    EXPECT_EQ(g_asioSilent, 0);
    EXPECT_EQ(g_directSoundSilent, 0);

    // The second end finds silence and suspension already lifted and only brings the depth from 1
    // to 0. Both brackets sent values, so the program change depth was never raised.
    s.EndChange(true, false, false);
    EXPECT_EQ(s.m_changeDepth, 0);
    EXPECT_EQ(s.m_programChangeDepth, 0);
}

// EndChange does not remember whether its own BeginChange asked for silence: it zeroes the mute
// and both driver flags in either case.
TEST_F(BracketTest, EndWithoutSilenceStillClearsMuteAndBothSilenceFlags) {
    CSynth& s = Synth();
    s.BeginChange(true, false, false);
    EXPECT_EQ(s.m_mute, 0);
    EXPECT_FALSE(g_asioSilent || g_directSoundSilent);
    // Someone else silenced the drivers and muted the blocks meanwhile.
    s.m_mute = 1;
    g_asioSilent = 1;
    g_directSoundSilent = 1;
    s.EndChange(true, false, false);
    EXPECT_EQ(s.m_mute, 0);
    EXPECT_EQ(g_asioSilent, 0);
    EXPECT_EQ(g_directSoundSilent, 0);
}

// m_programChangeDepth moves only when the first argument is false, so a begin and its end must
// pass the same value or the count drifts. Here false, true, false gives 2, and the ends false,
// true, false give 1, 1, 0.
TEST_F(BracketTest, ProgramChangeDepthCountsBracketsThatSendNoValues) {
    CSynth& s = Synth();
    s.BeginChange(false, false, false);
    s.BeginChange(true, false, false);
    s.BeginChange(false, false, false);
    EXPECT_EQ(s.m_programChangeDepth, 2);
    s.EndChange(false, false, false);
    EXPECT_EQ(s.m_programChangeDepth, 1);
    s.EndChange(true, false, false);
    EXPECT_EQ(s.m_programChangeDepth, 1);
    s.EndChange(false, false, false);
    EXPECT_EQ(s.m_programChangeDepth, 0);
    EXPECT_EQ(s.m_changeDepth, 0);
}

// Codes 5 and 6 frame the bracket and go to both callbacks, plug-in first. Code 0 goes to the
// plug-in alone, before the closing 6.
TEST_F(BracketTest, NoticesGoToBothCallbacksInOrderUnderTheBlockLock) {
    ListenBoth();
    CSynth& s = Synth();
    s.BeginChange(true, true, false);
    s.EndChange(true, false, false);
    // The suffixes show the order inside EndChange: code 0 is sent while the drivers are still
    // silent but without the block lock, then silence is lifted, and code 6 follows under the
    // lock.
    EXPECT_EQ(Log(), (std::vector<std::string>{"plugin 5 locked silent", "host 5 locked silent",
                                               "plugin 0 silent", "plugin 6 locked", "host 6 locked"}));

    Log().clear();
    // A bracket that sends no values has no code 0, and asking for redraw and reset at its end
    // adds no notice. Silence was not requested either, so that suffix is gone too.
    s.BeginChange(false, false, false);
    s.EndChange(false, true, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"plugin 5 locked", "host 5 locked", "plugin 6 locked",
                                               "host 6 locked"}));
}

TEST_F(BracketTest, ACallbackNeedsItsFunctionItsUserDataAndItsMode) {
    struct Case {
        const char* name;
        bool exported;
        int hostMode;
        bool pluginFn, pluginData, hostFn, hostData;
        std::vector<std::string> expected;
    };
    // Each callback needs three things at once: a function, non-zero user data and its mode, which
    // is exported for the plug-in and host mode for the host. Every row takes away at least one of
    // them from one side or from both.
    const Case cases[] = {
        {"nothing installed", true, 1, false, false, false, false, {}},
        {"functions without user data", true, 1, true, false, true, false, {}},
        {"user data without functions", true, 1, false, true, false, true, {}},
        {"plug-in only", true, 1, true, true, false, true, {"plugin 5", "plugin 0", "plugin 6"}},
        {"host only", true, 1, false, true, true, true, {"host 5", "host 6"}},
        {"not exported", false, 1, true, true, true, true, {"host 5", "host 6"}},
        {"not in host mode", true, 0, true, true, true, true, {"plugin 5", "plugin 0", "plugin 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        g_exported = c.exported;
        g_hostMode = c.hostMode;
        CSynth& s = Synth();
        // All four fields are written in each round, so no row inherits a callback from the row
        // before it.
        s.m_pluginCallback = c.pluginFn ? &RecordNotice : nullptr;
        s.m_pluginUserData = c.pluginData ? kPluginData : 0;
        s.m_hostCallback = c.hostFn ? &RecordNotice : nullptr;
        s.m_hostUserData = c.hostData ? kHostData : 0;
        g_watched = nullptr; // names only
        s.BeginChange(true, false, false);
        s.EndChange(true, false, false);
        EXPECT_EQ(Log(), c.expected);
    }
}

// The release hangs on the third argument of BeginChange alone, not on the depth: the nested begin
// releases although a bracket is already open.
TEST_F(BracketTest, BeginReleasesVoicesOnlyWhenAsked) {
    CEngineComponentCalls calls;
    calls.hostVoicesReleaseAll = [](CInst*) { Log().push_back("release host voices"); };
    Install(calls);
    CRecorder* a = AddRecorder(Root(), "a");
    CRecorder* b = AddRecorder(Root(), "b");
    CSynth& s = Synth();
    // Registered in the opposite order to their creation, so the expected "release b", "release a"
    // proves that the registration order counts.
    s.AddVoiceSource(b);
    s.AddVoiceSource(a);
    // The same recorder serves as host voices component and as voice source, so it is released by
    // both routes. The host voices come first.
    s.m_pHostVoices = a;

    s.BeginChange(true, false, false);
    EXPECT_TRUE(Log().empty());
    s.BeginChange(true, false, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"release host voices", "release b", "release a"}));
    s.EndChange(true, false, false);
    s.EndChange(true, false, false);

    // No voice source and no host voices component: nothing to release.
    Log().clear();
    // With the pointer null and the list empty, ReleaseAllVoices must run through without calling
    // anything.
    s.m_pHostVoices = nullptr;
    s.RemoveVoiceSource(a);
    s.RemoveVoiceSource(b);
    s.ReleaseAllVoices();
    EXPECT_TRUE(Log().empty());
}

// The end of a bracket that sent values resets the MIDI voice allocators and redraws; one that
// sent none leaves voices and display alone whatever it is asked.
TEST_F(BracketTest, EndResetsVoicesAndRedrawsOnlyAfterSendingValues) {
    // Stands in for the edit view; each full invalidation leaves one "redraw" in the log.
    struct CountingView : IInvalidatable {
        void InvalidateAll() override { Log().push_back("redraw"); }
    } view;
    CEngineComponentCalls calls;
    calls.midiVoiceReset = [](CInst* c) {
        Log().push_back("reset " + std::string(c->m_caption.GetString()));
    };
    Install(calls);
    CSynth& s = Synth();
    s.m_pEditView = &view;
    // The list may hold components of other types. "other" is registered between the two MIDI
    // voice types and must not turn up in any expected list.
    s.AddMidiVoiceComponent(AddRecorder(Root(), "voices", kMidiToVoices));
    s.AddMidiVoiceComponent(AddRecorder(Root(), "other", kRecorder));
    s.AddMidiVoiceComponent(AddRecorder(Root(), "multi", kMidiToMultiVoice));

    struct Case {
        bool sendValues, redraw, reset;
        std::vector<std::string> expected;
    };
    // The first flag gates the other two: with it false, asking for both redraw and reset still
    // gives an empty log.
    const Case cases[] = {
        {true, true, true, {"reset voices", "reset multi", "redraw"}},
        {true, false, true, {"reset voices", "reset multi"}},
        {true, true, false, {"redraw"}},
        {false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sendValues << c.redraw << c.reset);
        s.BeginChange(c.sendValues, false, false);
        // Cleared after the begin, so the comparison sees only what EndChange causes.
        Log().clear();
        s.EndChange(c.sendValues, c.redraw, c.reset);
        ProcessGuiEvents(0); // the redraw is drawn from the event loop
        EXPECT_EQ(Log(), c.expected);
    }
    // The view is a local of this test and the engine outlives it until the fixture is torn down,
    // so the pointer must not stay behind.
    s.m_pEditView = nullptr;
}

// The allocators are reset in any case; the rebuild comes on top only if there is an output to
// play through.
TEST_F(BracketTest, VoiceResetRebuildsOnlyWhenSomethingPlays) {
    CEngineComponentCalls calls;
    calls.midiVoiceReset = [](CInst* c) {
        Log().push_back("reset " + std::string(c->m_caption.GetString()));
    };
    // The running output compiles its section in every build of the program.
    calls.outputCompileSection = [](CInst*) { Log().push_back("build"); };
    Install(calls);
    CSynth& s = Synth();
    // Registered in the reverse order of the previous test, and the resets follow that order, not
    // the component type.
    s.AddMidiVoiceComponent(AddRecorder(Root(), "multi", kMidiToMultiVoice));
    s.AddMidiVoiceComponent(AddRecorder(Root(), "voices", kMidiToVoices));

    // The editor with no driver running and no host output.
    g_driverState = 0;
    s.ResetMidiVoices();
    EXPECT_EQ(Log(), (std::vector<std::string>{"reset multi", "reset voices"}));

    Log().clear();
    // A host output alone counts as playing even though g_driverState is still 0. The single
    // "build" comes after both resets.
    s.m_pHostOut = AddRecorder(Root(), "out");
    s.ResetMidiVoices();
    EXPECT_EQ(Log(), (std::vector<std::string>{"reset multi", "reset voices", "build"}));
    s.m_pHostOut = nullptr;
}

// Leaves g_watched null, so notices logged here say nothing about locks unless a test sets it.
class ReinitialiseTest : public ChangeTest {};

// Arguments of Reinitialise: reset the MIDI voices, relink the wireless outputs, refresh the
// components. Only the refresh is asked for here.
TEST_F(ReinitialiseTest, RefreshStopsDirectComponentsOnlyAndTellsPresetManagers) {
    CEngineComponentCalls calls;
    calls.presetManagerUpdate = [](CInstPresetManager*) { Log().push_back("presets"); };
    Install(calls);
    CSynth& s = Synth();
    AddRecorder(Root(), "a");
    CInstCustom* inner = AddModule(Root());
    AddRecorder(inner, "inside");
    AddRecorder(Root(), "b");
    // A made-up pointer that serves as an identity. The recording hooks compare such pointers at
    // most and never look behind them.
    s.AddPresetManager(FakeAs<CInstPresetManager>(1));
    CRecorder::m_onStop = [](CRecorder*) {
        // The whole refresh runs under the audio lock.
        EXPECT_GT(g_watched->m_audioMutex.HeldByThisThread(), 0);
    };
    // Has to be set before Reinitialise, because the stop handler above uses it without a null
    // check.
    g_watched = &s;

    s.Reinitialise(false, false, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"stop a", "stop b", "presets"}));

    // Inside the module only its own components.
    Log().clear();
    // The refresh starts from the current module, not the root, so "a" and "b" are left alone now.
    // The preset manager is registered with the engine itself and is told in either case.
    s.m_pCurrentModule = inner;
    s.Reinitialise(false, false, true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"stop inside", "presets"}));
    s.m_pCurrentModule = Root();
    g_watched = nullptr;
}

TEST_F(ReinitialiseTest, EachFlagRunsItsOwnStepAndASuspendedEngineDoesNothing) {
    CEngineComponentCalls calls;
    calls.wirelessDetachReceivers = [](CInstWirelessOut* w) {
        Log().push_back("detach " + std::to_string(w == FakeAs<CInstWirelessOut>(1) ? 1 : 2));
    };
    calls.wirelessRelink = [](CInstWirelessOut* w) {
        Log().push_back("relink " + std::to_string(w == FakeAs<CInstWirelessOut>(1) ? 1 : 2));
    };
    calls.midiVoiceReset = [](CInst*) { Log().push_back("reset"); };
    calls.presetManagerUpdate = [](CInstPresetManager*) { Log().push_back("presets"); };
    calls.presetManagerCollect = [](CInstPresetManager*) { Log().push_back("collect"); };
    Install(calls);
    CSynth& s = Synth();
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(2));
    s.AddMidiVoiceComponent(AddRecorder(Root(), "voices", kMidiToVoices));
    AddRecorder(Root(), "a");
    s.AddPresetManager(FakeAs<CInstPresetManager>(3));

    struct Case {
        const char* name;
        bool midiVoices, wireless, refresh;
        std::vector<std::string> expected;
    };
    // Every wireless output is detached before the first is linked again, so the list is never
    // "detach 1, relink 1". With all flags set the order is wireless, voice reset, stops, presets;
    // "voices" appears twice because it is also a direct child of the root.
    const Case cases[] = {
        {"wireless", false, true, false, {"detach 1", "detach 2", "relink 1", "relink 2"}},
        {"voices", true, false, false, {"reset"}},
        {"all",
         true,
         true,
         true,
         {"detach 1", "detach 2", "relink 1", "relink 2", "reset", "stop voices", "stop a", "presets"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        s.Reinitialise(c.midiVoices, c.wireless, c.refresh);
        EXPECT_EQ(Log(), c.expected);
    }

    Log().clear();
    // An open bracket suspends reinitialising even when it does not silence anything, so all three
    // flags together have no effect.
    s.BeginChange(true, false, false);
    s.Reinitialise(true, true, true);
    EXPECT_TRUE(Log().empty());
    s.EndChange(true, false, false);

    // Host mode: the root's preset manager collects its parameters, then the host hears code 2.
    Log().clear();
    g_hostMode = 1;
    Root()->m_pPresetManager = FakeAs<CInstPresetManager>(4);
    s.m_hostCallback = &RecordNotice;
    s.m_hostUserData = kHostData;
    // Neither the collection nor the notice depends on a flag. Manager 3 is not told anything,
    // since the refresh is off; only the one attached to the root collects.
    s.Reinitialise(false, false, false);
    EXPECT_EQ(Log(), (std::vector<std::string>{"collect", "host 2"}));
    // The fake pointers are taken out again before teardown, because there is no object behind
    // them.
    Root()->m_pPresetManager = nullptr;
    s.RemoveWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.RemoveWirelessOutput(FakeAs<CInstWirelessOut>(2));
    s.RemovePresetManager(FakeAs<CInstPresetManager>(3));
}

} // namespace

TEST_F(BracketTest, ParameterChangesReachThePluginFirstThenTheHost) {
    struct Case {
        bool exported;
        int hostMode;
        std::vector<std::string> log;
    };
    // Codes are separate for each receiver: 2 is a parameter change for the plug-in, while the
    // host gets 7 for it and knows 2 from Reinitialise.
    const Case cases[] = {
        {true, 1, {"plugin 2 3=0.500000", "host 7 3=0.500000"}},
        {true, 0, {"plugin 2 3=0.500000"}},
        {false, 1, {"host 7 3=0.500000"}},
        {false, 0, {}},
    };
    for (const Case& c : cases) {
        // Switches both modes on as a side effect, so it must come before the case sets its own.
        // The user data it installs is kept; only the functions are exchanged.
        ListenBoth();
        Synth().m_pluginCallback = &RecordParameter;
        Synth().m_hostCallback = &RecordParameter;
        g_exported = c.exported;
        g_hostMode = c.hostMode;
        Log().clear();
        Synth().SendHostPresetEvent(3, 0.5f);
        EXPECT_EQ(Log(), c.log) << c.exported << c.hostMode;
    }
    g_hostMode = 0;
}

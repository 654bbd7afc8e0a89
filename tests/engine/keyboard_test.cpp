/*
 * Feeds key codes to the engine's OnKeyDown and OnKeyUp and checks which MIDI messages and
 * listener calls come out. The fixture swaps the engine's component calls and application hooks
 * for stubs that record into vectors or return globals the tests set. A test plants fake component
 * pointers to choose the MIDI source, presses keys and compares the recorded lists, order
 * included. The calls and hooks outlive a single engine, so SetUp saves them and TearDown puts
 * them back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "engine_test_env.h"

namespace {

constexpr UINT kVkZ = 'Z';

struct Sent {
    const char* from; // "ext" or "sel"
    int triggerId;    // -1 from the selector (it takes its own)
    WORD status;
    short channel;
    WORD data1;
    WORD data2;
    short port;
    bool operator==(const Sent&) const = default;
};

struct KeyCall {
    bool down;
    CInst* listener;
    int code, repeat, flags;
    bool operator==(const KeyCall&) const = default;
};

// The stubs capture nothing, so they reach the running test's vectors and settings through these
// globals. SetUp points them at the fixture's members and resets the settings for each test.
std::vector<Sent>* g_sent = nullptr;
std::vector<KeyCall>* g_keys = nullptr;
int g_channel = 3;
bool g_exported = false;
bool g_standalone = false;

class KeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        g_sent = &sent;
        g_keys = &keys;
        g_channel = 3;
        g_exported = false;
        g_standalone = false;
        CEngineComponentCalls calls;
        calls.midiExtInSend = [](CInstMidiExtIn*, int id, CMidiMessage* m) {
            EXPECT_EQ(m->sysex, nullptr);
            g_sent->push_back({"ext", id, m->status, m->channel, m->data1, m->data2, m->port});
        };
        calls.xMidiInSend = [](CInstXMidiIn*, CMidiMessage* m) {
            g_sent->push_back({"sel", -1, m->status, m->channel, m->data1, m->data2, m->port});
        };
        calls.keyDown = [](CInst* l, int c, int r, int f) { g_keys->push_back({true, l, c, r, f}); };
        calls.keyUp = [](CInst* l, int c, int r, int f) { g_keys->push_back({false, l, c, r, f}); };
        // The copy has to be taken before the replacement, or TearDown would put the stubs back
        // instead of the earlier calls.
        savedCalls = EngineComponentCalls();
        ReplaceEngineComponentCalls(calls);
        savedHooks = GetEngineAppHooks();
        CEngineAppHooks hooks;
        hooks.pcKeyboardMidiChannel = [] { return g_channel; };
        hooks.isExported = [] { return g_exported; };
        hooks.isStandaloneExe = [] { return g_standalone; };
        SetEngineAppHooks(hooks);
    }
    void TearDown() override {
        ReplaceEngineComponentCalls(savedCalls);
        SetEngineAppHooks(savedHooks);
        // Cleared here as well as in the test that sets it, since a left-over 1 would keep later
        // tests from playing notes.
        g_hostMode = 0;
    }

    // As a fixture member the engine is built before SetUp and destroyed after TearDown, so its
    // constructor and destructor run with the saved calls and hooks, not the stubs.
    CSynth synth;
    std::vector<Sent> sent;
    std::vector<KeyCall> keys;
    CEngineComponentCalls savedCalls;
    CEngineAppHooks savedHooks;
};

// The first key-down sets the key state to 1 and sends note 48; the two repeats send nothing while
// it stays 1, whatever their repeat count. Each message to the ext source takes the current
// m_codeVersion as its id and advances it: 40 for the note on, 41 for the note off, which leaves
// 42.
TEST_F(KeyboardTest, HeldZPlaysOneNoteUntilReleased) {
    synth.m_pMidiExtIn = FakeAs<CInstMidiExtIn>(1);
    synth.m_codeVersion = 40;
    synth.OnKeyDown(kVkZ, 1, 0x2C);
    synth.OnKeyDown(kVkZ, 1, 0x402C); // auto-repeat
    synth.OnKeyDown(kVkZ, 3, 0x402C);
    EXPECT_EQ(synth.m_keyState[kVkZ], 1);
    synth.OnKeyUp(kVkZ, 1, 0xC02C);
    EXPECT_EQ(synth.m_keyState[kVkZ], 0);

    std::vector<Sent> expected = {{"ext", 40, 0x90, 3, 48, 127, -1}, {"ext", 41, 0x80, 3, 48, 127, -1}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(synth.m_codeVersion, 42);
}

TEST_F(KeyboardTest, SelectorAloneSendsWithoutTakingAnEngineId) {
    synth.m_pKeyboardMidiIn = FakeAs<CInstXMidiIn>(1);
    synth.OnKeyDown('Q', 1, 0);
    synth.OnKeyUp('Q', 1, 0);
    std::vector<Sent> expected = {{"sel", -1, 0x90, 3, 60, 127, -1}, {"sel", -1, 0x80, 3, 60, 127, -1}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(synth.m_codeVersion, 0);
}

TEST_F(KeyboardTest, BothSourcesSendEqualMessages) {
    synth.m_pMidiExtIn = FakeAs<CInstMidiExtIn>(1);
    synth.m_pKeyboardMidiIn = FakeAs<CInstXMidiIn>(1);
    g_channel = 16;
    synth.OnKeyDown('I', 1, 0);
    // The ext source is served first and takes id 0, the counter's starting value. Channel 16 from
    // the hook arrives in both messages unchanged.
    std::vector<Sent> expected = {{"ext", 0, 0x90, 16, 72, 127, -1}, {"sel", -1, 0x90, 16, 72, 127, -1}};
    EXPECT_EQ(sent, expected);
}

TEST_F(KeyboardTest, KeysMapToTheirNotes) {
    synth.m_pKeyboardMidiIn = FakeAs<CInstXMidiIn>(1);
    struct Case {
        UINT vk;
        int note; // -1: none
    };
    const Case cases[] = {
        {'Z', 48}, {'S', 49}, {'X', 50}, {'D', 51}, {'C', 52}, {'V', 53}, {'G', 54}, {'B', 55}, {'H', 56},
        {'N', 57}, {'J', 58}, {'M', 59}, {'Q', 60}, {'2', 61}, {'W', 62}, {'3', 63}, {'E', 64}, {'R', 65},
        {'5', 66}, {'T', 67}, {'6', 68}, {'Y', 69}, {'7', 70}, {'U', 71}, {'I', 72},
        // Filtered out, or no note for their scan code.
        {'1', -1}, {'4', -1}, {'8', -1}, {'9', -1}, {'0', -1}, {'A', -1}, {'F', -1}, {'K', -1}, {'L', -1},
        {'O', -1}, {'P', -1}, {0x60, -1}, {0x65, -1}, {0x69, -1}, {0x20, -1}, {0xBC, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        sent.clear();
        synth.OnKeyDown(c.vk, 1, 0);
        synth.OnKeyUp(c.vk, 1, 0);
        if (c.note < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            // Ends the test before the indexing below if a key did not give exactly one note on
            // and one note off.
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0].data1, c.note);
            EXPECT_EQ(sent[1].status, 0x80);
        }
        EXPECT_EQ(synth.m_keyState[c.vk], 0);
    }
}

TEST_F(KeyboardTest, ListenersHearEveryKeyEvenWithoutNotes) {
    synth.AddKeyDownListener(FakeComponent(1));
    synth.AddKeyDownListener(FakeComponent(2));
    synth.AddKeyUpListener(FakeComponent(3));
    synth.OnKeyDown(kVkZ, 1, 5);
    synth.OnKeyDown(kVkZ, 2, 6);
    synth.OnKeyUp(kVkZ, 1, 7);
    // Listeners are called in the order they were added, with repeat count and flags passed on as
    // received. The second key-down reaches both again: the held-key rule that suppresses repeated
    // notes does not apply to them.
    std::vector<KeyCall> expected = {{true, FakeComponent(1), 'Z', 1, 5},
                                     {true, FakeComponent(2), 'Z', 1, 5},
                                     {true, FakeComponent(1), 'Z', 2, 6},
                                     {true, FakeComponent(2), 'Z', 2, 6},
                                     {false, FakeComponent(3), 'Z', 1, 7}};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(sent.empty()); // no MIDI source
}

TEST_F(KeyboardTest, PluginAndHostModesPlayNoNotes) {
    synth.m_pMidiExtIn = FakeAs<CInstMidiExtIn>(1);
    synth.AddKeyDownListener(FakeComponent(1));
    g_exported = true; // plug-in: exported, not stand-alone
    synth.OnKeyDown(kVkZ, 1, 0);
    EXPECT_EQ(synth.m_keyState[kVkZ], 0);
    g_exported = false;
    g_hostMode = 1;
    synth.OnKeyDown(kVkZ, 1, 0);
    g_hostMode = 0;
    synth.OnKeyUp(kVkZ, 1, 0); // the engine never saw it go down
    EXPECT_TRUE(sent.empty());
    // The two key-downs reached the listener although no note was played; the key-up adds no entry
    // because no key-up listener is registered.
    EXPECT_EQ(keys.size(), 2u);

    // The stand-alone player is exported too, and plays.
    g_exported = g_standalone = true;
    synth.OnKeyDown(kVkZ, 1, 0);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(KeyboardTest, CodesPastTheKeyTableReachOnlyTheListeners) {
    synth.m_pMidiExtIn = FakeAs<CInstMidiExtIn>(1);
    synth.AddKeyDownListener(FakeComponent(1));
    synth.AddKeyUpListener(FakeComponent(1));
    for (UINT code : {256u, 300u, 0x1000000u}) {
        synth.OnKeyDown(code, 1, 0);
        synth.OnKeyUp(code, 1, 0);
    }
    // Three codes, each heard once going down and once coming up, make 6 calls.
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_TRUE(sent.empty());
}

std::vector<int>* g_toggled = nullptr;

TEST_F(KeyboardTest, PcKeyboardSwitchNeedsTheSelector) {
    std::vector<int> toggled;
    g_toggled = &toggled;
    CEngineComponentCalls calls;
    calls.toggleOption = [](CInstXMidiIn*, int option) { g_toggled->push_back(option); };
    SetEngineComponentCalls(calls);
    EXPECT_FALSE(synth.UsesPcKeyboard());
    synth.TogglePcKeyboard();
    EXPECT_TRUE(toggled.empty());
    synth.m_pKeyboardMidiIn = FakeAs<CInstXMidiIn>(1);
    EXPECT_TRUE(synth.UsesPcKeyboard());
    synth.TogglePcKeyboard();
    // Only the toggle made after the selector was set is recorded, and it passes option 0.
    EXPECT_EQ(toggled, std::vector<int>{0});
}

} // namespace

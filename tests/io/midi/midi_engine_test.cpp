// MIDI input through the engine (port slots, deferred redraws, the navigator raise, loading
// engines) and the events the engine hands to a plug-in shell or a host.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_env.h"
#include "io/audio_midi/midi_in_out.h"
#include "midi_fixture.h"

namespace {

using miditest::CMidiSink;
using miditest::Short;

// Feeds MIDI into the engine's entry points and checks what comes out at both ends. Input goes
// from OnMidiIn or OnMidiInSysex through a port slot to m_in and on to m_sink, which records it.
// Each input test puts m_in into a slot itself, because SetUp only links it to the sink. The
// output test replaces the plug-in and host callbacks with recorders that write text lines to one
// shared list. Host mode, the redraw flag and the app hooks are global, so TearDown puts them
// back.
class MidiEngineTest : public miditest::MidiComponentTest {
protected:
    void SetUp() override {
        MidiComponentTest::SetUp();
        m_in = Add<CInstXMidiIn>(miditest::kMidiInId);
        m_sink = Sink();
        Link(m_in, 0, m_sink, 0);
    }
    void TearDown() override {
        g_hostMode = 0;
        g_deferRedraws = 0;
        SetEngineAppHooks(CEngineAppHooks());
        // The slots hold plain pointers to components, so they are emptied while m_synth is still
        // there, before the base class tears down.
        for (CInst*& slot : m_synth->m_midiPorts)
            slot = nullptr;
        MidiComponentTest::TearDown();
    }
    CInstXMidiIn* m_in = nullptr;
    CMidiSink* m_sink = nullptr;
};

// In host mode the port is looked up one slot higher: port 0 finds slot 1, and port 99 would land
// on slot 100. Without a host, port and slot are equal. Input slots end at 99, and a negative port
// is dropped, not clamped to slot 0.
TEST_F(MidiEngineTest, ShortInputLeavesTheMidiInOfThePortSlot) {
    struct Case {
        int hostMode;
        short port;
        int slot; // where the MIDI In sits
        bool delivered;
    } cases[] = {
        {0, 0, 0, true},
        {0, 7, 7, true},
        {1, 0, 1, true},   // the host owns slot 0
        {1, 0, 0, false},
        {0, 5, 4, false},  // empty slot
        {0, -1, 0, false},
        {1, 99, 100, false}, // would reach the first MIDI Out slot
        {0, 100, 100, false},
        {0, 120, 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host " + std::to_string(c.hostMode) + " port " + std::to_string(c.port));
        g_hostMode = c.hostMode;
        // Empties what the last case filled. The third case leaves m_in in slot 1, where the
        // fourth would find it and wrongly deliver.
        for (CInst*& slot : m_synth->m_midiPorts)
            slot = nullptr;
        m_synth->m_midiPorts[c.slot] = m_in;
        m_sink->Clear();
        m_synth->OnMidiIn(c.port, 0x90, 0, 60, 100);
        if (c.delivered) {
            // Channel 0 on the way in is channel 1 for the components.
            EXPECT_EQ(m_sink->Messages(), std::vector{Short(0x90, 1, 60, 100)});
        } else {
            EXPECT_EQ(m_sink->Count(), 0u);
        }
    }
}

TEST_F(MidiEngineTest, EveryKindAndChannelArrivesWithChannelPlusOne) {
    m_synth->m_midiPorts[3] = m_in;
    std::vector<miditest::Received> expected;
    // 7 kinds times 16 channels gives 112 messages, compared in order. Data bytes 1 and 2 differ
    // so that a swap would show.
    for (short status : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0}) {
        for (short channel = 0; channel < 16; ++channel) {
            m_synth->OnMidiIn(3, status, channel, 1, 2);
            expected.push_back(Short(status, channel + 1, 1, 2));
        }
    }
    EXPECT_EQ(m_sink->Messages(), expected);
}

// While a message is delivered, navigator updates are raised to at least 2, so options 0 and 1
// read as 2 and option 3 stays 3. Afterwards the hook's own value is visible again.
TEST_F(MidiEngineTest, DispatchDefersRedrawsAndRaisesNavigatorUpdates) {
    m_synth->m_midiPorts[0] = m_in;
    // Static, so the hook lambda can read it without a capture.
    static int s_option = 0;
    CEngineAppHooks hooks;
    hooks.navigatorUpdates = [] { return s_option; };
    SetEngineAppHooks(hooks);
    int during = -1;
    int deferDuring = -1;
    // Runs inside the delivery, the only moment at which the raised values can be seen.
    m_sink->onMessage = [&] {
        during = GetNavigatorUpdates();
        deferDuring = g_deferRedraws.load();
    };
    struct Case {
        int option, during;
        BYTE deferBefore;
    } cases[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, 0}, {3, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option));
        s_option = c.option;
        g_deferRedraws = c.deferBefore;
        m_synth->OnMidiIn(0, 0xB0, 0, 7, 64);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(deferDuring, 1);
        EXPECT_EQ(GetNavigatorUpdates(), c.option);
        // Ends at 0 even where it was 1 before the call; the old value is not restored.
        EXPECT_EQ(g_deferRedraws.load(), 0);
    }
}

TEST_F(MidiEngineTest, SysexLeavesAsOneBlockWithoutTouchingTheFlags) {
    m_synth->m_midiPorts[1] = m_in;
    const BYTE bytes[] = {0xF0, 0x7E, 0x01, 0x02, 0xF7};
    // A short message would leave this at 0, so a 1 that survives shows that sysex does not go
    // through the same flag handling.
    g_deferRedraws = 1;
    m_synth->OnMidiInSysex(1, bytes, 5, 1234);
    EXPECT_EQ(g_deferRedraws.load(), 1);
    ASSERT_EQ(m_sink->Count(), 1u);
    const miditest::Received r = m_sink->Messages()[0];
    EXPECT_TRUE(r.isSysex);
    // The message fields stay zero and the port stays -1, although the block came in on port 1.
    EXPECT_EQ((std::vector<int>{r.status, r.channel, r.data1, r.data2, r.port}), (std::vector<int>{0, 0, 0, 0, -1}));
    EXPECT_EQ(r.sysex, std::vector<unsigned char>(bytes, bytes + 5));
    m_synth->OnMidiInSysex(0, bytes, 5, 0); // empty slot
    EXPECT_EQ(m_sink->Count(), 1u);
}

TEST_F(MidiEngineTest, ALoadingEngineDropsInput) {
    m_synth->m_midiPorts[0] = m_in;
    const BYTE bytes[] = {0xF0, 0x01, 0xF7};
    m_synth->m_loadComplete = false;
    m_synth->OnMidiIn(0, 0x90, 0, 60, 1);
    m_synth->OnMidiInSysex(0, bytes, 3, 0);
    EXPECT_EQ(m_sink->Count(), 0u);
    EXPECT_EQ(g_deferRedraws.load(), 0);
    m_synth->m_loadComplete = true;
    // The same note now arrives, so the load flag alone held it back. A count of 1 also shows that
    // the dropped input was not queued.
    m_synth->OnMidiIn(0, 0x90, 0, 60, 1);
    EXPECT_EQ(m_sink->Count(), 1u);
}

// ---- Events to the plug-in shell and the host --------------------------------------------------

std::vector<std::string>& Calls() {
    // Shared by both recorders, which are plain functions and can carry no state of their own.
    static std::vector<std::string> calls;
    return calls;
}
intptr_t g_userSeen = 0;

// Each pointer leads to an int. Every number gets a leading space, so zero pointers give an empty
// string.
std::string Ints(void* const* pointers, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " " + std::to_string(*static_cast<int*>(pointers[i]));
    return s;
}

// Writes the code and then the argument's ints, such as "plugin 4 128" for a delay of 128. A null
// argument leaves just the code.
intptr_t RecordPlugin(intptr_t user, int code, void* argument) {
    g_userSeen = user;
    auto* args = static_cast<CPtrArray*>(argument);
    Calls().push_back("plugin " + std::to_string(code) + (args ? Ints(args->GetData(), args->GetSize()) : ""));
    return 0;
}

// The code decides how the argument is read: five shorts for a MIDI event, a small struct for
// sysex. Other codes are logged without their argument.
intptr_t RecordHost(intptr_t user, int code, void* argument) {
    g_userSeen = user;
    std::string entry = "host " + std::to_string(code);
    if (code == CSynth::kHostMidiEvent) {
        const short* r = static_cast<const short*>(argument);
        for (int i = 0; i < 5; ++i)
            entry += " " + std::to_string(r[i]);
    } else if (code == CSynth::kHostSysexEvent) {
        // Read through a cast, so field order and types must match the record the engine passes.
        struct Record {
            int32_t port;
            const BYTE* bytes;
            int32_t length;
        };
        const auto* r = static_cast<const Record*>(argument);
        entry += " " + std::to_string(r->port) + " " + std::to_string(r->bytes[0]) + " " + std::to_string(r->length);
    }
    Calls().push_back(entry);
    return 0;
}

TEST_F(MidiEngineTest, HostAndPluginEventsFollowTheModes) {
    static bool s_exported = false;
    CEngineAppHooks hooks;
    hooks.isExported = [] { return s_exported; };
    hooks.isStandaloneExe = [] { return false; };
    SetEngineAppHooks(hooks);
    // Pointer-sized user data comes back whole.
    int owner = 0;
    const intptr_t user = reinterpret_cast<intptr_t>(&owner);
    m_synth->m_pluginCallback = &RecordPlugin;
    m_synth->m_pluginUserData = user;
    m_synth->m_hostCallback = &RecordHost;
    m_synth->m_hostUserData = user;
    const BYTE sysex[] = {0xF0, 0x01, 0xF7};
    // Makes all four calls in every mode, so the expected list also proves which of them stay
    // silent.
    auto sendAll = [&](int channel) {
        m_synth->SendHostEvent(0x90, channel, 60, 100);
        m_synth->SendHostDelay(128);
        m_synth->SendHostMidi(0xB0, short(channel), 7, 64, 3);
        m_synth->SendHostSysex(2, sysex, 3);
    };
    // The plug-in gets the channel with only its low 16 bits lowered by one: 0 becomes 65535, and
    // 0x10001 (65537) becomes 65536. The host gets a signed short, so 0 becomes -1 and 10 becomes
    // 9.
    struct Case {
        bool exported;
        int hostMode;
        int channel;
        std::vector<std::string> calls;
    } cases[] = {
        {false, 0, 1, {}}, // the player
        {true, 0, 0, {"plugin 1 144 65535 60 100", "plugin 4 128"}},
        {true, 0, 16, {"plugin 1 144 15 60 100", "plugin 4 128"}},
        {true, 0, 0x10001, {"plugin 1 144 65536 60 100", "plugin 4 128"}},
        {false, 1, 0, {"host 1 176 -1 7 64 3", "host 8 2 240 3"}},
        {false, 1, 10, {"host 1 176 9 7 64 3", "host 8 2 240 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("exported " + std::to_string(c.exported) + " host " + std::to_string(c.hostMode) +
                     " channel " + std::to_string(c.channel));
        s_exported = c.exported;
        g_hostMode = c.hostMode;
        Calls().clear();
        // Cleared so that a value left by the previous case cannot pass the check below.
        g_userSeen = 0;
        sendAll(c.channel);
        EXPECT_EQ(Calls(), c.calls);
        if (!c.calls.empty()) {
            EXPECT_EQ(g_userSeen, user);
        }
    }
    // A missing user data or callback drops the event.
    s_exported = true;
    g_hostMode = 1;
    // The plug-in side keeps its callback but loses its user data; the host side is the other way
    // round.
    m_synth->m_pluginUserData = 0;
    m_synth->m_hostCallback = nullptr;
    Calls().clear();
    sendAll(1);
    EXPECT_TRUE(Calls().empty());
}

} // namespace

// The MIDI generators, the buffer and the system-exclusive converters.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io/audio_midi/midi_generators.h"
#include "midi_fixture.h"

namespace {

using audiotest::CValueSource;
using audiotest::WaitFor;
using miditest::CMidiSink;
using miditest::CMidiSource;
using miditest::Received;
using miditest::Short;

// Each test wires sources, the component and a sink into a small graph, fires inputs through
// L2R_TriggerId(id, input) and compares what the sink recorded.
class MidiGeneratorsTest : public miditest::MidiComponentTest {
protected:
    // An Int source linked to each listed input of c.
    std::vector<CValueSource*> Feed(CInst* c, const std::vector<int>& inputs) {
        // The result follows the order of inputs, not the input numbers: after Feed(c, {0, 2, 3}),
        // element 1 drives input 2.
        std::vector<CValueSource*> sources;
        for (int in : inputs) {
            sources.push_back(Source());
            Link(sources.back(), 1, c, in);
        }
        return sources;
    }
};

TEST_F(MidiGeneratorsTest, MidiEventLimitsTheChannelOnly) {
    struct Case {
        bool channelLinked;
        int channel;
        // The channel is held to 1..16, so 20 goes out as 16 and both 0 and -3 as 1. Without a
        // link the 9 is not passed on and channel 1 is used.
        int sentChannel;
    } cases[] = {{false, 9, 1}, {true, 0, 1}, {true, 20, 16}, {true, 5, 5}, {true, -3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channelLinked) + " " + std::to_string(c.channel));
        CInst* event = Add(199);
        CMidiSink* sink = Sink();
        Link(event, 0, sink, 0);
        std::vector<CValueSource*> in = Feed(event, c.channelLinked ? std::vector<int>{0, 1, 2, 3}
                                                                    : std::vector<int>{0, 2, 3});
        in[0]->m_int = 0x95; // the status goes out as it is
        if (c.channelLinked)
            in[1]->m_int = c.channel;
        // Counting from the back finds input 2 in both layouts: index 2 of {0, 1, 2, 3} and index
        // 1 of {0, 2, 3}. The 300 must arrive uncut although it exceeds a MIDI data byte.
        in[in.size() - 2]->m_int = 300;
        in.back()->m_int = 7;
        event->L2R_TriggerId(42, 4);
        EXPECT_EQ(sink->Messages(), std::vector{Short(0x95, c.sentChannel, 300, 7)});
    }
}

TEST_F(MidiGeneratorsTest, NoteEventPlaysOnThenOff) {
    auto* note = Add<CInstNoteEvent>(263);
    CMidiSink* sink = Sink();
    Link(note, 0, sink, 0);
    std::vector<CValueSource*> in = Feed(note, {0, 1, 2, 3});
    in[0]->m_int = 3;
    in[1]->m_int = 61;
    in[2]->m_int = 90;
    in[3]->m_int = 0; // duration 0: the note-off follows at once
    // The source values were assigned after linking and without sending a trigger; AfterLoad makes
    // the component read them into its fields.
    note->AfterLoad();
    EXPECT_EQ((std::vector<int>{note->m_channel, note->m_note, note->m_velocity, note->m_durationMs}),
              (std::vector<int>{3, 61, 90, 0}));
    note->L2R_TriggerId(1, 4);
    // The note-off is not sent by the triggering call itself, so the test has to wait for it.
    ASSERT_TRUE(WaitFor([&] { return sink->Count() == 2; }));
    EXPECT_EQ(sink->Messages(), (std::vector{Short(0x90, 3, 61, 90), Short(0x80, 3, 61, 0)}));

    // Several notes may sound at once; each ends after its own duration.
    sink->Clear();
    // Assigning m_int alone tells the component nothing. The trigger on input 3 makes it take the
    // new duration, as the one on input 1 does for the note below; input 4 plays.
    in[3]->m_int = 30;
    note->L2R_TriggerId(2, 3);
    note->L2R_TriggerId(3, 4);
    in[1]->m_int = 62;
    note->L2R_TriggerId(4, 1);
    note->L2R_TriggerId(5, 4);
    ASSERT_TRUE(WaitFor([&] { return sink->Count() == 4; }));
    std::vector<Received> got = sink->Messages();
    EXPECT_EQ(got[0], Short(0x90, 3, 61, 90));
    EXPECT_EQ(got[1], Short(0x90, 3, 62, 90));
    // Both remaining messages must be note-offs, 0x80 + 0x80 = 0x100. Which note ends first is
    // left open.
    EXPECT_EQ(got[2].status + got[3].status, 0x100);
}

TEST_F(MidiGeneratorsTest, RemovingANoteEventEndsItsSoundingNotesAtOnce) {
    auto* note = Add<CInstNoteEvent>(263);
    CMidiSink* sink = Sink();
    Link(note, 0, sink, 0);
    // Only the duration is linked, so the messages expected below show the defaults: channel 1,
    // note 64, velocity 127.
    std::vector<CValueSource*> in = Feed(note, {3});
    in[0]->m_int = 60000; // a minute
    note->L2R_TriggerId(1, 3);
    note->L2R_TriggerId(2, 4);
    note->L2R_TriggerId(3, 4);
    ASSERT_TRUE(WaitFor([&] { return sink->Count() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    // Removal must send both note-offs before it returns, since the sink is read next without
    // waiting.
    Root()->GetContents()->RemoveInst(note);
    EXPECT_EQ(sink->Messages(), (std::vector{Short(0x90, 1, 64, 127), Short(0x90, 1, 64, 127),
                                             Short(0x80, 1, 64, 0), Short(0x80, 1, 64, 0)}));
    // Pending notes do not keep the component alive; its thread is joined.
    note->L2R_TriggerId(4, 4);
    delete note;
    // Five seconds is far below the one-minute duration, so a removal or destructor that waited
    // for a note to run out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MidiGeneratorsTest, NoteNamesToNumbers) {
    // The results fit a sum: the letter's semitone, plus or minus one for # or b, plus (digit + 1)
    // * 12 for each octave digit. Bb3 is 11 - 1 + 48 = 58 and C44 is 60 + 60 = 120. The minus in
    // C-1 and the digit 9 add nothing, and an upper-case second B is no flat, so BB3 is 11 + 48 =
    // 59.
    const std::pair<const char*, int> cases[] = {
        {"C4", 60}, {"c4", 60}, {"A4", 69}, {"C#4", 61}, {"Bb3", 58}, {"Cb4", 59}, {"C-1", 24},
        {"C44", 120}, {"X", 0}, {"", 0}, {"  D4  ", 62}, {"E9", 4}, {"BB3", 59}, {"G#9x", 8},
    };
    for (auto [name, number] : cases)
        EXPECT_EQ(CInstNoteNameToInt::NoteNumber(name), number) << name;
}

TEST_F(MidiGeneratorsTest, ChordSpreadsNotesAndBufferHoldsThemBack) {
    CMidiSource* source = MidiSource();
    CInst* chord = Add(34);
    CMidiSink* sink = Sink();
    Link(source, 0, chord, 0);
    Link(chord, 0, sink, 0);
    source->Send({0x90, 4, 60, 88, nullptr, 0, 2});
    source->Send({0xB0, 4, 60, 88, nullptr, 0, -1}); // dropped
    std::vector<Received> expected;
    // One note-on becomes 100, notes 10 to 109 in rising order, with the channel and velocity that
    // came in.
    for (int n = 10; n < 110; ++n)
        expected.push_back(Short(0x90, 4, n, 88));
    EXPECT_EQ(sink->Messages(), expected);

    CMidiSource* into = MidiSource();
    auto* buffer = Add<CInstMidiBuffer>(339);
    CMidiSink* out = Sink();
    Link(into, 0, buffer, 0);
    Link(buffer, 0, out, 0);
    Link(buffer, 1, out, 1);
    const BYTE sysex[] = {0xF0, 0x01, 0xF7};
    struct Step {
        const char* what;
        std::vector<CMidiMessage> in;
        int trigger; // 1 flush, 2 clear
        std::vector<Received> sent;
        // Triggers expected from the buffer's output 1: a flush sends one even with nothing
        // stored, a clear sends none.
        size_t dones;
    } steps[] = {
        {"flush while empty", {}, 1, {}, 1},
        {"two notes and a sysex",
         {{0x90, 1, 60, 1, nullptr, 0, -1}, {0x80, 2, 61, 0, nullptr, 0, 5}, {0, 0, 0, 0, sysex, 3, -1}},
         1,
         {Short(0x90, 1, 60, 1), Short(0x80, 2, 61, 0), Short(0, 0, 0, 0)},
         1},
        {"cleared", {{0x90, 1, 60, 1, nullptr, 0, -1}}, 2, {}, 0},
    };
    for (Step& s : steps) {
        SCOPED_TRACE(s.what);
        // This also drops the trigger that linking output 1 passed to the sink, which would spoil
        // the first count.
        out->Clear();
        for (CMidiMessage& m : s.in)
            into->Send(m);
        EXPECT_EQ(out->Count(), 0u);
        buffer->L2R_TriggerId(9, s.trigger);
        EXPECT_EQ(out->Messages(), s.sent);
        EXPECT_EQ(out->Triggers().size(), s.dones);
        // Flush and clear both leave the buffer empty, so the steps can share one buffer.
        EXPECT_TRUE(buffer->m_events.empty());
    }
}

TEST_F(MidiGeneratorsTest, SysexTextConversions) {
    struct Case {
        const char* text;
        // The first and last bytes become F0 and F7 whatever the text says, so 0A1B2C3D keeps only
        // 1B and 2C. A single whole pair is too short and gives no bytes.
        std::vector<BYTE> bytes;
    } cases[] = {
        {"F0437EF7", {0xF0, 0x43, 0x7E, 0xF7}},
        {"0A1B2C3D", {0xF0, 0x1B, 0x2C, 0xF7}},
        {"F04G", {0xF0, 0xF7}},
        {"F0ZZ11F7", {0xF0, 0x70, 0x11, 0xF7}},
        {"F0437EF7A", {0xF0, 0x43, 0x7E, 0xF7}}, // a last odd character is ignored
        {"F0F", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInstStringToSysex::HexToSysex(c.text), c.bytes) << c.text;

    const BYTE bytes[] = {0xF0, 0x01, 0x7E, 0xF7};
    CMidiSource* source = MidiSource();
    auto* toText = Add<CInstSysexToString>(505);
    CMidiSink* sink = Sink();
    Link(source, 0, toText, 0);
    // Output 1 only announces new text; the text itself is pulled from output 0.
    Link(toText, 1, sink, 1);
    sink->Clear(); // a new link passes a trigger on
    source->Send({0x90, 1, 2, 3, nullptr, 0, -1}); // short messages are ignored
    EXPECT_TRUE(sink->Triggers().empty());
    source->Send({0, 0, 0, 0, bytes, 4, -1});
    // Each byte gives two upper-case digits without separators, and 0x01 keeps its leading zero.
    EXPECT_EQ(toText->R2L_GetString(0, 0, 0), "F0017EF7");
    EXPECT_EQ(sink->Triggers().size(), 1u);
}

} // namespace

// The MIDI voice components played by scripted MIDI: the voice messages and reports of MIDI to
// Voices and MIDI to Multi Voice, the lanes and groups of MIDI to Poly, Midi Mono's values,
// destruction with voices sounding and note-offs held back, and voices played through a MIDI In.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/wave_tables.h"
#include "held_lanes.h"
#include "io/audio_midi/midi_in_out.h"
#include "midi_voices_fixture.h"
#include "platform/base/propagation.h"
#include "platform/midi/midi_ports.h"

using namespace miditest;
using polytest::HeldLane;
using polytest::HeldLanes;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Each value is both an index into the controls' m_flags and the output that carries the flag.
// Output n feeds allocator input n + 1, so kHold on output 1 arrives at input 2. The multi voice
// test links outputs 1 to 3 this way and never links kNewVoice.
constexpr int kHold = 1, kRetriggerNew = 2, kRetriggerOld = 3, kNewVoice = 4; // control outputs
// Differs from a max of -1: with kNoMax input 1 gets no link at all, while -1 is linked and read
// as a negative number. The two allocators treat the unlinked case differently, so both cases have
// rows.
constexpr int kNoMax = -999;                                                  // Max unlinked

// One scripted run. The flags list the control outputs set to true, and the rest stay as the
// controls start. A log line reads action, voice id, note, velocity, layer, so "update 1 64 100 0"
// means voice 1 now plays note 64 at velocity 100 in layer 0. The report is compared character by
// character, line ends included.
struct AllocatorRow {
    const char* name;
    int max;
    std::vector<int> flags;
    std::vector<CMidiMessage> script;
    std::vector<std::string> log;
    const char* report;
};

// Ends each line with a newline, the last one too, so an empty log becomes an empty string and
// rows that expect silence compare like the others.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

} // namespace

// In these rows a note sounds by its low byte while the report keeps the number as struck: 300 is
// 256 + 44, so the log says 44 and the report 300.
TEST_F(MidiVoicesTest, MidiToVoicesScripts) {
    // In the first row 60 and 62 take voices 1 and 2, then 64 takes voice 1, which moves to the
    // end of the list. Off(62) hands voice 2 to the waiting 60 without moving it, so the report
    // shows id 2 before id 1. Keep this order in mind when adding rows: the list runs from the
    // voice to be stolen next to the one struck last.
    const AllocatorRow rows[] = {
        {"max 2, hold: the third note steals the oldest, a release gives it back",
         2,
         {kHold},
         {On(60), On(62), On(64), Off(62)},
         {"new 1 60 100 0", "new 2 62 100 0", "update 1 64 100 0", "update 2 60 100 0"},
         "***** Voices ***** \r\nid=2 note=60\r\nid=1 note=64\r\n"},
        {"max 2, hold, stolen note still waiting",
         2,
         {kHold},
         {On(60), On(62), On(64)},
         {"new 1 60 100 0", "new 2 62 100 0", "update 1 64 100 0"},
         "***** Stolen ***** \r\nnote=60\r\n***** Voices ***** \r\nid=2 note=62\r\nid=1 note=64\r\n"},
        {"max 2 without hold: the release releases",
         2,
         {},
         {On(60), On(62), On(64), Off(62)},
         {"new 1 60 100 0", "new 2 62 100 0", "update 1 64 100 0", "release 2 62 0 0"},
         "***** Voices ***** \r\nid=2 note=62\r\nid=1 note=64\r\n"},
        {"R-new and R-old retrigger",
         2,
         {kHold, kRetriggerNew, kRetriggerOld},
         {On(60), On(62, 90), On(64, 80), Off(62)},
         {"new 1 60 100 0", "new 2 62 90 0", "attack 1 64 80 0", "attack 2 60 100 0"},
         "***** Voices ***** \r\nid=2 note=60\r\nid=1 note=64\r\n"},
        {"a released stolen key is not given back",
         2,
         {kHold},
         {On(60), On(62), On(64), Off(60), Off(62)},
         {"new 1 60 100 0", "new 2 62 100 0", "update 1 64 100 0", "release 2 62 0 0"},
         "***** Voices ***** \r\nid=2 note=62\r\nid=1 note=64\r\n"},
        {"max unlinked",
         kNoMax,
         {},
         {On(60), On(62), On(64)},
         {"new 1 60 100 0", "new 2 62 100 0", "new 3 64 100 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=62\r\nid=3 note=64\r\n"},
        {"max negative",
         -1,
         {},
         {On(60), On(62), On(64)},
         {"new 1 60 100 0", "new 2 62 100 0", "new 3 64 100 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=62\r\nid=3 note=64\r\n"},
        {"max 0", 0, {}, {On(60), Off(60)}, {}, "***** Voices ***** \r\n"},
        {"repeat note retriggers",
         4,
         {},
         {On(60), On(60, 70)},
         {"new 1 60 100 0", "attack 1 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"repeat note with a new voice",
         4,
         {kNewVoice},
         {On(60), On(60, 70)},
         {"new 1 60 100 0", "update 1 60 0 0", "new 2 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=60\r\n"},
        {"repeat note with a new voice at max reuses the oldest",
         1,
         {kNewVoice},
         {On(60), On(60, 70)},
         {"new 1 60 100 0", "update 1 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"pedal holds the note-off until it goes up",
         4,
         {},
         {Pedal(127), On(60), Off(60), Pedal(0)},
         {"new 1 60 100 0", "release 1 60 0 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"pedal value 100 while up is no press",
         4,
         {},
         {Pedal(100), On(60), Off(60)},
         {"new 1 60 100 0", "release 1 60 0 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"127 twice presses once",
         4,
         {},
         {Pedal(127), Pedal(127), On(60), Off(60), Pedal(126)},
         {"new 1 60 100 0", "release 1 60 0 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"a repeated note under the pedal plays its held note-off first",
         4,
         {},
         {Pedal(127), On(60), Off(60), On(60, 70), Pedal(0)},
         {"new 1 60 100 0", "release 1 60 0 0", "attack 1 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"notes above 127 send their low byte",
         4,
         {},
         {On(300), Off(300)},
         {"new 1 44 100 0", "release 1 44 0 0"},
         "***** Voices ***** \r\nid=1 note=300\r\n"},
        // A note is its low byte throughout: what a note-on adds, a note-off of the same byte
        // takes away, and a stolen voice holds the note it plays, not a mix of two.
        {"a note-off of the same low byte forgets a stolen note above 255",
         1,
         {kHold},
         {On(256), On(1), Off(0), Off(1)},
         {"new 1 0 100 0", "update 1 1 100 0", "release 1 1 0 0"},
         "***** Voices ***** \r\nid=1 note=1\r\n"},
        {"a voice stolen twice remembers the notes as played",
         1,
         {kHold},
         {On(256), On(1), On(2)},
         {"new 1 0 100 0", "update 1 1 100 0", "update 1 2 100 0"},
         "***** Stolen ***** \r\nnote=256\r\nnote=1\r\n***** Voices ***** \r\nid=1 note=2\r\n"},
        {"stolen notes come back in order and by their own byte",
         1,
         {kHold},
         {On(256), On(1), On(2), Off(2), Off(1)},
         {"new 1 0 100 0", "update 1 1 100 0", "update 1 2 100 0", "update 1 1 100 0", "update 1 0 100 0"},
         "***** Voices ***** \r\nid=1 note=256\r\n"},
        {"a key released by its low byte is not held when its voice is stolen",
         1,
         {kHold},
         {On(300), Off(44), On(1), Off(1)},
         {"new 1 44 100 0", "release 1 44 0 0", "update 1 1 100 0", "release 1 1 0 0"},
         "***** Voices ***** \r\nid=1 note=1\r\n"},
        // The held-back note-off goes first by the same low byte, so the pedal going up later
        // leaves the restruck key sounding.
        {"a restruck note above 255 under the pedal plays its held note-off first",
         4,
         {},
         {Pedal(127), On(65531), Off(65531), On(65531, 70), Pedal(0)},
         {"new 1 251 100 0", "release 1 251 0 0", "attack 1 251 70 0"},
         "***** Voices ***** \r\nid=1 note=65531\r\n"},
        {"a note-off of 60 held back goes first when 316 is struck",
         4,
         {},
         {Pedal(127), On(60), Off(60), On(316, 70), Pedal(0)},
         {"new 1 60 100 0", "release 1 60 0 0", "attack 1 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
    };
    // Each row builds its own allocator, log and controls and clears the root at the end, so
    // neither held keys nor a pressed pedal carry over into the next row.
    for (const AllocatorRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The expected logs name voice ids literally, so the counter has to start at 1 again for
        // each row.
        g_nextVoiceId = 1;
        auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
        CVoiceLog* log = VoiceLog();
        CControls* controls = Controls();
        Link(m2v, 0, log, 0);
        // Without a max the link is left out altogether; setting m_max alone would not reproduce
        // the unlinked input.
        if (r.max != kNoMax) {
            controls->m_max = r.max;
            Link(controls, 0, m2v, 1);
        }
        // All four flag inputs are linked in each row, so a flag that is off is tested as a linked
        // false and not as a missing link.
        for (int in = 2; in <= 5; ++in)
            Link(controls, in - 1, m2v, in);
        for (int f : r.flags)
            controls->m_flags[f] = true;
        Play(m2v, r.script);
        EXPECT_EQ(Joined(log->m_lines), Joined(r.log));
        // The report is read after the whole script, so it shows the final state only; the steps
        // on the way are checked by the log.
        EXPECT_EQ(std::string(m2v->R2L_GetString(0, 0, 0).GetString()), r.report);
        ClearRoot();
    }
}

// Follows one allocator through the ways it loses voices: an ended voice, all notes off, and the
// engine's reset. The steps build on each other, so their order matters.
TEST_F(MidiVoicesTest, MidiToVoicesKeysPedalAndEndedVoices) {
    // The calls below name voices 1 and 2 by number, which holds only if counting starts at 1.
    g_nextVoiceId = 1;
    auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
    CVoiceLog* log = VoiceLog();
    Link(m2v, 0, log, 0);
    Play(m2v, {On(300), On(-1 & 0xFFFF)});
    // Keys by their low byte: 300 holds 44, 65535 holds 255, nothing else.
    EXPECT_TRUE(m2v->IsKeyDown(44));
    // The second key was struck as -1 & 0xFFFF, which is 65535, and its low byte is 255.
    EXPECT_TRUE(m2v->IsKeyDown(255));
    // Would fail if notes above 127 were clamped to the top key instead of cut to their low byte.
    EXPECT_FALSE(m2v->IsKeyDown(127));
    EXPECT_EQ(m2v->Voices().size(), 2u);

    // An ended voice is only marked; the next message drops it and the report follows.
    const int triggers = log->m_reportTriggers;
    // Only marks the voice: the list still has two entries below, and the next handled message
    // removes this one. Code that walks the list in between has to expect ended voices in it.
    m2v->VoiceEnded(1);
    m2v->VoiceEnded(99); // not listed
    EXPECT_EQ(m2v->Voices().size(), 2u);
    // The message need not concern the ended voice; a pedal press is enough to drop it. The pedal
    // then stays down for the steps that follow.
    Play(m2v, {Pedal(127)});
    ASSERT_EQ(m2v->Voices().size(), 1u);
    EXPECT_EQ(m2v->Voices()[0]->id, 2);
    EXPECT_EQ(std::string(m2v->R2L_GetString(0, 0, 0).GetString()),
              "***** Voices ***** \r\nid=2 note=65535\r\n");
    // Exactly one report trigger for the dropped voice; the unlisted id 99 adds none.
    EXPECT_EQ(log->m_reportTriggers, triggers + 1);

    // All notes off releases every voice and forgets the keys; the voices stay until they end.
    log->m_lines.clear();
    // The pedal is still down from the step above, yet the release goes out at once: all notes off
    // does not wait for the pedal as a single note-off does.
    m2v->L2R_MidiAllNotesOff(0, 0);
    EXPECT_THAT(log->m_lines, ElementsAreArray({"release 2 255 0 0"}));
    EXPECT_FALSE(m2v->IsKeyDown(44));
    EXPECT_FALSE(m2v->IsKeyDown(255));
    // A release does not end a voice. It stays listed until it is reported ended, so that its tail
    // can still sound.
    EXPECT_EQ(m2v->Voices().size(), 1u);

    // The engine's voice reset forgets them without a message.
    m_synth->ResetMidiVoices();
    EXPECT_TRUE(m2v->Voices().empty());
    // The one line is the release logged earlier; the reset itself sends nothing to the voices.
    EXPECT_EQ(log->m_lines.size(), 1u);
}

// The rules differ from MIDI to Voices in ways that are easy to break when sharing code. An
// unlinked max means silence here and no limit there. A second pedal 127 lifts the pedal here and
// changes nothing there. A restruck note below max starts a new voice here without any flag, after
// the old one is updated to velocity 0.
TEST_F(MidiVoicesTest, MidiToMultiVoiceScripts) {
    // Like AllocatorRow, with the layer bounds added. Element n of each array belongs to layer n,
    // and an input that is not in the map stays unlinked.
    struct Row {
        const char* name;
        int max;
        std::vector<int> flags;
        std::map<int, std::vector<int>> layers; // input 5 LoKey, 6 HiKey, 7 LoVel, 8 HiVel
        std::vector<CMidiMessage> script;
        std::vector<std::string> log;
        const char* report;
    };
    // In the row with max 2 and hold, layer 0 covers keys 0 to 61 and layer 1 keys 0 to 127. Note
    // 60 starts a voice in each, 62 and 64 match layer 1 only and steal both. Off(62) gives voice
    // 1 back to the note stolen last, 60 in layer 1, and the 60 of layer 0 stays in the stolen
    // list.
    const Row rows[] = {
        {"no layers: one voice, layer 0",
         4,
         {},
         {},
         {On(60)},
         {"new 1 60 100 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"key layers",
         4,
         {},
         {{5, {0, 60}}, {6, {127}}},
         {On(64), On(50)},
         {"new 1 64 100 0", "new 2 64 100 1", "new 3 50 100 0"},
         "***** Voices ***** \r\nid=1 note=64\r\nid=2 note=64\r\nid=3 note=50\r\n"},
        {"missing bounds leave the layer open",
         4,
         {},
         {{5, {0, 60}}, {8, {64}}},
         {On(70, 100), On(71, 50)},
         {"new 1 70 100 1", "new 2 71 50 0", "new 3 71 50 1"},
         "***** Voices ***** \r\nid=1 note=70\r\nid=2 note=71\r\nid=3 note=71\r\n"},
        {"a note that matches no layer starts nothing",
         4,
         {},
         {{5, {60}}},
         {On(50)},
         {},
         "***** Voices ***** \r\n"},
        {"max 2 with hold: stolen and given back with its layer",
         2,
         {kHold},
         {{5, {0, 0}}, {6, {61, 127}}},
         {On(60), On(62), On(64), Off(62)},
         {"new 1 60 100 0", "new 2 60 100 1", "update 1 62 100 1", "update 2 64 100 1", "update 1 60 100 1"},
         "***** Stolen ***** \r\nnote=60\r\n***** Voices ***** \r\nid=1 note=60\r\nid=2 note=64\r\n"},
        {"restruck note below max: fast release and a new voice",
         4,
         {},
         {},
         {On(60), On(60, 70)},
         {"new 1 60 100 0", "update 1 60 0 0", "new 2 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=60\r\n"},
        {"restruck note at max 1: stolen, no fast release",
         1,
         {},
         {},
         {On(60), On(60, 70)},
         {"new 1 60 100 0", "update 1 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"unlinked max reads 0: silent", kNoMax, {}, {}, {On(60)}, {}, "***** Voices ***** \r\n"},
        {"max negative: no limit",
         -1,
         {},
         {},
         {On(60), On(61)},
         {"new 1 60 100 0", "new 2 61 100 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=61\r\n"},
        {"pedal: the held note-off goes first on a restrike",
         4,
         {},
         {},
         {Pedal(127), On(60), Off(60), On(60, 70)},
         {"new 1 60 100 0", "release 1 60 0 0", "update 1 60 0 0", "new 2 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=60\r\n"},
        {"127 twice lifts the pedal",
         4,
         {},
         {},
         {Pedal(127), On(60), Off(60), Pedal(127)},
         {"new 1 60 100 0", "release 1 60 0 0"},
         "***** Voices ***** \r\nid=1 note=60\r\n"},
        {"pedal: a restruck note above 255 plays its held note-off first",
         4,
         {},
         {},
         {Pedal(127), On(65531), Off(65531), On(65531, 70), Pedal(0)},
         {"new 1 251 100 0", "release 1 251 0 0", "update 1 251 0 0", "new 2 251 70 0"},
         "***** Voices ***** \r\nid=1 note=65531\r\nid=2 note=65531\r\n"},
        {"pedal: a note-off of 60 held back goes first when 316 is struck",
         4,
         {},
         {},
         {Pedal(127), On(60), Off(60), On(316, 70), Pedal(0)},
         {"new 1 60 100 0", "release 1 60 0 0", "update 1 60 0 0", "new 2 60 70 0"},
         "***** Voices ***** \r\nid=1 note=60\r\nid=2 note=316\r\n"},
        {"notes above 127",
         4,
         {},
         {{5, {100}}},
         {On(200), Off(200)},
         {"new 1 200 100 0", "release 1 200 0 0"},
         "***** Voices ***** \r\nid=1 note=200\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // This allocator numbers its voices from a counter of its own; resetting g_nextVoiceId
        // would not affect the ids in these logs.
        g_nextMultiVoiceId = 1;
        auto* multi = Add<CInstMidiToMultiVoice>(kMidiToMultiVoiceTypeId);
        CVoiceLog* log = VoiceLog();
        CControls* controls = Controls();
        Link(multi, 0, log, 0);
        if (r.max != kNoMax) {
            controls->m_max = r.max;
            Link(controls, 0, multi, 1);
        }
        // Stops at input 4, because inputs 5 to 8 take the layer arrays here.
        for (int in = 2; in <= 4; ++in)
            Link(controls, in - 1, multi, in);
        // For the arrays the output and input numbers are equal, unlike the flags, which are
        // shifted by one. Bounds that a row leaves out get no link, which is how the rows with
        // open layers are made.
        for (const auto& [in, array] : r.layers) {
            controls->m_arrays[in] = array;
            Link(controls, in, multi, in);
        }
        // Called once the layer arrays and their links are in place. The flags are set after it,
        // so the expected hold behaviour depends on their being read while the script plays.
        multi->AfterLoad();
        for (int f : r.flags)
            controls->m_flags[f] = true;
        Play(multi, r.script);
        EXPECT_EQ(Joined(log->m_lines), Joined(r.log));
        EXPECT_EQ(std::string(multi->R2L_GetString(0, 0, 0).GetString()), r.report);
        ClearRoot();
    }
}

// Checks where notes are placed: lanes fill in order within a group of four, and a fifth held note
// opens the next group.
TEST_F(MidiVoicesTest, MidiToPolyFillsGroupsLaneByLane) {
    CInstMidiToPoly* m2p = BuildMidiToPolyVelocity();
    ASSERT_EQ(m2p->GetSectionCount(), 1);
    EXPECT_EQ(m2p->R2L_GetString(0, 0, 0), "No Sound Processes");

    // Notes 0 and 1 play like any other; five held notes open a second group.
    Play(m2p, {On(0, 127), On(1, 127), On(60, 127), On(61, 127), On(62, 127)});
    ASSERT_EQ(m2p->GetGroupCount(), 2);
    // The 1s in the second group are what its unused lanes contain, not notes that were struck. A
    // lane's note therefore says nothing without its free and held marks, which is why note 1 is
    // part of the script.
    const int expectedNotes[2][4] = {{0, 1, 60, 61}, {62, 1, 1, 1}};
    for (int g = 0; g < 2; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(m2p->GetGroup(g)->m_note[lane], expectedNotes[g][lane]) << g << " " << lane;
            // All four lanes of group 0 are in use, and only lane 0 of group 1.
            EXPECT_EQ(m2p->GetGroup(g)->m_free[lane] == 0, g == 0 || lane == 0) << g << " " << lane;
        }
    // Velocity 127 comes out as 1.0, so five held notes add up to 5.
    EXPECT_FLOAT_EQ(Mono(), 5.0f);
    const CString report = m2p->R2L_GetString(0, 0, 0);
    EXPECT_EQ(
        report.Find("Sound Processes = 2\n\n***** Process 1 : Notes = 4 ****\n\nChannel 1 midi=0 note=On "
                    "channel=Used releases=0\n"),
        0)
        << report.GetString();
    EXPECT_GE(
        report.Find("***** Process 2 : Notes = 1 ****\n\nChannel 1 midi=62 note=On channel=Used releases=0\n"
                    "Channel 2 midi=1 note=Off channel=Free releases=0\n"),
        0)
        << report.GetString();

    // A repeated note is ignored; a note-off of 1 releases the held note 1, not a free lane.
    Play(m2p, {On(60, 50), Off(1)});
    // Still the first strike's 127: the repeat with velocity 50 was dropped, not taken as an
    // update.
    EXPECT_EQ(m2p->GetGroup(0)->m_velocity[2], 127);
    EXPECT_EQ(m2p->GetGroup(0)->m_held[1], 0);
    // Lane 1 of group 1 also contains note 1 but is free. Had the note-off been matched by note
    // alone, it could have touched this lane.
    EXPECT_EQ(m2p->GetGroup(1)->m_free[1], 1);
    // Note 0 plays again while a released lane (note 0) still sounds.
    Play(m2p, {Off(0), On(0, 127)});
    // The released lanes of group 0 are not free yet, so the new note 0 goes to the first free
    // lane, in group 1. A released lane reads note 0 too, so the check for a repeated note must
    // look at held lanes only.
    EXPECT_EQ(m2p->GetGroup(1)->m_note[1], 0);
    EXPECT_EQ(m2p->GetGroup(1)->m_held[1], 1);
    // A note above 127 plays with the top frequency.
    Play(m2p, {On(300, 127)});
    // The lane stores the number as struck, without clamping it or cutting it to a byte.
    EXPECT_EQ(m2p->GetGroup(1)->m_note[2], 300);

    // The valid outputs are 0 to 3. Asking for output 4 returns -1 and leaves a message instead of
    // failing hard.
    EXPECT_EQ(m2p->R2L_GetOffset(4), -1);
    m2p->SetFloatAtOffset(0, 1.0f);
    EXPECT_THAT(
        m_messages.Texts(),
        ElementsAreArray({CString("CInstMidiToPoly::R2L_GetOffset> m_outOffsets.GetSize()=4 outIndex=4"),
                          CString("Error: undefined float offset, please report to Brenholt")}));
    // Both messages were provoked on purpose, so they are removed once checked.
    m_messages.Clear();
}

// Unlike MIDI to Voices, a restrike here does not reuse the sounding voice: the old lane is
// released and the note starts in another lane.
TEST_F(MidiVoicesTest, MidiToPolyPedal) {
    CInstMidiToPoly* m2p = BuildMidiToPolyVelocity();
    // Pedal down, 60 on, off, on: the held note-off releases the old voice, then a new one starts.
    Play(m2p, {Pedal(127), On(60), Off(60)});
    // The note-off is counted as pending while the pedal is down, and the lane stays held.
    EXPECT_EQ(m2p->PendingNoteOffCount(), 1);
    Play(m2p, {On(60, 90)});
    EXPECT_EQ(m2p->PendingNoteOffCount(), 0);
    CSoundProcess* g = m2p->GetGroup(0);
    EXPECT_EQ(g->m_held[0], 0);
    // Releasing a lane sets its note to 0, so the lane can no longer be found by the note it
    // played.
    EXPECT_EQ(g->m_note[0], 0);
    EXPECT_EQ(g->m_note[1], 60);
    EXPECT_EQ(g->m_velocity[1], 90);
    // Velocity 0 under the pedal is held back until the pedal goes up; 127 again changes nothing.
    Play(m2p, {On(60, 0), Pedal(127)});
    // The note-on with velocity 0 counts as a note-off and is waiting for the pedal. The second
    // 127 must neither lift the pedal nor play what is held back.
    EXPECT_EQ(g->m_held[1], 1);
    Play(m2p, {Pedal(100)});
    // A value of 100 lifts the pedal although it is well above the middle; only the full 127
    // presses it in these tests.
    EXPECT_FALSE(m2p->IsSustained());
    EXPECT_EQ(g->m_held[1], 0);
    EXPECT_EQ(m2p->PendingNoteOffCount(), 0);
}

// MIDI to Poly keeps a lane's note in 16 bits: a note-off held back by the pedal releases the
// lane of the same note when the pedal goes up, or when the key is struck again, whatever its
// value.
TEST_F(MidiVoicesTest, MidiToPolyPedalReleasesEveryNoteValue) {
    CInstMidiToPoly* m2p = BuildMidiToPolyVelocity();
    // The values from 32768 up turn negative in a signed 16-bit number: 65531 would read as -5. A
    // held-back note-off that lost its unsigned form would then miss its lane. The same component
    // plays all six notes, so each round has to leave the pedal up and nothing held.
    for (int note : {60, 300, 32767, 32768, 40000, 65531}) {
        SCOPED_TRACE(note);
        // The lanes holding the note, as group * 4 + lane.
        auto held = [&] {
            std::vector<int> lanes;
            for (int i = 0; i < m2p->GetGroupCount(); ++i)
                for (short l = 0; l < 4; ++l)
                    if (m2p->GetGroup(i)->m_held[l] && m2p->GetGroup(i)->m_note[l] == WORD(note))
                        lanes.push_back(4 * i + l);
            // Released lanes are left out by the held mark, so the result shows which lane owns
            // the note now, not where it has sounded.
            return lanes;
        };
        Play(m2p, {Pedal(127), On(note), Off(note)});
        ASSERT_EQ(m2p->PendingNoteOffCount(), 1);
        const std::vector<int> first = held();
        ASSERT_EQ(first.size(), 1u);
        // Struck again: the held note-off releases the old lane, a new one holds the note.
        Play(m2p, {On(note, 90)});
        EXPECT_EQ(m2p->PendingNoteOffCount(), 0);
        const std::vector<int> second = held();
        ASSERT_EQ(second.size(), 1u);
        // A different lane shows that the note was struck anew; the same lane would mean the
        // repeat was ignored or the old voice reused.
        EXPECT_NE(second[0], first[0]);
        // Released under the pedal and the pedal up: nothing of the note is held.
        Play(m2p, {Off(note), Pedal(0)});
        EXPECT_EQ(m2p->PendingNoteOffCount(), 0);
        EXPECT_TRUE(held().empty());
    }
}

// Output 0 gives the current note, output 1 the number of held keys and output 2 the frequency.
TEST_F(MidiVoicesTest, MidiMonoPressAndRelease) {
    auto* mono = Add<CInstMidiMono>(kMidiMonoTypeId);
    streamtest::CValueSink* sink = Sink();
    Link(mono, 1, sink, 0);
    // Frequencies are given as a fraction of half the sample rate, so the table's values in hertz
    // are divided by it.
    const double half = m_synth->GetSampleRate() / 2;
    EXPECT_EQ(mono->R2L_GetInt(0, 0), 0);
    EXPECT_FLOAT_EQ(mono->R2L_GetFloat(0, 2), float(g_noteFrequencies[0] / half));
    // What is expected after one message: the note and key count, and whether the linked output
    // pushed a trigger.
    struct Step {
        CMidiMessage m;
        int note, count;
        bool triggers;
    };
    // With 60, 64 and 67 held, releasing 67 falls back to 64, the latest key still down. Releasing
    // 60 keeps note 64 but still triggers, since the count drops from 2 to 1. Repeats, releases of
    // keys not held and the pedal change nothing and stay silent. After the last release the note
    // remains 64 with a count of 0.
    const Step steps[] = {
        {On(60), 60, 1, true},   {On(64), 64, 2, true},       {On(67), 67, 3, true},
        {On(64), 67, 3, false},  {Off(67), 64, 2, true},      {Off(60), 64, 1, true},
        {Off(60), 64, 1, false}, {On(62, 0), 64, 1, false},   {Off(64), 64, 0, true},
        {On(300), 300, 1, true}, {Pedal(127), 300, 1, false},
    };
    for (const Step& s : steps) {
        sink->m_pushes.clear();
        // The handler takes a pointer to a message it may change, and the step is const, so it
        // gets a copy.
        CMidiMessage m = s.m;
        mono->L2R_TriggerId(0, &m, 0);
        EXPECT_EQ(mono->R2L_GetInt(0, 0), s.note);
        EXPECT_EQ(mono->R2L_GetInt(0, 1), s.count);
        EXPECT_EQ(mono->R2L_GetFloat(0, 1), float(s.count));
        EXPECT_EQ(sink->m_pushes.size(), s.triggers ? 1u : 0u) << s.note;
    }
    // Note 300 is still the current note as a number, but its frequency is that of the table's
    // last entry, 127.
    EXPECT_FLOAT_EQ(mono->R2L_GetFloat(0, 2), float(g_noteFrequencies[127] / half));
    EXPECT_EQ(mono->R2L_GetInt(0, 2), 0);
}

// Each component goes with voices sounding and note-offs held back; the groups play on and end
// without calling into it.
TEST_F(MidiVoicesTest, DestroyedWithVoicesSoundingAndNoteOffsHeld) {
    // Round 0 is MIDI to Voices, round 1 MIDI to Multi Voice, round 2 MIDI to Poly, which is
    // allocator and voice source in one.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        CInst* source = nullptr;
        CInst* allocator = nullptr;
        if (which == 2) {
            source = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
            allocator = source;
        } else {
            source = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
            // The cast gives both branches a common type: the two component pointers do not
            // convert to each other, so the conditional would not compile without it.
            allocator = which == 0 ? static_cast<CInst*>(Add<CInstMidiToVoices>(kMidiToVoicesTypeId))
                                   : Add<CInstMidiToMultiVoice>(kMidiToMultiVoiceTypeId);
            Link(allocator, 0, source, 0);
            CControls* controls = Controls();
            // Needed for MIDI to Multi Voice, which reads an unlinked max as 0 and would start no
            // voices to test with.
            controls->m_max = 8;
            Link(controls, 0, allocator, 1);
        }
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        m_tap = Add(polytest::kMonoToFloatType);
        Link(source, polytest::kVelocityOut, m_p2m, 0);
        Link(m_p2m, 0, m_tap, 0);
        Build();
        // Leaves three voices sounding, 60, 62 and 64, with the note-offs of 60 and 64 held back
        // by the pedal.
        Play(allocator, {On(60), On(62), Pedal(127), Off(60), On(64), Off(64)});
        EXPECT_GT(m_synth->m_soundProcesses.GetSize(), 0);
        // Only the allocator goes. In the first two rounds Voices to Poly stays in place, in the
        // last the voice source itself is gone.
        Root()->GetContents()->DeleteInst(allocator);
        for (CSoundProcess* g : m_synth->m_soundProcesses)
            EXPECT_EQ(g->m_pOwner, nullptr);
        // Runs the groups after their owner is gone; a pointer kept to the deleted component would
        // be used here.
        for (int block = 0; block < 4; ++block)
            m_synth->ProcessVoices(64);
        ClearRoot();
        // Groups can outlive the components that started them, so they are released separately
        // before the next round begins.
        m_synth->ReleaseAllVoices();
        EXPECT_EQ(m_synth->m_soundProcesses.GetSize(), 0);
    }
}

// Values feeding the section reach the template and the groups; a note above 127 plays the top
// frequency; a relink keeps the voices.
TEST_F(MidiVoicesTest, MidiToPolyValuesFrequenciesAndRelink) {
    // Two Poly to Mono close two sections on the same voices, one for velocity plus the value and
    // one for the frequency.
    auto* m2p = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
    CInst* add = Add(polytest::kAddType);
    m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    m_tap = Add(polytest::kMonoToFloatType);
    auto* frequencies = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    CInst* frequencyTap = Add(polytest::kMonoToFloatType);
    streamtest::CValueSource* value = Source(0.25f);
    Link(m2p, polytest::kVelocityOut, add, 0);
    Link(value, 0, add, 1);
    Link(add, 0, m_p2m, 0);
    Link(m_p2m, 0, m_tap, 0);
    Link(m2p, 0, frequencies, 0);
    Link(frequencies, 0, frequencyTap, 0);
    Build();
    ASSERT_EQ(m2p->GetSectionCount(), 2);
    // Sent before any group exists, so it can reach the note below only through the template that
    // new groups are made from: 1.0 + 0.5 gives 1.5.
    value->Send(0.5f);
    Play(m2p, {On(300, 127)});
    EXPECT_NEAR(Mono(), 1.5f, 1e-6);
    EXPECT_NEAR(Lane(frequencies, 0, 0), g_noteFrequencies[127] / 22050.0, 1e-6);
    // Now a group is playing, and the new value has to reach it as well: 1.0 + 0.75 without
    // striking the note again.
    value->Send(0.75f);
    EXPECT_NEAR(Mono(), 1.75f, 1e-6);
    Play(m2p, {On(69, 127)});
    // Both notes carry the value: 2 * (1.0 + 0.75) = 3.5.
    EXPECT_NEAR(Mono(), 3.5f, 1e-6);
    // Lanes are summed, so the frequencies add too: the top frequency for note 300 plus 440 for
    // note 69.
    EXPECT_NEAR(Lane(frequencies, 0, 0), (g_noteFrequencies[127] + 440.0) / 22050.0, 1e-6);
    // A relink must neither drop the group nor start a second one, and the sum has to stay the
    // same.
    m_p2m->L2R_ReLink(m_synth->NextTriggerId(), 0);
    ASSERT_EQ(m2p->GetGroupCount(), 1);
    EXPECT_NEAR(Mono(), 3.5f, 1e-6);
}

// ---- Played through MIDI In ---------------------------------------------------------------------

namespace {

constexpr int kMidiInId = 144;
// This output carries the note number itself, so a sum of pitches tells which notes sound: 60 and
// 62 give 122.
constexpr int kPitchOut = 1;

// A MIDI In in the slot of port 0, fed where the port's dispatch thread hands the engine its
// input: the port's receiver, under the propagation lock. Every message arrives, so the
// allocation can be checked message by message.
class MidiInVoicesTest : public MidiVoicesTest {
protected:
    // The synth comes from the base set-up, so the receiver can be pointed at it only afterwards.
    void SetUp() override {
        MidiVoicesTest::SetUp();
        m_receiver.m_pSynth = m_synth.get();
        m_receiver.m_port = 0;
    }
    // The receiver is a member and lives on after this, so it lets go of the synth before the base
    // tears down.
    void TearDown() override {
        m_receiver.m_pSynth = nullptr;
        MidiVoicesTest::TearDown();
    }
    // MIDI In -> the allocator (Max and Hold from the controls, unless it is the voice source
    // itself) -> the voice source's pitch output -> Poly to Mono -> Mono to Float.
    void Wire(CInst* allocator, CInst* voiceSource) {
        auto* in = Add<CInstXMidiIn>(kMidiInId);
        ASSERT_NE(in, nullptr);
        // Port 0 here has to match the receiver's m_port; the component was not opened on a real
        // device and gets its input through this slot.
        m_synth->m_midiPorts[MidiInSlot(0)] = in;
        Link(in, 0, allocator, 0);
        // MIDI to Poly is passed as both arguments. It then gets no controls, and m_controls stays
        // null.
        if (allocator != voiceSource) {
            m_controls = Controls();
            m_controls->m_max = 2;
            m_controls->m_flags[kHold] = true;
            Link(m_controls, 0, allocator, 1);
            Link(m_controls, kHold, allocator, 2);
            Link(allocator, 0, voiceSource, 0);
        }
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        m_tap = Add(polytest::kMonoToFloatType);
        Link(voiceSource, kPitchOut, m_p2m, 0);
        Link(m_p2m, 0, m_tap, 0);
        Build();
    }
    // Packs the message as status in the low byte, then data1, then data2: NoteOn(60) gives
    // 0x643C90. The lock covers the whole call and is let go on return.
    void Send(int status, int data1, int data2) {
        CPropagationLock lock;
        m_receiver.OnShortMessage(DWORD(status | data1 << 8 | data2 << 16), 0);
    }
    void NoteOn(int note) { Send(0x90, note, 100); }
    void NoteOff(int note) { Send(0x80, note, 0); }
    // One block of the groups (where released voices end), then the summed pitches.
    float Sum() {
        // Released voices end only while a block runs, so without this the sum would still contain
        // them.
        m_synth->ProcessVoices(64);
        return Mono();
    }

    CKvMidiReceiver m_receiver;
    CControls* m_controls = nullptr;
};

} // namespace

TEST_F(MidiInVoicesTest, MaxTwoWithHoldStealsTheOldestAndGivesItBack) {
    auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
    auto* v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Wire(m2v, v2p));
    ASSERT_EQ(v2p->GetSectionCount(), 1);

    NoteOn(60);
    ASSERT_EQ(m2v->Voices().size(), 1u);
    // Ids run on across the tests of a process, so the first is read from the voice and not
    // assumed to be 1.
    const int first = m2v->Voices()[0]->id;
    EXPECT_THAT(HeldLanes(m_synth.get(), v2p), ElementsAre(HeldLane{0, 0, first, 60}));
    EXPECT_FLOAT_EQ(Sum(), 60.0f);

    NoteOn(62);
    // A new voice takes the next id; a stolen one keeps its own, which is why only these two ids
    // appear from here on.
    const int second = first + 1;
    EXPECT_THAT(HeldLanes(m_synth.get(), v2p),
                ElementsAre(HeldLane{0, 0, first, 60}, HeldLane{0, 1, second, 62}));
    EXPECT_FLOAT_EQ(Sum(), 122.0f);

    // The third held note takes the oldest voice; 60 waits for a voice.
    NoteOn(64);
    EXPECT_THAT(HeldLanes(m_synth.get(), v2p),
                ElementsAre(HeldLane{0, 0, first, 64}, HeldLane{0, 1, second, 62}));
    EXPECT_FLOAT_EQ(Sum(), 126.0f);

    // Releasing 62 gives its voice back to the stolen 60.
    NoteOff(62);
    EXPECT_THAT(HeldLanes(m_synth.get(), v2p),
                ElementsAre(HeldLane{0, 0, first, 64}, HeldLane{0, 1, second, 60}));
    EXPECT_FLOAT_EQ(Sum(), 124.0f);

    // Releasing the rest: the voices end in the groups' block and leave the allocator.
    NoteOff(64);
    // By now 60 has its voice back and nothing waits, so both note-offs release instead of handing
    // a voice on.
    NoteOff(60);
    EXPECT_FLOAT_EQ(Sum(), 0.0f);
    // The groups have already dropped the voices, but the allocator lists them as ended until its
    // next message.
    ASSERT_EQ(m2v->Voices().size(), 2u);
    EXPECT_TRUE(std::all_of(m2v->Voices().begin(), m2v->Voices().end(), [](auto* r) { return r->ended; }));
    NoteOn(67); // the next handler drops the ended voices
    ASSERT_EQ(m2v->Voices().size(), 1u);
    EXPECT_EQ(m2v->Voices()[0]->note, 67);
}

// There is no max here: a fifth note gets a new group where the allocator above would take the
// oldest voice.
TEST_F(MidiInVoicesTest, MidiToPolyOpensASecondGroupAndStealsNothing) {
    auto* m2p = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Wire(m2p, m2p));
    ASSERT_EQ(m2p->GetSectionCount(), 1);
    for (int note = 60; note < 65; ++note)
        NoteOn(note);
    // The voice id is 0 in each lane, since these notes come straight from MIDI and not from
    // numbered voices.
    EXPECT_THAT(HeldLanes(m_synth.get(), m2p),
                ElementsAre(HeldLane{0, 0, 0, 60}, HeldLane{0, 1, 0, 61}, HeldLane{0, 2, 0, 62},
                            HeldLane{0, 3, 0, 63}, HeldLane{1, 0, 0, 64}));
    // 60 + 61 + 62 + 63 + 64 = 310; taking away 61 leaves the 249 below.
    EXPECT_FLOAT_EQ(Sum(), 310.0f);
    NoteOff(61);
    EXPECT_FLOAT_EQ(Sum(), 249.0f);
}

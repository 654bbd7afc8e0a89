// Voices to Poly: the voice messages over lanes and section data, value outputs mirrored into
// the groups, groups that outgrow a recompilation, and destruction with voices sounding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "poly_fixture.h"

using namespace polytest;

namespace {

// Turns a small number into an opaque pointer argument. The value itself is what counts: Ptr(8) in
// the attack row comes back as tag 8, and there is no object behind it to dereference.
void* Ptr(std::intptr_t v) {
    return reinterpret_cast<void*>(v);
}

} // namespace

// Each row starts from one voice in lane 0 (id 1, note 69, velocity 127, tag 7), sends a single
// message and compares the lane afterwards. A row that expects 69, 127 and 7 again, still held,
// shows that the message left these fields alone.
TEST_F(PolyTest, VoiceMessagesOverLanesAndSectionData) {
    MakeSection();
    Build();
    struct Row {
        const char* name;
        std::function<void(CInstVoicesToPoly*, int)> send;
        // The lane whose fields are compared. Only "new layer" looks at lane 1, because lane 0 is
        // still taken by the first voice.
        int lane;
        int note, velocity;
        float tag, finePitch, pan;
        bool held;
        // The velocity as a fraction of 127 in the group's section data, kept apart from the
        // integer in m_velocity: 64 becomes 64 / 127, about 0.504.
        float velocityData;
        // Whether the message wrote the voice start slot of lane 0. That slot is read even when
        // the other fields are taken from lane 1.
        bool stamped;
    };
    const float full = 1.0f;
    // The two zero velocity rows differ: the plain update changes nothing, while the note update
    // keeps the fields but still writes the start slot. The two release rows differ as well:
    // "release" zeroes note and tag, "note release" only clears the held state, and both leave the
    // velocity data at full.
    const Row rows[] = {
        {"attack", [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceAttack(id, 1, 70, 64, Ptr(8), 0); }, 0, 70, 64,
         8, 0, 0, true, 64 / 127.0f, true},
        {"update", [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceUpdate(id, 1, 71, 100, Ptr(9), 0); }, 0, 71,
         100, 9, 0, 0, true, 100 / 127.0f, true},
        {"update velocity 0", [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceUpdate(id, 1, 71, 0, Ptr(9), 0); },
         0, 69, 127, 7, 0, 0, true, full, false},
        {"note update velocity 0",
         [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceNoteOff(id, Ptr(1), 60.5f, 0.25f, 3, 0, 0); }, 0, 69, 127,
         7, 0, 0, true, full, true},
        {"note update",
         [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceNoteOff(id, Ptr(1), 60.5f, 0.25f, 3, 90, 0); }, 0, 0, 90,
         3, 60.5f, 0.25f, true, 90 / 127.0f, true},
        {"note", [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceNote(id, Ptr(1), 61.0f, -0.5f, 4, 80, 0); }, 0, 0,
         80, 4, 61.0f, -0.5f, true, 80 / 127.0f, true},
        {"release", [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceRelease(id, 1, 69, 0, 7, 0); }, 0, 0, 127, 0, 0,
         0, false, full, false},
        {"note release",
         [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceKill(id, static_cast<int*>(Ptr(1)), 0); }, 0, 69, 127, 7,
         0, 0, false, full, false},
        {"new layer",
         [this](CInstVoicesToPoly* v, int id) { v->L2R_VoiceNewLayer(id, Ptr(2), 62.5f, 0.5f, 11, 100, m_owner, 0); },
         1, 1, 100, 11, 62.5f, 0.5f, true, 100 / 127.0f, true},
        {"unknown voice", [](CInstVoicesToPoly* v, int id) { v->L2R_VoiceAttack(id, 99, 10, 10, Ptr(1), 0); }, 0,
         69, 127, 7, 0, 0, true, full, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears what the previous row left, so that the new voice lands in lane 0 of a single
        // group.
        m_synth->ReleaseAllVoices();
        m_v2p->L2R_VoiceNew(m_synth->NextTriggerId(), 1, 69, 127, Ptr(7), m_owner, 0);
        ASSERT_EQ(m_v2p->GetGroupCount(), 1);
        CSoundProcess* g = Group(0);
        // The marker is written after the voice has started, so a start slot that is no longer -5
        // can only come from the message under test.
        for (int lane = 0; lane < 4; ++lane)
            *g->LaneSlot<int>(kVoiceStartOffset, lane) = -5;
        r.send(m_v2p, m_synth->NextTriggerId());
        EXPECT_EQ(g->m_note[r.lane], r.note);
        EXPECT_EQ(g->m_velocity[r.lane], r.velocity);
        EXPECT_EQ(g->m_tag[r.lane], r.tag);
        EXPECT_EQ(g->m_finePitch[r.lane], r.finePitch);
        EXPECT_EQ(g->m_pan[r.lane], r.pan);
        EXPECT_EQ(g->m_held[r.lane] != 0, r.held);
        // The section decides where velocity lies in the voice data, while the slot read with that
        // offset belongs to the group.
        const int velocityOffset = m_p2m->GetSection()->m_velocityOffset;
        EXPECT_FLOAT_EQ(*g->LaneSlot<float>(velocityOffset, r.lane), r.velocityData);
        EXPECT_EQ(*g->LaneSlot<int>(kVoiceStartOffset, 0) != -5, r.stamped);
    }
}

TEST_F(PolyTest, OffsetsAndReport) {
    MakeSection();
    // Output 4 has a fixed offset, which is known before the build and unchanged by it.
    EXPECT_EQ(m_v2p->R2L_GetOffset(4), kTriggerCountOffset);
    Build();
    EXPECT_EQ(m_v2p->R2L_GetOffset(4), kTriggerCountOffset);
    EXPECT_EQ(m_v2p->R2L_GetOffset(0), kFirstFreeOffset);
    // Outputs lie 16 bytes apart, one four-byte value for each of four lanes, so output 6 starts
    // 96 bytes after output 0.
    EXPECT_EQ(m_v2p->R2L_GetOffset(6), kFirstFreeOffset + 6 * 16);
    // There are seven outputs, so 7 is the first index out of range. It gives -1 and leaves one
    // message naming both numbers.
    EXPECT_EQ(m_v2p->R2L_GetOffset(7), -1);
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0], "CInstVoicesToPoly::R2L_GetOffset> m_outOffsets.GetSize()=7 outIndex=7");
    m_messages.Clear();

    EXPECT_EQ(m_v2p->R2L_GetString(0, 0, 0), "No Sound Processes");
    NoteOn(1, 60, 100);
    const CString report = m_v2p->R2L_GetString(0, 0, 0);
    // Find returning 0 means that the report starts with this text. The checks for 0 or more
    // accept the text at any position.
    EXPECT_EQ(report.Find("Sound Processes = 1\n\n***** Process 1 : Notes = 1 ****\n\n"), 0) << report.GetString();
    EXPECT_GE(report.Find("Channel 1 midi=60 note=On tag=1.000000 channel=Used releases=0\n"), 0);
    EXPECT_GE(report.Find("Channel 2 midi=1 note=Off tag=0.000000 channel=Free releases=0\n"), 0);
    const CString section = m_p2m->R2L_GetString(0, 1, 0);
    EXPECT_EQ(section.Find(CString::Formatted("Data Size=%d\r\nInit Code Size=5\r\nCode Size=15\r\n",
                                              kFirstFreeOffset + 7 * 16)),
              0)
        << section.GetString();
    // The programs are listed as instructions.
    EXPECT_GE(section.Find("***** Init ***** \r\npush ebp;\r\n"), 0) << section.GetString();
}

// A Float value feeding the section reaches the template while no group exists, and the groups.
TEST_F(PolyTest, ValueOutputsMirrorIntoTemplateAndGroups) {
    // The section is wired by hand because the adder's second input has to come from a Float
    // value.
    m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    CInst* add = Add(kAddType);
    m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    m_tap = Add(kMonoToFloatType);
    streamtest::CValueSource* value = Source(0.25f);
    Link(m_v2p, kVelocityOut, add, 0);
    Link(value, 0, add, 1);
    Link(add, 0, m_p2m, 0);
    Link(m_p2m, 0, m_tap, 0);
    Build();
    // No group exists yet, so the new voice can get 0.5 only through the template: 127 / 127 + 0.5
    // = 1.5.
    value->Send(0.5f);
    NoteOn(1, 60, 127);
    EXPECT_NEAR(Mono(), 1.5f, 1e-6);
    // Now a group is sounding and must be updated in place: 1 + 0.75 = 1.75.
    value->Send(0.75f);
    EXPECT_NEAR(Mono(), 1.75f, 1e-6);
    // The second voice sees the same value, and the mono output is the sum of both voices: 2 *
    // 1.75 = 3.5.
    NoteOn(2, 61, 127);
    EXPECT_NEAR(Mono(), 3.5f, 1e-6);
}

// A Float value whose link into the section went keeps out of the voice data of the layouts
// after it, where its former slot holds another component's (here the pan's, which a new
// voice sets and nothing else writes).
TEST_F(PolyTest, ValueUnlinkedFromTheSectionKeepsOutOfLaterLayouts) {
    constexpr int kPanOut = 6;
    m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    CInst* add = Add(kAddType);
    m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    m_tap = Add(kMonoToFloatType);
    streamtest::CValueSource* value = Source(0.25f);
    Link(m_v2p, kVelocityOut, add, 0);
    CLink* valueLink = Link(value, 0, add, 1);
    CLink* end = Link(add, 0, m_p2m, 0);
    Link(m_p2m, 0, m_tap, 0);
    // The first build gives the value a place in the voice data. The second build, after the
    // rewiring, lays that data out anew.
    Build();
    // The value's link goes; the section plays velocity + velocity + pan.
    valueLink->Remove(true);
    delete valueLink;
    end->Remove(true);
    delete end;
    CInst* pan = Add(kAddType);
    // Velocity takes the adder input that the value has left, so both inputs now carry 1.0.
    Link(m_v2p, kVelocityOut, add, 1);
    Link(add, 0, pan, 0);
    Link(m_v2p, kPanOut, pan, 1);
    Link(pan, 0, m_p2m, 0);
    Build();
    NoteOn(1, 60, 127);
    ASSERT_EQ(m_v2p->GetGroupCount(), 1);
    // 1 + 1 from velocity plus a pan of 0 for the new voice.
    EXPECT_NEAR(Mono(), 2.0f, 1e-6);
    // A copy of the template's bytes, taken before the send, since the template itself is what a
    // stray write would change.
    const std::vector<BYTE> voices(m_v2p->GetTemplate(), m_v2p->GetTemplate() + m_v2p->GetTemplateSize());
    // A large number, so that a write into the pan's slot would show in the sum at once.
    value->Send(100.0f);
    EXPECT_NEAR(Mono(), 2.0f, 1e-6);
    EXPECT_TRUE(std::equal(voices.begin(), voices.end(), m_v2p->GetTemplate()));
}

// A second section makes the voice data larger: the held groups are too small and go.
TEST_F(PolyTest, GrowingTheSectionsWithVoicesHeld) {
    MakeSection();
    Build();
    // Five voices at four lanes a group need two groups.
    for (int v = 1; v <= 5; ++v)
        NoteOn(v, 60, 127);
    ASSERT_EQ(m_v2p->GetGroupCount(), 2);
    // Frequency + frequency in a second section: the adder's output needs more data.
    CInst* add = Add(kAddType);
    auto* second = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    CInst* tap = Add(kMonoToFloatType);
    Link(m_v2p, 0, add, 0);
    Link(m_v2p, 0, add, 1);
    Link(add, 0, second, 0);
    Link(second, 0, tap, 0);
    m_synth->Recompile(false);
    ASSERT_EQ(m_v2p->GetSectionCount(), 2);
    EXPECT_EQ(m_v2p->GetGroupCount(), 0);
    EXPECT_EQ(m_p2m->GetGroupCount(), 0);
    // The owner must hear that the voices ended when their groups go. The superset match tolerates
    // further ids in the list.
    EXPECT_THAT(m_owner->m_ended, testing::IsSupersetOf({1, 2, 3, 4, 5}));
    NoteOn(6, 69, 127);
    ASSERT_EQ(m_v2p->GetGroupCount(), 1);
    // A group made after the recompilation must be large enough for the bigger section too, since
    // both sections work on the same voice data.
    EXPECT_GE(Group(0)->GetDataSize(), second->GetPolyDataSize(0));
    EXPECT_EQ(second->GetGroupCount(), 1);
    EXPECT_NEAR(Mono(), 1.0f, 1e-6);
    // Note 69 is 440 Hz, and frequency is expressed as a fraction of 22050. The adder doubles it:
    // 2 * 440 / 22050, about 0.0399.
    EXPECT_NEAR(Lane(second, 0, 0), 2 * 440.0 / 22050.0, 1e-7);
    m_synth->ProcessVoices(1);
}

TEST_F(PolyTest, DestroyedWithVoicesSounding) {
    MakeSection();
    Build();
    for (int v = 1; v <= 5; ++v)
        NoteOn(v, 60, 127);
    Root()->GetContents()->DeleteInst(m_v2p);
    m_v2p = nullptr;
    EXPECT_EQ(m_p2m->GetGroupCount(), 0);
    // The section must drop its pointer to the deleted source, because the relink that follows
    // runs without one.
    EXPECT_EQ(m_p2m->m_pVoiceSource, nullptr);
    m_p2m->L2R_ReLink(m_synth->NextTriggerId(), 0);
    // The groups must leave the engine's process list as well, or the ProcessVoices call at the
    // end would run them.
    EXPECT_EQ(m_synth->m_soundProcesses.GetSize(), 0);
    EXPECT_THAT(m_owner->m_ended, testing::IsSupersetOf({1, 2, 3, 4, 5}));
    EXPECT_EQ(Mono(), 0.0f);
    m_synth->ProcessVoices(1);
}

TEST_F(PolyTest, SectionDestroyedWithVoicesSounding) {
    MakeSection();
    Build();
    for (int v = 1; v <= 5; ++v)
        NoteOn(v, 60, 127);
    Root()->GetContents()->DeleteInst(m_p2m);
    m_p2m = nullptr;
    EXPECT_EQ(m_v2p->GetSectionCount(), 0);
    m_synth->ProcessVoices(1);
    // The held groups outlive the section, so releasing a voice and processing must both work with
    // no section left.
    NoteOff(1);
    m_synth->ProcessVoices(1);
    // Without a section a new voice is ignored.
    NoteOn(9, 60, 127);
    // Group 0 still exists because of the earlier voices, so the lookup is valid, and -1 shows
    // that voice 9 got no lane.
    EXPECT_EQ(m_v2p->GetGroup(0)->FindLaneByVoice(9), -1);
    m_synth->ReleaseAllVoices();
    EXPECT_EQ(m_v2p->GetGroupCount(), 0);
}

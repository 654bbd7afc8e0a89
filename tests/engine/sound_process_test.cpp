/*
 * Drives a group of four voice lanes through its life and checks each lane's state along the way:
 * free, held, releasing, and free again once a processed block finds nothing holding it. The plain
 * tests build the group with a null engine, write envelope stages straight into its data block and
 * register their addresses, so that attack, release and block processing have something to act on.
 * The fixture tests add a CSynth and follow the group into and out of the engine's list, with a
 * recording component collecting voice ends and removals. A group that is detached, or whose last
 * lane ends under an engine, deletes itself; those groups are made with new and must not be
 * dereferenced afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_output.h"
#include "model/model_services.h"

namespace {

// A component that writes down what a voice group tells it.
class CRecorder : public CInst {
public:
    CRecorder() : CInst(nullptr, nullptr, nullptr, 0, 0) {}
    const char* GetRuntimeClassName() const override { return "CRecorder"; }
    // Ids are kept in the order they arrive, so a comparison with the whole vector catches a wrong
    // order or a voice reported twice.
    void VoiceEnded(int voiceId) override { m_ended.push_back(voiceId); }
    // The pointer is kept for comparison only, as the group may be gone by the time a test looks
    // at it.
    void RemoveRegistered(CSoundProcess* p) override { m_removedFrom.push_back(p); }
    std::vector<int> m_ended;
    std::vector<CSoundProcess*> m_removedFrom;
};

constexpr DWORD kAll = 0xFFFFFFFFu;
// Test variables start right after the fixed slots, 16 bytes apart: one 4-byte value for each of
// the four lanes.
constexpr int kStageSlot = kFirstFreeOffset;       // an envelope's stage variable
constexpr int kFastSlot = kFirstFreeOffset + 16;   // its fast-release mask
constexpr int kStage2Slot = kFirstFreeOffset + 32; // an envelope in the second list

struct LaneView {
    // Two flags rather than one, because a released lane that still sounds is neither: both are 0
    // then.
    BYTE held, free;
    // Masks, either 0 or all bits set. The gate falls at release, while active stays set until the
    // lane ends.
    DWORD gate, active;
    float trigger;
    WORD note;
    float stage;
};

// Gathers one lane's state from two places, the group's member arrays and its data block, and
// copies it so that later steps cannot change it. The stage is read from the first test slot, so
// it means something only if the test keeps its envelope there.
LaneView View(const CSoundProcess& p, int lane) {
    return {p.m_held[lane],
            p.m_free[lane],
            *p.LaneSlot<DWORD>(kGateOffset, lane),
            *p.LaneSlot<DWORD>(kActiveOffset, lane),
            *p.LaneSlot<float>(kTriggerCountOffset, lane),
            p.m_note[lane],
            *p.LaneSlot<float>(kStageSlot, lane)};
}

// The reference points into the group's data block: the lane must be 0 to 3, since LaneSlot
// returns null for others, and SetDataSize makes the reference stale.
float& Stage(CSoundProcess& p, int lane, int slot = kStageSlot) {
    return *p.LaneSlot<float>(slot, lane);
}
int& Fast(CSoundProcess& p, int lane) {
    return *p.LaneSlot<int>(kFastSlot, lane);
}

// One voice played through lane 1 of a group without an engine, one holding envelope; lane 3
// stays held so that the group outlives its blocks.
TEST(SoundProcessTest, LaneStateTable) {
    CSoundProcess p(nullptr, 8192);
    const int L = 1;
    p.StartLane(3, false);
    // The steps run in order on the same group, so each expected row includes the effects of all
    // the rows before it; inserting or moving one changes the trigger counts and stages that
    // follow.
    struct Step {
        const char* name;
        std::function<void()> op;
        LaneView expect;
    };
    // The trigger count is 1 after the start, 2 after the attack and 3 after the update that
    // catches the lane releasing; an update of a held lane leaves it alone. Note 60 + 256 is
    // stored as its low byte, 60, and velocity 256 has low byte 0, so that update leaves the note
    // at 60 instead of 64. Release moves the stage to 4, and at 4.5 the next block ends the lane
    // and zeroes its count. The last start leaves the stage at 4.5.
    const Step steps[] = {
        {"new group", [] {}, {0, 1, 0, 0, 0.0f, 1, 0.0f}},
        {"start", [&] { p.StartLane(L, false); }, {1, 0, kAll, kAll, 1.0f, 1, 0.0f}},
        {"register envelope",
         [&] { p.AddReleaseAddress(&Stage(p, L), L, false, &Fast(p, L)); },
         {1, 0, kAll, kAll, 1.0f, 1, 0.0f}},
        {"attack",
         [&] { p.AttackLane(L, 60 + 256, 100, 7, 0.5f, -0.25f); },
         {1, 0, kAll, kAll, 2.0f, 60, 1.0f}},
        {"envelope decays", [&] { Stage(p, L) = 2.0f; }, {1, 0, kAll, kAll, 2.0f, 60, 2.0f}},
        {"update velocity 0 (low byte)",
         [&] { p.UpdateLane(L, 64, 256, 3, 0.0f, 0.0f); },
         {1, 0, kAll, kAll, 2.0f, 60, 2.0f}},
        {"update held: no retrigger",
         [&] { p.UpdateLane(L, 62, 90, 3, 0.0f, 0.0f); },
         {1, 0, kAll, kAll, 2.0f, 62, 2.0f}},
        {"release", [&] { p.ReleaseLane(L); }, {0, 0, 0, kAll, 2.0f, 0, 4.0f}},
        {"block while releasing", [&] { p.ProcessBlock(64); }, {0, 0, 0, kAll, 2.0f, 0, 4.0f}},
        {"update releasing: retrigger",
         [&] { p.UpdateLane(L, 67, 80, 0, 0.0f, 0.0f); },
         {1, 0, kAll, kAll, 3.0f, 67, 1.0f}},
        {"release again", [&] { p.ReleaseLane(L); }, {0, 0, 0, kAll, 3.0f, 0, 4.0f}},
        {"recompile resets the stage", [&] { Stage(p, L) = 1.0f; }, {0, 0, 0, kAll, 3.0f, 0, 1.0f}},
        {"re-applied release", [&] { p.ReapplyRelease(L); }, {0, 0, 0, kAll, 3.0f, 0, 4.0f}},
        {"envelope finishes", [&] { Stage(p, L) = 4.5f; }, {0, 0, 0, kAll, 3.0f, 0, 4.5f}},
        {"block ends the lane", [&] { p.ProcessBlock(64); }, {0, 1, 0, 0, 0.0f, 0, 4.5f}},
        {"start again", [&] { p.StartLane(L, false); }, {1, 0, kAll, kAll, 1.0f, 0, 4.5f}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.op();
        const LaneView v = View(p, L);
        EXPECT_EQ(v.held, s.expect.held);
        EXPECT_EQ(v.free, s.expect.free);
        EXPECT_EQ(v.gate, s.expect.gate);
        EXPECT_EQ(v.active, s.expect.active);
        EXPECT_EQ(v.trigger, s.expect.trigger);
        EXPECT_EQ(v.note, s.expect.note);
        EXPECT_EQ(v.stage, s.expect.stage);
        // Lane 3 is left out because it is held on purpose; lanes 0 and 2 must stay untouched by
        // everything done to lane 1.
        for (int other : {0, 2}) {
            EXPECT_EQ(p.m_free[other], 1);
            EXPECT_EQ(*p.LaneSlot<DWORD>(kGateOffset, other), 0u);
        }
    }
    EXPECT_EQ(p.m_releaseAddresses[L].GetSize(), 0) << "an ended lane drops its holding addresses";
}

// Covers the envelopes of the second list as well: attack takes the stage from 3 to 1, and release
// takes it on to 4.
TEST(SoundProcessTest, AttackStoresTheVoiceValuesAndReleaseClearsThem) {
    CSoundProcess p(nullptr);
    p.AddReleaseAddress2(&Stage(p, 2, kStage2Slot), 2, false, nullptr);
    Stage(p, 2, kStage2Slot) = 3.0f;
    // Note and velocity keep only their low bytes: 0x13C becomes 0x3C (60) and 0x164 becomes 0x64
    // (100). The tag keeps its sign and is compared as a float.
    p.AttackLane(2, 0x13C, 0x164, -5, 0.25f, 0.75f);
    EXPECT_EQ(p.m_note[2], 0x3C);
    EXPECT_EQ(p.m_velocity[2], 0x64);
    EXPECT_EQ(p.m_tag[2], -5.0f);
    EXPECT_EQ(p.m_finePitch[2], 0.25f);
    EXPECT_EQ(p.m_pan[2], 0.75f);
    EXPECT_EQ(Stage(p, 2, kStage2Slot), 1.0f) << "the second list is attacked too";
    EXPECT_EQ(*p.LaneSlot<float>(kTriggerCountOffset, 2), 1.0f) << "a free lane's count starts at 0";

    p.ReleaseLane(2);
    EXPECT_EQ(p.m_note[2], 0);
    EXPECT_EQ(p.m_tag[2], 0.0f);
    EXPECT_EQ(p.m_finePitch[2], 0.0f);
    EXPECT_EQ(p.m_pan[2], 0.0f);
    EXPECT_EQ(p.m_velocity[2], 0x64) << "velocity stays";
    EXPECT_EQ(Stage(p, 2, kStage2Slot), 4.0f);
}

TEST(SoundProcessTest, VelocityZeroAsksForFastReleaseOnly) {
    CSoundProcess p(nullptr);
    p.AddReleaseAddress(&Stage(p, 0), 0, false, &Fast(p, 0));
    p.AddReleaseAddress2(&Stage(p, 0, kStage2Slot), 0, false, p.LaneSlot<int>(kStage2Slot + 16, 0));
    // Registered without a mask address, so the fast-release request has to pass over a null
    // pointer on its way through the list.
    p.AddReleaseAddress(&Stage(p, 0, kStage2Slot + 32), 0, false, nullptr);
    // The free pass must come first, because the attack in the second pass leaves the lane held.
    for (BYTE held : {0, 1}) {
        SCOPED_TRACE(held ? "held" : "free");
        if (held)
            p.AttackLane(0, 50, 100, 0, 0.0f, 0.0f);
        // Taken before the update because the two passes differ: a lane that never played has note
        // 1, the attacked one has note 50.
        const WORD note = p.m_note[0];
        const DWORD gate = *p.LaneSlot<DWORD>(kGateOffset, 0);
        // With velocity 0 the other arguments are dropped: neither note 70 nor the fine pitch of 1
        // may reach the lane.
        p.UpdateLane(0, 70, 0, 0, 1.0f, 1.0f);
        // -1 is the mask with all bits set.
        EXPECT_EQ(Fast(p, 0), -1);
        EXPECT_EQ(*p.LaneSlot<int>(kStage2Slot + 16, 0), -1);
        EXPECT_EQ(p.m_note[0], note);
        EXPECT_EQ(p.m_held[0], held);
        EXPECT_EQ(*p.LaneSlot<DWORD>(kGateOffset, 0), gate);
        EXPECT_EQ(p.m_finePitch[0], 0.0f);
        // Cleared so that the second pass has to set both masks again rather than find them left
        // over from the first.
        Fast(p, 0) = 0;
        *p.LaneSlot<int>(kStage2Slot + 16, 0) = 0;
    }
}

// A free lane differs from a releasing one here: it becomes held and active and takes the note,
// but its trigger count stays 0 and its envelope stays at 2.5, where a releasing lane would count
// up and restart at stage 1.
TEST(SoundProcessTest, UpdateOfAFreeLaneMakesItHeldWithoutRetrigger) {
    CSoundProcess p(nullptr);
    p.AddReleaseAddress(&Stage(p, 3), 3, false, nullptr);
    Stage(p, 3) = 2.5f;
    p.UpdateLane(3, 40, 10, 1, 0.0f, 0.0f);
    EXPECT_EQ(p.m_held[3], 1);
    EXPECT_EQ(p.m_free[3], 0);
    EXPECT_EQ(p.m_note[3], 40);
    EXPECT_EQ(*p.LaneSlot<DWORD>(kActiveOffset, 3), kAll);
    EXPECT_EQ(*p.LaneSlot<float>(kTriggerCountOffset, 3), 0.0f);
    EXPECT_EQ(Stage(p, 3), 2.5f);
}

TEST(SoundProcessTest, ReleaseMovesOnlyStagesBelowTheLimit) {
    // Tells a comparison in double from one in float: this value is just below the double 4.2 and
    // moves to 4, but tested as "less than 4.2f" it would equal the limit and stay.
    const float nearest42 = 4.2f; // 4.19999981, below the double 4.2
    struct Case {
        float before, after;
    };
    // A stage below the limit is set to 4 even if that moves it back, as 4.1 shows. The next float
    // above 4.2f, about 4.2000003, is already past the limit and stays.
    const Case cases[] = {
        {0.0f, 4.0f},   {1.0f, 4.0f},      {3.5f, 4.0f},
        {4.1f, 4.0f},   {nearest42, 4.0f}, {std::nextafter(4.2f, 5.0f), std::nextafter(4.2f, 5.0f)},
        {4.25f, 4.25f}, {4.5f, 4.5f},      {5.0f, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        CSoundProcess p(nullptr);
        p.AddReleaseAddress(&Stage(p, 0), 0, false, nullptr);
        p.AddReleaseAddress2(&Stage(p, 0, kStage2Slot), 0, false, nullptr);
        p.AttackLane(0, 60, 100, 0, 0.0f, 0.0f);
        // Written after the attack, which sets both stages to 1 and would wipe out the value under
        // test.
        Stage(p, 0) = c.before;
        Stage(p, 0, kStage2Slot) = c.before;
        p.ReleaseLane(0);
        EXPECT_EQ(Stage(p, 0), c.after);
        EXPECT_EQ(Stage(p, 0, kStage2Slot), c.after);
    }
}

// ReleaseLane alone is enough to make a lane count as releasing, so those cases need no attack
// first.
TEST(SoundProcessTest, ReapplyReleaseOnlyForReleasingLanes) {
    struct Case {
        const char* name;
        std::function<void(CSoundProcess&)> state;
        float before, after;
    };
    const Case cases[] = {
        {"free", [](CSoundProcess&) {}, 1.0f, 1.0f},
        {"held", [](CSoundProcess& p) { p.AttackLane(0, 60, 100, 0, 0, 0); }, 1.0f, 1.0f},
        {"releasing, attack stage", [](CSoundProcess& p) { p.ReleaseLane(0); }, 1.0f, 4.0f},
        {"releasing, finished stage", [](CSoundProcess& p) { p.ReleaseLane(0); }, 4.7f, 4.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSoundProcess p(nullptr);
        // The lane gets its state before the addresses are registered, so the attack or release
        // cannot touch the stages; whatever changes later is the work of ReapplyRelease.
        c.state(p);
        p.AddReleaseAddress(&Stage(p, 0), 0, false, nullptr);
        p.AddReleaseAddress2(&Stage(p, 0, kStage2Slot), 0, false, nullptr);
        Stage(p, 0) = c.before;
        Stage(p, 0, kStage2Slot) = c.before;
        p.ReapplyRelease(0);
        EXPECT_EQ(Stage(p, 0), c.after);
        EXPECT_EQ(Stage(p, 0, kStage2Slot), c.after);
    }
}

// Lane 0 under test; lane 1 stays held so the group outlives the block.
TEST(SoundProcessTest, HoldingEnvelopesDecideTheEndOfALane) {
    struct Env {
        float stage;
        // Passed on to AddReleaseAddress: a finished envelope with this flag still keeps its lane
        // alive, but only as long as the lane is held.
        bool holdWhileHeld;
    };
    struct Case {
        const char* name;
        bool held;
        std::vector<Env> holding;
        bool ended;
    };
    // One running envelope is enough to keep the lane, so stages 5 and 1 together do not end it.
    // If all are finished, the lane ends even while held, unless an envelope has the hold flag.
    // Without envelopes the held state alone decides.
    const Case cases[] = {
        {"no envelopes, held", true, {}, false},
        {"no envelopes, released", false, {}, true},
        {"running envelope", false, {{4.0f, false}}, false},
        {"finished, released", false, {{4.5f, false}}, true},
        {"finished while held", true, {{5.0f, false}}, true},
        {"finished while held, holds", true, {{5.0f, true}}, false},
        {"finished and released, holds", false, {{5.0f, true}}, true},
        {"one of two still running", false, {{5.0f, false}, {1.0f, false}}, false},
        {"running after a holding one", true, {{5.0f, true}, {1.0f, false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSoundProcess p(nullptr);
        p.AttackLane(1, 40, 100, 0, 0, 0);
        p.AttackLane(0, 60, 100, 0, 0, 0);
        // Envelope i takes the slot 16 * i bytes after the first. The second one lands on the
        // fast-release slot, which is unused here because the mask addresses are null.
        for (std::size_t i = 0; i < c.holding.size(); ++i)
            p.AddReleaseAddress(p.LaneSlot<float>(kStageSlot + 16 * int(i), 0), 0, c.holding[i].holdWhileHeld,
                                nullptr);
        // A finished envelope in the second list never holds a lane.
        p.AddReleaseAddress2(&Stage(p, 0, kStage2Slot + 32), 0, false, nullptr);
        if (!c.held)
            p.ReleaseLane(0);
        // The stages are set after the release, which would otherwise raise the running 1.0 of the
        // two-envelope case to 4.
        for (std::size_t i = 0; i < c.holding.size(); ++i)
            *p.LaneSlot<float>(kStageSlot + 16 * int(i), 0) = c.holding[i].stage;
        p.ProcessBlock(32);
        EXPECT_EQ(p.m_free[0], c.ended ? 1 : 0);
        EXPECT_EQ(*p.LaneSlot<DWORD>(kActiveOffset, 0), c.ended ? 0u : kAll);
        EXPECT_EQ(*p.LaneSlot<float>(kTriggerCountOffset, 0), c.ended ? 0.0f : 1.0f);
        // An ended lane forgets the envelopes of the first list only; the second list keeps its
        // entry, as the next check shows.
        EXPECT_EQ(p.m_releaseAddresses[0].GetSize(), c.ended ? 0 : int(c.holding.size()));
        EXPECT_EQ(p.m_releaseAddresses2[0].GetSize(), 1);
        EXPECT_EQ(p.m_free[1], 0);
    }
}

TEST(SoundProcessTest, LaneLookups) {
    CSoundProcess p(nullptr);
    // All lanes of a new group carry note 1, so the search for it stops at lane 0.
    EXPECT_EQ(p.FindLaneByNote(1), 0) << "a lane that never played";
    EXPECT_EQ(p.FindLaneByNote(0), -1);
    EXPECT_EQ(p.FindFreeLane(), 0);
    // Gives lanes 0 to 3 the notes 60 to 63 and the voice ids 100 to 103, so each lookup has one
    // possible answer.
    for (short lane = 0; lane < 4; ++lane) {
        p.AttackLane(lane, 60 + lane, 100, 0, 0, 0);
        p.m_voiceId[lane] = 100 + lane;
    }
    EXPECT_EQ(p.FindFreeLane(), -1);
    EXPECT_EQ(p.FindLaneByNote(62), 2);
    EXPECT_EQ(p.FindLaneByNote(62 + 0x10000), 2) << "low 16 bits";
    // Every lane has played by now, so none still carries the initial 1.
    EXPECT_EQ(p.FindLaneByNote(1), -1);
    p.ReleaseLane(2);
    // Release sets the note to 0, which is why a search for 0 finds this lane.
    EXPECT_EQ(p.FindLaneByNote(0), 2) << "a released lane";
    EXPECT_EQ(p.FindFreeLane(), -1) << "releasing is not free";
    EXPECT_EQ(p.FindLaneByVoice(103), 3);
    EXPECT_EQ(p.FindLaneByVoice(7), -1);
    // Lane 2 has no envelopes, so its release ends in this block; the three held lanes keep the
    // group alive.
    p.ProcessBlock(1);
    EXPECT_EQ(p.FindFreeLane(), 2);
}

TEST(SoundProcessTest, SmallDataSizesAreRaisedToTheFixedSlots) {
    struct Case {
        int asked, size;
    };
    // 4192 is the end of the fixed slots. Anything smaller, negative sizes included, is raised to
    // it: 4191 becomes 4192, while 5000 is kept.
    for (const Case& c : {Case{-5, 4192}, Case{0, 4192}, Case{256, 4192}, Case{4191, 4192}, Case{4192, 4192},
                          Case{5000, 5000}, Case{120000, 120000}}) {
        SCOPED_TRACE(c.asked);
        CSoundProcess p(nullptr, c.asked);
        EXPECT_EQ(p.GetDataSize(), c.size);
        ASSERT_NE(p.GetData(), nullptr);
        // Aligned SSE moves such as movaps fault on an address that is not a multiple of 16.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.GetData()) % 16, 0u);
        EXPECT_TRUE(ArenaContains(p.GetData()));
        EXPECT_GE(ArenaBlockSize(p.GetData()), std::size_t(c.size));
        // Starting all four lanes writes the fixed slots up to the last lane, which even the
        // smallest group must have room for.
        for (short lane = 0; lane < 4; ++lane)
            p.StartLane(lane, false);
        EXPECT_EQ(*p.LaneSlot<DWORD>(kActiveOffset, 3), kAll);
    }
    CSoundProcess p(nullptr, 8000);
    // Offset 5000 lies inside both the old 8000 bytes and the new 6000, so reading 0 there
    // afterwards shows that the contents were not carried over.
    p.GetData()[5000] = 1;
    p.SetDataSize(6000);
    EXPECT_EQ(p.GetData()[5000], 0) << "a new zeroed block";
}

TEST(SoundProcessTest, BadLanesAreIgnored) {
    CSoundProcess p(nullptr);
    float stage = 0.0f;
    // The nearest values outside 0 to 3 on either side.
    for (short lane : {short(-1), short(4)}) {
        p.StartLane(lane, false);
        p.AttackLane(lane, 60, 100, 0, 0, 0);
        p.UpdateLane(lane, 60, 0, 0, 0, 0);
        p.ReleaseLane(lane);
        p.ReapplyRelease(lane);
        p.AddReleaseAddress(&stage, lane, false, nullptr);
        EXPECT_EQ(p.LaneSlot<float>(kGateOffset, lane), nullptr);
    }
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(p.m_free[lane], 1);
}

TEST(SoundProcessTest, ComponentsAndValueOutputsAreListed) {
    CSoundProcess p(nullptr);
    // A made-up address, fit only to be stored and compared, never to be followed.
    auto* c = reinterpret_cast<CInst*>(std::uintptr_t(0x2000));
    p.AddComponent(c);
    p.AddComponent(c);
    EXPECT_EQ(p.m_components.GetSize(), 1);
    auto* o = reinterpret_cast<CInstOutput*>(std::uintptr_t(0x3000));
    // Must come after the group is made, since its construction is what fills in this service.
    ASSERT_NE(GetModelServices().processAddValueOutput, nullptr) << "installed by the first group";
    // The service and the direct call feed the same list, so one output added both ways appears
    // twice.
    GetModelServices().processAddValueOutput(&p, o);
    p.AddValueOutput(o);
    EXPECT_EQ(p.m_valueOutputs.GetSize(), 2) << "no duplicate check";
    // Stand-ins, not outputs: the group's end must not tell them.
    p.m_valueOutputs.RemoveAll();
}

class SoundProcessEngineTest : public ::testing::Test {
protected:
    // g_hostMode is global, so it is put back here, where it also happens after a failed assertion
    // has cut the test short.
    void TearDown() override { g_hostMode = m_savedHostMode; }
    // Counts entries instead of looking for one, because the engine's list may hold the same group
    // several times.
    int Count(CSoundProcess* p) const {
        int n = 0;
        for (CSoundProcess* q : m_synth.m_soundProcesses)
            n += q == p;
        return n;
    }
    CSynth m_synth;
    // Read while the fixture is constructed, before a test body can change the mode.
    int m_savedHostMode = g_hostMode;
};

TEST_F(SoundProcessEngineTest, StartLaneListsTheGroupEveryTimeAndResetRemovesEveryEntry) {
    // Can live on the stack because the test only resets it; ending its last lane or calling
    // DetachAll would make it delete itself.
    CSoundProcess p(&m_synth);
    // With false the lane starts without putting the group in the engine's list; each start with
    // true adds one more entry.
    p.StartLane(0, false);
    EXPECT_EQ(Count(&p), 0);
    p.StartLane(0, true);
    p.StartLane(1, true);
    EXPECT_EQ(Count(&p), 2);

    CRecorder keep, told;
    p.AddComponent(&keep);
    p.AddComponent(&told);
    p.AddReleaseAddress(&Stage(p, 0), 0, false, nullptr);
    p.AddReleaseAddress2(&Stage(p, 1), 1, false, nullptr);
    // The component passed in is not told of the removal, yet it leaves the component list like
    // the others.
    p.Reset(&keep);
    EXPECT_EQ(Count(&p), 0);
    EXPECT_TRUE(keep.m_removedFrom.empty());
    EXPECT_EQ(told.m_removedFrom, std::vector<CSoundProcess*>{&p});
    EXPECT_TRUE(p.m_components.IsEmpty());
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_TRUE(p.m_releaseAddresses[lane].IsEmpty());
        EXPECT_TRUE(p.m_releaseAddresses2[lane].IsEmpty());
    }
    EXPECT_EQ(p.m_held[0], 1) << "the lanes are left as they are";
}

TEST_F(SoundProcessEngineTest, DetachAllTellsEveryoneAndDeletesTheGroup) {
    CRecorder owner, user;
    auto* p = new CSoundProcess(&m_synth);
    p->m_pOwner = &owner;
    p->AddComponent(&user);
    p->AttackLane(0, 60, 100, 0, 0, 0);
    p->StartLane(0, true);
    p->StartLane(2, true);
    p->m_voiceId[0] = 11;
    p->m_voiceId[2] = 13;
    p->DetachAll(nullptr);
    // Compares the pointer value only; the group itself is already deleted.
    EXPECT_EQ(Count(p), 0);
    EXPECT_TRUE(m_synth.m_soundProcesses.IsEmpty());
    // Voices are reported in lane order, lane 0 before lane 2; the lanes that never started add
    // nothing.
    EXPECT_EQ(owner.m_ended, (std::vector<int>{11, 13}));
    EXPECT_EQ(user.m_removedFrom.size(), 1u);
}

// A group deleted while the engine closes (no reset) leaves no output mirroring into it: an
// output deleted after it would otherwise reach into the freed group to leave its list.
TEST_F(SoundProcessEngineTest, GroupDeletedWhileClosingLeavesNoOutputMirroringIntoIt) {
    auto* out = new CInstOutput(nullptr, 0, 0, 2);
    out->m_pMirror = new CInstOutputMirror;
    auto* p = new CSoundProcess(&m_synth);
    // The link is made by hand in both directions: the output's mirror points to the group, and
    // the group lists the output.
    out->m_pMirror->process = p;
    p->AddValueOutput(out);
    // Set only around the delete, so that the group is destroyed as during closing while the
    // fixture's own engine is later torn down normally.
    m_synth.m_closing = 1;
    delete p;
    m_synth.m_closing = 0;
    EXPECT_EQ(out->m_pMirror->process, nullptr);
    delete out;
}

TEST_F(SoundProcessEngineTest, VoiceEndsAreReportedToTheOwner) {
    for (int host : {0, 1}) {
        SCOPED_TRACE(host ? "host mode" : "player");
        g_hostMode = host;
        CRecorder owner;
        auto* p = new CSoundProcess(&m_synth);
        p->m_pOwner = &owner;
        for (short lane : {0, 1}) {
            p->StartLane(lane, true);
            p->m_voiceId[lane] = 20 + lane;
        }
        p->ReleaseLane(0);
        p->ProcessBlock(128);
        // Lane 0 has no envelopes, so the first block after its release ends it and reports its
        // voice.
        EXPECT_EQ(owner.m_ended, std::vector<int>{20});
        // Only host mode clears the id of an ended lane; otherwise 20 remains, and later reports
        // must not repeat it.
        EXPECT_EQ(p->m_voiceId[0], host ? 0 : 20);
        EXPECT_EQ(Count(p), 2) << "a lane still plays";

        // The last lane ends: the group leaves the engine and deletes itself; each voice is
        // reported once, though outside host mode the ended lane keeps its id.
        p->ReleaseLane(1);
        p->ProcessBlock(128);
        EXPECT_TRUE(m_synth.m_soundProcesses.IsEmpty());
        EXPECT_EQ(owner.m_ended, (std::vector<int>{20, 21}));
    }
}

// A group destroyed while some lanes still play (a voice release of the engine): the lanes that
// ended were reported then, the playing ones are reported now, each voice once.
TEST_F(SoundProcessEngineTest, DetachAllReportsOnlyTheVoicesThatHaveNotEnded) {
    for (int host : {0, 1}) {
        SCOPED_TRACE(host ? "host mode" : "player");
        g_hostMode = host;
        CRecorder owner;
        auto* p = new CSoundProcess(&m_synth);
        p->m_pOwner = &owner;
        for (short lane : {0, 1, 2}) {
            p->StartLane(lane, true);
            p->m_voiceId[lane] = 30 + lane;
        }
        p->ReleaseLane(1);
        p->ProcessBlock(64);
        ASSERT_EQ(owner.m_ended, std::vector<int>{31});
        p->ReleaseLane(2); // released but still sounding: not yet ended
        p->DetachAll(nullptr);
        // 31 came from the block that ended lane 1; detaching then adds the remaining voices in
        // lane order, 30 and 32.
        EXPECT_EQ(owner.m_ended, (std::vector<int>{31, 30, 32}));
    }
}

TEST_F(SoundProcessEngineTest, GroupWithoutOwnerOrVoiceIdsEndsQuietly) {
    auto* p = new CSoundProcess(&m_synth);
    auto* q = new CSoundProcess(&m_synth);
    p->StartLane(3, true);
    q->StartLane(0, true);
    p->ReleaseLane(3);
    ASSERT_EQ(m_synth.m_soundProcesses.GetSize(), 2);
    // The only playing lane ends here, so p leaves the list and deletes itself, with no owner to
    // tell and no voice id set.
    p->ProcessBlock(16);
    ASSERT_EQ(m_synth.m_soundProcesses.GetSize(), 1);
    EXPECT_EQ(m_synth.m_soundProcesses[0], q);
    // q still plays and would stay listed; detaching removes and deletes it.
    q->DetachAll(nullptr);
}

TEST(SamplePositionTest, FloatCopyFollowsTheRunningPosition) {
    auto pos = std::make_unique<CSamplePosition>();
    EXPECT_TRUE(ArenaContains(pos.get()));
    EXPECT_EQ(offsetof(CSamplePosition, m_position), 0u) << "compiled code loads the float copy";
    // Near 1e9 floats are 64 apart, so the float copy rounds to 1e9 while the double keeps the
    // half sample. Advancing must therefore add to the double and convert the sum, giving 1e9 +
    // 256.5 and a float of 1e9 + 256.
    pos->Set(1e9 + 0.5);
    EXPECT_EQ(pos->m_samples, 1e9 + 0.5);
    EXPECT_EQ(pos->m_position, float(1e9 + 0.5));
    pos->Advance(256.0);
    EXPECT_EQ(pos->m_samples, 1e9 + 256.5);
    EXPECT_EQ(pos->m_position, float(1e9 + 256.5));
    pos->Clear();
    EXPECT_EQ(pos->m_samples, 0.0);
    EXPECT_EQ(pos->m_position, 0.0f);
}

} // namespace

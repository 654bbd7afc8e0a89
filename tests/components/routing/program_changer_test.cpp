// Program changes queued from any thread and applied on the tick, on the GUI thread.
#include <algorithm>
#include <atomic>

#include "preset_programs_fixture.h"

namespace presettest {
namespace {

// A manager with six programs, 0 to 5, and one parameter that follows it. The counter on output 4
// shows how many changes were really applied.
class ChangerTest : public PresetProgramsTest {
protected:
    void SetUp() override {
        PresetProgramsTest::SetUp();
        manager = Manager(Root(), 6);
        param = Param<CInstPreset>(Root(), manager, kPresetParamTypeId, "P", 0);
        SetCount(manager, 6);
        before = Count(Root(), manager, 4);
        before->m_count = 0;
    }
    CProgramChanger* Changer() { return manager->m_pProgramChanger; }
    // Compares addresses only, so it may be asked about a changer that has been destroyed.
    static bool Listed(CInstTicker100* c) {
        return std::find(g_ticker100.members.begin(), g_ticker100.members.end(), c) != g_ticker100.members.end();
    }
    CInstPresetManager* manager = nullptr;
    CInstPreset* param = nullptr;
    CTriggerCount* before = nullptr;
};

TEST_F(ChangerTest, RequestsWithinOneTickCollapseAndOutOfRangeOnesAreDropped) {
    ASSERT_NE(Changer(), nullptr) << "made with the manager";
    EXPECT_TRUE(Listed(Changer()));
    struct Case {
        std::vector<int> requests;
        int program;
        int changes;
    };
    // The rows build on each other: the first leaves program 5, and the others expect it still
    // there. In {2, 9} the 9 replaces the 2 before the tick and is then dropped, so 2 is not
    // applied either.
    const Case cases[] = {
        {{3, 5}, 5, 1},
        {{6}, 5, 0},
        {{-1}, 5, 0},
        {{2, 9}, 5, 0}, // the last request wins, and it is out of range
        {{}, 5, 0},
    };
    for (const Case& c : cases) {
        before->m_count = 0;
        for (int program : c.requests)
            manager->QueueProgramChange(program, 0);
        EXPECT_EQ(before->m_count, 0) << "nothing happens on the request";
        Changer()->SendTick();
        Changer()->SendTick(); // a second tick has nothing left
        EXPECT_EQ(manager->m_currentProgram, c.program);
        EXPECT_EQ(param->m_currentProgram, c.program);
        EXPECT_EQ(before->m_count, c.changes);
    }
}

TEST_F(ChangerTest, RequestsFromAnotherThreadAreAppliedOnTheTickingThread) {
    // Holds the host thread back until the ticking loop is about to start, so that the two
    // overlap.
    std::atomic<bool> go{false};
    std::thread host([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            manager->QueueProgramChange(i % 2 ? 4 : 2, 0);
    });
    go = true;
    // Ticks while the host writes: each applies a whole request, never a torn one.
    for (int i = 0; i < 200; ++i) {
        if (g_ticker100.master)
            g_ticker100.master->OnTick();
        // 0 is the program before the first request arrives.
        EXPECT_TRUE(manager->m_currentProgram == 0 || manager->m_currentProgram == 2 ||
                    manager->m_currentProgram == 4);
    }
    host.join();
    ASSERT_NE(g_ticker100.master, nullptr);
    // The last requests may come after the loop's final tick. The host ends with i = 999, which is
    // odd, so this tick must settle on 4.
    g_ticker100.master->OnTick();
    EXPECT_EQ(manager->m_currentProgram, 4);
    EXPECT_EQ(before->m_thread, std::this_thread::get_id());
}

TEST_F(ChangerTest, DestroyingTheManagerWithARequestPendingAppliesNothing) {
    manager->QueueProgramChange(3, 0);
    // Taken now because Changer() reads it through the manager, which is deleted next.
    CProgramChanger* changer = Changer();
    Root()->GetContents()->DeleteInst(manager);
    EXPECT_FALSE(Listed(changer));
    if (g_ticker100.master)
        g_ticker100.master->OnTick();
    EXPECT_EQ(param->m_currentProgram, 0);
    EXPECT_EQ(before->m_count, 0);
}

TEST(MidiEventTest, ConstructorTakesStatusChannelNoteVelocity) {
    // Four different values, so that two swapped arguments would show.
    const CMidiEvent e(128, 3, 60, 100);
    EXPECT_EQ(e.m_status, 128);
    EXPECT_EQ(e.m_channel, 3);
    EXPECT_EQ(e.m_data1, 60);
    EXPECT_EQ(e.m_data2, 100);
}

} // namespace
} // namespace presettest

// Trigger Thread and Sleep: one worker per push with its own id, waves serialised with the
// thread that plays the GUI, deletion while workers wait, and the sleep times.
#include <chrono>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "components/system/system_components.h"
#include "components/system/thread_components.h"
#include "components/value/counters.h"
#include "components/value/value_test_kit.h"
#include "platform/base/propagation.h"

namespace valuetest {
namespace {

constexpr int kTriggerThread = 262, kSleep = 261, kCounter = 326;

class ThreadComponentsTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterSystemComponents();
    }
    void TearDown() override {
        CInstTriggerThread::WaitForWorkers();
        ValueTest::TearDown();
    }
};

TEST_F(ThreadComponentsTest, EachPushSendsOnceFromItsOwnThreadWithItsOwnId) {
    CInst* tt = Add(kTriggerThread);
    CPushProbe* probe = AddProbe({ctTrigger});
    Link(tt, 0, probe, 0);
    probe->m_pushes.clear();
    // A finished thread's id may be given to the next one: a fresh thread is told by its own
    // thread-local count, which starts at zero in every thread.
    std::vector<int> pushesOnThread;
    bool onTestThread = false;
    const std::thread::id testThread = std::this_thread::get_id();
    probe->m_onPush = [&](int, int) {
        thread_local int pushesHere = 0;
        pushesOnThread.push_back(++pushesHere);
        onTestThread = onTestThread || std::this_thread::get_id() == testThread;
    };
    const int before = NextId();
    for (int i = 0; i < 3; ++i)
        tt->L2R_TriggerId(before, 0); // the same id every time: no repeated-id stop
    CInstTriggerThread::WaitForWorkers();

    ASSERT_EQ(probe->m_pushes.size(), 3u);
    const std::vector<int> ids = probe->PushIds();
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 3u);
    for (int id : ids)
        EXPECT_GT(id, before);
    EXPECT_EQ(pushesOnThread, (std::vector<int>{1, 1, 1})) << "each push on a thread of its own";
    EXPECT_FALSE(onTestThread);
}

TEST_F(ThreadComponentsTest, NewLinksStartNothing) {
    CValueSource* source = AddSource({ctTrigger});
    for (int type : {kTriggerThread, kSleep}) {
        CInst* c = Add(type);
        CPushProbe* probe = AddProbe({ctTrigger});
        Link(c, 0, probe, 0);
        probe->m_pushes.clear();
        Link(source, 0, c, 0);
        CInstTriggerThread::WaitForWorkers();
        EXPECT_TRUE(probe->m_pushes.empty()) << type;
    }
}

// Workers and this thread (as the GUI thread, holding the lock per event) drive one counter:
// no step is lost and every value arrives once, in order.
TEST_F(ThreadComponentsTest, WorkerWavesAndGuiWavesDoNotInterleave) {
    CInst* tt = Add(kTriggerThread);
    auto* counter = Add<CInstCounter>(kCounter);
    CPushProbe* probe = AddProbe({ctInt});
    Link(tt, 0, counter, 0);
    Link(counter, 0, probe, 0);
    std::vector<int> values;
    probe->m_onPush = [&](int id, int) { values.push_back(probe->Int(id)); };

    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        CPropagationLock event;
        tt->L2R_TriggerId(NextId(), 0);
        counter->L2R_TriggerId(NextId(), 0);
    }
    CInstTriggerThread::WaitForWorkers();

    EXPECT_EQ(counter->m_count, 2 * kRounds);
    ASSERT_EQ(values.size(), size_t(2 * kRounds));
    for (int i = 0; i < 2 * kRounds; ++i)
        ASSERT_EQ(values[size_t(i)], i + 1);
}

TEST_F(ThreadComponentsTest, DeletingWhileWorkersWaitSendsNothing) {
    CInst* tt = Add(kTriggerThread);
    CPushProbe* probe = AddProbe({ctTrigger});
    CLink* link = Link(tt, 0, probe, 0);
    probe->m_pushes.clear();
    {
        CPropagationLock event; // the workers wait for this
        for (int i = 0; i < 3; ++i)
            tt->L2R_TriggerId(NextId(), 0);
        Unlink(link);
        Root()->GetContents()->RemoveInst(tt);
        delete tt;
    }
    CInstTriggerThread::WaitForWorkers();
    EXPECT_TRUE(probe->m_pushes.empty());
}

TEST_F(ThreadComponentsTest, ClosingTheSchematicWhileWorkersWaitSendsNothing) {
    CInst* tt = Add(kTriggerThread);
    CPushProbe* probe = AddProbe({ctTrigger});
    Link(tt, 0, probe, 0);
    {
        CPropagationLock event;
        for (int i = 0; i < 3; ++i)
            tt->L2R_TriggerId(NextId(), 0);
        m_synth.reset(); // the probe goes too: a late send would touch freed memory
    }
    CInstTriggerThread::WaitForWorkers();
    m_synth = std::make_unique<CSynth>();
}

TEST_F(ThreadComponentsTest, SleepWaitsItsTimeAndSendsTheIncomingId) {
    struct Case {
        bool linked;
        int ms;
        int minMs;
    };
    for (const Case& k : {Case{true, 0, 0}, Case{true, 120, 120}, Case{false, 0, 0}, Case{true, -5, 0},
                          Case{true, INT_MIN, 0}}) {
        CInst* sleep = Add(kSleep);
        CPushProbe* probe = AddProbe({ctTrigger});
        Link(sleep, 0, probe, 0);
        probe->m_pushes.clear();
        if (k.linked) {
            CValueSource* time = AddSource({ctInt});
            time->m_int = k.ms;
            Link(time, 0, sleep, 1);
        }
        const auto start = std::chrono::steady_clock::now();
        sleep->L2R_TriggerId(4242, 0);
        sleep->L2R_TriggerId(4242, 0); // repeated ids sleep and send too
        sleep->L2R_TriggerId(9, 1);    // the time input only
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(took.count(), 2 * k.minMs) << k.ms;
        EXPECT_LT(took.count(), 2 * k.minMs + 2000) << k.ms;
        EXPECT_EQ(probe->PushIds(), (std::vector<int>{4242, 4242})) << k.ms;
    }
}

} // namespace
} // namespace valuetest

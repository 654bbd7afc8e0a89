// Timer, tickers and Slide through the timer test hook, and one Timer on a real Qt loop.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "components/value/timers.h"
#include "components/value/value_test_kit.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "platform/ui/thread_timer.h"

namespace valuetest {
namespace {

constexpr int kTimer = 327;
constexpr int kTicker100 = 460;
constexpr int kTicker40 = 459;
constexpr int kTicker25 = 181;
constexpr int kSlide = 328;
constexpr char kInactive[] = "Error: Timer trigger when inactive";

// The tickers keep their members and masters in globals, and timers belong to the thread, so
// leftovers would reach the next test. TearDown checks after every test that nothing remains.
class TimerTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        // Tests compare with this count and not with 0, so a timer that existed before the test
        // does not disturb them.
        m_baseline = ThreadTimerCount();
    }
    void TearDown() override {
        // The base class must go first because it ends the engine and with it the components.
        // Checked earlier, the counts would still include timers that are rightly alive.
        ValueTest::TearDown();
        // Everything the test made is gone with its engine: no timer, no list entry, no master.
        EXPECT_EQ(ThreadTimerCount(), m_baseline);
        EXPECT_TRUE(g_timerList.empty());
        for (TickerKind* kind : {&g_ticker100, &g_ticker40, &g_ticker25}) {
            EXPECT_TRUE(kind->members.empty());
            EXPECT_EQ(kind->master, nullptr);
        }
    }
    // Creates a source with a fixed value and links it to input in. The number is stored both as
    // int and as float, so 0.25 gives 0 and 0.25, and type decides which one counts. The value is
    // set before linking, since a component may read it as soon as the link exists.
    CValueSource* Param(CInst* c, int in, int type, float value) {
        CValueSource* s = AddSource({type});
        s->m_int = int(value);
        s->m_float = value;
        Link(s, 0, c, in);
        return s;
    }
    // A probe on output 0 of c writing tag into m_log on every push.
    CPushProbe* Log(CInst* c, const std::string& tag) {
        CPushProbe* p = AddProbe({ctTrigger});
        Link(c, 0, p, 0);
        // Set after the link is made, so a push caused by the linking itself does not reach m_log.
        p->m_onPush = [this, tag](int, int) { m_log.push_back(tag); };
        return p;
    }
    // Places the component inside a given module, so that a test can take out or delete the module
    // and see what happens to its content. The module owns it from AddInst on.
    CInst* AddIn(CInstCustom* module, int typeId) {
        CInst* c = module->CreateInstance(m_synth.get(), module, WORD(typeId), 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    }
    // A probe that logs and, for Slide values, records the float it pulls.
    CPushProbe* LogValues(CInst* slide) {
        CPushProbe* p = AddProbe({ctFloat});
        Link(slide, 0, p, 0);
        // Anything pushed while linking is dropped, and pulling starts only after that, so
        // m_pulledFloats begins with the first push the test causes.
        p->m_pushes.clear();
        p->m_pullFloatOnPush = true;
        return p;
    }
    int m_baseline = 0;
    std::vector<std::string> m_log;
};

// Input 0 is the duration, input 1 starts and input 2 stops. The thread timer is fired by hand, so
// no real time passes and the ticks can be counted exactly.
TEST_F(TimerTest, TimerStartStopAndDurationChanges) {
    auto* timer = Add<CInstCustomTimer>(kTimer);
    CValueSource* dur = Param(timer, 0, ctInt, 100);
    CPushProbe* out = AddProbe({ctTrigger});
    Link(timer, 0, out, 0);
    out->m_pushes.clear();
    EXPECT_FALSE(timer->m_running); // linking triggers nothing

    timer->L2R_TriggerId(NextId(), 1);
    ASSERT_TRUE(timer->m_running);
    const UINT_PTR first = timer->m_timerId;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ThreadTimerElapse(first), 100u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FireThreadTimer(first));
    ASSERT_EQ(out->m_pushes.size(), 3u);
    EXPECT_NE(out->m_pushes[0].first, out->m_pushes[1].first); // fresh ids

    timer->L2R_TriggerId(NextId(), 1); // Start again restarts the period
    // An elapse of 0 means that the id is no longer known. Starting again removes the old timer
    // and sets a new one, so the id must be read from m_timerId each time.
    EXPECT_EQ(ThreadTimerElapse(first), 0u);
    EXPECT_EQ(ThreadTimerElapse(timer->m_timerId), 100u);

    dur->m_int = 50; // Dur changed while running restarts with 50 ms
    timer->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(ThreadTimerElapse(timer->m_timerId), 50u);
    // Three starts in a row have left one timer and not three, since each restart removed the one
    // before it.
    EXPECT_EQ(ThreadTimerCount(), m_baseline + 1);

    timer->L2R_TriggerId(NextId(), 2);
    EXPECT_FALSE(timer->m_running);
    EXPECT_EQ(ThreadTimerCount(), m_baseline);
    timer->L2R_TriggerId(NextId(), 0); // Dur after Stop does not start it
    EXPECT_FALSE(timer->m_running);

    // A duration of 0 or below must not start a timer. For -5 the stored duration is 0, so a
    // negative value never gets into m_duration.
    dur->m_int = 0;
    timer->L2R_TriggerId(NextId(), 1);
    EXPECT_FALSE(timer->m_running);
    dur->m_int = -5;
    timer->L2R_TriggerId(NextId(), 1);
    EXPECT_FALSE(timer->m_running);
    EXPECT_EQ(timer->m_duration, 0);
}

// A tick can arrive when the component is not running. It must be reported and must not be sent
// on. Timer and Slide are both driven through CInstCustomTimer, and each adds one message.
TEST_F(TimerTest, InactiveTicksReportAndSendNothing) {
    CScopedMessageRecorder recorder;
    for (int type : {kTimer, kSlide}) {
        auto* c = Add<CInstCustomTimer>(type);
        CPushProbe* out = AddProbe({ctFloat});
        Link(c, 0, out, 0);
        out->m_pushes.clear();
        c->OnTick();
        EXPECT_TRUE(out->m_pushes.empty());
    }
    EXPECT_EQ(recorder.Texts(), (std::vector<CString>{kInactive, kInactive}));
}

TEST_F(TimerTest, TimerProcKillsATimerNoComponentOwns) {
    // This timer is set directly, so no component knows its id. When it fires, TimerProc finds no
    // owner and removes it, otherwise it would go on ticking with nobody to stop it.
    const UINT_PTR stray = SetTimer(nullptr, 0, 30, &CInstCustomTimer::TimerProc);
    ASSERT_NE(stray, 0u);
    EXPECT_TRUE(FireThreadTimer(stray));
    EXPECT_EQ(ThreadTimerElapse(stray), 0u);
    EXPECT_FALSE(KillTimer(nullptr, stray)); // unknown now: harmless
}

TEST_F(TimerTest, TimerStopsWhenItsModuleIsTakenOutOrItIsDeleted) {
    auto* module = Add<CInstCustom>(1);
    auto* timer = static_cast<CInstCustomTimer*>(AddIn(module, kTimer));
    Param(timer, 0, ctInt, 20);
    timer->L2R_TriggerId(NextId(), 1);
    ASSERT_TRUE(timer->m_running);
    // RemoveInst takes the module out but keeps it alive, so it can be put back below. The timer
    // inside must stop at this point already and not only when it is deleted.
    Root()->GetContents()->RemoveInst(module);
    EXPECT_FALSE(timer->m_running);
    Root()->GetContents()->InsertInst(module);
    EXPECT_FALSE(timer->m_running); // Start again to run
    timer->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(ThreadTimerCount(), m_baseline + 1);
    // The timer is running again at this point, so deletion has to remove the thread timer by
    // itself, without a Stop before it.
    Root()->GetContents()->DeleteInst(module);
    EXPECT_EQ(ThreadTimerCount(), m_baseline);
}

// Tickers of one kind share a master that owns the single thread timer and calls the members in
// the order they joined. The list goes across modules: a and b live in different ones but tick
// together.
TEST_F(TimerTest, TickersOfAKindSendInCreationOrderFromOneMaster) {
    auto* m1 = Add<CInstCustom>(1);
    auto* m2 = Add<CInstCustom>(1);
    CInst* a = AddIn(m1, kTicker100);
    CInst* b = AddIn(m2, kTicker100);
    CInst* c = AddIn(m1, kTicker40);
    Log(a, "a");
    Log(b, "b");
    Log(c, "c");
    ASSERT_NE(g_ticker100.master, nullptr);
    EXPECT_EQ(g_ticker100.members, (std::vector<CInstTicker100*>{static_cast<CInstTicker100*>(a),
                                                                 static_cast<CInstTicker100*>(b)}));
    EXPECT_EQ(ThreadTimerCount(), m_baseline + 2); // one per kind
    const UINT_PTR tick100 = g_ticker100.master->m_timerId;
    // The number in the name is ticks per second: 1000 / 100 gives 10 ms here, and 1000 / 40 gives
    // 25 ms for the other kind.
    EXPECT_EQ(ThreadTimerElapse(tick100), 10u);
    EXPECT_EQ(ThreadTimerElapse(g_ticker40.master->m_timerId), 25u);
    EXPECT_STREQ(g_ticker100.master->GetRuntimeClassName(), "CInstTicker100");
    EXPECT_STREQ(g_ticker40.master->GetRuntimeClassName(), "CInstTicker40");
    FireThreadTimer(tick100);
    FireThreadTimer(tick100);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "a", "b"}));

    // A module passing its joins on twice lists a member once; one leave removes it.
    static_cast<CInstTicker100*>(b)->Register();
    m2->Register();
    EXPECT_EQ(g_ticker100.members.size(), 2u);
    m2->Unregister();
    EXPECT_EQ(g_ticker100.members.size(), 1u);
    // Joining again puts b at the end of the list, so a ticker whose module was taken out and put
    // back does not get its old place.
    m2->Register();
    EXPECT_EQ(g_ticker100.members.back(), b);

    // m1 holds a and c. Ticker 40 loses its only member and so its master, while Ticker 100 still
    // has b and must keep its own until m2 goes as well.
    Root()->GetContents()->DeleteInst(m1);
    EXPECT_NE(g_ticker100.master, nullptr);
    EXPECT_EQ(g_ticker40.master, nullptr);
    Root()->GetContents()->DeleteInst(m2);
    EXPECT_EQ(g_ticker100.master, nullptr);
    EXPECT_EQ(ThreadTimerCount(), m_baseline);
}

// The list starts as a, b, c. While a is being called, b is deleted and a itself leaves, so the
// master has to go on to c without touching b and without skipping c because the list got shorter.
TEST_F(TimerTest, MembersLeavingDuringATickAreNotCalled) {
    auto* m1 = Add<CInstCustom>(1);
    auto* m2 = Add<CInstCustom>(1);
    CInst* a = AddIn(m1, kTicker100);
    CInst* b = AddIn(m2, kTicker100);
    CInst* c = AddIn(Root(), kTicker100);
    Log(b, "b");
    Log(c, "c");
    CPushProbe* first = Log(a, "a");
    // This replaces the handler that Log installed, so it has to write the "a" itself.
    first->m_onPush = [&](int, int) {
        m_log.push_back("a");
        Root()->GetContents()->DeleteInst(m2); // b goes while the master walks
        Root()->GetContents()->RemoveInst(m1); // and a's module is taken out
    };
    FireThreadTimer(g_ticker100.master->m_timerId);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(g_ticker100.members, std::vector<CInstTicker100*>{static_cast<CInstTicker100*>(c)});
    Root()->GetContents()->InsertInst(m1);
    EXPECT_EQ(g_ticker100.members.size(), 2u);
}

// When the list becomes empty during the walk, the master is still executing its own tick. It may
// only be deleted after the walk has ended, otherwise the running code would go on in a freed
// object.
TEST_F(TimerTest, TheLastMemberLeavingDuringATickTakesTheMasterAfterTheWalk) {
    auto* m1 = Add<CInstCustom>(1);
    auto* m2 = Add<CInstCustom>(1);
    CInst* a = AddIn(m1, kTicker25);
    CInst* b = AddIn(m2, kTicker25);
    std::vector<int> viewHeld;
    CPushProbe* pa = Log(a, "a");
    pa->m_onPush = [&](int, int) {
        m_log.push_back("a");
        viewHeld.push_back(m_synth->m_viewMutex.HeldByThisThread());
        Root()->GetContents()->DeleteInst(m2); // b is deleted before its turn
        Root()->GetContents()->RemoveInst(m1); // and a's module is taken out: the list is empty
    };
    Log(b, "b");
    ASSERT_NE(g_ticker25.master, nullptr);
    EXPECT_STREQ(g_ticker25.master->GetRuntimeClassName(), "CInstWTimer");
    const UINT_PTR id = g_ticker25.master->m_timerId;
    EXPECT_EQ(ThreadTimerElapse(id), 40u);
    // The master is gone by the time this call returns, so its id was copied beforehand and the
    // checks below do not go through the old pointer.
    FireThreadTimer(id);
    EXPECT_EQ(viewHeld, std::vector<int>{1}); // Ticker 25 sends under the view lock
    EXPECT_EQ(m_log, std::vector<std::string>{"a"});
    EXPECT_EQ(g_ticker25.master, nullptr);
    EXPECT_EQ(ThreadTimerCount(), m_baseline);
    EXPECT_FALSE(FireThreadTimer(id));

    // Back in: a new master.
    Root()->GetContents()->InsertInst(m1);
    ASSERT_NE(g_ticker25.master, nullptr);
    m_log.clear();
    // The first handler deletes m2, which no longer exists, so it must be replaced before the next
    // tick.
    pa->m_onPush = [&](int, int) { m_log.push_back("a"); };
    FireThreadTimer(g_ticker25.master->m_timerId);
    EXPECT_EQ(m_log, std::vector<std::string>{"a"});
}

TEST_F(TimerTest, AMemberDeletedByAnEarlierOneDuringATickIsSkipped) {
    CInst* a = AddIn(Root(), kTicker100);
    CInst* b = AddIn(Root(), kTicker100);
    CInst* c = AddIn(Root(), kTicker100);
    Log(a, "a");
    Log(c, "c");
    CPushProbe* pb = Log(b, "b");
    pb->m_onPush = [&](int, int) {
        m_log.push_back("b");
        // Removing an entry in front of the current one moves the later ones forward. The walk
        // must cope with that as well as with c, which is deleted before its turn and so must not
        // be called.
        Root()->GetContents()->DeleteInst(a); // already called
        Root()->GetContents()->DeleteInst(c); // not yet
    };
    FireThreadTimer(g_ticker100.master->m_timerId);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g_ticker100.members, std::vector<CInstTicker100*>{static_cast<CInstTicker100*>(b)});
}

TEST_F(TimerTest, TickersLeaveWhenTheirEngineGoes) {
    AddIn(Root(), kTicker100);
    auto* module = Add<CInstCustom>(1);
    AddIn(module, kTicker100);
    AddIn(module, kTicker40);
    EXPECT_EQ(g_ticker100.members.size(), 2u);
    // The engine is destroyed while three tickers of two kinds are still registered in the
    // globals. They have to leave on their own, as nothing removes them one by one.
    m_synth.reset(); // TearDown checks the lists and timers
}

// Input 0 is the target, input 1 the period in ms, input 2 the step and input 3 sets the current
// value. The probe is linked before the target so that it sees the first value.
TEST_F(TimerTest, SlideStepsToItsTargetAndStops) {
    auto* slide = Add<CInstFloatSmooth>(kSlide);
    Param(slide, 1, ctInt, 20);
    Param(slide, 2, ctFloat, 0.25f);
    CValueSource* set = Param(slide, 3, ctFloat, 0.0f);
    CPushProbe* out = LogValues(slide);
    CValueSource* target = Param(slide, 0, ctFloat, 1.0f); // the first target is taken at once
    EXPECT_EQ(out->m_pulledFloats, std::vector<float>{1.0f});
    EXPECT_FALSE(slide->m_running);

    // Setting the value to 0 shows up in no pulled float, so it sends nothing itself. The target
    // of 1.0 then lies four steps of 0.25 away and the timer starts.
    set->Send(NextId());
    target->Send(NextId());
    ASSERT_TRUE(slide->m_running);
    const UINT_PTR id = slide->m_timerId;
    EXPECT_EQ(ThreadTimerElapse(id), 20u);
    // The loop ends by itself: on reaching the target the slide stops its timer, and firing an
    // unknown id returns false.
    while (FireThreadTimer(id)) {
    }
    EXPECT_EQ(out->m_pulledFloats, (std::vector<float>{1.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(slide->m_running);

    // A negative step moves towards the target all the same.
    out->m_pulledFloats.clear();
    // Only the size of the step counts. From 1.0 towards 0.0 the values are 0.5 and 0.0, although
    // the sign would point that way in any case by plain addition.
    slide->m_step = -0.5f;
    target->m_float = 0.0f;
    target->Send(NextId());
    while (slide->m_running && FireThreadTimer(slide->m_timerId)) {
    }
    EXPECT_EQ(out->m_pulledFloats, (std::vector<float>{0.5f, 0.0f}));
}

// With a step of 0 the target of 5 could never be reached and the timer would tick without end, so
// StartIfNeeded does not start it. A later step of 1 starts the move that was still due.
TEST_F(TimerTest, SlideWithStepZeroNeverMovesAndLosingRateStopsIt) {
    auto* slide = Add<CInstFloatSmooth>(kSlide);
    Param(slide, 0, ctFloat, 0.0f);
    Param(slide, 1, ctInt, 20);
    CValueSource* step = Param(slide, 2, ctFloat, 0.0f);
    slide->m_target = 5.0f;
    slide->StartIfNeeded();
    EXPECT_FALSE(slide->m_running);

    step->m_float = 1.0f;
    step->Send(NextId());
    ASSERT_TRUE(slide->m_running);
    CInstInput* rate = slide->GetInput(1);
    // The period comes from this input. Losing the link leaves the slide without one, so it stops
    // in the middle of its way.
    Unlink(rate->GetLink(0));
    EXPECT_FALSE(slide->m_running);
}

// After loading, the slide takes over the target as its current value. There is nothing left to
// move, so it neither runs nor sends.
TEST_F(TimerTest, SlideAfterLoadTakesItsInputsWithoutSending) {
    auto* slide = Add<CInstFloatSmooth>(kSlide);
    CPushProbe* out = LogValues(slide);
    for (int in = 0; in < 3; ++in) {
        CValueSource* s = AddSource({in == 1 ? ctInt : ctFloat});
        s->m_float = in == 0 ? 3.0f : 0.5f;
        s->m_int = 30;
        // The link is put together by hand because the slide triggers on new links and would
        // otherwise have read its inputs before AfterLoad is called.
        auto* link = new CLink(Root()); // as loaded
        link->SetOutput(s->GetOutput(0));
        link->SetInput(slide->GetInput(in));
        Root()->GetContents()->AddLink(link);
    }
    slide->AfterLoad();
    EXPECT_TRUE(out->m_pushes.empty());
    EXPECT_FALSE(slide->m_running);
    EXPECT_EQ(slide->m_current, 3.0f);
    EXPECT_EQ(slide->m_duration, 30);
    EXPECT_EQ(slide->m_step, 0.5f);
    EXPECT_TRUE(slide->m_initialised);
}

TEST_F(TimerTest, NamesAndLinkTriggers) {
    struct Case {
        int typeId;
        const char* name;
        bool onNewLink;
    };
    for (const Case& c : {Case{kTimer, "Timer", false}, Case{kTicker100, "Ticker 100", false},
                          Case{kTicker40, "Ticker 40", false}, Case{kTicker25, "Ticker 25", false},
                          Case{kSlide, "Slide", true}}) {
        CInst* inst = Add(c.typeId);
        EXPECT_EQ(inst->GetTypeName(), CString(c.name));
        EXPECT_EQ(inst->TriggerOnNewLink(0), c.onNewLink);
    }
}

TEST_F(TimerTest, ARealTimerTicksOnTheQtLoopUntilStop) {
    // The last argument 0 keeps a platform already set in the environment. It has to come before
    // the application object, because Qt chooses its platform plugin when that is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "components_value_tests";
    char* argv[] = {name, nullptr};
    CQtApplication app(argc, argv);
    {
        CScopedMessageRecorder recorder;
        auto* timer = Add<CInstCustomTimer>(kTimer);
        Param(timer, 0, ctInt, 100);
        CPushProbe* out = AddProbe({ctTrigger});
        Link(timer, 0, out, 0);
        timer->L2R_TriggerId(NextId(), 1);
        // Three ticks of 100 ms need about 0.3 seconds. The 20 seconds only keep a loaded machine
        // from failing the test, and a broken timer from hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out->m_pushes.size() < 3 && std::chrono::steady_clock::now() < giveUp)
            ProcessGuiEvents(50);
        EXPECT_GE(out->m_pushes.size(), 3u);
        timer->L2R_TriggerId(NextId(), 2);
        const size_t ticks = out->m_pushes.size();
        // The five rounds take at least 250 ms, more than two periods, so a timer that survived
        // Stop would add to the count.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ProcessGuiEvents(10);
        }
        EXPECT_EQ(out->m_pushes.size(), ticks);
        EXPECT_EQ(recorder.Count(), 0);
        // The timer goes while the application still exists, and one more round of events handles
        // whatever is still queued for it.
        Root()->GetContents()->DeleteInst(timer);
        ProcessGuiEvents(10);
    }
}

} // namespace
} // namespace valuetest

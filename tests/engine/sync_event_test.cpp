#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/sync_event.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "support/captured_stderr.h"
#include "support/gui_turns.h"
#include "support/sync_drain.h"

namespace {

// A component that receives sync events: it owns a handle and posts through it, as the
// sync component base does.
struct Target : ISyncEventTarget {
    explicit Target(std::vector<std::string>* log, const char* name) : log(log), name(name) {
        ref = new CSyncTargetRef(this);
    }
    ~Target() override {
        ref->ClearTarget();
        ref->Release();
    }
    void Post(SyncEvent* e, CSyncEventQueue& queue = g_syncEventQueue) {
        e->m_pTargetRef = ref->AddRef();
        queue.Push(e);
    }
    void OnSyncEvent(SyncEvent* e) override {
        std::string v;
        if (int* i = e->GetInt())
            v = std::to_string(*i);
        else if (CString* s = e->GetString())
            v = s->GetString();
        log->push_back(name + ":" + v);
        if (onEvent)
            onEvent(e);
    }
    std::vector<std::string>* log;
    std::string name;
    CSyncTargetRef* ref;
    std::function<void(SyncEvent*)> onEvent;
};

// The ways a worker holds the propagation lock for its wave: as the MIDI dispatch and Timer
// threads take it, and as the threads their owner joins take it (until a stop: event code's
// thread, the note and plug-in senders).
struct LockKind {
    const char* name;
    std::function<void(const std::function<void()>&)> holding; // runs the function under the lock
};
const LockKind kLockKinds[] = {
    {"CPropagationLock",
     [](const std::function<void()>& run) {
         CPropagationLock lock;
         run();
     }},
    {"taken until a stop",
     [](const std::function<void()>& run) {
         static const std::atomic<bool> never{false};
         CPropagationLockUnless lock;
         ASSERT_TRUE(LockPropagationUnless(lock, never));
         run();
     }},
};

TEST(SyncEventTest, EventsAnswerOnlyTheirOwnAccessor) {
    SyncSpatialData data{};
    data.values[8] = 2.5;
    data.ints[1] = -7;
    SyncEventFloat f(1.5f, 0);
    SyncEventInt i(42, 1);
    SyncEventBool b(true, 2);
    SyncEventString s("text", 3);
    SyncEventSpatial p(data, 4);
    SyncEvent* all[] = {&f, &i, &b, &s, &p};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        SyncEvent* e = all[k];
        EXPECT_EQ(e->m_index, k);
        EXPECT_EQ(e->m_pTargetRef, nullptr);
        EXPECT_EQ(e->GetFloat() != nullptr, k == 0);
        EXPECT_EQ(e->GetInt() != nullptr, k == 1);
        EXPECT_EQ(e->GetBool() != nullptr, k == 2);
        EXPECT_EQ(e->GetString() != nullptr, k == 3);
        EXPECT_EQ(e->GetSpatial() != nullptr, k == 4);
    }
    EXPECT_EQ(*f.GetFloat(), 1.5f);
    EXPECT_EQ(*b.GetBool(), 1);
    EXPECT_EQ(*s.GetString(), CString("text"));
    EXPECT_EQ(p.GetSpatial()->values[8], 2.5);
    EXPECT_EQ(p.GetSpatial()->ints[1], -7);
}

TEST(SyncEventTest, TwoThreadsArriveInPushOrderOnTheGuiThread) {
    std::vector<std::string> log;
    Target a(&log, "a"), b(&log, "b");
    std::vector<bool> onGui;
    a.onEvent = b.onEvent = [&](SyncEvent*) { onGui.push_back(IsGuiThread()); };

    // The two workers take turns, so the push order is known.
    std::atomic<int> turn{0};
    constexpr int kEach = 50;
    auto worker = [&](Target& t, int parity) {
        for (int n = 0; n < kEach; ++n) {
            while (turn.load() % 2 != parity)
                std::this_thread::yield();
            t.Post(new SyncEventInt(turn.load(), 0));
            ++turn;
        }
    };
    std::thread ta(worker, std::ref(a), 0), tb(worker, std::ref(b), 1);
    ta.join();
    tb.join();
    testenv::DrainSyncEvents();

    ASSERT_EQ(log.size(), 2u * kEach);
    for (int n = 0; n < 2 * kEach; ++n)
        EXPECT_EQ(log[n], std::string(n % 2 ? "b:" : "a:") + std::to_string(n));
    EXPECT_EQ(std::count(onGui.begin(), onGui.end(), true), 2 * kEach);
}

TEST(SyncEventTest, EventsOfADeletedTargetAreDroppedAndTheHandleFreed) {
    std::vector<std::string> log;
    auto* gone = new Target(&log, "gone");
    Target kept(&log, "kept");
    CSyncTargetRef* handle = gone->ref;
    for (int n = 0; n < 3; ++n)
        gone->Post(new SyncEventString(CString("x"), n));
    kept.Post(new SyncEventInt(7, 0));
    EXPECT_EQ(handle->GetRefCount(), 4);
    delete gone; // the handle lives on in the three events
    EXPECT_EQ(handle->GetRefCount(), 3);
    EXPECT_EQ(handle->GetTarget(), nullptr);
    testenv::DrainSyncEvents(); // frees the handle with the third event (ASan checks)
    EXPECT_EQ(log, std::vector<std::string>{"kept:7"});
    EXPECT_EQ(kept.ref->GetRefCount(), 1);
}

TEST(SyncEventTest, EventPostedByAHandlerIsHandledInTheSameDrain) {
    std::vector<std::string> log;
    Target t(&log, "t");
    bool reposted = false;
    t.onEvent = [&](SyncEvent*) {
        if (!reposted) {
            reposted = true;
            t.Post(new SyncEventInt(99, 0));
        }
    };
    t.Post(new SyncEventInt(1, 0));
    t.Post(new SyncEventInt(2, 0));
    EXPECT_FALSE(g_syncEventQueue.Drain(std::chrono::seconds(60))) << "one drain, nothing left";
    EXPECT_EQ(log, (std::vector<std::string>{"t:1", "t:2", "t:99"}));
    EXPECT_EQ(g_syncEventQueue.GetCount(), 0u);
}

// Handlers that take longer than a slice: a drain returns once its slice is spent, telling that
// events are left, and the next drains go on where it stopped, in order, none lost.
TEST(SyncEventTest, ADrainEndsWithItsSliceAndTheNextGoesOnInOrder) {
    CSyncEventQueue queue;
    std::vector<std::string> log;
    Target t(&log, "t");
    t.onEvent = [](SyncEvent*) { testenv::SpendTime(std::chrono::milliseconds(3)); };
    constexpr int kEvents = 20;
    for (int n = 0; n < kEvents; ++n)
        t.Post(new SyncEventInt(n, 0), queue);
    EXPECT_TRUE(queue.Drain(std::chrono::milliseconds(10)));
    EXPECT_GE(log.size(), 1u);
    EXPECT_LT(log.size(), std::size_t(kEvents)) << "the drain went on past its slice";
    EXPECT_EQ(queue.GetCount(), kEvents - log.size());
    int drains = 1;
    while (queue.Drain(std::chrono::milliseconds(10)))
        ++drains;
    EXPECT_GT(drains, 1);
    ASSERT_EQ(log.size(), std::size_t(kEvents));
    for (int n = 0; n < kEvents; ++n)
        EXPECT_EQ(log[n], "t:" + std::to_string(n));
}

TEST(SyncEventTest, TimerDrainsInsideAModalMessageBoxAndKeepsOrder) {
    StartSyncEventTimer();
    EXPECT_NE(g_syncEventQueue.m_timerId, 0);
    std::vector<std::string> log;
    Target t(&log, "t");
    std::thread worker;
    t.onEvent = [&](SyncEvent* e) {
        if (*e->GetInt() != 1)
            return;
        // The handler opens a modal box; a worker posts meanwhile without waiting for it,
        // and the timer drains those events inside the box's loop.
        worker = std::thread([&] {
            for (int n = 10; n < 13; ++n)
                t.Post(new SyncEventInt(n, 0));
        });
        QMessageBox box(QMessageBox::Information, "t", "modal");
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (log.size() >= 5)
                box.accept();
        });
        closer.start();
        QTimer::singleShot(5000, &box, [&] { box.accept(); }); // never hang
        box.exec();
        log.push_back("box closed");
    };
    t.Post(new SyncEventInt(1, 0));
    t.Post(new SyncEventInt(2, 0));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log.size() < 6 && std::chrono::steady_clock::now() < end)
        ProcessGuiEvents(20);
    if (worker.joinable())
        worker.join();
    StopSyncEventTimer();
    EXPECT_EQ(g_syncEventQueue.m_timerId, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"t:1", "t:2", "t:10", "t:11", "t:12", "box closed"}));
}

TEST(SyncEventTest, WorkerNeverWaitsForAHandler) {
    std::vector<std::string> log;
    Target t(&log, "t");
    std::atomic<bool> workerPosted{false};
    t.onEvent = [&](SyncEvent* e) {
        if (*e->GetInt() != 1)
            return;
        // The handler waits for a worker's post: a queue locked during handlers would
        // leave the worker stuck here.
        std::thread worker([&] {
            t.Post(new SyncEventInt(2, 0));
            workerPosted = true;
        });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!workerPosted && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        worker.join();
    };
    t.Post(new SyncEventInt(1, 0));
    testenv::DrainSyncEvents();
    EXPECT_TRUE(workerPosted);
    EXPECT_EQ(log, (std::vector<std::string>{"t:1", "t:2"}));
}

TEST(SyncEventTest, FullQueueHoldsWorkersButTakesGuiPosts) {
    CSyncEventQueue queue(3);
    std::vector<std::string> log;
    Target t(&log, "t");
    std::atomic<int> posted{0};
    std::thread worker([&] {
        for (int n = 0; n < 5; ++n) {
            t.Post(new SyncEventInt(n, 0), queue);
            ++posted;
        }
    });
    auto waitFor = [&](auto cond) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!cond() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitFor([&] { return posted == 3; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(posted, 3); // the fourth waits for room
    EXPECT_EQ(queue.GetCount(), 3u);

    t.Post(new SyncEventInt(100, 0), queue); // the GUI thread is never held
    EXPECT_EQ(queue.GetCount(), 4u);

    testenv::DrainSyncEvents(queue); // makes room; the worker finishes
    worker.join();
    testenv::DrainSyncEvents(queue);
    EXPECT_EQ(posted, 5);
    EXPECT_EQ(log.front(), "t:0");
    EXPECT_EQ(log.size(), 6u);
}

// A worker's data in a full queue waits past the bound of an update until there is room, and
// ends its wait with false once its stop flag is set; a thread holding the propagation lock, for
// which the GUI thread may be waiting, is never held.
TEST(SyncEventTest, DataWaitsForRoomUntilItsStopAndNeverUnderThePropagationLock) {
    CSyncEventQueue queue(1);
    std::vector<std::string> log;
    Target t(&log, "t");
    auto event = [&](int value) {
        auto* e = new SyncEventInt(value, 0);
        e->m_pTargetRef = t.ref->AddRef();
        return e;
    };
    std::atomic<bool> stop{false}, never{false};
    // Waits for the worker at most five seconds, then makes room so that it can end.
    auto finish = [&](std::future<bool>& pushed) {
        const bool inTime = pushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!inTime)
            testenv::DrainSyncEvents(queue);
        return inTime && pushed.get();
    };

    queue.Push(event(0)); // this (the GUI) thread fills the queue
    std::future<bool> data = std::async(std::launch::async, [&] { return queue.PushData(event(1), stop); });
    EXPECT_EQ(data.wait_for(std::chrono::milliseconds(CSyncEventQueue::kWaitForRoomMs + 300)),
              std::future_status::timeout)
        << "data gave up waiting for room";
    testenv::DrainSyncEvents(queue);
    EXPECT_TRUE(finish(data));
    testenv::DrainSyncEvents(queue);
    EXPECT_EQ(log, (std::vector<std::string>{"t:0", "t:1"}));

    queue.Push(event(2));
    std::future<bool> stopped =
        std::async(std::launch::async, [&] { return queue.PushData(event(3), stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    queue.WakeWaiters();
    EXPECT_FALSE(finish(stopped)) << "the stopped worker's data is not queued";
    EXPECT_EQ(queue.GetCount(), 1u);
    testenv::DrainSyncEvents(queue);

    for (const LockKind& kind : kLockKinds) {
        SCOPED_TRACE(kind.name);
        log.clear();
        queue.Push(event(2));
        std::future<bool> wave = std::async(std::launch::async, [&] {
            bool pushed = false;
            kind.holding([&] { pushed = queue.PushData(event(4), never); });
            return pushed;
        });
        EXPECT_TRUE(finish(wave));
        EXPECT_EQ(queue.GetCount(), 2u) << "taken past the limit";
        testenv::DrainSyncEvents(queue);
        EXPECT_EQ(log, (std::vector<std::string>{"t:2", "t:4"}));
    }
    EXPECT_EQ(t.ref->GetRefCount(), 1);
}

// A worker's wave (the MIDI dispatch, a Timer thread) posts an update into a full queue: it holds
// the propagation lock, which the GUI thread needs for its next event and so to make room. The
// update does not wait for room: it is dropped at once, counted and said on stderr, and the queue
// keeps what it holds.
TEST(SyncEventTest, AnUpdateUnderThePropagationLockNeverWaitsForRoom) {
    for (const LockKind& kind : kLockKinds) {
        SCOPED_TRACE(kind.name);
        CSyncEventQueue queue(2);
        std::vector<std::string> log;
        Target t(&log, "t");
        auto event = [&](int value) {
            auto* e = new SyncEventInt(value, 0);
            e->m_pTargetRef = t.ref->AddRef();
            return e;
        };
        queue.Push(event(0));
        queue.Push(event(1)); // full
        testenv::CapturedStderr said;
        std::future<bool> wave = std::async(std::launch::async, [&] {
            bool pushed = true;
            kind.holding([&] { pushed = queue.Push(event(2), std::atomic<bool>{false}); });
            return pushed;
        });
        // Well inside the wait an update without the lock would make: room made now would take it.
        const bool returned = wave.wait_for(std::chrono::milliseconds(CSyncEventQueue::kWaitForRoomMs / 2)) ==
                              std::future_status::ready;
        EXPECT_TRUE(returned) << "the wave waited for room with the propagation lock held";
        testenv::DrainSyncEvents(queue);
        EXPECT_FALSE(wave.get()) << "dropped, not queued";
        said.Restore();
        EXPECT_EQ(log, (std::vector<std::string>{"t:0", "t:1"}));
        EXPECT_EQ(queue.GetDroppedUpdates(), 1u);
        EXPECT_NE(said.Text().find("sync events: 1 updates were dropped"), std::string::npos) << said.Text();
        EXPECT_EQ(t.ref->GetRefCount(), 1);
    }
}

// A worker keeps posting events that each take the GUI thread a while, faster than it handles
// them: the timer drains a slice at a time, so a call posted meanwhile (as input or a close is)
// runs within a moment, and every event is handled in the end, in order.
TEST(SyncEventTest, TheTimerLetsPostedCallsInWhileAWorkerNeverStopsPosting) {
    std::vector<std::string> log;
    Target t(&log, "t");
    t.onEvent = [](SyncEvent*) { testenv::SpendTime(std::chrono::milliseconds(1)); };
    std::atomic<bool> stop{false}, ended{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        // Two events a millisecond; the limit only ends a broken build's run.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (!stop && std::chrono::steady_clock::now() < end) {
            for (int k = 0; k < 2; ++k)
                t.Post(new SyncEventInt(posted++, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ended = true;
    });
    bool postingAtExit = false;
    std::vector<testenv::GuiTurn> turns = {{"a posted call", [] {}},
                                           {"the exit", [&] { postingAtExit = !ended; }}};
    testenv::AskGuiTurns(turns, std::chrono::milliseconds(200));
    stop = true;
    worker.join();
    testenv::DrainSyncEvents();
    EXPECT_TRUE(postingAtExit) << "the exit waited for the worker to end";
    for (const testenv::GuiTurn& turn : turns)
        EXPECT_LT(turn.waitedMs, 2000.0) << turn.what;
    ASSERT_EQ(log.size(), std::size_t(posted.load()));
    for (int n = 0; n < posted; ++n)
        ASSERT_EQ(log[n], "t:" + std::to_string(n));
}

TEST(SyncEventTest, QueueDestructionDiscardsPendingEvents) {
    std::vector<std::string> log;
    Target t(&log, "t");
    {
        CSyncEventQueue queue;
        t.Post(new SyncEventString(CString(std::string(10000, 'x').c_str()), 0), queue);
        t.Post(new SyncEventInt(1, 0), queue);
        EXPECT_EQ(t.ref->GetRefCount(), 3);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(t.ref->GetRefCount(), 1);
}

} // namespace

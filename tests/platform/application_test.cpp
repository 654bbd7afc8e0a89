#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/base/wave_marks.h"
#include "platform/ui/application.h"
#include "support/bounded_run.h"
#include "support/worker_waves.h"

namespace {

// The program's application asked for a decimal-comma locale (ui_test_env.cpp).
class ApplicationTest : public testing::Test {};

TEST_F(ApplicationTest, NumbersKeepTheDecimalPoint) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", 1.0 / 3.0);
    EXPECT_STREQ(buf, "0.333333");
    EXPECT_DOUBLE_EQ(std::atof("0.5"), 0.5);
}

// Another thread that starts a value wave waits while the GUI thread dispatches an event.
TEST_F(ApplicationTest, EventsAreDispatchedUnderThePropagationLock) {
    auto otherThreadCanLock = [] {
        bool locked = false;
        std::thread([&] {
            locked = PropagationMutex().try_lock();
            if (locked)
                PropagationMutex().unlock();
        }).join();
        return locked;
    };
    int duringEvent = -1;
    std::thread([&] { PostToGuiThread([&] { duringEvent = otherThreadCanLock() ? 1 : 0; }); }).join();
    ProcessGuiEvents();
    EXPECT_EQ(duringEvent, 0);
    EXPECT_TRUE(otherThreadCanLock());
}

TEST_F(ApplicationTest, WorkFromOtherThreadsRunsOnTheGuiThreadWithoutBlocking) {
    EXPECT_TRUE(IsGuiThread());
    std::atomic<int> ranOnGui{0};
    std::atomic<bool> workerDone{false};
    int boxAnswer = 0;
    std::thread worker([&] {
        EXPECT_FALSE(IsGuiThread());
        PostToGuiThread([&] { ranOnGui = IsGuiThread() ? 1 : 2; });
        workerDone = true;
    });
    worker.join();
    EXPECT_TRUE(workerDone);
    EXPECT_EQ(ranOnGui, 0); // not yet: it waits for the GUI loop
    ProcessGuiEvents();
    EXPECT_EQ(ranOnGui, 1);

    // A message box from a worker does not wait for the GUI and answers the default at once;
    // the box itself opens with the GUI loop's next events, and is closed here, so that no later
    // case meets it.
    std::thread([&] { boxAnswer = AfxMessageBox("from a worker", MB_YESNO | MB_DEFBUTTON2); }).join();
    EXPECT_EQ(boxAnswer, IDNO);
    bool closed = false;
    QTimer closer;
    closer.callOnTimeout([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->text() == "from a worker") {
            box->close();
            closed = true;
        }
    });
    closer.start(10);
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return closed && !QApplication::activeModalWidget(); }))
        << "the worker's box did not come up and close";
    closer.stop();
}

// A question that cannot be asked where it is asked (from a worker, or on the GUI thread inside a
// lock a box must not keep, the audio lock) answers at once the choice that changes nothing,
// never a default button that may be the destructive one. The boxes still come up later; they are
// closed here.
TEST_F(ApplicationTest, AQuestionThatCannotBeAskedAnswersTheChoiceThatChangesNothing) {
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_YESNO, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_OK, IDOK},
    };
    int closed = 0;
    QTimer closer;
    closer.callOnTimeout([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->reject();
            ++closed;
        }
    });
    int asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
        int fromWorker = 0;
        std::thread([&] { fromWorker = AfxMessageBox("from a worker?", c.type); }).join();
        EXPECT_EQ(fromWorker, c.answer);
        NoteModalBarTaken();
        const int insideTheLock = AfxMessageBox("inside the audio lock?", c.type);
        NoteModalBarReleased();
        EXPECT_EQ(insideTheLock, c.answer);
        asked += 2;
    }
    closer.start(5);
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return closed == asked && !QApplication::activeModalWidget(); }));
    closer.stop();
}

// Events that a component's handling pumps (a load's progress, a plug-in editor's first picture)
// start waves of their own: the marks of the wave that pumps are out of their sight, as in a box's
// loop, and back once the pump returns.
TEST_F(ApplicationTest, EventsPumpedInsideAWaveStartWavesOfTheirOwn) {
    const int input = 0; // stands for an input still handling a value
    const struct {
        const char* name;
        void (*pump)();
    } pumps[] = {
        {"all events", [] { ProcessGuiEvents(0); }},
        {"without input", [] { ProcessGuiEventsWithoutInput(0); }},
    };
    for (const auto& c : pumps) {
        SCOPED_TRACE(c.name);
        const CWaveMark handling(&input);
        ASSERT_TRUE(handling.Passes());
        int posted = -1;
        int timer = -1;
        std::thread([&] { PostToGuiThread([&] { posted = CWaveMark(&input).Passes() ? 1 : 0; }); }).join();
        QTimer::singleShot(0, [&] { timer = CWaveMark(&input).Passes() ? 1 : 0; });
        for (int i = 0; i < 100 && (posted < 0 || timer < 0); ++i) {
            c.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(posted, 1);
        EXPECT_EQ(timer, 1);
        EXPECT_FALSE(CWaveMark(&input).Passes()); // the pumping wave's mark is back
    }
}

// A box a worker posted opens at the top of an event of its own, and a box the GUI thread shows
// inside an event (a timer's error box) gives up the lock the event holds: the waves of other
// threads go on while either is up, and events after it run under the lock again.
TEST_F(ApplicationTest, ABoxLetsTheWavesOfOtherThreadsGoOn) {
    std::vector<bool> othersRan;
    std::unique_ptr<testenv::COtherThreadsWaveProbe> probe;
    // Closes every box that comes up once a probe from another thread has tried to start a wave
    // while it was up.
    QTimer closer;
    closer.callOnTimeout([&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        if (!probe) {
            probe = std::make_unique<testenv::COtherThreadsWaveProbe>();
            probe->Start();
        } else if (probe->Done()) {
            othersRan.push_back(probe->Ran());
            probe.reset();
            box->close();
        }
    });
    closer.start(10);
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"posted by a worker", [] { std::thread([] { AfxMessageBox("posted", MB_OK); }).join(); }},
        {"shown inside a timer's event",
         [] { QTimer::singleShot(0, [] { AfxMessageBox("timer", MB_OK); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        othersRan.clear();
        c.show();
        bool posted = false;
        std::thread([&] { PostToGuiThread([&] { posted = true; }); }).join();
        EXPECT_TRUE(testenv::PumpGuiUntil([&] { return posted && !QApplication::activeModalWidget(); }));
        ASSERT_FALSE(othersRan.empty());
        EXPECT_EQ(othersRan, std::vector<bool>(othersRan.size(), true)) << "the lock was held across a box";
    }
    closer.stop();

    int during = -1;
    std::thread([&] {
        PostToGuiThread(
            [&] { during = testenv::AnotherThreadsWaveRuns(std::chrono::milliseconds(50)) ? 1 : 0; });
    }).join();
    ProcessGuiEvents();
    EXPECT_EQ(during, 0);
}

// Threads post calls, ask which thread is the GUI thread and show boxes while applications come and
// go (in a process of its own, which makes and ends the applications). A call runs on the GUI
// thread or is dropped at the application's end; none runs on another thread while an
// application is there, and none reaches a receiver or a message sink the end took away.
TEST(ApplicationEndTest, CallsPostedAcrossTheApplicationsEndRunOnItOrAreDropped) {
    testenv::ExpectReturnsInTime("posting threads across the application's end", [] {
        static int argc = 1;
        static char name[] = "platform_ui_tests";
        static char* argv[] = {name, nullptr};
        // The program's application (ui_test_env.cpp) goes first; the child ends without it.
        delete CQtApplication::Instance();
        const std::thread::id gui = std::this_thread::get_id();
        std::atomic<int> ranOnGui{0}, ranBesideTheApplication{0};
        for (int round = 0; round < 24; ++round) {
            // Half the rounds run the posted calls; the others leave them queued and show boxes,
            // which would open on the GUI thread if it ran them.
            const bool pump = round % 2 == 0;
            auto* app = new CQtApplication(argc, argv);
            std::atomic<bool> stop{false};
            std::vector<std::thread> posters;
            for (int t = 0; t < 4; ++t) {
                posters.emplace_back([&] {
                    while (!stop) {
                        PostToGuiThread([&] {
                            if (std::this_thread::get_id() == gui)
                                ++ranOnGui;
                            else if (QCoreApplication::instance())
                                ++ranBesideTheApplication;
                        });
                        if (IsGuiThread() && QCoreApplication::instance())
                            ++ranBesideTheApplication;
                        if (!pump)
                            AfxMessageBox("posted at the end", MB_OK);
                    }
                });
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (std::chrono::steady_clock::now() < until)
                if (pump)
                    ProcessGuiEvents(5);
            delete app;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stop = true;
            for (std::thread& t : posters)
                t.join();
        }
        EXPECT_GT(ranOnGui.load(), 0);
        EXPECT_EQ(ranBesideTheApplication.load(), 0);
    });
}

} // namespace

// The thread every JACK server call runs on: a call that outlasts the bound holds that thread and
// never its caller, and the calls asked meanwhile are refused at once or wait their turn.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/message_sink.h"
#include "platform/jack/jack_calls.h"
#include "support/bounded_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class JackCallsTest : public testing::Test {
protected:
    void SetUp() override { m_bound = jackcalls::SetAnswerBound(200ms); }
    void TearDown() override { jackcalls::SetAnswerBound(m_bound); }
    static bool WaitUntil(const std::atomic<bool>& flag) {
        const auto until = Clock::now() + 10s;
        while (!flag.load() && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return flag.load();
    }

    std::chrono::milliseconds m_bound{};
    CScopedMessageRecorder m_messages;
};

TEST_F(JackCallsTest, ACallInTimeRunsOnTheJackThreadAndOneInsideItRunsAtOnce) {
    std::thread::id ran, nested;
    bool onThread = false;
    EXPECT_TRUE(jackcalls::Run([&] {
        ran = std::this_thread::get_id();
        onThread = jackcalls::OnJackThread();
        EXPECT_TRUE(jackcalls::Run([&] { nested = std::this_thread::get_id(); }));
    }));
    EXPECT_NE(ran, std::this_thread::get_id());
    EXPECT_TRUE(onThread);
    EXPECT_EQ(nested, ran);
    EXPECT_FALSE(jackcalls::OnJackThread());
    EXPECT_TRUE(jackcalls::Answering());
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(JackCallsTest, ACallThatOutlastsTheBoundHoldsTheThreadNotItsCaller) {
    std::atomic<bool> release{false}, ended{false}, refusedRan{false};
    std::vector<int> order;
    const auto start = Clock::now();
    EXPECT_FALSE(jackcalls::Run([&] {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        order.push_back(1);
    }));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(jackcalls::Answering());
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The JACK server does not answer."});

    // Refused at once, said no more; a posted call waits its turn.
    const auto refusedAt = Clock::now();
    EXPECT_FALSE(jackcalls::Run([&] { refusedRan = true; }));
    EXPECT_LT(Clock::now() - refusedAt, 100ms);
    jackcalls::Post([&] {
        order.push_back(2);
        ended = true;
    });
    EXPECT_EQ(m_messages.Count(), 1);

    release = true;
    ASSERT_TRUE(WaitUntil(ended));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(refusedRan.load());
    EXPECT_TRUE(jackcalls::Answering());
    EXPECT_TRUE(jackcalls::Run([] {}));
    EXPECT_EQ(m_messages.Count(), 1);
}

// A thread's end needs glibc's unwinder, which the process's first end loads inside the loader's
// lock. libjack ends its threads and cancels them asynchronously: one cancelled inside that load
// left the lock taken for good, and the player hung at its exit or its next thread start. The
// JACK thread loads it before any client of JACK's, so that no end waits for the lock.
TEST_F(JackCallsTest, OnceTheJackThreadRunsAThreadEndsWhileTheLoadersLockIsHeld) {
    testenv::ExpectReturnsInTime("a thread's end while the loader's lock is held", [] {
        EXPECT_TRUE(jackcalls::Run([] {}));
        static std::atomic<bool> end{false};
        pthread_t ending;
        ASSERT_EQ(pthread_create(
                      &ending, nullptr,
                      [](void*) -> void* {
                          while (!end.load())
                              std::this_thread::sleep_for(1ms);
                          pthread_exit(nullptr);
                      },
                      nullptr),
                  0);
        int inside[2];
        int release[2];
        ASSERT_EQ(pipe(inside), 0);
        ASSERT_EQ(pipe(release), 0);
        setenv("FG_LOADER_HOLD_SIGNAL", std::to_string(inside[1]).c_str(), 1);
        setenv("FG_LOADER_HOLD_RELEASE", std::to_string(release[0]).c_str(), 1);
        std::thread holder([] { dlopen(LOADER_HOLD_PATH, RTLD_NOW | RTLD_LOCAL); });
        char byte = 0;
        ASSERT_EQ(read(inside[0], &byte, 1), 1); // the constructor runs: the lock is held
        end.store(true);
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 5;
        const int joined = pthread_timedjoin_np(ending, nullptr, &until);
        EXPECT_EQ(joined, 0) << "the thread's end waited for the loader's lock";
        ASSERT_EQ(write(release[1], &byte, 1), 1);
        holder.join();
        if (joined != 0)
            pthread_join(ending, nullptr);
    });
}

} // namespace

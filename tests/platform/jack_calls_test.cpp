// The thread every JACK server call runs on: a call that outlasts the bound holds that thread and
// never its caller, and the calls asked meanwhile are refused at once or wait their turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/message_sink.h"
#include "platform/jack/jack_calls.h"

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

} // namespace

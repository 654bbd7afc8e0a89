// The latency benchmark's note timer: a path that loses notes or delivers them late still gives
// the latency of what arrived and the count lost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "note_timer.h"

namespace {

using namespace std::chrono_literals;

// Delivers each note on a thread after a delay, or not at all, in the order of a plan.
class CLossyPath {
public:
    struct Step {
        bool delivered;
        std::chrono::milliseconds delay;
    };
    explicit CLossyPath(std::vector<Step> plan) : m_plan(std::move(plan)) {}
    ~CLossyPath() {
        for (std::thread& t : m_threads)
            t.join();
    }
    void Send(CNoteTimer& timer, int key) {
        const Step step = m_sent < m_plan.size() ? m_plan[m_sent] : Step{true, 0ms};
        ++m_sent;
        if (!step.delivered)
            return;
        m_threads.emplace_back([&timer, key, step] {
            std::this_thread::sleep_for(step.delay);
            timer.NoteOn(key);
        });
    }

private:
    std::vector<Step> m_plan;
    size_t m_sent = 0;
    std::vector<std::thread> m_threads;
};

TEST(NoteTimerTest, LostNotesAreCountedAndTheRestTimed) {
    const struct {
        const char* name;
        std::vector<CLossyPath::Step> plan;
        int timed;
        int arrived;
        int lost;
        double firstAtLeast; // seconds
    } cases[] = {
        {"all arrive", {{true, 0ms}, {true, 0ms}, {true, 0ms}}, 3, 3, 0, 0.0},
        {"one dropped", {{true, 0ms}, {false, 0ms}, {true, 0ms}}, 2, 2, 1, 0.0},
        // Late past the wait: counted lost; the next note is timed from its own send to its own
        // arrival, and the late one turns up after that.
        {"one late", {{true, 1200ms}, {true, 100ms}}, 1, 1, 1, 0.09},
        {"dropped in a row", {{false, 0ms}, {false, 0ms}, {false, 0ms}, {true, 0ms}}, 1, 1, 3, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path goes first, joining its late deliveries while the timer still stands.
        CLossyPath* path = nullptr;
        CNoteTimer* self = nullptr;
        CNoteTimer timer([&](int key) { path->Send(*self, key); }, 500ms, 5);
        self = &timer;
        CLossyPath lossy(c.plan);
        path = &lossy;
        std::vector<double> latencies;
        for (int n = 0; n < c.timed; ++n) {
            std::optional<double> t = timer.TimeOne();
            ASSERT_TRUE(t.has_value());
            latencies.push_back(*t);
        }
        EXPECT_EQ(timer.ArrivedCount(), c.arrived);
        EXPECT_EQ(timer.LostCount(), c.lost);
        EXPECT_GE(latencies[0], c.firstAtLeast);
        EXPECT_LT(latencies[0], 0.5) << "never the wait of a lost note";
    }
}

TEST(NoteTimerTest, GivesUpAfterTooManyLostInARow) {
    CNoteTimer timer([](int) {}, 10ms, 4);
    EXPECT_FALSE(timer.TimeOne().has_value());
    EXPECT_EQ(timer.LostCount(), 4);
    EXPECT_EQ(timer.ArrivedCount(), 0);
}

} // namespace

/*
 * Checks that CPerfTimer readings grow from one start, that starting again brings them back down,
 * and that a timer created unstarted still reads zero or more.
 */
#include <gtest/gtest.h>
#include <thread>

#include "model/perf_timer.h"

TEST(PerfTimer, ReadingsGrowFromOneStartAndLapsRestart) {
    CPerfTimer t(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    float a = t.GetElapsedSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    float b = t.GetElapsedSeconds();
    EXPECT_GT(a, 0.004f);
    EXPECT_GT(b, a);
    t.Start();
    EXPECT_LT(t.GetElapsedSeconds(), b);

    CPerfTimer never(false); // defined even before Start
    EXPECT_GE(never.GetElapsedSeconds(), 0.0f);
}

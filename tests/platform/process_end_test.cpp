// The process's end after main: exit's finalizers that wait for ever (on a lock a cancelled thread
// left taken) do not hold it past the bound, and an end in time is left as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/base/process_end.h"

namespace {

using namespace std::chrono_literals;

TEST(ProcessEndTest, AnEndThatOutlastsTheBoundEndsWithItsCodeAndOneInTimeIsLeftAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60);
            processend::Prepare();
            std::atexit([] {
                for (;;)
                    pause();
            });
            processend::Arm(7, 200ms);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "cut short");
    // In time: its own finalizers run (the line is written by one), and nothing is said.
    EXPECT_EXIT(
        {
            alarm(60);
            processend::Prepare();
            std::atexit([] { std::fputs("finalized\n", stderr); });
            processend::Arm(3, 30s);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "^finalized\n$");
}

} // namespace

// Runs a piece of a test that could deadlock in a fresh process of the test program (gtest's
// "threadsafe" death-test style starts it anew and runs the test up to this point), which an
// alarm ends when the piece has not returned in time: a deadlock fails the test, never hangs the
// run. Failures inside the piece fail the test too, and the child writes them where the parent
// shows them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testenv {

// The bound only catches a hang; nothing is asserted about speed.
inline constexpr unsigned kDeadlockSeconds = 60;
// The room a piece gives each JACK server it starts: the fixture waits up to two minutes for a
// free server slot while the machine's are all in use.
inline constexpr unsigned kServerStartSeconds = 120;

// The child's failures so far (the fixture's set-up's too), on its standard error: the only
// output of it the parent shows.
inline void PrintFailuresToStderr() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return;
    const testing::TestResult& result = *info->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& r = result.GetTestPartResult(i);
        if (r.failed())
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                         r.message());
    }
}

// seconds: a longer bound for a piece that starts many servers (the thread sanitizer's build
// runs it several times slower).
template <class F> void ExpectReturnsInTime(const char* what, F piece, unsigned seconds = kDeadlockSeconds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(seconds);
            piece();
            PrintFailuresToStderr();
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << what << " (a child ended by SIGALRM did not return within " << seconds << " s)";
}

} // namespace testenv

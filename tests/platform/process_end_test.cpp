// The process's end after main: exit's finalizers that wait for ever (on a lock a cancelled thread
// left taken) do not hold it past the bound, an end in time is left as it is, and the last saves'
// syncs are not cut short.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/process_end.h"
#include "support/scratch_mount.h"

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

// Saves just before the end reach the disk: the exit's own wait for the background syncs (up to
// 10 s) is not cut short by the bound. Three files of 48 KB at 16 KB/s: about 9 s to the device.
TEST(ProcessEndTest, TheLastSavesReachTheDiskBeforeTheEnd) {
    testenv::ScratchExt4 disk("", "");
    if (!disk.Mounted())
        GTEST_SKIP() << "no ext4 file system could be made and mounted";
    struct stat st {};
    ASSERT_EQ(stat(disk.Path().c_str(), &st), 0);
    const testenv::SlowWrites slow(st.st_dev, 16384);
    if (!slow.Made())
        GTEST_SKIP() << "no blkio cgroup to hold writes back";
    const std::string target = disk / "saved";
    const size_t size = 48 * 1024;
    int input[2], errors[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(errors), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const std::string sizeText = std::to_string(size);
    char* args[] = {const_cast<char*>(SAVE_THEN_END_PATH), const_cast<char*>(target.c_str()),
                    const_cast<char*>(sizeText.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, SAVE_THEN_END_PATH, &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(errors[1]);
    ASSERT_TRUE(slow.Join(child));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(input[1], "g", 1), 1);
    close(input[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    close(errors[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "") << "after " << took.count() << " ms";
    const testenv::ScratchExt4 crashed(disk, testenv::ScratchExt4::AsACrashLeftIt{});
    ASSERT_TRUE(crashed.Mounted());
    for (const char* name : {"saved0", "saved1", "saved2"})
        EXPECT_EQ(testenv::ReadBytes(crashed / name).size(), size)
            << name << " after " << took.count() << " ms";
}

} // namespace

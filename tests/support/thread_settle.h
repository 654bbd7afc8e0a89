// Lets the process's thread count settle before a test counts /proc/self/task.
#pragma once
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testenv {

// Starts and joins one thread (a sanitizer's runtime starts a helper thread along with the
// program's first), then waits until that thread has left /proc/self/task: the join returns
// before the kernel has taken the finished thread's entry away.
inline void SettleThreads() {
    std::atomic<long> tid{0};
    std::thread([&] { tid = syscall(SYS_gettid); }).join();
    const std::string entry = "/proc/self/task/" + std::to_string(tid.load());
    struct stat st;
    for (int i = 0; i < 2000 && stat(entry.c_str(), &st) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace testenv

#include "platform/base/process_end.h"

#include <unistd.h>

#include <atomic>
#include <semaphore>
#include <thread>

#include "platform/base/background_sync.h"

namespace processend {

namespace {

struct Watch {
    std::binary_semaphore armed{0};
    std::atomic<int> code{0};
    std::atomic<long long> boundMs{0};
    std::atomic<bool> started{false};
};

// Never destroyed: the watch runs on through exit.
Watch& W() {
    static auto* watch = new Watch;
    return *watch;
}

void Watching() {
    Watch& w = W();
    w.armed.acquire();
    // The exit waits for the last saves' syncs (bounded there): the bound counts from their end.
    WaitForBackgroundSyncs(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(w.boundMs.load()));
    static const char kText[] = "[flowgrid] The program's end outlasted its bound and was cut short.\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(w.code.load());
}

} // namespace

void Prepare() {
    if (W().started.exchange(true))
        return;
    std::thread(Watching).detach();
}

void Arm(int code, std::chrono::milliseconds bound) {
    Watch& w = W();
    if (!w.started.load())
        return;
    w.code.store(code);
    w.boundMs.store(bound.count());
    w.armed.release();
}

} // namespace processend

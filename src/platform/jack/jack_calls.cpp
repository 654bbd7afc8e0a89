#include "platform/jack/jack_calls.h"

#include <jack/jack.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "platform/base/message_sink.h"

namespace jackcalls {

namespace {

// What a caller waiting for its call shares with the JACK thread.
struct Waiter {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
};

struct Job {
    std::function<void()> call;
    std::shared_ptr<Waiter> waiter; // null for a posted call
};

struct CallThread {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Job> jobs;
    bool started = false;
    std::thread::id id;
    std::function<void()> beforeCall;
    std::function<void()> afterCall;
    std::chrono::milliseconds bound{5000};
    // A call outlasted its bound and still holds the thread.
    std::atomic<bool> overdue{false};
    // The text has been said since the calls were last answered.
    std::atomic<bool> said{false};
};

// Never destroyed: the thread may still wait inside libjack when the process ends.
CallThread& T() {
    static auto* thread = new CallThread;
    return *thread;
}

void* EndAtOnce(void*) {
    pthread_exit(nullptr);
}

// libjack ends its threads with pthread_exit and cancels them asynchronously (a close, an open
// that fails). The process's first such end loads glibc's unwinder inside the loader's lock: a
// thread cancelled there leaves that lock taken for good, and every later thread start and the
// process's exit wait for it. One end here, before any client of JACK's, loads it.
void LoadUnwinder() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, EndAtOnce, nullptr) == 0)
        pthread_join(thread, nullptr);
}

void Loop() {
    LoadUnwinder();
    CallThread& t = T();
    for (;;) {
        Job job;
        std::function<void()> hook;
        std::function<void()> after;
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            t.queued.wait(lock, [&] { return !t.jobs.empty(); });
            job = std::move(t.jobs.front());
            t.jobs.pop_front();
            hook = t.beforeCall;
            after = t.afterCall;
        }
        if (job.waiter) {
            std::lock_guard<std::mutex> lock(job.waiter->mutex);
            if (job.waiter->abandoned)
                continue; // its caller gave up before it began
        }
        if (hook)
            hook();
        job.call();
        if (after)
            after();
        if (job.waiter) {
            std::lock_guard<std::mutex> lock(job.waiter->mutex);
            job.waiter->done = true;
            job.waiter->ended.notify_all();
        }
        // Whatever held the thread has ended: the servers answer again.
        t.overdue.store(false);
        t.said.store(false);
    }
}

void Enqueue(Job job) {
    CallThread& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.started) {
        std::thread thread(Loop);
        t.id = thread.get_id();
        thread.detach();
        t.started = true;
    }
    t.jobs.push_back(std::move(job));
    t.queued.notify_one();
}

void SilentJack(const char*) {}

} // namespace

bool Run(const std::function<void()>& call) {
    if (OnJackThread()) {
        call();
        return true;
    }
    CallThread& t = T();
    if (t.overdue.load())
        return false;
    std::chrono::milliseconds bound;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        bound = t.bound;
    }
    auto waiter = std::make_shared<Waiter>();
    Enqueue({call, waiter});
    {
        std::unique_lock<std::mutex> lock(waiter->mutex);
        if (waiter->ended.wait_for(lock, bound, [&] { return waiter->done; }))
            return true;
        waiter->abandoned = true;
        t.overdue.store(true);
    }
    if (!t.said.exchange(true))
        AfxMessageBox(kNoAnswerText, MB_OK | MB_ICONWARNING);
    return false;
}

void Post(std::function<void()> call) {
    Enqueue({std::move(call), nullptr});
}

bool Answering() {
    return !T().overdue.load();
}

bool OnJackThread() {
    CallThread& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.started && t.id == std::this_thread::get_id();
}

std::chrono::milliseconds SetAnswerBound(std::chrono::milliseconds bound) {
    CallThread& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto previous = t.bound;
    t.bound = bound;
    return previous;
}

void SetBeforeCallHook(std::function<void()> hook) {
    CallThread& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.beforeCall = std::move(hook);
}

void SetAfterCallHook(std::function<void()> hook) {
    CallThread& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.afterCall = std::move(hook);
}

void QuietJackLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(SilentJack);
        jack_set_info_function(SilentJack);
    });
}

} // namespace jackcalls

// The GUI thread's turns while a device keeps sending: a sender that never stops by itself, a
// schematic that spends time on each piece it receives, and the application's event loop run with
// the sync-event timer while another thread asks it for turns (a posted call, as input, a deletion
// and the exit arrive), each once the one before has run.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "engine/sync_event.h"
#include "platform/ui/application.h"

namespace testenv {

// Busy for a while, as a schematic that works on each piece it receives.
inline void SpendTime(std::chrono::microseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Numbered text, so that every position of the stream is told apart: "0000000;0000001;...".
inline std::string NumberedText(std::size_t from, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = from; i < from + count; ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%07zu;", i / 8);
        text.push_back(number[i % 8]);
    }
    return text;
}

// Writes a piece of numbered text every `every`, until Stop, a failed write (the far end went) or
// `limit`, which only keeps a broken build from sending for ever. write returns the bytes it took,
// 0 or -1 with EAGAIN when there is no room now, -1 otherwise.
class SteadySender {
public:
    using Write = std::function<ssize_t(const char* data, std::size_t size)>;

    SteadySender(Write write, std::size_t piece, std::chrono::microseconds every,
                 std::chrono::seconds limit = std::chrono::seconds(8))
        : m_write(std::move(write)) {
        m_thread = std::thread([this, piece, every, limit] { Run(piece, every, limit); });
    }
    ~SteadySender() { Stop(); }
    SteadySender(const SteadySender&) = delete;
    SteadySender& operator=(const SteadySender&) = delete;

    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // After Stop: every byte the writes took.
    std::string Sent() const { return NumberedText(0, m_sent); }
    // Still sending: neither stopped, nor failed, nor at its limit.
    bool Sending() const { return !m_done; }

private:
    void Run(std::size_t piece, std::chrono::microseconds every, std::chrono::seconds limit) {
        Send(piece, every, limit);
        m_done = true;
    }
    void Send(std::size_t piece, std::chrono::microseconds every, std::chrono::seconds limit) {
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (!m_stop && std::chrono::steady_clock::now() < start + limit) {
            const std::string text = NumberedText(m_sent, piece);
            const ssize_t n = m_write(text.data(), text.size());
            if (n > 0)
                m_sent += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return;
            next += every;
            std::this_thread::sleep_until(next);
        }
    }

    Write m_write;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::size_t m_sent = 0; // sender thread; read after Stop
};

// Whether got is the whole of sent (or, when !whole, its beginning): nothing lost, doubled or out
// of order.
inline testing::AssertionResult ReceivedInOrder(const std::string& got, const std::string& sent, bool whole) {
    if (got.size() > sent.size() || (whole && got.size() != sent.size()))
        return testing::AssertionFailure() << got.size() << " bytes received of " << sent.size() << " sent";
    const auto differs = std::mismatch(got.begin(), got.end(), sent.begin());
    if (differs.first != got.end())
        return testing::AssertionFailure() << "the bytes differ from byte " << (differs.first - got.begin());
    return testing::AssertionSuccess();
}

struct GuiTurn {
    const char* what;
    std::function<void()> run; // on the GUI thread
    double waitedMs = -1;      // from the ask to the run; -1 when it never ran
};

// Runs the application's event loop on this, its thread, with the sync-event timer, while another
// thread asks for the turns: the first after `first`, each next once the one before has run or
// `limit` has passed. The loop ends after the last turn has run (that turn is the exit).
inline void AskGuiTurns(std::vector<GuiTurn>& turns, std::chrono::milliseconds first,
                        std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::mutex mutex;
    std::condition_variable ran;
    std::size_t runs = 0;
    StartSyncEventTimer();
    std::thread asker([&] {
        std::this_thread::sleep_for(first);
        for (std::size_t i = 0; i < turns.size(); ++i) {
            const auto asked = std::chrono::steady_clock::now();
            PostToGuiThread([&, i, asked] {
                turns[i].run();
                turns[i].waitedMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                        .count();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++runs;
                }
                ran.notify_all();
                if (i + 1 == turns.size())
                    QCoreApplication::quit();
            });
            std::unique_lock<std::mutex> lock(mutex);
            ran.wait_for(lock, limit, [&] { return runs > i; });
        }
    });
    QCoreApplication::exec();
    asker.join();
    StopSyncEventTimer();
}

} // namespace testenv

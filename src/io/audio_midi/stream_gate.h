// Whether a DirectSound stream's callback may go into the engine, and since when the one in
// progress is in: a stop shuts the gate, then waits for that callback to come out, a bound at
// most. A callback inside a plug-in that hangs would hold a close of the stream (PortAudio's, or a
// JACK client's deactivation, which joins its thread) without a bound; such a stream is given up.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/block_hooks.h"

class CStreamGate {
public:
    // Audio thread: marks the callback in, then false when the gate is shut (play silence). Marked
    // before the look, which a stop makes after shutting the gate.
    bool Enter() {
        m_since.store(Now());
        return m_open.load();
    }
    void Leave() { m_since.store(0); }

    // Shuts the gate, then waits for the callback in progress to leave, at most the engine's bound
    // counted from when it went in. False when it has not.
    bool ShutAndWaitOut() {
        m_open.store(false);
        const std::int64_t bound =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(CBlockHooks::kAnswerBound)
                .count();
        for (;;) {
            const std::int64_t since = m_since.load();
            if (since == 0)
                return true;
            if (Now() - since >= bound)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static std::int64_t Now() {
        return std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count());
    }

    std::atomic<bool> m_open{true};
    std::atomic<std::int64_t> m_since{0}; // steady-clock ticks; 0 when no callback is in
};

// Times notes through a path that may lose some. Each note carries its own key, so a lost note
// that turns up late is not taken for the next one; a lost note is counted and another is sent.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

class CNoteTimer {
public:
    using Clock = std::chrono::steady_clock;

    CNoteTimer(std::function<void(int key)> send, Clock::duration timeout, int maxLostInARow)
        : m_send(std::move(send)), m_timeout(timeout), m_maxLostInARow(maxLostInARow) {}

    // From the receiving thread, for every note on.
    void NoteOn(int key) { m_lastKey.store(key, std::memory_order_release); }

    // Sends notes until one arrives and gives its latency in seconds; nothing once
    // maxLostInARow notes in a row were lost.
    std::optional<double> TimeOne() {
        for (int tries = 0; tries < m_maxLostInARow; ++tries) {
            const int key = NextKey();
            const Clock::time_point start = Clock::now();
            m_send(key);
            while (m_lastKey.load(std::memory_order_acquire) != key) {
                if (Clock::now() - start > m_timeout)
                    break;
                std::this_thread::yield();
            }
            if (m_lastKey.load(std::memory_order_acquire) == key) {
                ++m_arrived;
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
            ++m_lost;
        }
        return std::nullopt;
    }

    int ArrivedCount() const { return m_arrived; }
    int LostCount() const { return m_lost; }

private:
    // Keys 1 to 127 in turn: a note lost 127 sends ago is long given up.
    int NextKey() {
        m_key = m_key % 127 + 1;
        return m_key;
    }

    std::function<void(int)> m_send;
    Clock::duration m_timeout;
    int m_maxLostInARow;
    std::atomic<int> m_lastKey{0};
    int m_key = 0;
    int m_arrived = 0;
    int m_lost = 0;
};

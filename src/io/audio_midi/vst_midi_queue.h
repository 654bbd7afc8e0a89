// A bounded lock-free queue of short MIDI messages: any number of threads push, one thread pops.
// A full queue drops what is pushed. Neither side allocates or blocks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct VstShortMidi {
    std::uint8_t status; // with the channel bits
    std::uint8_t data1;
    std::uint8_t data2;
};

template <std::size_t N> class CVstMidiQueue {
    static_assert((N & (N - 1)) == 0, "a power of two");

public:
    CVstMidiQueue() {
        for (std::size_t i = 0; i < N; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    CVstMidiQueue(const CVstMidiQueue&) = delete;
    CVstMidiQueue& operator=(const CVstMidiQueue&) = delete;

    // False (and nothing queued) when full.
    bool Push(const VstShortMidi& m) {
        std::size_t pos = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[pos & (N - 1)];
            const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            const std::intptr_t diff = std::intptr_t(seq) - std::intptr_t(pos);
            if (diff == 0) {
                if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = m;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                pos = m_tail.load(std::memory_order_relaxed);
            }
        }
    }
    // The single consumer; false when empty.
    bool Pop(VstShortMidi& m) {
        Cell& cell = m_cells[m_head & (N - 1)];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        if (std::intptr_t(seq) - std::intptr_t(m_head + 1) < 0)
            return false;
        m = cell.value;
        cell.sequence.store(m_head + N, std::memory_order_release);
        ++m_head;
        return true;
    }
    std::uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        VstShortMidi value;
    };
    Cell m_cells[N];
    std::atomic<std::size_t> m_tail{0};
    std::size_t m_head = 0;
    std::atomic<std::uint64_t> m_dropped{0};
};

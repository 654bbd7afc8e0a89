// A single-producer, single-consumer ring of byte records. Either side may be JACK's real-time
// thread (the producer of an input, the consumer of an output): neither locks nor allocates. A
// record that does not fit is dropped and counted.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class MidiByteRing {
public:
    // capacity is rounded up to a power of two.
    explicit MidiByteRing(size_t capacity) {
        size_t size = 64;
        while (size < capacity)
            size <<= 1;
        m_buffer = std::make_unique<unsigned char[]>(size);
        m_mask = size - 1;
    }
    MidiByteRing(const MidiByteRing&) = delete;
    MidiByteRing& operator=(const MidiByteRing&) = delete;

    size_t Capacity() const { return m_mask + 1; }

    // Producer side: whether a record of length bytes fits now.
    bool HasRoom(size_t length) const {
        const size_t head = m_head.load(std::memory_order_relaxed);
        const size_t tail = m_tail.load(std::memory_order_acquire);
        return length <= UINT32_MAX && sizeof(uint32_t) + length <= Capacity() - (head - tail);
    }

    // Producer side. False when the record was dropped (no room).
    bool Push(const unsigned char* bytes, size_t length) {
        m_offered.fetch_add(1, std::memory_order_relaxed);
        const size_t head = m_head.load(std::memory_order_relaxed);
        const size_t tail = m_tail.load(std::memory_order_acquire);
        const size_t needed = sizeof(uint32_t) + length;
        if (length > UINT32_MAX || needed > Capacity() - (head - tail)) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        const uint32_t header = uint32_t(length);
        Write(head, reinterpret_cast<const unsigned char*>(&header), sizeof header);
        Write(head + sizeof header, bytes, length);
        m_head.store(head + needed, std::memory_order_release);
        return true;
    }

    // Consumer side: copies the oldest record into out and returns its length; -1 when the ring
    // is empty. A record longer than outCapacity is skipped (returns -2).
    long Pop(unsigned char* out, size_t outCapacity) {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        const size_t head = m_head.load(std::memory_order_acquire);
        if (head == tail)
            return -1;
        uint32_t length = 0;
        Read(tail, reinterpret_cast<unsigned char*>(&length), sizeof length);
        long result = -2;
        if (length <= outCapacity) {
            Read(tail + sizeof length, out, length);
            result = long(length);
        }
        m_tail.store(tail + sizeof length + length, std::memory_order_release);
        return result;
    }

    // Consumer side: the length of the oldest record, -1 when the ring is empty.
    long PeekLength() const {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        const size_t head = m_head.load(std::memory_order_acquire);
        if (head == tail)
            return -1;
        uint32_t length = 0;
        Read(tail, reinterpret_cast<unsigned char*>(&length), sizeof length);
        return long(length);
    }
    // Consumer side: removes the oldest record unread.
    void DropFront() {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (m_head.load(std::memory_order_acquire) == tail)
            return;
        uint32_t length = 0;
        Read(tail, reinterpret_cast<unsigned char*>(&length), sizeof length);
        m_tail.store(tail + sizeof length + length, std::memory_order_release);
    }

    bool Empty() const {
        return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire);
    }
    uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Every record offered to Push, taken or dropped.
    uint64_t Offered() const { return m_offered.load(std::memory_order_relaxed); }

private:
    void Write(size_t at, const unsigned char* bytes, size_t length) {
        const size_t start = at & m_mask;
        const size_t first = length < Capacity() - start ? length : Capacity() - start;
        std::memcpy(m_buffer.get() + start, bytes, first);
        std::memcpy(m_buffer.get(), bytes + first, length - first);
    }
    void Read(size_t at, unsigned char* out, size_t length) const {
        const size_t start = at & m_mask;
        const size_t first = length < Capacity() - start ? length : Capacity() - start;
        std::memcpy(out, m_buffer.get() + start, first);
        std::memcpy(out + first, m_buffer.get(), length - first);
    }

    std::unique_ptr<unsigned char[]> m_buffer;
    size_t m_mask = 0;
    alignas(64) std::atomic<size_t> m_head{0}; // written by the producer
    alignas(64) std::atomic<size_t> m_tail{0}; // written by the consumer
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_offered{0};
};

// The input decoder, the per-port ring and the real-time rules of the input callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/midi/midi_decode.h"
#include "platform/midi/midi_ports.h"
#include "platform/midi/midi_ring.h"

// ---- Counting allocation functions ------------------------------------------------------------
// The thread sanitizer's runtime brings allocation functions of its own, which cannot be
// replaced: there the count stays off.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FG_NO_COUNTING_NEW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FG_NO_COUNTING_NEW 1
#endif

namespace {
std::atomic<long> g_allocations{0};
thread_local bool t_counting = false;

[[maybe_unused]] void* Allocate(size_t size) {
    if (t_counting)
        g_allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

#ifndef FG_NO_COUNTING_NEW
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

struct Decoded {
    std::vector<uint32_t> shorts;
    std::vector<std::vector<unsigned char>> pieces;
};

Decoded Decode(const std::vector<unsigned char>& bytes) {
    Decoded d;
    DecodeMidiRecord(
        bytes.data(), bytes.size(), [&](uint32_t m) { d.shorts.push_back(m); },
        [&](const unsigned char* b, size_t n) { d.pieces.emplace_back(b, b + n); });
    return d;
}

std::vector<unsigned char> Sysex(size_t length) {
    std::vector<unsigned char> s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<unsigned char>(i % 0x80);
    s.front() = 0xF0;
    s.back() = 0xF7;
    return s;
}

TEST(MidiDecode, ChannelMessagesPackAndEverythingElseIsDropped) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::vector<uint32_t> shorts;
    } cases[] = {
        {{0x92, 60, 100}, {0x643C92}},
        {{0x80, 1, 2}, {0x020180}},
        {{0xAF, 127, 127}, {0x7F7FAF}},
        {{0xB3, 7, 0}, {0x0007B3}},
        {{0xC5, 7}, {0x0007C5}},       // two bytes on the wire
        {{0xDF, 99}, {0x0063DF}},
        {{0xE0, 0, 64}, {0x400000 | 0xE0}},
        {{0xC5, 7, 9}, {0x0007C5}},    // a third byte is not data of a program change
        {{0xF8}, {}},                  // clock
        {{0xFE}, {}},                  // active sensing
        {{0xF2, 1, 2}, {}},            // song position
        {{0xF7}, {}},
        {{0x90, 60}, {}},              // incomplete
        {{0x90}, {}},
        {{0x90, 0x80, 1}, {}},         // a status byte where data belongs
        {{0x3C, 0x40}, {}},            // data without status
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.shorts, c.shorts);
        EXPECT_TRUE(d.pieces.empty());
    }
}

TEST(MidiDecode, SysexComesInPiecesOfAtMostAThousandBytes) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
    } cases[] = {{2, {2}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<unsigned char> sysex = Sysex(c.length);
        const Decoded d = Decode(sysex);
        EXPECT_TRUE(d.shorts.empty());
        std::vector<size_t> sizes;
        std::vector<unsigned char> joined;
        for (const auto& p : d.pieces) {
            sizes.push_back(p.size());
            joined.insert(joined.end(), p.begin(), p.end());
        }
        EXPECT_EQ(sizes, c.pieces);
        EXPECT_EQ(joined, sysex);
    }
}

// Any status byte but a real-time one ends a system-exclusive message; what follows it in the
// record is decoded on its own, message by message.
TEST(MidiDecode, ASysexEndsAtTheNextStatusByte) {
    using Bytes = std::vector<unsigned char>;
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Bytes> pieces;
        std::vector<uint32_t> shorts;
    } cases[] = {
        {"unterminated, then program change, control change and note-on",
         {0xF0, 1, 2, 0xC0, 5, 0xB0, 7, 100, 0x90, 60, 100},
         {{0xF0, 1, 2}},
         {0x05C0, 0x6407B0, 0x643C90}},
        {"terminated, then a note", {0xF0, 1, 0xF7, 0x91, 60, 0}, {{0xF0, 1, 0xF7}}, {0x003C91}},
        {"two in one record", {0xF0, 1, 0xF7, 0xF0, 2, 3}, {{0xF0, 1, 0xF7}, {0xF0, 2, 3}}, {}},
        {"a new sysex ends the open one", {0xF0, 1, 0xF0, 2, 0xF7}, {{0xF0, 1}, {0xF0, 2, 0xF7}}, {}},
        {"real-time bytes stay inside", {0xF0, 1, 0xF8, 2, 0xFE, 0xF7}, {{0xF0, 1, 0xF8, 2, 0xFE, 0xF7}}, {}},
        {"a system common message ends it and is dropped",
         {0xF0, 1, 0xF2, 1, 2, 0x80, 1, 2},
         {{0xF0, 1}},
         {0x020180}},
        {"an incomplete message after it is dropped", {0xF0, 1, 0x90, 60}, {{0xF0, 1}}, {}},
        {"a lone start byte", {0xF0}, {{0xF0}}, {}},
        {"a real-time byte between data bytes is passed over", {0x90, 60, 0xF8, 100}, {}, {0x643C90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.pieces, c.pieces);
        EXPECT_EQ(d.shorts, c.shorts);
    }
}

// A port's records in turn: a sysex one record leaves open goes on with the data bytes that
// start the next (as when a sender splits a long one over several events), until a status byte.
TEST(MidiDecode, ASysexLeftOpenGoesOnInThePortsNextRecord) {
    using Bytes = std::vector<unsigned char>;
    Bytes long1500(1500, 0x11);
    long1500.back() = 0xF7;
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::vector<Bytes> pieces;
        std::vector<uint32_t> shorts;
    } cases[] = {
        {"ended in the next record", {{0xF0, 1, 2}, {3, 4, 0xF7}}, {{0xF0, 1, 2}, {3, 4, 0xF7}}, {}},
        {"over three records, the last only its end byte",
         {{0xF0, 1}, {2}, {0xF7}},
         {{0xF0, 1}, {2}, {0xF7}},
         {}},
        {"a record of real-time bytes leaves it open",
         {{0xF0, 1}, {0xF8}, {0xFE, 2, 0xF7}},
         {{0xF0, 1}, {2, 0xF7}},
         {}},
        {"a long continuation comes in pieces",
         {{0xF0, 1}, long1500},
         {{0xF0, 1}, Bytes(1000, 0x11), Bytes(long1500.begin() + 1000, long1500.end())},
         {}},
        {"a note ends it; later data bytes are stray",
         {{0xF0, 1}, {0x90, 60, 100}, {2, 0xF7}},
         {{0xF0, 1}},
         {0x643C90}},
        {"a continuation then a note in one record",
         {{0xF0, 1}, {2, 0x90, 60, 100}},
         {{0xF0, 1}, {2}},
         {0x643C90}},
        {"an ended one goes on with nothing", {{0xF0, 1, 0xF7}, {2, 3}, {0xF7}}, {{0xF0, 1, 0xF7}}, {}},
        {"a new one ends the open one",
         {{0xF0, 1}, {0xF0, 2}, {3, 0xF7}},
         {{0xF0, 1}, {0xF0, 2}, {3, 0xF7}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        bool open = false;
        for (const Bytes& record : c.records)
            DecodeMidiRecord(
                record.data(), record.size(), [&](uint32_t m) { d.shorts.push_back(m); },
                [&](const unsigned char* b, size_t n) { d.pieces.emplace_back(b, b + n); }, &open);
        EXPECT_EQ(d.pieces, c.pieces);
        EXPECT_EQ(d.shorts, c.shorts);
        EXPECT_FALSE(open);
    }
    // Without a port's state each record stands alone.
    EXPECT_EQ(Decode({3, 4, 0xF7}).pieces, std::vector<Bytes>{});
}

TEST(MidiRing, RecordsComeOutInOrderAcrossTheWrapAndOverflowIsCounted) {
    MidiByteRing ring(256);
    std::vector<unsigned char> out(256);
    // Records of changing lengths walk the write position around the buffer many times.
    unsigned char next = 0;
    unsigned char expect = 0;
    for (int round = 0; round < 500; ++round) {
        const size_t length = size_t(1 + round % 37);
        std::vector<unsigned char> record(length);
        for (auto& b : record)
            b = next++;
        ASSERT_TRUE(ring.Push(record.data(), record.size()));
        const long n = ring.Pop(out.data(), out.size());
        ASSERT_EQ(n, long(length));
        for (long i = 0; i < n; ++i)
            ASSERT_EQ(out[size_t(i)], expect++) << "round " << round;
    }
    EXPECT_EQ(ring.Pop(out.data(), out.size()), -1);

    // 256 bytes hold 25 records of 10 (4 header bytes + 6 data); the rest is dropped and counted.
    const unsigned char six[6] = {1, 2, 3, 4, 5, 6};
    int accepted = 0;
    for (int i = 0; i < 40; ++i)
        accepted += ring.Push(six, 6) ? 1 : 0;
    EXPECT_EQ(accepted, 25);
    EXPECT_EQ(ring.Dropped(), 15u);
    // A record larger than the whole ring is dropped, not written.
    std::vector<unsigned char> huge(300, 0x11);
    EXPECT_FALSE(ring.Push(huge.data(), huge.size()));
    int popped = 0;
    while (ring.Pop(out.data(), out.size()) == 6)
        ++popped;
    EXPECT_EQ(popped, 25);
}

class NullReceiver : public midi::CMIDIReceiver {
public:
    void OnLongMessage(const BYTE*, DWORD, DWORD) override {}
    void OnShortMessage(DWORD, DWORD) override {}
};

TEST(MidiInputCallback, NeverAllocatesAndCountsWhatTheRingCannotTake) {
    NullReceiver receiver;
    midi::CMIDIInDevice* device = MidiNewDetachedInDevice(&receiver);
    // Short messages, a clock byte and a sysex, as RtMidi hands them over.
    std::vector<std::vector<unsigned char>> messages = {{0x90, 60, 100}, {0xC0, 5}, {0xF8}, Sysex(300)};
    g_allocations = 0;
    t_counting = true;
    for (int i = 0; i < 10000; ++i)
        MidiInputCallback(0.0, &messages[size_t(i) % messages.size()], device);
    t_counting = false;
#ifndef FG_NO_COUNTING_NEW
    EXPECT_EQ(g_allocations.load(), 0);
#endif
    // Nothing drains this device's ring: most of the 10,000 records were dropped and counted.
    EXPECT_GT(MidiDeviceDroppedCount(device), 5000u);
    MidiDeleteDetachedInDevice(device);
}

} // namespace

/*
 * Exercises the low-address arena through its public functions and through classes derived from
 * CArenaObject. The tests look at where blocks lie and what they hold, fill the arena until it
 * refuses, share it between threads and route new and delete through it. They all work on the
 * process's one arena, so a test that checks for leftovers compares usage with the figure taken at
 * its own start, and a block left allocated takes room from later tests.
 */
#include "platform/arena/arena.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The end a + n is exclusive, so a block that stops exactly at kArenaLimit still counts as inside.
bool InLowRange(const void* p, std::size_t n) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    return a >= kArenaLowest && a + n <= kArenaLimit;
}

TEST(Arena, BlocksAreLowAlignedAndZeroed) {
    ASSERT_TRUE(ArenaReserve());
    for (std::size_t n : {std::size_t(1), std::size_t(16), std::size_t(100), std::size_t(4096),
                          std::size_t(1) << 20, std::size_t(8) << 20}) {
        void* p = ArenaAlloc(n);
        ASSERT_NE(p, nullptr) << n;
        // The block may be larger than asked for; the checks below cover all of it, so the slack
        // past n must be zeroed and inside the arena too.
        std::size_t usable = ArenaBlockSize(p);
        EXPECT_GE(usable, n);
        EXPECT_TRUE(InLowRange(p, usable)) << p;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(ArenaContains(p));
        EXPECT_TRUE(ArenaContains(static_cast<char*>(p) + usable - 1));
        auto* b = static_cast<unsigned char*>(p);
        EXPECT_TRUE(std::all_of(b, b + usable, [](unsigned char c) { return c == 0; }));
        ArenaFree(p);
    }
    int local = 0;
    EXPECT_FALSE(ArenaContains(&local));
    EXPECT_FALSE(ArenaContains(nullptr));
}

// The kernel starts the C heap (the program break) at a random place up to 1 GB past the
// program's image. Were that inside the range the arena reserves, the arena would get whatever
// lay on one side of it, another size at every start, and a build that fits in one run would
// not fit in the next.
TEST(Arena, SameWholeReservationAtEveryStart) {
    ASSERT_TRUE(ArenaReserve());
    // sbrk(0) reads the program break without moving it.
    const auto programBreak = reinterpret_cast<std::uintptr_t>(sbrk(0));
    EXPECT_GE(programBreak, kArenaLimit) << std::hex << programBreak;
    const ArenaStats stats = GetArenaStats();
    EXPECT_EQ(stats.base, kArenaLowest) << std::hex << stats.base;
    EXPECT_EQ(stats.capacity, kArenaReservation);
}

TEST(Arena, ReallocKeepsBytes) {
    auto* p = static_cast<std::uint8_t*>(ArenaRealloc(nullptr, 50));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 50; ++i)
        p[i] = std::uint8_t(i + 1);
    // A neighbour forces the growth to move at least once.
    void* wall = ArenaAlloc(16);
    // Grows 50 to 5000 bytes, then to 3 MB, then shrinks to 20. Only the first 20 bytes survive
    // every step, so the loop compares no more than those.
    for (std::size_t n : {std::size_t(5000), std::size_t(3) << 20, std::size_t(20)}) {
        p = static_cast<std::uint8_t*>(ArenaRealloc(p, n));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(InLowRange(p, n));
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(p[i], std::uint8_t(i + 1)) << n;
    }
    ArenaFree(p);
    ArenaFree(wall);
    EXPECT_TRUE(ArenaVerify());
}

TEST(Arena, FullArenaGivesNullThenRecovers) {
    const ArenaStats stats = GetArenaStats();
    ASSERT_GT(stats.capacity, 0u);
    EXPECT_EQ(ArenaAlloc(stats.capacity + 1), nullptr);
    // Rounding up or adding a header to a size this close to the maximum would wrap: SIZE_MAX + 16
    // is 15, which would look like a tiny request.
    EXPECT_EQ(ArenaAlloc(SIZE_MAX), nullptr);
    void* small = ArenaAlloc(32);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(ArenaRealloc(small, SIZE_MAX / 2), nullptr);
    // A failed realloc must leave the old block allocated, since it is still freed below.
    EXPECT_TRUE(ArenaContains(small));

    // Really fill it (blocks carved from untouched memory cost no pages), then give back one.
    std::vector<void*> blocks;
    // Each size is taken until it no longer fits, then half of it fills the gaps left, from 16 MB
    // down to 16 bytes.
    for (std::size_t n = std::size_t(16) << 20; n >= 16; n /= 2)
        while (void* p = ArenaAlloc(n))
            blocks.push_back(p);
    EXPECT_EQ(ArenaAlloc(16), nullptr);
    EXPECT_GE(ArenaBytesInUse(), stats.capacity - stats.capacity / 100);
    // Every block in the list holds at least 16 bytes, so giving back any one makes room for the
    // next request.
    ArenaFree(blocks.back());
    blocks.pop_back();
    void* again = ArenaAlloc(16);
    EXPECT_NE(again, nullptr);
    blocks.push_back(again);
    for (void* p : blocks)
        ArenaFree(p);
    ArenaFree(small);
    EXPECT_TRUE(ArenaVerify());
    // The arena was full, so this fits only if freed neighbours were joined into one block.
    void* merged = ArenaAlloc(std::size_t(32) << 20); // larger than any block freed above
    EXPECT_NE(merged, nullptr);
    ArenaFree(merged);
}

// Each thread checks that nobody else wrote into its blocks.
TEST(Arena, ManyThreadsAllocateFreeAndRealloc) {
    const std::size_t before = ArenaBytesInUse();
    constexpr int kThreads = 8;
    // One slot per thread needs no lock; the slots are read only after the joins.
    std::vector<int> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(t);
            struct Live {
                std::uint8_t* p;
                std::size_t n;
            };
            std::vector<Live> live;
            // Tags run from 0x10 to 0x17, distinct per thread and never the zero of a fresh block.
            const auto tag = std::uint8_t(0x10 + t);
            auto intact = [&](const Live& l) {
                return std::all_of(l.p, l.p + l.n, [tag](std::uint8_t b) { return b == tag; });
            };
            for (int i = 0; i < 20000; ++i) {
                // 0 and 1 allocate, 2 frees, 3 reallocates, so the live set tends to grow.
                int op = rng() % 4;
                if (op < 2 || live.empty()) {
                    // About one draw in 100 may reach 65535 bytes, the others stay below 512. Zero
                    // can come up, and a null result counts as a failure even then.
                    std::size_t n = rng() % 100 ? rng() % 512 : rng() % 65536;
                    auto* p = static_cast<std::uint8_t*>(ArenaAlloc(n));
                    if (!p) {
                        ++failures[t];
                        continue;
                    }
                    std::memset(p, tag, n);
                    live.push_back({p, n});
                    continue;
                }
                std::size_t k = rng() % live.size();
                if (!intact(live[k]))
                    ++failures[t];
                if (op == 2) {
                    ArenaFree(live[k].p);
                    live[k] = live.back();
                    live.pop_back();
                } else {
                    std::size_t n = rng() % 2048;
                    auto* p = static_cast<std::uint8_t*>(ArenaRealloc(live[k].p, n));
                    if (!p) {
                        ++failures[t];
                        // The old block stays in the list with its old size and is freed at the
                        // end.
                        continue;
                    }
                    // Tags the whole new size, because bytes gained by growing do not carry the
                    // tag yet.
                    std::memset(p, tag, n);
                    live[k] = {p, n};
                }
            }
            for (const Live& l : live) {
                if (!intact(l))
                    ++failures[t];
                ArenaFree(l.p);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_TRUE(ArenaVerify());
    EXPECT_EQ(ArenaBytesInUse(), before);
}

struct CWidget : CArenaObject {
    int m_value = 42;
    char m_name[100] = {};
};
struct alignas(64) COverAligned : CArenaObject {
    int m_x;
};
struct CHuge : CArenaObject {
    char m_bytes[1 << 20];
};

TEST(ArenaObject, InstancesLiveInTheArena) {
    std::unique_ptr<CWidget> one(new CWidget);
    EXPECT_TRUE(ArenaContains(one.get()));
    EXPECT_TRUE(InLowRange(one.get(), sizeof(CWidget)));
    EXPECT_EQ(one->m_value, 42);

    std::unique_ptr<CWidget[]> many(new CWidget[10]);
    EXPECT_TRUE(ArenaContains(&many[0]));
    EXPECT_TRUE(ArenaContains(&many[9].m_name[99]));

    std::unique_ptr<CWidget> quiet(new (std::nothrow) CWidget);
    EXPECT_TRUE(ArenaContains(quiet.get()));

    // An operator new in a class hides the global placement form, so this compiles only if
    // CArenaObject offers one. The buffer is on the stack, hence the explicit destructor call
    // instead of delete.
    alignas(CWidget) unsigned char buf[sizeof(CWidget)];
    CWidget* placed = new (buf) CWidget;
    EXPECT_EQ(static_cast<void*>(placed), buf);
    placed->~CWidget();
}

TEST(ArenaObject, FullArenaThrowsBadAlloc) {
    const std::size_t before = ArenaBytesInUse();
    // The division rounds down, so one more element always pushes the total past the capacity.
    const std::size_t tooMany = GetArenaStats().capacity / sizeof(CHuge) + 1;
    // The delete[] runs only if the allocation unexpectedly succeeds, and then gives the memory
    // back.
    EXPECT_THROW(delete[] new CHuge[tooMany], std::bad_alloc);
    EXPECT_EQ(new (std::nothrow) CHuge[tooMany], nullptr);
    EXPECT_THROW(delete new COverAligned, std::bad_alloc) << "the arena cannot honour 64";
    EXPECT_EQ(ArenaBytesInUse(), before);
}

struct CLabel : CArenaObject {
    std::string m_text;
};

// Under the leak checker, the process fails at exit if arena memory is not scanned for
// pointers: the string's buffer is referenced only from the arena.
TEST(ArenaObject, HeapMemoryReferencedFromTheArenaIsNoLeak) {
    static CLabel* kept = new CLabel;
    // 300 characters do not fit inside the string object itself, so the text gets a buffer on the
    // C heap.
    kept->m_text.assign(300, 'x');
    EXPECT_TRUE(ArenaContains(kept));
}

} // namespace

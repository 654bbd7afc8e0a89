/*
 * Drives CArenaHeap through allocation, reuse, merging, exhaustion, reallocation and misuse, each
 * test on a private mapping whose size it chooses. Because nothing else allocates there, tests can
 * predict addresses and fill the heap to the last block. Small live blocks are often placed as
 * guards, to keep a freed block from merging with its neighbours or with the unused top. Verify
 * checks the heap's own structure, while byte patterns written by the tests show whether contents
 * were kept, zeroed or overwritten.
 */
#include "platform/arena/arena_heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>

namespace {

// A heap over its own fresh mapping, so layouts and exhaustion are exact.
class CTestHeap {
public:
    // With the default fill the pages stay as the system gave them, which for an anonymous mapping
    // is all zero, and the heap is told so by its last argument. A fill of 0 to 255 dirties the
    // whole range first and passes false, so the heap has to clear what it hands out.
    explicit CTestHeap(std::size_t bytes, int fill = -1) : m_bytes(bytes) {
        m_mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_mem == MAP_FAILED)
            throw std::runtime_error("mmap");
        if (fill >= 0)
            std::memset(m_mem, fill, bytes);
        m_heap.emplace(m_mem, bytes, fill < 0);
    }
    ~CTestHeap() {
        // The heap goes before its memory: left to the member's own destructor, it would be
        // destroyed after the range was unmapped.
        m_heap.reset();
        munmap(m_mem, m_bytes);
    }
    CArenaHeap* operator->() { return &*m_heap; }
    CArenaHeap& operator*() { return *m_heap; }

private:
    std::size_t m_bytes;
    void* m_mem;
    std::optional<CArenaHeap> m_heap;
};

bool AllBytes(const void* p, std::size_t n, std::uint8_t v) {
    auto* b = static_cast<const std::uint8_t*>(p);
    return std::all_of(b, b + n, [v](std::uint8_t x) { return x == v; });
}

TEST(ArenaHeap, BlocksAreAlignedZeroedAndDoNotOverlap) {
    CTestHeap heap(1 << 20);
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 255, 256, 257, 1000, 4095, 65536};
    std::vector<std::pair<std::uint8_t*, std::size_t>> blocks;
    for (std::size_t n : sizes) {
        auto* p = static_cast<std::uint8_t*>(heap->Alloc(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
        std::size_t usable = heap->BlockSize(p);
        // A request for zero bytes still yields a block with at least one usable byte.
        EXPECT_GE(usable, std::max<std::size_t>(n, 1)) << n;
        EXPECT_TRUE(AllBytes(p, usable, 0)) << n;
        // Writes to the last usable byte, not just the requested ones. If BlockSize promised too
        // much, this would damage a neighbour's pattern or the heap's records, which the checks
        // after the loop would notice.
        std::memset(p, 0xA5, usable);
        blocks.emplace_back(p, usable);
    }
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
    for (auto [p, n] : blocks)
        EXPECT_TRUE(AllBytes(p, n, 0xA5));
    EXPECT_TRUE(heap->Verify());
}

TEST(ArenaHeap, ReusedMemoryIsZeroed) {
    CTestHeap heap(1 << 20);
    for (std::size_t n : {24u, 200u, 5000u}) {
        void* keep = heap->Alloc(16); // so the freed block does not just melt into the top
        void* p = heap->Alloc(n);
        // With a live block above it, p becomes a hole of its own size when freed instead of
        // joining the top, so the next request for n bytes is expected at the same address.
        void* after = heap->Alloc(16);
        std::memset(p, 0xEE, heap->BlockSize(p));
        heap->Free(p);
        void* q = heap->Alloc(n);
        EXPECT_EQ(q, p) << n;
        EXPECT_TRUE(AllBytes(q, heap->BlockSize(q), 0)) << n;
        for (void* b : {keep, q, after})
            heap->Free(b);
    }
    EXPECT_TRUE(heap->Verify());
}

TEST(ArenaHeap, DirtyMemoryIsZeroedWhenNotKnownClean) {
    CTestHeap heap(1 << 16, 0xCD);
    void* p = heap->Alloc(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, heap->BlockSize(p), 0));
}

// Every order of freeing three neighbours must leave one free range again.
TEST(ArenaHeap, NeighboursCoalesceInEveryOrder) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        CTestHeap heap(1 << 16);
        const std::size_t capacity = heap->Capacity();
        void* b[3] = {heap->Alloc(100), heap->Alloc(3000), heap->Alloc(40)};
        // Keeps the third block off the top, so that the three freed blocks can only merge with
        // each other. In the order 0, 2, 1 the middle block comes last and has to join both sides
        // at once.
        void* guard = heap->Alloc(16);
        for (int i : order) {
            heap->Free(b[i]);
            ASSERT_TRUE(heap->Verify());
        }
        // The freed range comes back whole: a block as large as all three fits where they were.
        void* merged = heap->Alloc(100 + 3000 + 40);
        EXPECT_EQ(merged, b[0]);
        heap->Free(merged);
        heap->Free(guard);
        ASSERT_TRUE(heap->Verify());
        // The largest request an empty heap can meet, so one leftover fragment would make it fail.
        EXPECT_NE(heap->Alloc(capacity - 16), nullptr) << "everything back in the top";
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ArenaHeap, ExhaustionFailsCleanlyAndRecovers) {
    CTestHeap heap(1 << 16);
    const std::size_t capacity = heap->Capacity();
    // A block costs some bytes beyond its usable size, so the full capacity cannot be had in one
    // piece, while 16 bytes less can.
    EXPECT_EQ(heap->Alloc(capacity), nullptr);
    // Rounding this size up would wrap round to a small one, so it has to be refused before that.
    EXPECT_EQ(heap->Alloc(SIZE_MAX), nullptr);
    void* all = heap->Alloc(capacity - 16);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(heap->Alloc(0), nullptr);
    heap->Free(all);

    // Fill, then free every other block: memory is there but split. 600 bytes is a size whose
    // class good-fit search skips, so the holes are found only by looking into the class.
    std::vector<void*> blocks;
    while (void* p = heap->Alloc(600))
        blocks.push_back(p);
    // Each block takes at most 640 bytes with its overhead, and less than one block's worth may be
    // left unused.
    EXPECT_GE(blocks.size() * 640, capacity - 640);
    std::vector<void*> holes, refilled;
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        heap->Free(blocks[i]);
        holes.push_back(blocks[i]);
    }
    EXPECT_EQ(heap->Alloc(2000), nullptr);
    while (void* p = heap->Alloc(600))
        refilled.push_back(p);
    // Holes may be refilled in any order, hence the sort. The holes themselves are already
    // ascending, as the empty heap handed out its blocks from low to high addresses.
    std::sort(refilled.begin(), refilled.end());
    EXPECT_EQ(refilled, holes);
    EXPECT_TRUE(heap->Verify());
}

// 608- and 624-byte blocks share a size class that good-fit search skips for 624.
TEST(ArenaHeap, FullHeapFindsAFittingHoleDeepInItsClass) {
    CTestHeap heap(1 << 16);
    void* fits = heap->Alloc(600); // a 624-byte block
    heap->Alloc(16);
    std::vector<void*> tooSmall;
    for (int i = 0; i < 12; ++i) {
        tooSmall.push_back(heap->Alloc(592)); // 608-byte blocks
        heap->Alloc(16);
    }
    // Uses up the top, so that the last request can be met only from the freed holes. The pointers
    // can be dropped because the whole mapping goes with the heap.
    while (heap->Alloc(16)) {
    }
    heap->Free(fits);
    for (void* p : tooSmall)
        heap->Free(p); // listed ahead of the one that fits
    EXPECT_EQ(heap->Alloc(600), fits);
    EXPECT_TRUE(heap->Verify());
}

TEST(ArenaHeap, ReallocGrowsInPlaceWhenItCan) {
    CTestHeap heap(1 << 20);
    // Next to the top.
    auto* p = static_cast<std::uint8_t*>(heap->Alloc(100));
    std::memset(p, 7, 100);
    EXPECT_EQ(heap->Realloc(p, 5000), p);
    EXPECT_TRUE(AllBytes(p, 100, 7));
    EXPECT_TRUE(AllBytes(p + 100, heap->BlockSize(p) - 100, 0));

    // Into a free neighbour, whose old bytes must not show.
    auto* q = static_cast<std::uint8_t*>(heap->Alloc(64));
    auto* n = static_cast<std::uint8_t*>(heap->Alloc(4000));
    void* guard = heap->Alloc(16);
    std::memset(q, 1, 64);
    std::memset(n, 0xFF, 4000);
    heap->Free(n);
    EXPECT_EQ(heap->Realloc(q, 1000), q);
    EXPECT_TRUE(AllBytes(q, 64, 1));
    EXPECT_TRUE(AllBytes(q + 64, heap->BlockSize(q) - 64, 0));
    EXPECT_TRUE(heap->Verify());

    // Blocked: it moves and keeps the bytes.
    std::memset(q, 3, heap->BlockSize(q));
    std::size_t had = heap->BlockSize(q);
    auto* moved = static_cast<std::uint8_t*>(heap->Realloc(q, 100000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, q);
    EXPECT_TRUE(AllBytes(moved, had, 3));
    EXPECT_TRUE(AllBytes(moved + had, heap->BlockSize(moved) - had, 0));
    heap->Free(guard);
    EXPECT_TRUE(heap->Verify());
}

TEST(ArenaHeap, ReallocShrinksInPlaceAndGivesTheTailBack) {
    CTestHeap heap(1 << 20);
    auto* p = static_cast<std::uint8_t*>(heap->Alloc(10000));
    void* guard = heap->Alloc(16);
    for (int i = 0; i < 10000; ++i)
        p[i] = std::uint8_t(i);
    EXPECT_EQ(heap->Realloc(p, 1000), p);
    EXPECT_LT(heap->BlockSize(p), 1100u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(p[i], std::uint8_t(i));
    // Cutting 10000 bytes to 1000 frees about 9000 between p and the guard, so 8000 must fit
    // there.
    auto* tail = static_cast<std::uint8_t*>(heap->Alloc(8000));
    EXPECT_GT(tail, p);
    EXPECT_LT(tail, static_cast<std::uint8_t*>(guard));
    EXPECT_TRUE(heap->Verify());
}

TEST(ArenaHeap, FailedReallocKeepsTheBlock) {
    CTestHeap heap(1 << 16);
    auto* p = static_cast<std::uint8_t*>(heap->Alloc(100));
    std::memset(p, 9, 100);
    EXPECT_EQ(heap->Realloc(p, 1 << 20), nullptr);
    EXPECT_TRUE(AllBytes(p, 100, 9));
    heap->Free(p);
    EXPECT_TRUE(heap->Verify());
}

TEST(ArenaHeap, StatsFollowLiveBlocks) {
    CTestHeap heap(1 << 20);
    void* a = heap->Alloc(100);
    void* b = heap->Alloc(1000);
    CArenaHeap::Stats s = heap->GetStats();
    EXPECT_EQ(s.blocksInUse, 2u);
    // Bytes in use count each block's usable size, not the size requested.
    EXPECT_EQ(s.bytesInUse, heap->BlockSize(a) + heap->BlockSize(b));
    heap->Free(b);
    b = heap->Realloc(a, 3000);
    s = heap->GetStats();
    EXPECT_EQ(s.blocksInUse, 1u);
    EXPECT_EQ(s.bytesInUse, heap->BlockSize(b));
    EXPECT_GE(s.peakBytesInUse, 1100u);
    heap->Free(b);
    EXPECT_EQ(heap->GetStats().bytesInUse, 0u);
}

// Random mix against a record of what each live block must hold.
TEST(ArenaHeap, RandomWorkloadKeepsContentsAndInvariants) {
    CTestHeap heap(8 << 20);
    std::mt19937 rng(1234);
    std::map<std::uint8_t*, std::pair<std::size_t, std::uint8_t>> live;
    // Of 100 draws about 70 are below 256 bytes, 25 below 8192 and 5 below 200000, so small blocks
    // dominate but large ones still split and merge the space.
    auto sizeOf = [&] {
        int r = rng() % 100;
        return r < 70 ? rng() % 256 : r < 95 ? rng() % 8192 : rng() % 200000;
    };
    for (int step = 0; step < 20000; ++step) {
        int op = rng() % 3;
        if (op == 0 || live.empty()) {
            std::size_t n = sizeOf();
            auto* p = static_cast<std::uint8_t*>(heap->Alloc(n));
            if (!p)
                continue;
            ASSERT_TRUE(AllBytes(p, n, 0));
            auto tag = std::uint8_t(step);
            std::memset(p, tag, n);
            // A failed insert would mean the heap gave out an address that is still live.
            ASSERT_TRUE(live.emplace(p, std::make_pair(n, tag)).second);
        } else {
            auto it = std::next(live.begin(), rng() % live.size());
            // Copies the entry, since erasing it below would leave references dangling.
            auto [p, rec] = *it;
            ASSERT_TRUE(AllBytes(p, rec.first, rec.second)) << "step " << step;
            live.erase(it);
            if (op == 1) {
                heap->Free(p);
            } else {
                std::size_t n = sizeOf();
                auto* q = static_cast<std::uint8_t*>(heap->Realloc(p, n));
                if (!q) {
                    // A failed Realloc leaves the old block live with its contents, so its record
                    // goes back unchanged.
                    live.emplace(p, rec);
                    continue;
                }
                std::size_t kept = std::min(n, rec.first);
                ASSERT_TRUE(AllBytes(q, kept, rec.second));
                // Grown bytes must read as zero even after an earlier shrink: 100 bytes cut to 98
                // and grown to 100 again must show zeros at 98 and 99, though the block may never
                // have moved.
                ASSERT_TRUE(AllBytes(q + kept, n - kept, 0));
                std::memset(q, rec.second, n);
                live.emplace(q, std::make_pair(n, rec.second));
            }
        }
        if (step % 1000 == 0) {
            ASSERT_TRUE(heap->Verify()) << "step " << step;
        }
    }
    std::uint8_t* end = nullptr;
    for (auto& [p, rec] : live) {
        ASSERT_GE(p, end) << "blocks overlap";
        end = p + rec.first;
    }
    for (auto& [p, rec] : live)
        heap->Free(p);
    EXPECT_TRUE(heap->Verify());
    EXPECT_EQ(heap->GetStats().blocksInUse, 0u);
}

using ArenaHeapDeathTest = testing::Test;

TEST_F(ArenaHeapDeathTest, FreeingWhatIsNotALiveBlockAborts) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which is sound when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*misuse)(CArenaHeap&);
    };
    const Case cases[] = {
        {"double free",
         [](CArenaHeap& h) {
             void* p = h.Alloc(64);
             // Leaves the freed block a hole of its own, not part of the top, when it is freed
             // again.
             h.Alloc(16);
             h.Free(p);
             h.Free(p);
         }},
        {"interior pointer", [](CArenaHeap& h) { h.Free(static_cast<char*>(h.Alloc(64)) + 16); }},
        {"foreign pointer",
         [](CArenaHeap& h) {
             static int x;
             h.Free(&x);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The heap is built inside the statement, so it exists and is misused only in the child
        // process. The child must die and its error output must contain the given text.
        EXPECT_DEATH(
            {
                CTestHeap heap(1 << 16);
                c.misuse(*heap);
            },
            "not a live block");
    }
}

} // namespace

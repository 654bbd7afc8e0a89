#include "platform/arena/arena_heap.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define FG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FG_ASAN 1
#endif
#endif

#ifdef FG_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define FG_POISON(p, n) ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(p), (n))
#define FG_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(p), (n))
#else
#define FG_POISON(p, n) ((void)(p), (void)(n))
#define FG_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Headers and list links live next to (and inside) poisoned free memory; the allocator itself
// may touch them.
#define FG_HEAP_CODE __attribute__((no_sanitize_address))

namespace {
constexpr std::uint64_t kFree = 1;
constexpr std::uint64_t kPrevFree = 2;
constexpr std::uint64_t kFlagMask = 15;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kMinBlock = 32;
// Freed blocks are poisoned up to this many bytes: writing shadow for whole huge blocks would
// commit it, 1/8 of the block, for little gain.
[[maybe_unused]] constexpr std::size_t kPoisonBytes = std::size_t(64) << 10;

// Clears whatever poison lies in [from, to). Reading the shadow costs nothing; writing it
// commits pages, so only poisoned stretches are written.
inline void Unpoison([[maybe_unused]] std::uintptr_t from, [[maybe_unused]] std::uintptr_t to) {
#ifdef FG_ASAN
    while (from < to) {
        auto* hit = static_cast<char*>(__asan_region_is_poisoned(reinterpret_cast<void*>(from), to - from));
        if (!hit)
            break;
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(hit) & ~std::uintptr_t(7);
        std::uintptr_t stop = std::min(to, at + kPoisonBytes);
        FG_UNPOISON(at, stop - at);
        from = stop;
    }
#endif
}
} // namespace

// Boundary-tag header. prevSize is valid while the previous block is free (kPrevFree); the
// list links overlay the first user bytes while the block itself is free.
struct CArenaHeap::Block {
    std::uint64_t prevSize;
    std::uint64_t sizeFlags;
    Block* nextFree;
    Block* prevFree;

    FG_HEAP_CODE std::size_t Size() const { return sizeFlags & ~kFlagMask; }
    FG_HEAP_CODE bool IsFree() const { return sizeFlags & kFree; }
    std::uintptr_t Addr() const { return reinterpret_cast<std::uintptr_t>(this); }
    std::uintptr_t User() const { return Addr() + kHeader; }
    Block* At(std::size_t offset) const { return reinterpret_cast<Block*>(Addr() + offset); }
    FG_HEAP_CODE Block* Prev() const { return reinterpret_cast<Block*>(Addr() - prevSize); }
    // Marks the block used with this size; the tag about the previous block stays.
    FG_HEAP_CODE void SetUsed(std::size_t size) { sizeFlags = size | (sizeFlags & kPrevFree); }
};

namespace {
inline int Msb(std::uint64_t v) {
    return 63 - __builtin_clzll(v);
}

constexpr std::size_t kSmall = std::size_t(1) << (4 + 4); // 16-byte steps below this

// Class of a block of this size: first level by power of two, second by 16 subdivisions.
inline void Mapping(std::size_t size, int& fl, int& sl) {
    if (size < kSmall) {
        fl = 0;
        sl = int(size >> 4);
    } else {
        int msb = Msb(size);
        fl = msb - 7;
        sl = int(size >> (msb - 4)) ^ 16;
    }
}

// First class whose every block is at least this size.
inline void MappingSearch(std::size_t size, int& fl, int& sl) {
    if (size >= kSmall)
        size += (std::size_t(1) << (Msb(size) - 4)) - 1;
    Mapping(size, fl, sl);
}

inline std::size_t BlockSizeFor(std::size_t bytes) {
    return std::max(kMinBlock, (bytes + kHeader + 15) & ~std::size_t(15));
}

[[noreturn]] void BadPointer(const char* what, const void* p) {
    std::fprintf(stderr, "arena: %s of %p, which is not a live block\n", what, p);
    std::abort();
}
} // namespace

FG_HEAP_CODE CArenaHeap::CArenaHeap(void* base, std::size_t bytes, bool memoryIsZero) {
    m_base = reinterpret_cast<std::uintptr_t>(base);
    if (m_base % kAlign)
        BadPointer("heap base", base);
    bytes = std::min<std::size_t>(bytes, std::size_t(1) << 32) & ~(kAlign - 1);
    m_end = m_base + bytes;
    m_top = m_base;
    m_dirtyEnd = memoryIsZero ? m_base : m_end;
}

FG_HEAP_CODE CArenaHeap::~CArenaHeap() {
    // The memory may be given back and reused by others: leave its shadow clean.
    Unpoison(m_base, std::max(m_dirtyEnd, m_top));
}

void CArenaHeap::Lock() const {
    // Short critical sections: spin a little before sleeping, so the uncontended and briefly
    // contended paths make no system call.
    for (int i = 0; i < 100; ++i) {
        if (m_lock.try_lock())
            return;
        __builtin_ia32_pause();
    }
    m_lock.lock();
}

FG_HEAP_CODE void CArenaHeap::InsertFree(Block* b) {
    int fl, sl;
    Mapping(b->Size(), fl, sl);
    Block* head = m_heads[fl][sl];
    b->nextFree = head;
    b->prevFree = nullptr;
    if (head)
        head->prevFree = b;
    m_heads[fl][sl] = b;
    m_slBitmap[fl] |= 1u << sl;
    m_flBitmap |= 1u << fl;
}

FG_HEAP_CODE void CArenaHeap::RemoveFree(Block* b) {
    int fl, sl;
    Mapping(b->Size(), fl, sl);
    if (b->nextFree)
        b->nextFree->prevFree = b->prevFree;
    if (b->prevFree)
        b->prevFree->nextFree = b->nextFree;
    else
        m_heads[fl][sl] = b->nextFree;
    if (!m_heads[fl][sl]) {
        m_slBitmap[fl] &= ~(1u << sl);
        if (!m_slBitmap[fl])
            m_flBitmap &= ~(1u << fl);
    }
}

FG_HEAP_CODE CArenaHeap::Block* CArenaHeap::FindFree(std::size_t size, int scanLimit) {
    int fl, sl;
    MappingSearch(size, fl, sl);
    if (fl < kFlCount) {
        std::uint32_t slMap = m_slBitmap[fl] & (~0u << sl);
        if (!slMap) {
            std::uint32_t flMap = m_flBitmap & (~0u << (fl + 1));
            if (flMap) {
                fl = __builtin_ctz(flMap);
                slMap = m_slBitmap[fl];
            }
        }
        if (slMap)
            return m_heads[fl][__builtin_ctz(slMap)];
    }
    // Good fit skips the class the size falls in, whose blocks may or may not be large enough.
    Mapping(size, fl, sl);
    if (fl >= kFlCount)
        return nullptr;
    for (Block* b = m_heads[fl][sl]; b && scanLimit-- > 0; b = b->nextFree)
        if (b->Size() >= size)
            return b;
    return nullptr;
}

// Takes a free block out of its list for a block of this size; the rest stays free.
FG_HEAP_CODE void CArenaHeap::UseFree(Block* b, std::size_t size) {
    RemoveFree(b);
    std::size_t have = b->Size();
    Block* next = b->At(have); // never the top: a free block beside it merges into it
    if (have - size >= kMinBlock) {
        Block* rest = b->At(size);
        rest->prevSize = 0;
        rest->sizeFlags = (have - size) | kFree;
        InsertFree(rest);
        next->prevSize = have - size;
        b->SetUsed(size);
    } else {
        b->SetUsed(have);
        next->sizeFlags &= ~kPrevFree;
    }
}

FG_HEAP_CODE CArenaHeap::Block* CArenaHeap::CarveTop(std::size_t size) {
    if (m_end - m_top < size)
        return nullptr;
    auto* b = reinterpret_cast<Block*>(m_top);
    b->prevSize = 0;
    b->sizeFlags = size; // the block below the top is never free
    m_top += size;
    return b;
}

// Returns a used block to the free lists (or the top), merging it with free neighbours.
FG_HEAP_CODE void CArenaHeap::Release(Block* b) {
    std::size_t size = b->Size();
    FG_POISON(b->User(), std::min(size - kHeader, kPoisonBytes));
    if (b->sizeFlags & kPrevFree) {
        Block* prev = b->Prev();
        RemoveFree(prev);
        size += prev->Size();
        b = prev;
    }
    if (b->Addr() + size == m_top) {
        m_top = b->Addr();
        return;
    }
    Block* next = b->At(size);
    if (next->IsFree()) {
        RemoveFree(next);
        size += next->Size();
        next = b->At(size);
    }
    b->sizeFlags = size | kFree;
    InsertFree(b);
    next->prevSize = size;
    next->sizeFlags |= kPrevFree;
}

// [from, to) becomes user memory: whatever of it may hold old bytes is to be zeroed.
FG_HEAP_CODE void CArenaHeap::Clean(std::uintptr_t from, std::uintptr_t to, std::uintptr_t* zeroTo) {
    *zeroTo = std::max(from, std::min(to, m_dirtyEnd));
    Unpoison(from, *zeroTo);
    Touch(to);
}

FG_HEAP_CODE void CArenaHeap::Touch(std::uintptr_t end) {
    m_dirtyEnd = std::max(m_dirtyEnd, end);
}

FG_HEAP_CODE CArenaHeap::Block* CArenaHeap::CheckedBlock(const void* p, const char* what) const {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a % kAlign || a < m_base + kHeader || a >= m_top)
        BadPointer(what, p);
    auto* b = reinterpret_cast<Block*>(a - kHeader);
    if (b->IsFree() || b->Size() < kMinBlock || b->Addr() + b->Size() > m_top)
        BadPointer(what, p);
    return b;
}

FG_HEAP_CODE void* CArenaHeap::Alloc(std::size_t bytes) {
    if (bytes > Capacity())
        return nullptr;
    std::size_t size = BlockSizeFor(bytes);
    Lock();
    // Reuse before taking fresh memory from the top (fresh pages fault on first touch); scan
    // a whole class only when the top cannot serve.
    Block* b = FindFree(size, 8);
    if (!b && !(b = CarveTop(size)))
        b = FindFree(size, INT_MAX);
    if (!b) {
        Unlock();
        return nullptr;
    }
    if (b->IsFree())
        UseFree(b, size);
    std::uintptr_t zeroTo;
    Clean(b->User(), b->Addr() + b->Size(), &zeroTo);
    m_bytesInUse += b->Size() - kHeader;
    m_peakBytesInUse = std::max(m_peakBytesInUse, m_bytesInUse);
    ++m_blocksInUse;
    Unlock();
    std::memset(reinterpret_cast<void*>(b->User()), 0, zeroTo - b->User());
    return reinterpret_cast<void*>(b->User());
}

FG_HEAP_CODE void CArenaHeap::Free(void* p) {
    if (!p)
        return;
    Lock();
    Block* b = CheckedBlock(p, "free");
    m_bytesInUse -= b->Size() - kHeader;
    --m_blocksInUse;
    Release(b);
    Unlock();
}

FG_HEAP_CODE void* CArenaHeap::Realloc(void* p, std::size_t bytes) {
    if (!p)
        return Alloc(bytes);
    if (bytes > Capacity())
        return nullptr;
    std::size_t size = BlockSizeFor(bytes);
    Lock();
    Block* b = CheckedBlock(p, "realloc");
    std::size_t cur = b->Size();
    if (size <= cur) {
        if (cur - size >= kMinBlock) {
            b->SetUsed(size);
            Block* rest = b->At(size);
            rest->prevSize = 0;
            rest->sizeFlags = cur - size;
            Release(rest);
            m_bytesInUse -= cur - size;
        }
        std::size_t usable = b->Size() - kHeader;
        Unlock();
        // Slack past the new size reads as zero again, should the block grow back into it.
        std::memset(static_cast<char*>(p) + bytes, 0, usable - bytes);
        return p;
    }

    bool grown = false;
    if (b->Addr() + cur == m_top) {
        if (m_end - m_top >= size - cur) {
            b->SetUsed(size);
            m_top = b->Addr() + size;
            grown = true;
        }
    } else if (Block* next = b->At(cur); next->IsFree() && cur + next->Size() >= size) {
        // Absorb the free neighbour; what is left of it stays free.
        std::size_t total = cur + next->Size();
        RemoveFree(next);
        Block* after = b->At(total);
        if (total - size >= kMinBlock) {
            Block* rest = b->At(size);
            rest->prevSize = 0;
            rest->sizeFlags = (total - size) | kFree;
            InsertFree(rest);
            after->prevSize = total - size;
            b->SetUsed(size);
        } else {
            after->sizeFlags &= ~kPrevFree;
            b->SetUsed(total);
        }
        grown = true;
    }
    if (grown) {
        std::uintptr_t from = b->Addr() + cur, zeroTo;
        Clean(from, b->Addr() + b->Size(), &zeroTo);
        m_bytesInUse += b->Size() - cur;
        m_peakBytesInUse = std::max(m_peakBytesInUse, m_bytesInUse);
        Unlock();
        std::memset(reinterpret_cast<void*>(from), 0, zeroTo - from);
        return p;
    }
    Unlock();

    void* q = Alloc(bytes);
    if (!q)
        return nullptr;
    std::memcpy(q, p, cur - kHeader);
    Free(p);
    return q;
}

FG_HEAP_CODE std::size_t CArenaHeap::BlockSize(const void* p) const {
    // A live block's header does not change under its owner, so no lock is needed.
    auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a % kAlign || a < m_base + kHeader || a >= m_end)
        BadPointer("size query", p);
    return reinterpret_cast<const Block*>(a - kHeader)->Size() - kHeader;
}

FG_HEAP_CODE void CArenaHeap::ExposeToLeakChecker() const {
#ifdef FG_ASAN
    std::lock_guard lock(m_lock);
    std::uintptr_t runStart = 0;
    for (std::uintptr_t a = m_base;; a += reinterpret_cast<const Block*>(a)->Size()) {
        bool used = a < m_top && !reinterpret_cast<const Block*>(a)->IsFree();
        if (used && !runStart)
            runStart = a;
        if (!used && runStart) {
            __lsan_register_root_region(reinterpret_cast<void*>(runStart), a - runStart);
            runStart = 0;
        }
        if (a >= m_top)
            break;
    }
#endif
}

CArenaHeap::Stats CArenaHeap::GetStats() const {
    Lock();
    Stats s;
    s.capacity = Capacity();
    s.bytesInUse = m_bytesInUse;
    s.blocksInUse = m_blocksInUse;
    s.peakBytesInUse = m_peakBytesInUse;
    s.untouched = m_end - std::max(m_top, m_dirtyEnd);
    Unlock();
    return s;
}

FG_HEAP_CODE bool CArenaHeap::Verify() const {
    std::lock_guard lock(m_lock);
    auto fail = [](const char* why, const void* at) {
        std::fprintf(stderr, "arena heap: %s at %p\n", why, at);
        return false;
    };

    // Physical walk: sizes chain up to the top, tags agree, no two free blocks touch.
    std::size_t freeBlocks = 0, usedBlocks = 0, usedBytes = 0;
    bool prevFree = false;
    std::size_t prevSize = 0;
    std::uintptr_t a = m_base;
    while (a < m_top) {
        auto* b = reinterpret_cast<const Block*>(a);
        std::size_t size = b->Size();
        if (size < kMinBlock || size % kAlign || a + size > m_top)
            return fail("bad block size", b);
        if (bool(b->sizeFlags & kPrevFree) != prevFree)
            return fail("previous-free tag disagrees", b);
        if (prevFree && b->prevSize != prevSize)
            return fail("previous size disagrees", b);
        if (b->IsFree()) {
            if (prevFree)
                return fail("two free blocks touch", b);
            ++freeBlocks;
        } else {
            ++usedBlocks;
            usedBytes += size - kHeader;
        }
        prevFree = b->IsFree();
        prevSize = size;
        a += size;
    }
    if (a != m_top)
        return fail("blocks overrun the top", reinterpret_cast<const void*>(a));
    if (prevFree)
        return fail("free block beside the top", reinterpret_cast<const void*>(a));
    if (usedBlocks != m_blocksInUse || usedBytes != m_bytesInUse)
        return fail("usage counters disagree", nullptr);

    // Lists: every entry free, in its class, doubly linked; bitmaps match.
    std::size_t listed = 0;
    for (int fl = 0; fl < kFlCount; ++fl) {
        if (bool(m_flBitmap & (1u << fl)) != (m_slBitmap[fl] != 0))
            return fail("first-level bitmap disagrees", nullptr);
        for (int sl = 0; sl < kSlCount; ++sl) {
            const Block* head = m_heads[fl][sl];
            if (bool(m_slBitmap[fl] & (1u << sl)) != (head != nullptr))
                return fail("second-level bitmap disagrees", head);
            const Block* prev = nullptr;
            for (const Block* b = head; b; prev = b, b = b->nextFree) {
                int f, s;
                Mapping(b->Size(), f, s);
                if (!b->IsFree() || f != fl || s != sl || b->prevFree != prev)
                    return fail("bad list entry", b);
                if (++listed > freeBlocks)
                    return fail("list holds more blocks than are free", b);
            }
        }
    }
    if (listed != freeBlocks)
        return fail("free block missing from the lists", nullptr);
    return true;
}

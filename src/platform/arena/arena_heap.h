// A thread-safe allocator over one fixed range of memory. No system calls: the range is
// given once and never grows. Free blocks sit in segregated lists (two-level size classes
// with bitmaps, so finding a block is O(1)); neighbours coalesce through boundary tags;
// memory never handed out yet is carved from the top of the range.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

class CArenaHeap {
public:
    static constexpr std::size_t kAlign = 16;

    struct Stats {
        std::size_t capacity = 0;   // bytes managed
        std::size_t bytesInUse = 0; // usable bytes of live blocks
        std::size_t blocksInUse = 0;
        std::size_t peakBytesInUse = 0;
        std::size_t untouched = 0; // bytes at the top never handed out
    };

    // base must be 16-byte aligned. memoryIsZero tells that the range reads as zeros (fresh
    // anonymous pages), so blocks carved from it need no clearing. At most 4 GB are used.
    CArenaHeap(void* base, std::size_t bytes, bool memoryIsZero = true);
    ~CArenaHeap();
    CArenaHeap(const CArenaHeap&) = delete;
    CArenaHeap& operator=(const CArenaHeap&) = delete;

    // 16-byte aligned, zero-filled; nullptr when no block is large enough. Alloc(0) gives a
    // unique minimal block.
    void* Alloc(std::size_t bytes);
    // Null is ignored. Aborts on a pointer that is not a live block of this heap.
    void Free(void* p);
    // Keeps min(old, new) bytes; the grown part is zero unless the caller wrote past the size
    // it asked for. nullptr on failure, and p stays valid.
    void* Realloc(void* p, std::size_t bytes);
    // Usable size of a live block (at least what was asked for).
    std::size_t BlockSize(const void* p) const;

    bool Contains(const void* p) const {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= m_base && a < m_end;
    }
    void* Base() const { return reinterpret_cast<void*>(m_base); }
    std::size_t Capacity() const { return m_end - m_base; }
    Stats GetStats() const;

    // Walks every block and free list and checks their invariants; O(blocks), for tests.
    bool Verify() const;

    // Under the leak checker: lets it scan the live blocks, which hold pointers into the
    // ordinary heap. Call once, late (at exit); does nothing in other builds.
    void ExposeToLeakChecker() const;

private:
    struct Block;
    static constexpr int kSlLog2 = 4;
    static constexpr int kSlCount = 1 << kSlLog2;
    static constexpr int kFlCount = 26;

    void Lock() const;
    void Unlock() const { m_lock.unlock(); }

    Block* CheckedBlock(const void* p, const char* what) const;
    Block* FindFree(std::size_t size, int scanLimit);
    Block* CarveTop(std::size_t size);
    void UseFree(Block* b, std::size_t size);
    void Release(Block* b);
    void InsertFree(Block* b);
    void RemoveFree(Block* b);
    void Clean(std::uintptr_t from, std::uintptr_t to, std::uintptr_t* zeroTo);
    void Touch(std::uintptr_t end);

    std::uintptr_t m_base;
    std::uintptr_t m_end;
    std::uintptr_t m_top;      // start of the top region, which holds no blocks
    std::uintptr_t m_dirtyEnd; // memory at or above reads as zero and was never poisoned

    std::uint32_t m_flBitmap = 0;
    std::uint32_t m_slBitmap[kFlCount] = {};
    Block* m_heads[kFlCount][kSlCount] = {};

    std::size_t m_bytesInUse = 0;
    std::size_t m_blocksInUse = 0;
    std::size_t m_peakBytesInUse = 0;

    mutable std::mutex m_lock;
};

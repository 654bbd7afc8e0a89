// Low memory: one reservation between 256 MB and 2 GB, readable, writable and executable, so
// that compiled code can hold any address in it as a 32-bit immediate. Code buffers, data
// areas, tables and component objects live here.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

inline constexpr std::uintptr_t kArenaLowest = 0x10000000;
// Above this, 32-bit addresses moved through x87 as floats would read as signalling NaNs.
inline constexpr std::uintptr_t kArenaLimit = 0x7F800000;
// The size reserved at kArenaLowest. Programs link a page at kArenaLimit
// (cmake/heap_above_arena.ld), so the C heap starts above the range and this size always fits;
// smaller ones are tried only where address space is limited.
inline constexpr std::size_t kArenaReservation = 0x60000000;

// Makes the reservation if not made yet (the first allocation would); false if it failed.
// Call it at start-up, so that the audio thread never makes it.
bool ArenaReserve();

// Blocks are 16-byte aligned and zero-filled. nullptr when the arena is full (or could not
// be reserved): callers report it. Thread-safe; after the reservation no call makes a system
// call unless another thread holds the lock for long.
void* ArenaAlloc(std::size_t bytes);
// Null is ignored; anything else must be a live arena block.
void ArenaFree(void* p);
// Keeps the old bytes; the grown part is zero. nullptr on failure, and p stays valid.
void* ArenaRealloc(void* p, std::size_t bytes);
// Usable size of a live block, at least what was asked for.
std::size_t ArenaBlockSize(const void* p);
bool ArenaContains(const void* p);

struct ArenaStats {
    std::uintptr_t base = 0;
    std::size_t capacity = 0;   // 0 when the reservation failed
    std::size_t bytesInUse = 0; // usable bytes of live blocks
    std::size_t blocksInUse = 0;
    std::size_t peakBytesInUse = 0;
};
ArenaStats GetArenaStats();
std::size_t ArenaBytesInUse();
// Checks the allocator's invariants (walks every block); for tests.
bool ArenaVerify();
// Sanitizer builds: lets the leak checker see pointers held in the arena's blocks in use now
// (it checks at exit anyway; a fuzzer that checks after each input calls this once set up).
void ArenaExposeToLeakChecker();

// The 32-bit form of an address below 2 GB, for immediates in compiled code.
inline std::uint32_t Addr32(const void* p) {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    assert(a <= 0x7FFFFFFF);
    return static_cast<std::uint32_t>(a);
}
template <typename T = void> inline T* FromAddr32(std::uint32_t a) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(a));
}

// Base for classes whose instances must live in the arena (so any field address fits in 32
// bits). new throws std::bad_alloc when the arena is full; alignments above 16 are refused
// the same way.
class CArenaObject {
public:
    static void* operator new(std::size_t bytes);
    static void* operator new[](std::size_t bytes);
    static void* operator new(std::size_t bytes, std::align_val_t align);
    static void* operator new[](std::size_t bytes, std::align_val_t align);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept;
    // The class-level forms above hide the global placement form.
    static void* operator new(std::size_t, void* where) noexcept { return where; }

    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
    static void operator delete(void* p, std::align_val_t) noexcept;
    static void operator delete[](void* p, std::align_val_t) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void operator delete[](void* p, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
};

/*
 * Reserves one range of low address space and runs a single process-wide heap on it, behind free
 * functions and the class-level new and delete. The first call that needs the heap makes the
 * reservation, and its outcome, success or failure, stays for the rest of the run. After a failure
 * allocations give null and frees do nothing. Frees pass an optional hook that may keep the block;
 * the heap does the block bookkeeping and locking itself.
 */
#include "platform/arena/arena.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/arena/arena_free_hook.h"
#include "platform/arena/arena_heap.h"

namespace {
// Largest first; smaller ones only where address space is limited.
constexpr std::size_t kReserveSizes[] = {kArenaReservation, 0x40000000, 0x20000000, 0x10000000, 0x4000000};

// Linked at kArenaLimit, after the rest of the image (cmake/heap_above_arena.ld): the kernel
// starts the C heap at a random place up to 1 GB past the image's last page, which would
// otherwise split the range below at another place at every start.
[[gnu::section(".fg_heap_floor"), gnu::used]] const char kHeapFloor = 0;
// 64 MB between tried addresses. The largest size, 0x60000000, fits below kArenaLimit at four of
// them, 0x10000000 to 0x1C000000.
constexpr std::uintptr_t kHintStep = 0x4000000;

// Null until the heap is fully built, so it can be read without triggering the reservation.
std::atomic<CArenaHeap*> g_heap{nullptr};
std::atomic<ArenaFreeHook> g_freeHook{nullptr};

void* ReserveLow(std::size_t& reserved) {
    for (std::size_t size : kReserveSizes) {
        for (std::uintptr_t hint = kArenaLowest; hint + size <= kArenaLimit; hint += kHintStep) {
            // MAP_FIXED_NOREPLACE makes an occupied range fail instead of overwriting what is
            // mapped there, and MAP_NORESERVE keeps the large range from being charged as swap up
            // front.
            void* want = reinterpret_cast<void*>(hint);
            void* p = mmap(want, size, PROT_READ | PROT_WRITE | PROT_EXEC,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == MAP_FAILED) {
                if (errno == EPERM || errno == EACCES)
                    return nullptr; // executable memory refused: no hint will help
                continue;
            }
            if (p != want) { // a kernel that does not know the flag took it as a mere hint
                // Given back before the next try, or the misplaced mapping would stay for the life
                // of the process.
                munmap(p, size);
                continue;
            }
            reserved = size;
            return p;
        }
    }
    return nullptr;
}

CArenaHeap* Reserve() {
    std::size_t size = 0;
    void* base = ReserveLow(size);
    if (!base) {
        std::perror("arena: cannot reserve low memory");
        return nullptr;
    }
    // Never destroyed: objects in the arena may outlive every static.
    alignas(CArenaHeap) static unsigned char storage[sizeof(CArenaHeap)];
    CArenaHeap* heap = new (storage) CArenaHeap(base, size);
    // Pairs with the acquire load in ArenaContains: a thread that sees the pointer also sees the
    // constructed heap.
    g_heap.store(heap, std::memory_order_release);
    // Runs before the leak check, which was registered earlier.
    std::atexit([] { g_heap.load()->ExposeToLeakChecker(); });
    return heap;
}

CArenaHeap* Heap() {
    // The language runs this initialiser once even when threads race here. A null result is kept
    // too, so a failed reservation is not retried.
    static CArenaHeap* const heap = Reserve();
    return heap;
}
} // namespace

bool ArenaReserve() {
    return Heap() != nullptr;
}

void ArenaExposeToLeakChecker() {
    if (CArenaHeap* heap = Heap())
        heap->ExposeToLeakChecker();
}

void* ArenaAlloc(std::size_t bytes) {
    CArenaHeap* heap = Heap();
    return heap ? heap->Alloc(bytes) : nullptr;
}

void ArenaFree(void* p) {
    CArenaHeap* heap = Heap();
    if (!heap)
        return;
    // The hook sees only non-null pointers inside the arena, because BlockSize aborts on addresses
    // outside it. Other pointers go straight to the heap's own check.
    if (ArenaFreeHook hook = g_freeHook.load(std::memory_order_acquire); hook && p && heap->Contains(p)) {
        if (hook(p, heap->BlockSize(p)))
            return;
    }
    heap->Free(p);
}

ArenaFreeHook ArenaSetFreeHook(ArenaFreeHook hook) {
    return g_freeHook.exchange(hook, std::memory_order_acq_rel);
}

void* ArenaRealloc(void* p, std::size_t bytes) {
    CArenaHeap* heap = Heap();
    // Bypasses the free hook, even when the block moves and the heap frees the old one.
    return heap ? heap->Realloc(p, bytes) : nullptr;
}

std::size_t ArenaBlockSize(const void* p) {
    CArenaHeap* heap = Heap();
    return heap ? heap->BlockSize(p) : 0;
}

bool ArenaContains(const void* p) {
    // Reads the published pointer rather than calling Heap, so a mere question never makes the
    // reservation.
    CArenaHeap* heap = g_heap.load(std::memory_order_acquire);
    return heap && heap->Contains(p);
}

ArenaStats GetArenaStats() {
    ArenaStats s;
    if (CArenaHeap* heap = Heap()) {
        CArenaHeap::Stats h = heap->GetStats();
        s.base = reinterpret_cast<std::uintptr_t>(heap->Base());
        s.capacity = h.capacity;
        s.bytesInUse = h.bytesInUse;
        s.blocksInUse = h.blocksInUse;
        s.peakBytesInUse = h.peakBytesInUse;
    }
    return s;
}

std::size_t ArenaBytesInUse() {
    return GetArenaStats().bytesInUse;
}

bool ArenaVerify() {
    CArenaHeap* heap = Heap();
    // With no heap there is nothing to contradict, so the answer is true.
    return !heap || heap->Verify();
}

namespace {
void* ArenaNew(std::size_t bytes) {
    void* p = ArenaAlloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* ArenaNewAligned(std::size_t bytes, std::align_val_t align) {
    // Blocks are aligned to kAlign and no further, so a stricter request fails instead of
    // returning a misaligned object.
    if (static_cast<std::size_t>(align) > CArenaHeap::kAlign)
        throw std::bad_alloc();
    return ArenaNew(bytes);
}
} // namespace

void* CArenaObject::operator new(std::size_t bytes) {
    return ArenaNew(bytes);
}
void* CArenaObject::operator new[](std::size_t bytes) {
    return ArenaNew(bytes);
}
void* CArenaObject::operator new(std::size_t bytes, std::align_val_t align) {
    return ArenaNewAligned(bytes, align);
}
void* CArenaObject::operator new[](std::size_t bytes, std::align_val_t align) {
    return ArenaNewAligned(bytes, align);
}
void* CArenaObject::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    // Null is passed on, and the new expression then yields null without running the constructor.
    return ArenaAlloc(bytes);
}
void* CArenaObject::operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return ArenaAlloc(bytes);
}
void CArenaObject::operator delete(void* p) noexcept {
    ArenaFree(p);
}
void CArenaObject::operator delete[](void* p) noexcept {
    ArenaFree(p);
}
void CArenaObject::operator delete(void* p, std::align_val_t) noexcept {
    // The alignment plays no part, as aligned blocks come from the same allocator as the others.
    ArenaFree(p);
}
void CArenaObject::operator delete[](void* p, std::align_val_t) noexcept {
    ArenaFree(p);
}
void CArenaObject::operator delete(void* p, const std::nothrow_t&) noexcept {
    ArenaFree(p);
}
void CArenaObject::operator delete[](void* p, const std::nothrow_t&) noexcept {
    ArenaFree(p);
}

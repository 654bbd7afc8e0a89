// Shows that compiled code no longer writes a freed area (the sanitizers do not see that code):
// the area is filled with a marker once freed and must stay whole.
#pragma once
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/arena/arena.h"

namespace testenv {

// A freed arena block keeps the allocator's list links in its first 16 bytes: the marker goes
// after them. The address sanitizer poisons freed blocks; the marker's bytes are let through.
inline constexpr unsigned char kMarker = 0xA5;
inline constexpr std::size_t kLinkBytes = 16;
inline void MarkFreed(void* block, std::size_t bytes) {
    auto* from = static_cast<unsigned char*>(block) + kLinkBytes;
    ASAN_UNPOISON_MEMORY_REGION(from, bytes - kLinkBytes);
    std::memset(from, kMarker, bytes - kLinkBytes);
}
inline std::size_t SpoiledBytes(const void* block, std::size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(block);
    std::size_t spoiled = 0;
    for (std::size_t i = kLinkBytes; i < bytes; ++i)
        spoiled += b[i] != kMarker ? 1 : 0;
    return spoiled;
}

// Where a build after the free allocates (a new data area may take the freed block), the test
// takes the block back first so that only stale code could write it: true when the arena gave
// that very block, which the test frees again when done. Blocks of that size freed earlier (by
// a test that ran before) may come first: they are taken until the block comes, then given back.
inline bool HoldFreed(void* block, std::size_t bytes) {
    constexpr int kMaxTries = 1 << 20;
    std::vector<void*> others;
    bool held = false;
    for (int i = 0; i < kMaxTries && !held; ++i) {
        void* taken = ArenaAlloc(bytes);
        if (!taken)
            break;
        if (taken == block)
            held = true;
        else
            others.push_back(taken);
    }
    for (void* p : others)
        ArenaFree(p);
    return held;
}

} // namespace testenv

// Shows that compiled code no longer writes a freed area (the sanitizers do not see that code):
// the area is filled with a marker once freed and must stay whole.
#pragma once
#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/arena/arena.h"
#include "platform/arena/arena_free_hook.h"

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

// Keeps one block out of the free list once it is freed, so that nothing allocated after the
// free can take it and only stale code could write it; the block is freed when the keeper goes.
class CFreedBlockKeeper {
public:
    explicit CFreedBlockKeeper(void* block) {
        s_block.store(block);
        s_kept.store(false);
        s_before = ArenaSetFreeHook(&Keep);
    }
    ~CFreedBlockKeeper() {
        ArenaSetFreeHook(s_before);
        void* block = s_block.exchange(nullptr);
        if (s_kept.exchange(false))
            ArenaFree(block);
    }
    CFreedBlockKeeper(const CFreedBlockKeeper&) = delete;
    CFreedBlockKeeper& operator=(const CFreedBlockKeeper&) = delete;
    bool Kept() const { return s_kept.load(); }

private:
    static bool Keep(void* block, std::size_t bytes) {
        if (block && block == s_block.load()) {
            s_kept.store(true);
            return true;
        }
        return s_before ? s_before(block, bytes) : false;
    }
    static inline std::atomic<void*> s_block{nullptr};
    static inline std::atomic<bool> s_kept{false};
    static inline ArenaFreeHook s_before = nullptr;
};

} // namespace testenv

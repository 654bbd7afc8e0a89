// Shows that compiled code no longer writes a freed area (the sanitizers do not see that code):
// the area is filled with a marker once freed and must stay whole.
#pragma once
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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

// Keeps a few blocks out of the free list once they are freed, so that nothing allocated after
// the free can take them and only stale code could write them; they are freed when the keeper goes.
class CFreedBlockKeeper {
public:
    static constexpr std::size_t kMaxBlocks = 4;
    explicit CFreedBlockKeeper(void* block) : CFreedBlockKeeper({block}) {}
    CFreedBlockKeeper(std::initializer_list<void*> blocks) {
        std::size_t i = 0;
        for (void* b : blocks)
            if (i < kMaxBlocks)
                s_blocks[i++].store(b);
        for (; i < kMaxBlocks; ++i)
            s_blocks[i].store(nullptr);
        for (auto& k : s_kept)
            k.store(false);
        s_before = ArenaSetFreeHook(&Keep);
    }
    ~CFreedBlockKeeper() {
        ArenaSetFreeHook(s_before);
        for (std::size_t i = 0; i < kMaxBlocks; ++i) {
            void* block = s_blocks[i].exchange(nullptr);
            if (s_kept[i].exchange(false))
                ArenaFree(block);
        }
    }
    CFreedBlockKeeper(const CFreedBlockKeeper&) = delete;
    CFreedBlockKeeper& operator=(const CFreedBlockKeeper&) = delete;
    // Every block given was freed (and kept).
    bool Kept() const {
        for (std::size_t i = 0; i < kMaxBlocks; ++i)
            if (s_blocks[i].load() && !s_kept[i].load())
                return false;
        return true;
    }

private:
    static bool Keep(void* block, std::size_t bytes) {
        for (std::size_t i = 0; block && i < kMaxBlocks; ++i)
            if (block == s_blocks[i].load()) {
                s_kept[i].store(true);
                return true;
            }
        return s_before ? s_before(block, bytes) : false;
    }
    static inline std::atomic<void*> s_blocks[kMaxBlocks] = {};
    static inline std::atomic<bool> s_kept[kMaxBlocks] = {};
    static inline ArenaFreeHook s_before = nullptr;
};

// Every freed arena block kept out of the free list and filled with the marker until checked:
// whatever writes one after its free (or frees it twice) shows at the check.
class Quarantine {
public:
    // The most bytes kept at once: past it the blocks kept so far are checked and freed early
    // (every build's code buffers, each as large as the longest code allowed, would otherwise
    // fill the arena within one check).
    static constexpr std::size_t kByteBudget = std::size_t(256) << 20;
    static void Install() { ArenaSetFreeHook(&Keep); }
    // The kept blocks written since they were freed, or freed twice (also those checked early);
    // then frees them.
    static std::string CheckAndRelease() {
        std::string why = std::move(s_earlier);
        s_earlier.clear();
        const std::string now = Release();
        if (!now.empty())
            why += (why.empty() ? "" : "; ") + now;
        return why;
    }
    // The bytes kept now.
    static std::size_t KeptBytes() { return s_bytes.load(); }

private:
    static std::string Release() {
        const int n = std::min(s_count.load(), kCapacity);
        std::vector<void*> seen;
        int spoiled = 0, twice = 0;
        std::size_t firstOffset = 0, firstSize = 0;
        for (int i = 0; i < n; ++i) {
            Entry& e = s_entries[i];
            seen.push_back(e.block);
            ASAN_UNPOISON_MEMORY_REGION(e.block, e.bytes);
            const auto* b = static_cast<const unsigned char*>(e.block);
            // A chunk at a time against a block of markers; the byte only where a chunk differs.
            static const std::vector<unsigned char> marks(kChunk, kMarker);
            for (std::size_t at = 0; at < e.bytes; at += kChunk) {
                const std::size_t n = std::min(kChunk, e.bytes - at);
                if (std::memcmp(b + at, marks.data(), n) == 0)
                    continue;
                std::size_t k = at;
                while (b[k] == kMarker)
                    ++k;
                if (spoiled++ == 0) {
                    firstOffset = k;
                    firstSize = e.bytes;
                }
                break;
            }
        }
        std::sort(seen.begin(), seen.end());
        for (std::size_t i = 1; i < seen.size(); ++i)
            twice += seen[i] == seen[i - 1] ? 1 : 0;
        t_releasing = true;
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (void* p : seen)
            ArenaFree(p);
        t_releasing = false;
        s_count.store(0);
        s_bytes.store(0);
        std::string why;
        if (spoiled)
            why = std::to_string(spoiled) + " freed block(s) written after the free (first at byte " +
                  std::to_string(firstOffset) + " of " + std::to_string(firstSize) + ")";
        if (twice)
            why += (why.empty() ? "" : "; ") + std::to_string(twice) + " block(s) freed twice";
        return why;
    }

    struct Entry {
        void* block;
        std::size_t bytes;
    };
    static constexpr int kCapacity = 1 << 17;
    static constexpr std::size_t kChunk = 1 << 16;
    static bool Keep(void* block, std::size_t bytes) {
        if (t_releasing)
            return false;
        if (s_bytes.load() + bytes > kByteBudget && s_count.load() > 0) {
            const std::string why = Release();
            if (!why.empty())
                s_earlier += (s_earlier.empty() ? "" : "; ") + why;
        }
        const int i = s_count.fetch_add(1);
        if (i >= kCapacity)
            return false;
        s_bytes.fetch_add(bytes);
        // A block freed twice is poisoned already.
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        std::memset(block, kMarker, bytes);
        ASAN_POISON_MEMORY_REGION(block, bytes);
        s_entries[i] = {block, bytes};
        return true;
    }
    static inline Entry s_entries[kCapacity];
    static inline std::atomic<int> s_count{0};
    static inline std::atomic<std::size_t> s_bytes{0};
    static inline std::string s_earlier; // what the early checks found
    static inline thread_local bool t_releasing = false;
};

} // namespace testenv

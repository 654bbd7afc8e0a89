/*
 * Allocates, resizes and frees code buffers as single arena blocks, and caches the code size limit
 * taken from the options. A successful resize moves the code: a new block is taken, the common
 * part copied and the old block freed, so addresses into the old one become invalid.
 * FinishCodeBuffer uses the same path to trim a finished build.
 */
#include "common/code_buffer.h"

#include <atomic>

#include "common/app_options.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"

namespace {

// Negative means not yet taken from the options; setting a negative size brings that state back.
std::atomic<int> g_maxCodeSize{-1};

} // namespace

int GetMaxCodeSize() {
    if (g_maxCodeSize.load() < 0)
        g_maxCodeSize.store(GetAppOptions()->m_lastMaxCodeSize);
    return g_maxCodeSize.load();
}

void SetMaxCodeSize(int size) {
    g_maxCodeSize.store(size);
}

int GrowCodeBuffer(BYTE** buffer, int* size, int newSize) {
    if (!buffer)
        return newSize;
    if (newSize < 0)
        return size ? *size : 0;
    // Arena blocks are executable and sit below 2 GB, where 32-bit code can address them.
    auto* block = static_cast<BYTE*>(ArenaAlloc(size_t(newSize)));
    if (!block)
        return size ? *size : 0;
    BYTE* old = *buffer;
    if (old) {
        const int oldSize = size ? *size : 0;
        const int keep = oldSize < newSize ? oldSize : newSize;
        // Growing from 100 to 300 bytes copies 100 and leaves the other 200 as the arena delivered
        // them.
        if (keep > 0)
            std::memcpy(block, old, size_t(keep));
        ArenaFree(old);
    } else {
        std::memset(block, 0, size_t(newSize));
    }
    *buffer = block;
    if (size)
        *size = newSize;
    return newSize;
}

void FreeCodeBuffer(BYTE** buffer, int* size) {
    if (!buffer)
        return;
    ArenaFree(*buffer);
    *buffer = nullptr;
    if (size)
        *size = 0;
}

bool FinishCodeBuffer(BYTE** buffer, int* size, int length, const char* message) {
    if (!buffer || !*buffer || !size)
        return false;
    if (length > *size) {
        if (*size > 0)
            (*buffer)[0] = 0xC3;
        AfxMessageBox(message, MB_OK);
        return false;
    }
    GrowCodeBuffer(buffer, size, length);
    return true;
}

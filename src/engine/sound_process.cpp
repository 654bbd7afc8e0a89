#include "engine/sound_process.h"

#include <cstring>
#include <new>

#include "platform/arena/arena.h"

void* CSamplePosition::operator new(std::size_t bytes) {
    void* p = ArenaAlloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void CSamplePosition::operator delete(void* p) noexcept { ArenaFree(p); }

CSoundProcess::CSoundProcess(CSynth* synth, int dataSize) : m_pSynth(synth) {
    SetDataSize(dataSize);
    if (m_pData) {
        std::memset(m_pData + kGateOffset, 0, 16);
        std::memset(m_pData + kTriggerCountOffset, 0, 16);
    }
}

CSoundProcess::~CSoundProcess() { ArenaFree(m_pData); }

bool CSoundProcess::SetDataSize(int n) {
    ArenaFree(m_pData);
    m_pData = nullptr;
    m_dataSize = 0;
    if (n < 0)
        n = 0;
    // The fixed slots are written by every lane operation: never smaller than they need.
    std::size_t bytes = std::size_t(n < kFirstFreeOffset ? kFirstFreeOffset : n);
    m_pData = static_cast<BYTE*>(ArenaAlloc(bytes));
    if (!m_pData)
        return false;
    m_dataSize = n;
    return true;
}

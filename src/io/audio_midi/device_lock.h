// The engine's block and audio locks in their order, for changes that no ASIO block may see
// half done. A thread that already holds the audio lock keeps every block out: then only the
// audio lock is taken again. The audio lock goes through the engine's Unlock, which sends what a
// build inside announced.
#pragma once
#include "engine/engine_mutex.h"
#include "engine/synth.h"

class CDeviceLock {
public:
    explicit CDeviceLock(CSynth* synth)
        : m_synth(synth), m_block(synth && synth->m_audioMutex.HeldByThisThread() == 0) {
        if (m_block)
            m_synth->m_blockMutex.Lock();
        if (m_synth)
            m_synth->Lock();
    }
    ~CDeviceLock() {
        if (m_synth)
            m_synth->Unlock();
        if (m_block)
            m_synth->m_blockMutex.Unlock();
    }
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

private:
    CSynth* m_synth;
    bool m_block;
};

// Scoped form of the engine's re-entrant audio lock, taken by components on other threads; no
// lock without an engine.
#pragma once
#include "engine/synth.h"

class CAudioLock {
public:
    explicit CAudioLock(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            m_synth->LockFromComponent();
    }
    ~CAudioLock() {
        if (m_synth)
            m_synth->UnlockFromComponent();
    }
    CAudioLock(const CAudioLock&) = delete;
    CAudioLock& operator=(const CAudioLock&) = delete;

private:
    CSynth* m_synth;
};

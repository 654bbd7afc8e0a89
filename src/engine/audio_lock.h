// Scoped forms of the engine's locks; no lock without an engine. CAudioLock: the re-entrant
// audio lock, taken by components on other threads. CViewLock: the view lock, under which
// component mouse events run so that no redraw from another thread draws meanwhile.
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

class CViewLock {
public:
    explicit CViewLock(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            m_synth->LockView();
    }
    ~CViewLock() {
        if (m_synth)
            m_synth->UnlockView();
    }
    CViewLock(const CViewLock&) = delete;
    CViewLock& operator=(const CViewLock&) = delete;

private:
    CSynth* m_synth;
};

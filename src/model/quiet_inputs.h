// Initialisation walks of components that compile only some of their inputs (the Selectors, the
// Matrix).
#pragma once
#include "model/inst.h"

// Walks inputs first..end-1: those whose code runs with the wave's id and the flag (release
// collection, initialisation) as it stands, the others with the flag down, in a wave of their own
// while it is up: a component they share with a running input answers each wave once, and under
// the wave's id it would not answer that input after them. flag may be null (no process).
template <class Flag, class Runs, class Walk>
void WalkInputsQuietly(CInst& owner, int id, Flag* flag, int first, int end, Runs runs, Walk walk) {
    const Flag up = flag ? *flag : Flag(1);
    const int quietId = up ? owner.NextTriggerId() : id;
    for (int i = first; i < end; ++i) {
        const bool run = runs(i);
        if (flag)
            *flag = run ? up : Flag(0);
        walk(i, run ? id : quietId);
    }
    if (flag)
        *flag = up;
}

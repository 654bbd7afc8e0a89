// Initialisation walks of components that compile only some of their inputs (the Selectors, the
// Matrix).
#pragma once
#include "model/inst.h"

// The walks of this kind running on this thread, innermost first.
struct CQuietWalk {
    const CInst* owner;
    const void* kind;
    CQuietWalk* outer;
};
inline thread_local CQuietWalk* t_quietWalks = nullptr;

template <class Walk> struct CQuietWalkKind { static constexpr char tag = 0; };

// Walks inputs first..end-1: those whose code runs with the wave's id and the flag (release
// collection, initialisation) as it stands, the others with the flag down, in a wave of their own
// while it is up: a component they share with a running input answers each wave once, and under
// the wave's id it would not answer that input after them. flag may be null (no process).
// A walk that comes back to its owner through a loop ends there, whatever id it carries: the
// owner's inputs are being walked already, and the wave of their own started at each return
// would never meet the marks the last one left.
template <class Flag, class Runs, class Walk>
void WalkInputsQuietly(CInst& owner, int id, Flag* flag, int first, int end, Runs runs, Walk walk) {
    const void* kind = &CQuietWalkKind<Walk>::tag;
    for (const CQuietWalk* w = t_quietWalks; w; w = w->outer)
        if (w->owner == &owner && w->kind == kind)
            return;
    struct Frame : CQuietWalk {
        Frame(const CInst* o, const void* k) : CQuietWalk{o, k, t_quietWalks} { t_quietWalks = this; }
        ~Frame() { t_quietWalks = outer; }
    } frame(&owner, kind);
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

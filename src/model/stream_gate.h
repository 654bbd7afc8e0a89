// What a build decided before it emits a program, applied while the program's compile walk
// runs: every time the walk is about to enter a component through one of its outputs, the gate
// active on this thread says whether it goes in (it may emit something in its place, or enter
// another component first). No gate: every component is entered, as the walks alone have it.
#pragma once
#include <cstdint>

#include "platform/base/win_types.h"

class CInst;
class CString;

class CStreamGate {
public:
    virtual ~CStreamGate() = default;
    // Before owner->R2L_Compile(id, context, stage, code, pos, out); false: not entered (and
    // Leave is not called).
    virtual bool Enter(CInst* owner, int out, int id, CString* context, int stage, BYTE* code, int* pos) = 0;
    // After an entered component's R2L_Compile returned.
    virtual void Leave() = 0;
    // Where a component's own code of a stage runs for one voice group only: the address of the
    // cell holding that group's data area (0: it runs wherever the program's code runs).
    virtual std::uint32_t OneGroupCell(CInst* /*owner*/, int /*stage*/) const { return 0; }
    // The main program being emitted: 0 the engine's own, 1 to 3 an output's; -1 for any other
    // (a section's part, an analysis).
    virtual int MainProgram() const { return -1; }
};

// The gate of the program being emitted on this thread, null outside.
CStreamGate* ActiveStreamGate();

// owner->R2L_Compile through its output `out`, as the active gate (if any) decides.
void CompileThroughGate(CInst* owner, int out, int id, CString* context, int stage, BYTE* code, int* pos);

// A component's own code of one stage (not its sources'), as the active gate has it run: for
// one voice group only, the other groups' data areas (rbp) run `other` in its place.
struct OwnCode {
    const BYTE* bytes = nullptr;
    int length = 0;
    const BYTE* other = nullptr;
    int otherLength = 0;
};
void EmitOwnCode(CInst* owner, int stage, const OwnCode& own, BYTE* code, int* pos, int limit);

// Makes a gate the active one for its lifetime (the one before comes back after).
class CStreamGateScope {
public:
    explicit CStreamGateScope(CStreamGate* gate);
    ~CStreamGateScope();
    CStreamGateScope(const CStreamGateScope&) = delete;
    CStreamGateScope& operator=(const CStreamGateScope&) = delete;

private:
    CStreamGate* m_outer;
};

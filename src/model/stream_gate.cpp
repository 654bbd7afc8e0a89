/*
 * Keeps one active gate per thread and lets it steer how a program's machine code is emitted. A
 * scope object installs a gate and puts the previous one back, so scopes can nest.
 * CompileThroughGate asks the gate before entering a component and tells it afterwards, while
 * EmitOwnCode asks it whether a component's bytes need a run-time test around them.
 */
#include "model/stream_gate.h"

#include "common/code_buffer.h"
#include "model/inst.h"

namespace {
thread_local CStreamGate* t_gate = nullptr;
} // namespace

CStreamGate* ActiveStreamGate() {
    return t_gate;
}

CStreamGateScope::CStreamGateScope(CStreamGate* gate) : m_outer(t_gate) {
    t_gate = gate;
}

CStreamGateScope::~CStreamGateScope() {
    t_gate = m_outer;
}

void CompileThroughGate(CInst* owner, int out, int id, CString* context, int stage, BYTE* code, int* pos) {
    CStreamGate* gate = ActiveStreamGate();
    if (gate && !gate->Enter(owner, out, id, context, stage, code, pos))
        return;
    owner->R2L_Compile(id, context, stage, code, pos, out);
    if (gate)
        gate->Leave();
}

namespace {

void PutDisp(CCodeWriter& w, std::uint32_t v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    w.Put(b, 4);
}

} // namespace

void EmitOwnCode(CInst* owner, int stage, const OwnCode& own, BYTE* code, int* pos, int limit) {
    const CStreamGate* gate = ActiveStreamGate();
    // With no bytes of its own the component gets no test, and `other` is not emitted either.
    const std::uint32_t cell = gate && own.length > 0 ? gate->OneGroupCell(owner, stage) : 0;
    CCodeWriter w(code, limit, *pos);
    if (!cell) {
        w.Put(own.bytes, own.length);
        *pos = w.Length();
        return;
    }
    const int other = own.other ? own.otherLength : 0;
    // cmp ebp,[cell]; jne other; the code; jmp past; other:
    const BYTE compare[3] = {0x3B, 0x2C, 0x25};
    const BYTE notEqual[2] = {0x0F, 0x85};
    w.Put(compare, 3);
    PutDisp(w, cell);
    w.Put(notEqual, 2);
    // Counted from the end of the jne: 10 bytes of own code with an alternative give 15, past the
    // code and the 5-byte jmp; without one, 10 lands just behind the code.
    PutDisp(w, std::uint32_t(own.length + (other > 0 ? 5 : 0)));
    w.Put(own.bytes, own.length);
    if (other > 0) {
        w.PutByte(0xE9);
        PutDisp(w, std::uint32_t(other));
        w.Put(own.other, other);
    }
    *pos = w.Length();
}

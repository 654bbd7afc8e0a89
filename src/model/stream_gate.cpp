#include "model/stream_gate.h"

#include "common/code_buffer.h"
#include "model/inst.h"
#include "platform/arena/arena.h"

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
    const std::uint32_t sample = gate && own.length > 0 && own.claim ? gate->OneGroupSample(owner, stage) : 0;
    CCodeWriter w(code, limit, *pos);
    if (!sample) {
        w.Put(own.bytes, own.length);
        *pos = w.Length();
        return;
    }
    const std::uint32_t mark = Addr32(&own.claim[0]), group = Addr32(&own.claim[1]);
    const int other = own.other ? own.otherLength : 0;
    // mov eax,[sample]; cmp eax,[mark]; je taken; mov [mark],eax; mov [group],ebp;
    // taken: cmp ebp,[group]; jne other; the code; jmp past; other: ...
    const BYTE load[3] = {0x8B, 0x04, 0x25}, compare[3] = {0x3B, 0x04, 0x25}, equal[2] = {0x74, 0x0E},
               store[3] = {0x89, 0x04, 0x25}, keep[3] = {0x89, 0x2C, 0x25}, same[3] = {0x3B, 0x2C, 0x25},
               notEqual[2] = {0x0F, 0x85};
    w.Put(load, 3);
    PutDisp(w, sample);
    w.Put(compare, 3);
    PutDisp(w, mark);
    w.Put(equal, 2);
    w.Put(store, 3);
    PutDisp(w, mark);
    w.Put(keep, 3);
    PutDisp(w, group);
    w.Put(same, 3);
    PutDisp(w, group);
    w.Put(notEqual, 2);
    PutDisp(w, std::uint32_t(own.length + (other > 0 ? 5 : 0)));
    w.Put(own.bytes, own.length);
    if (other > 0) {
        w.PutByte(0xE9);
        PutDisp(w, std::uint32_t(other));
        w.Put(own.other, other);
    }
    *pos = w.Length();
}

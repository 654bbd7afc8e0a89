#include "model/stream_gate.h"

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

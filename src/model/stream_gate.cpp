#include "model/stream_gate.h"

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

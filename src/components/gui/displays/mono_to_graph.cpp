/*
 * Records a stream into a ring of samples and offers it to the graph side as a float array. The
 * constructor writes a snippet that stores a sample, advances the index and passes the input on;
 * R2L_GetFloatArray later copies the ring out under the synth's lock. The snippet contains the
 * addresses of this object's fields, so the object must not move, and the program has to be
 * rebuilt when it goes away.
 */
#include "components/gui/displays/mono_to_graph.h"

#include <cstring>

#include "catalogue/component_factory.h"
#include "components/stream/stream_taps.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/kept_state.h"
#include "platform/arena/arena.h"

namespace {

constexpr int kMono = 6;

// Writes an address into the text as an unsigned 32-bit decimal, the form the snippet loads into
// eax.
CString Line(const char* format, const void* address) {
    CString s;
    s.Format(format, unsigned(Addr32(address)));
    return s;
}

} // namespace

CInstMonoToGraph::CInstMonoToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    CString& t = m_codeText;
    // Masking with 2047 keeps the write inside 2048 slots, and the shift turns the slot into a
    // byte offset: index 2050 gives slot 2, byte 8. Only lane 0 of the input is recorded.
    t += Line("mov eax,%u;\r\n", &m_writeIndex);
    t += "mov eax,[eax];\r\n";
    t += "and eax,2047;\r\n";
    t += "shl eax,2;\r\n";
    t += Line("add eax,%u;\r\n", m_samples);
    t += "fld in0[0];\r\n";
    t += "fstp [eax];\r\n";
    t += Line("mov eax,%u;\r\n", &m_writeIndex);
    t += "inc [eax];\r\n";
    // Sets the index back to 0 once it equals m_wrapAt. The test is for equality, so an index
    // already past that value is not reset here. ebx is pushed before the jump and popped after
    // the label, so both paths restore it.
    t += Line("mov eax,%u;\r\n", &m_wrapAt);
    t += "push ebx;\r\n";
    t += "mov ebx,[eax];\r\n";
    t += Line("mov eax,%u;\r\n", &m_writeIndex);
    t += "mov eax,[eax];\r\n";
    t += "cmp eax,ebx;\r\n";
    t += "jnz end;";
    t += Line("mov eax,%u;\r\n", &m_writeIndex);
    t += "mov [eax],0;\r\n";
    t += "end:";
    t += "pop ebx;\r\n";
    // Copies all four lanes to the output, so the component can sit inside a stream without
    // changing it.
    t += "movaps xmm0,in0;\r\n";
    t += "movaps out0,xmm0;\r\n";
    BuildCode();
    if (CSynth* s = GetSynth()) {
        s->AddMonoToGraph(this);
        RegisterWithSynth();
    }
}

CInstMonoToGraph::~CInstMonoToGraph() {
    if (CSynth* s = GetSynth()) {
        s->RemoveMonoToGraph(this);
        // The running program holds the ring's address: emit it again without this component.
        if (!s->m_closing)
            ForwardStreamRelink(this, NextTriggerId());
    }
}

void CInstMonoToGraph::Disconnect() {
    // Leaves the synth's list before the base disconnects; Reconnect does the reverse, so the
    // component is listed only while connected.
    if (CSynth* s = GetSynth())
        s->RemoveMonoToGraph(this);
    CInstDynBase2::Disconnect();
}

void CInstMonoToGraph::Reconnect() {
    CInstDynBase2::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddMonoToGraph(this);
}

void CInstMonoToGraph::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

// The result belongs to the component and is overwritten by the next call. Values come in ring
// order from slot 0, not from the oldest sample.
std::vector<float>* CInstMonoToGraph::R2L_GetFloatArray(int, int) {
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    std::memcpy(m_array.data(), m_samples, sizeof(float) * kArrayFloats);
    if (synth)
        synth->Unlock();
    return &m_array;
}

bool CInstMonoToGraph::SaveState(std::vector<BYTE>* state) const {
    // RestoreState must list the same blocks in the same order. The index goes with the samples so
    // that recording resumes where it stopped.
    PackState({{m_samples, sizeof m_samples}, {&m_writeIndex, sizeof m_writeIndex}}, state);
    return true;
}

void CInstMonoToGraph::RestoreState(const std::vector<BYTE>& state) {
    UnpackState({{m_samples, sizeof m_samples}, {&m_writeIndex, sizeof m_writeIndex}}, state);
}

void CInstMonoToGraph::L2R_ReLink(int id, int) {
    // Retyping and relinking have separate ids, each stored before its call, so a pass that
    // returns here under the same id repeats neither.
    if (id != m_lastRetypeId) {
        m_lastRetypeId = id;
        if (GetInputCount() > 0)
            GetInput(0)->R2L_SetInOutType(NextTriggerId(), kMono);
    }
    if (id == m_lastReLinkId)
        return;
    m_lastReLinkId = id;
    ForwardStreamRelink(this, id);
}

void RegisterMonoToGraph() {
    RegisterComponentClass("CInstMonoToGraph", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstMonoToGraph(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

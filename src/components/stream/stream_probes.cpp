/*
 * Measures compiled stream code and claims the engine's left and right output slots. The clock
 * component passes layout and initialisation through to its first input, and at compile time wraps
 * the upstream stage-1 code in two time-stamp writes to its own fields. A later trigger on input 1
 * turns the two stamps into a cycle count, stores it in a ring and notifies the outputs, whose
 * integer pull returns the ring's mean. The channel outputs emit nothing here: they set a pointer
 * in the engine and clear it when they leave.
 */
#include "components/stream/stream_probes.h"

#include "common/code_buffer.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/arena/arena.h"

namespace {

CInstInput* Input0(CInst* c) {
    return c->GetInputCount() > 0 ? static_cast<CInstInput*>(c->m_inputs.GetAt(0)) : nullptr;
}

// push ebx; rdtsc; mov ebx,stamp; mov [ebx],eax; mov [ebx+4],edx; pop ebx
void PutStamp(CCodeWriter& w, const std::uint64_t* stamp) {
    const DWORD a = Addr32(stamp);
    // The address goes in low byte first, as the 32-bit immediate of mov ebx. ebx is saved and
    // restored around the stamp, while rdtsc overwrites eax and edx, so code placed after it
    // cannot count on either.
    const BYTE bytes[14] = {0x53,          0x0F, 0x31, 0xBB, BYTE(a), BYTE(a >> 8), BYTE(a >> 16),
                            BYTE(a >> 24), 0x89, 0x03, 0x89, 0x53,    0x04,         0x5B};
    w.Put(bytes, 14);
}

} // namespace

// ---- Clock Cycles -----------------------------------------------------------------------------

void CInstClockCycles::R2L_AllocateOffsets(int id, int* offset, int) {
    if (CInstInput* in = Input0(this))
        in->R2L_AllocateOffsets(id, offset);
}

void CInstClockCycles::R2L_InitData(int id, CPolySection* collector, int) {
    if (CInstInput* in = Input0(this))
        in->R2L_InitData(id, collector);
}

void CInstClockCycles::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (CInstInput* in = Input0(this))
        in->R2L_InitData(id, process, lane);
}

int CInstClockCycles::R2L_GetOffset(int) {
    CInstInput* in = Input0(this);
    return in ? in->R2L_GetOffset() : 0;
}

void CInstClockCycles::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_GetCompileInsts(id, list);
}

void CInstClockCycles::R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) {
    if (stage < 0 || stage > 3 || m_lastCompileIds[stage] == id || !pos)
        return;
    // Recorded per stage before going upstream, so a second pull with the same id neither emits
    // the upstream code twice nor moves the stamps.
    m_lastCompileIds[stage] = id;
    const int limit = code ? GetMaxCodeSize() : 0;
    if (stage == 1) {
        CCodeWriter w(code, limit, *pos);
        PutStamp(w, &m_start);
        *pos = w.Length();
    }
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_Compile(id, context, stage, code, pos);
    if (stage == 1) {
        CCodeWriter w(code, limit, *pos);
        PutStamp(w, &m_end);
        *pos = w.Length();
    }
}

void CInstClockCycles::L2R_TriggerId(int, int in) {
    CSynth* synth = GetSynth();
    if (in != 1 || !synth)
        return;
    // The audio thread writes the pair; under the lock both come from one run.
    synth->Lock();
    // The low halves are enough: unsigned subtraction stays right when the counter's low word
    // wraps, so start 0xFFFFFFF0 and end 0x10 give 32 cycles.
    m_cycles = int(DWORD(m_end) - DWORD(m_start));
    synth->Unlock();
    m_samples[m_pos] = m_cycles;
    m_pos = (m_pos + 1) % kRing;
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
    if (GetOutputCount() > 2)
        GetOutput(2)->L2R_TriggerId(NextTriggerId());
}

int CInstClockCycles::R2L_GetInt(int, int) {
    long long sum = 0;
    for (int v : m_samples)
        sum += v;
    // The divisor is fixed and unused slots hold 0, so after a single measurement of 400 the
    // result is 10; it takes 40 updates to fill the ring.
    return int(sum / kRing);
}

// ---- XLeft Out / XRight Out -------------------------------------------------------------------

CInstChannelOut::CInstChannelOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 bool right)
    : CInst(synth, parent, symbol, x, y), m_right(right) {
    if (CInst** slot = Slot())
        *slot = this;
}

CInstChannelOut::~CInstChannelOut() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    synth->Lock();
    // A later instance may have taken the slot over, so it is cleared only while it still names
    // this one.
    if (CInst** slot = Slot(); slot && *slot == this)
        *slot = nullptr;
    synth->Unlock();
}

CInst** CInstChannelOut::Slot() {
    CSynth* synth = GetSynth();
    if (!synth)
        return nullptr;
    return m_right ? &synth->m_pRightOut : &synth->m_pLeftOut;
}

void CInstChannelOut::Disconnect() {
    CInst::Disconnect();
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    synth->Lock();
    if (CInst** slot = Slot(); slot && *slot == this)
        *slot = nullptr;
    synth->Unlock();
}

void CInstChannelOut::Reconnect() {
    CInst::Reconnect();
    if (CInst** slot = Slot())
        *slot = this;
}

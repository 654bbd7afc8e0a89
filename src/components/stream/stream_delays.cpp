/*
 * Builds stream components whose output can depend on earlier samples, by composing assembler text
 * and handing it to the base class. The delay line and the counter write the 32-bit addresses of
 * their own memory into that text, so the compiled code works on the component's data directly and
 * that memory has to stay in place while the code can run. Triggers change the same data from
 * outside: the delay does so under the synth's lock, the counter with single 32-bit stores. Saving
 * and restoring copy that data out and back.
 */
#include "components/stream/stream_delays.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/kept_state.h"
#include "platform/arena/arena.h"

namespace {

constexpr int kMono = 6;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Puts addresses into the assembler text as decimal literals.
CString Fmt(const char* format, unsigned value) {
    CString s;
    s.Format(format, value);
    return s;
}

// Bytes of the count's block before and after its lanes: a cache line.
constexpr int kCountApart = 64;

// Four floats on a 16-byte boundary inside a low-arena block.
float* AlignedLanes(void* block) {
    // Rounds up to a multiple of 16, moving the pointer by at most 15 bytes: 0x1008 becomes
    // 0x1010, and 0x1010 stays. The caller must have 31 bytes from the pointer on for the lanes to
    // fit in the worst case.
    const auto p = (reinterpret_cast<std::uintptr_t>(block) + 15) & ~std::uintptr_t(15);
    return reinterpret_cast<float*>(p);
}

// Each lane as one 32-bit store: the compiled code may read the block at the same time.
void StoreLanes(float* lanes, float value) {
    for (int k = 0; k < 4; ++k)
        std::atomic_ref<float>(lanes[k]).store(value, std::memory_order_relaxed);
}

} // namespace

// ---- Delay by One Sample -----------------------------------------------------------------------

const char* CInstDynDelaySample::Text() {
    // Stage 3 stores the input and stage 1 plays what was stored. With stage 1 running first in a
    // sample, the inputs 5, 6, 7 come out as 0, 5, 6.
    return "float prev=0.0;stage 3;movaps xmm0,in0;movaps prev,xmm0;stage 1;movaps xmm0,prev;"
           "movaps out0,xmm0;";
}

CInstDynDelaySample::CInstDynDelaySample(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = Text();
    BuildCode();
}

// ---- Delay -------------------------------------------------------------------------------------

CString CInstDynDelay::MakeText() const {
    // These addresses become constants in the text, so the component must not be moved once its
    // code is built: the code would go on using the old place.
    const unsigned position = Addr32(&m_position);
    const unsigned buffer = Addr32(m_buffer);
    const unsigned length = Addr32(&m_length);
    // Reading and writing use the same slot: stage 1 hands out what it holds and stage 3 replaces
    // it with the new input, so a sample returns after m_length samples. The mask 262143 is
    // kBufferSize - 1 and keeps the index inside the buffer whatever the position is. Only lane 0
    // is moved, which makes the delay mono.
    CString t = "stage 1;";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov eax,[eax];\r\nand eax,262143;\r\nshl eax,2;\r\n";
    t += Fmt("add eax,%u;\r\n", buffer);
    t += "fld [eax];\r\nfstp out0[0];\r\n";
    t += "stage 3;";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov eax,[eax];\r\nand eax,262143;\r\nshl eax,2;\r\n";
    t += Fmt("add eax,%u;\r\n", buffer);
    t += "fld in0[0];\r\nfstp [eax];\r\n";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "inc [eax];\r\n";
    t += Fmt("mov eax,%u;\r\n", length);
    // ebx is saved here and restored at the end label, which both branches reach, so the stack
    // stays balanced. With length 3 the position runs 0, 1, 2, 0. The test is for equality, so it
    // relies on the position starting below the length.
    t += "push ebx;\r\nmov ebx,[eax];\r\n";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov eax,[eax];\r\ncmp eax,ebx;\r\njnz end;";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov [eax],0;\r\nend:pop ebx;\r\n";
    return t;
}

CInstDynDelay::CInstDynDelay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
    if (GetSynth())
        RegisterWithSynth();
}

void CInstDynDelay::R2L_InitData(int id, CPolySection* collector, int out) {
    CInstDynBase2::R2L_InitData(id, collector, out);
    // The position stays where it is: with every slot at 0, it makes no difference where reading
    // resumes.
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

void CInstDynDelay::R2L_InitData(int id, CSoundProcess* process, int lane, int out) {
    CInstDynBase2::R2L_InitData(id, process, lane, out);
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

void CInstDynDelay::SetLength(int id) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // The input is asked before the lock is taken, so the work upstream is not done while holding
    // it. Without a second input the length is 1.
    const int ns = GetInputCount() > 1 ? GetInput(1)->R2L_GetInt(id) : 1;
    synth->Lock();
    // The limits turn 0 into 1 and 300000 into 262143. A length of 0 would not be met, since the
    // position is already 1 when it is first compared. The rewind below belongs to the same
    // change: counting up from 500 would not meet a new length of 100.
    m_length = std::clamp(ns, 1, kMaxLength);
    std::memset(m_buffer, 0, sizeof(m_buffer));
    m_position = 0;
    synth->Unlock();
}

void CInstDynDelay::L2R_TriggerId(int id, int) {
    SetLength(id);
}

void CInstDynDelay::AfterLoad() {
    if (!GetSynth())
        return;
    // The input type is settled before the length is pulled, and each step gets a fresh id.
    L2R_ReLink(NextTriggerId(), 0);
    SetLength(NextTriggerId());
}

void CInstDynDelay::L2R_ReLink(int id, int in) {
    if (id == m_lastReLinkId)
        return;
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kMono);
    CInstDynBase2::L2R_ReLink(id, in);
}

bool CInstDynDelay::SaveState(std::vector<BYTE>* state) const {
    // RestoreState has to list the same pieces in the same order and sizes. The length travels
    // with the position so that the restored pair still wraps correctly.
    PackState({{&m_position, sizeof m_position}, {&m_length, sizeof m_length}, {m_buffer, sizeof m_buffer}}, state);
    return true;
}

void CInstDynDelay::RestoreState(const std::vector<BYTE>& state) {
    UnpackState({{&m_position, sizeof m_position}, {&m_length, sizeof m_length}, {m_buffer, sizeof m_buffer}}, state);
}

// ---- Stream Delay ------------------------------------------------------------------------------

CInstStreamDelay::CInstStreamDelay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // Copies the four lanes within the same sample; the number taken from input 1 does not enter
    // the text.
    m_codeText = "movaps xmm0,in0;movaps out0,xmm0;";
    BuildCode();
}

void CInstStreamDelay::L2R_TriggerId(int id, int in) {
    if (in == 1 && GetInputCount() > 1)
        m_maxDelay = GetInput(1)->R2L_GetInt(id);
}

// ---- Mono Counter ------------------------------------------------------------------------------

CString CInstMonoCounter::MakeText() const {
    // movaps faults on an address that is not a multiple of 16, hence AlignedLanes. The count goes
    // out before the step is added, so from 0 the output reads 0, 1, 2. eax still points at the
    // count for the final store.
    CString t = Fmt("mov eax,%u;\r\n", Addr32(m_step));
    t += "movaps xmm1,[eax];\r\n";
    t += Fmt("mov eax,%u;\r\n", Addr32(m_count));
    t += "movaps xmm0,[eax];\r\nmovaps out0,xmm0;\r\naddps xmm0,xmm1;\r\nmovaps [eax],xmm0;\r\n";
    return t;
}

CInstMonoCounter::CInstMonoCounter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The lanes need 16 bytes and alignment can cost up to 15 more, so 32 are enough.
    m_stepBlock = ArenaAlloc(32);
    // The count is written every sample: its lanes sit a cache line inside their block, so that
    // no code the arena places beside it shares their line (a store into a line of code being
    // run flushes the pipeline).
    m_countBlock = ArenaAlloc(kCountApart + 16 + kCountApart);
    if (!m_stepBlock || !m_countBlock) {
        // Arena full: no code, so the counter is silent and nothing writes through null.
        ArenaFree(m_stepBlock);
        ArenaFree(m_countBlock);
        m_stepBlock = m_countBlock = nullptr;
        return;
    }
    m_step = AlignedLanes(m_stepBlock);
    // Alignment moves the lanes at most 15 bytes further, which still leaves 144 - 95 = 49 bytes
    // behind them.
    m_count = AlignedLanes(static_cast<BYTE*>(m_countBlock) + kCountApart);
    for (int k = 0; k < 4; ++k) {
        m_step[k] = 1.0f;
        m_count[k] = 0.0f;
    }
    m_codeText = MakeText();
    BuildCode();
}

CInstMonoCounter::~CInstMonoCounter() {
    ArenaFree(m_stepBlock);
    ArenaFree(m_countBlock);
}

void CInstMonoCounter::L2R_TriggerId(int, int in) {
    // m_count is null when the arena had no room; a reset then does nothing.
    if (in == 0 && m_count)
        StoreLanes(m_count, 0.0f);
}

bool CInstMonoCounter::SaveState(std::vector<BYTE>* state) const {
    // Without a count there is nothing to keep, and the state is left as it came.
    if (!m_count)
        return true;
    state->assign(reinterpret_cast<const BYTE*>(m_count), reinterpret_cast<const BYTE*>(m_count + 4));
    return true;
}

void CInstMonoCounter::RestoreState(const std::vector<BYTE>& state) {
    // Accepts exactly the 16 bytes that SaveState writes; any other size leaves the count alone.
    if (m_count && state.size() == 4 * sizeof(float))
        std::memcpy(m_count, state.data(), state.size());
}

void RegisterStreamDelayComponents() {
    // Each name equals what the class returns from GetRuntimeClassName; keep the two in step.
    RegisterComponentClass("CInstDynDelaySample", &Create<CInstDynDelaySample>);
    RegisterComponentClass("CInstDynDelay", &Create<CInstDynDelay>);
    RegisterComponentClass("CInstStreamDelay", &Create<CInstStreamDelay>);
    RegisterComponentClass("CInstMonoCounter", &Create<CInstMonoCounter>);
}

/*
 * Lets stream code call C++ once per frame to fill whole buffers of samples. A small stub stores
 * the current data address in a shared cell and calls out through a shared thunk with the
 * component's address. R2L_AllocateOffsets reserves output buffers and state, R2L_InitData then
 * writes each lane's buffer address and starting state, and only after that can ProcessFrame work
 * on the area. InputLane and OutputLane turn the stored offsets into sample pointers.
 */
#include "components/stream/frame_base.h"

#include <cmath>

#include "asm/code.h"
#include "catalogue/component_factory.h"
#include "engine/sound_process.h"
#include "model/inst_input.h"
#include "platform/arena/arena.h"
#include "platform/arena/thunk.h"

std::uint32_t* g_pFrameData = nullptr;

namespace {

void* g_processFrameThunk = nullptr;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// Cell and thunk are made once and reused by later components. Each is tested separately, so a
// call after a partial failure retries just the missing one.
bool EnsureFrameDataCell() {
    if (!g_pFrameData)
        g_pFrameData = static_cast<std::uint32_t*>(ArenaAlloc(sizeof(std::uint32_t)));
    if (!g_processFrameThunk)
        g_processFrameThunk = MakeMethodCallOutThunk<&CInstFrameBase::CallProcessFrame>();
    return g_pFrameData && g_processFrameThunk;
}

// The call happens only when the low 8 bits of ecx are zero, so at 0, 256, 512 and so on. ecx is
// then overwritten with the component's address, hence the push and pop around both paths. The
// text contains that address, so code built from it belongs to one component and cannot be shared.
CString CInstFrameBase::StubText(const void* component) {
    CString text = "push ecx;mov eax,ecx;and eax,255;cmp eax,0;jnz skip;";
    text += CString::Formatted("mov eax,%d;", int(Addr32(g_pFrameData)));
    text += "mov [eax],ebp;";
    text += CString::Formatted("mov eax,%d;", int(Addr32(component)));
    text += "mov ecx,eax;";
    text += CString::Formatted("mov eax,%d;", int(Addr32(g_processFrameThunk)));
    text += "call eax;skip:pop ecx;";
    return text;
}

CInstFrameBase::CInstFrameBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // Without the cell or the thunk the stub would call nowhere: the component stays silent.
    if (!EnsureFrameDataCell())
        return;
    m_codeText = StubText(this);
    BuildCode();
}

// An absent input gets offset 0, which InputLane reports as a null pointer.
void CInstFrameBase::TakeInputOffsets() {
    for (int k = 0; k < kMaxFrameInputs; ++k)
        m_inOffsets[k] =
            k < GetInputCount() ? static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_GetOffset() : 0;
}

void CInstFrameBase::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!offset)
        return;
    if (PassProgramThrough(id, m_lastAllocId, &m_mainLayoutId, offset))
        return;
    if (id == m_lastAllocId)
        return;
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    for (int k = 0; k < GetOutputCount(); ++k) {
        if (m_pCode && m_pCode->FindVar(CString::Formatted("out%d", k).GetString()))
            m_pCode->SetVarAddress(CString::Formatted("out%d", k).GetString(), *offset);
        m_outOffsets.Add(*offset);
        *offset += kFrameOutputBytes;
    }
    AllocateFrameState(offset);
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_AllocateOffsets(id, offset);
    // Has to come last: the inputs' offsets are settled only by the allocation calls just made.
    TakeInputOffsets();
}

void CInstFrameBase::L2R_RebindStreamInput(CInst*, int) {
    TakeInputOffsets();
}

void CInstFrameBase::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // The four lanes of an area come under one id: each lane gets its buffer's address and its
    // own initial state (an area initialised again keeps nothing of the lanes' last run).
    if (id == m_lastInitId && lane == m_lastInitLane)
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_InitData(id, process, lane);
    BYTE* data = process ? process->GetData() : nullptr;
    if (!data || lane < 0 || lane > 3)
        return;
    const int size = process->GetDataSize();
    // An output block starts with four 32-bit addresses, one per lane, followed by the four lane
    // buffers. For lane 2 the word at offset + 8 receives the address of offset + 16 + 2 *
    // kFrameLaneBytes. Blocks that would run past the data are skipped.
    for (int k = 0; k < m_outOffsets.GetSize(); ++k) {
        const int offset = m_outOffsets.GetAt(k);
        if (offset < 0 || offset + kFrameOutputBytes > size)
            continue;
        *reinterpret_cast<std::uint32_t*>(data + offset + 4 * lane) =
            Addr32(data + offset + kFrameLaneBytes * lane + 16);
    }
    InitFrameState(data, lane);
}

// Computes the position from the block layout instead of reading the addresses at its head, so the
// connected output must use the same layout.
const float* CInstFrameBase::InputLane(BYTE* data, int in, int lane) const {
    const int offset = in >= 0 && in < kMaxFrameInputs ? m_inOffsets[in] : 0;
    if (offset <= 0)
        return nullptr;
    return reinterpret_cast<const float*>(data + offset + 16 + kFrameLaneBytes * lane);
}

float* CInstFrameBase::OutputLane(BYTE* data, int out, int lane) const {
    if (out < 0 || out >= m_outOffsets.GetSize())
        return nullptr;
    return reinterpret_cast<float*>(data + m_outOffsets.GetAt(out) + 16 + kFrameLaneBytes * lane);
}

// ---- Frames Sine and Frames Triangle -------------------------------------------------------------

CInstFrameSine::CInstFrameSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstFrameBase(synth, parent, symbol, x, y) {
    m_stateOffset = 0;
}

void CInstFrameSine::AllocateFrameState(int* offset) {
    // Four floats, one running phase per lane. Offset 0 means not yet allocated, and both
    // InitFrameState and SineLane do nothing in that case.
    m_stateOffset = *offset;
    *offset += 16;
}

void CInstFrameSine::InitFrameState(BYTE* data, int lane) {
    if (m_stateOffset > 0)
        reinterpret_cast<float*>(data + m_stateOffset)[lane] = 0.0f;
}

// Phase is measured in cycles and frequency in cycles per sample. From phi 0 with a frequency of
// 0.25, the samples are 0, 1, 0, -1. The phase input shifts only the current sample, while phi is
// a reference into the data area and so carries on into the next frame. Without a frequency input
// phi stands still.
void CInstFrameSine::SineLane(BYTE* data, int lane) {
    float* out = OutputLane(data, 0, lane);
    if (!out || m_stateOffset <= 0)
        return;
    const float* freq = InputLane(data, 0, lane);
    const float* phase = InputLane(data, 1, lane);
    float& phi = reinterpret_cast<float*>(data + m_stateOffset)[lane];
    constexpr double kTwoPi = 6.283185307179586476925286766559;
    for (int j = 0; j < kFrameSamples; ++j) {
        const float p = phase ? phase[j] : 0.0f;
        out[j] = float(std::sin((double(phi) + double(p)) * kTwoPi));
        phi = phi + (freq ? freq[j] : 0.0f);
    }
}

void CInstFrameSine::ProcessFrame() {
    BYTE* data = FrameData();
    if (!data)
        return;
    // Lanes whose mask is zero are skipped entirely, so their phase and buffer keep their last
    // contents.
    const auto* mask = reinterpret_cast<const std::uint32_t*>(data + kActiveOffset);
    for (int lane = 0; lane < 4; ++lane)
        if (mask[lane] != 0)
            SineLane(data, lane);
}

// Runs SineLane for lane 0 alone and does not consult the voice mask.
void CInstFrameTriangle::ProcessFrame() {
    if (BYTE* data = FrameData())
        SineLane(data, 0);
}

void RegisterFrameComponents() {
    RegisterComponentClass("CInstFrameSine", &Create<CInstFrameSine>);
    RegisterComponentClass("CInstFrameTriangle", &Create<CInstFrameTriangle>);
}

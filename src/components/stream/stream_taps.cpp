/*
 * Carries samples from the compiled stream code to the ordinary trigger-driven components. Each
 * constructor writes assembly text with the addresses of its own fields or arena buffer built in,
 * so that memory must stay in place while the code can run. The audio side writes there
 * continuously, and triggers or pulls on the other side read it through relaxed atomics or a copy
 * made under the engine lock. The destructors therefore have the program emitted again without the
 * component, unless the mono taps find the engine closing.
 */
#include "components/stream/stream_taps.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "catalogue/component_factory.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/kept_state.h"
#include "platform/arena/arena.h"

namespace {

constexpr int kPoly = 5;
constexpr int kMono = 6;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

CString Fmt(const char* format, unsigned value) {
    CString s;
    s.Format(format, value);
    return s;
}

// The address of a field or buffer as the decimal immediate of "mov eax,%d;".
unsigned AddrOf(const void* p) {
    return Addr32(p);
}

} // namespace

void ForwardStreamRelink(CInst* tap, int id) {
    if (CSynth* synth = tap->GetSynth())
        synth->RelinkRunningProgram(id);
}

// ---- Mono to Float -------------------------------------------------------------------------

CInstMonoToFloat::CInstMonoToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The code stores the current sample straight into m_sample, overwriting the last one; there
    // is no queue, so a reader sees only the newest value.
    m_codeText = Fmt("mov eax,%u;\r\n", AddrOf(&m_sample));
    m_codeText += "fld in0[0];\r\n";
    m_codeText += "fstp [eax];\r\n";
    BuildCode();
    if (CSynth* s = GetSynth()) {
        s->AddMonoToFloat(this);
        RegisterWithSynth();
        RegisterWithModule();
    }
}

namespace {

// The running program holds the address of a tap's fields: once a tap is gone, the engine must
// emit its code again without it before the next block writes there.
void DropTapCode(CInst* tap) {
    // While the engine is closing no new program is requested.
    CSynth* synth = tap->GetSynth();
    if (synth && !synth->m_closing)
        ForwardStreamRelink(tap, tap->NextTriggerId());
}

} // namespace

CInstMonoToFloat::~CInstMonoToFloat() {
    if (CSynth* s = GetSynth()) {
        s->RemoveMonoToFloat(this);
        DropTapCode(this);
    }
    // Its module tells the components on its list when it leaves or returns.
    UnregisterFromModule();
}

void CInstMonoToFloat::Disconnect() {
    if (CSynth* s = GetSynth())
        s->RemoveMonoToFloat(this);
    CInstDynBase2::Disconnect();
}

void CInstMonoToFloat::Reconnect() {
    // The reverse of Disconnect: the base reconnects first, and only then does the engine list the
    // tap again.
    CInstDynBase2::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddMonoToFloat(this);
}

void CInstMonoToFloat::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

float CInstMonoToFloat::GetSample() {
    // The compiled code may write at the same moment. A single float with no other data depending
    // on it needs atomicity but no ordering, so no lock is taken.
    return std::atomic_ref<float>(m_sample).load(std::memory_order_relaxed);
}

void CInstMonoToFloat::L2R_TriggerId(int id, int) {
    const float sample = GetSample();
    // An unchanged value is not pushed again. NaN compares unequal even to itself, so it is pushed
    // on each trigger.
    if (sample == m_lastSent)
        return;
    // Stored before the push, because the receiver pulls through R2L_GetFloat, which returns this
    // value and not the live sample. Pulls between two triggers thus agree.
    m_lastSent = sample;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

float CInstMonoToFloat::R2L_GetFloat(int, int) {
    return m_lastSent;
}

void CInstMonoToFloat::L2R_ReLink(int id, int) {
    if (id == m_lastReLinkId)
        return;
    // Noted before the calls below, so a relink that returns here with the same id stops at the
    // test above.
    m_lastReLinkId = id;
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kMono);
    ForwardStreamRelink(this, id);
}

// ---- Mono to Graph -------------------------------------------------------------------------

CInstMonoToGraph2::CInstMonoToGraph2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The last two inputs are the size and the snapshot trigger, and the rest are channels: 5
    // inputs make 3 channels.
    m_channels = std::clamp(GetInputCount() - 2, 1, kMaxChannels);
    // Allocated for the largest size at once, so a size change never moves the buffer whose
    // address is in the code.
    m_capture = static_cast<float*>(ArenaAlloc(sizeof(float) * m_channels * kMaxSamples));
    m_copy.assign(size_t(m_channels) * kMaxSamples, 0.0f);
    for (int c = 0; c < m_channels; ++c)
        m_arrays[c].resize(size_t(m_size));

    // The code gets the addresses of size and position, not their values, so a new size takes
    // effect without a rebuild.
    const unsigned size = AddrOf(&m_size);
    const unsigned position = AddrOf(&m_position);
    CString& t = m_codeText;
    // ebx holds the distance between channels in bytes, size times 4. At size 256 and position 3,
    // channel 0 is written at byte 12 and channel 1 at 12 + 1024 = 1036.
    if (m_channels > 1) {
        t += Fmt("mov eax,%u;\r\n", size);
        t += "mov eax,[eax];\r\n";
        t += "shl eax,2;\r\n";
        t += "push ebx;\r\n";
        t += "mov ebx,eax;\r\n";
    }
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov eax,[eax];\r\n";
    t += "shl eax,2;\r\n";
    t += Fmt("add eax,%u;\r\n", m_capture ? AddrOf(m_capture) : 0u);
    t += "fld in0[0];\r\n";
    t += "fstp [eax];\r\n";
    if (m_channels > 1) {
        for (int c = 1; c < m_channels; ++c) {
            t += "add eax,ebx;\r\n";
            t += Fmt("fld in%u[0];\r\n", unsigned(c));
            t += "fstp [eax];\r\n";
        }
        t += "pop ebx;\r\n";
    }
    // Advances the position and wraps it: at size 256, 255 becomes 256 and then 0. The test is for
    // equality only, so a position already beyond the size would run on past the buffer; ApplySize
    // keeps it from getting there.
    t += Fmt("mov eax,%u;\r\n", position);
    t += "inc [eax];\r\n";
    t += Fmt("mov eax,%u;\r\n", size);
    t += "push ebx;\r\n";
    t += "mov ebx,[eax];\r\n";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov eax,[eax];\r\n";
    t += "cmp eax,ebx;\r\n";
    t += "jnz end;";
    t += Fmt("mov eax,%u;\r\n", position);
    t += "mov [eax],0;\r\n";
    t += "end:";
    t += "pop ebx;\r\n";
    t += "movaps xmm0,in0;\r\n";
    t += "movaps out0,xmm0;\r\n";
    // Without its capture buffer the code would write through address 0: build none.
    if (m_capture)
        BuildCode();

    if (CSynth* s = GetSynth()) {
        s->AddMonoToGraph(this);
        RegisterWithSynth();
        RegisterWithModule();
    }
}

CInstMonoToGraph2::~CInstMonoToGraph2() {
    if (CSynth* s = GetSynth()) {
        s->RemoveMonoToGraph(this);
        DropTapCode(this);
    }
    UnregisterFromModule();
    ArenaFree(m_capture);
}

CString CInstMonoToGraph2::GetHelpText() {
    if (m_channels == 1)
        return "Takes a snapshot of samples from a mono signal. Use this to look at a signal on a display";
    CString s;
    s.Format(
        "Takes a snapshot of samples from up to %d mono signals. Use this to look at signals on a display",
        m_channels);
    return s;
}

void CInstMonoToGraph2::Disconnect() {
    if (CSynth* s = GetSynth())
        s->RemoveMonoToGraph(this);
    CInstDynBase2::Disconnect();
}

void CInstMonoToGraph2::Reconnect() {
    CInstDynBase2::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddMonoToGraph(this);
}

void CInstMonoToGraph2::AfterLoad() {
    L2R_ReLink(NextTriggerId(), 0);
    ApplySize(NextTriggerId());
}

void CInstMonoToGraph2::ApplySize(int id) {
    int n = m_channels < GetInputCount() ? GetInput(m_channels)->R2L_GetInt(id) : m_size;
    n = std::clamp(n, 1, kMaxSamples);
    for (int c = 0; c < m_channels; ++c)
        m_arrays[c].resize(size_t(n));
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    // Position and size change together under the lock. If a running position of 200 met a new
    // size of 100, the code's equality test would miss the wrap.
    m_position = 0;
    m_size = n;
    if (synth)
        synth->Unlock();
}

void CInstMonoToGraph2::TakeSnapshot(int id) {
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    const int n = m_size;
    int p = m_position;
    // Only the part in use is copied while the lock is held; the slower reordering below works on
    // the copy. The channels lie n floats apart, matching the stride in the compiled code.
    if (m_capture)
        std::memcpy(m_copy.data(), m_capture, sizeof(float) * size_t(m_channels) * size_t(n));
    if (synth)
        synth->Unlock();
    // Keeps both ranges below within the channel's n samples, whatever position was read.
    p = std::clamp(p, 0, n - 1);
    for (int c = 0; c < m_channels; ++c) {
        const float* base = m_copy.data() + size_t(c) * size_t(n);
        std::vector<float>& a = m_arrays[c];
        // The position is where the next sample goes, hence the oldest one. With n 4, p 1 and a
        // buffer of 4, 1, 2, 3, the array becomes 1, 2, 3, 4, in time order.
        a.clear();
        a.insert(a.end(), base + p, base + n);
        a.insert(a.end(), base, base + p);
    }
    for (int c = 0; c < GetOutputCount(); ++c)
        GetOutput(c)->L2R_TriggerId(id);
}

void CInstMonoToGraph2::L2R_TriggerId(int id, int in) {
    if (in == m_channels)
        ApplySize(id);
    else if (in == m_channels + 1)
        TakeSnapshot(id);
}

std::vector<float>* CInstMonoToGraph2::R2L_GetFloatArray(int, int out) {
    return out >= 0 && out < m_channels ? &m_arrays[out] : nullptr;
}

bool CInstMonoToGraph2::SaveState(std::vector<BYTE>* state) const {
    // RestoreState must list the same fields in the same order and sizes, or the bytes land in the
    // wrong place.
    PackState({{&m_position, sizeof m_position}, {m_capture, CaptureBytes()}}, state);
    return true;
}

void CInstMonoToGraph2::RestoreState(const std::vector<BYTE>& state) {
    UnpackState({{&m_position, sizeof m_position}, {m_capture, CaptureBytes()}}, state);
}

void CInstMonoToGraph2::L2R_ReLink(int id, int in) {
    // This has its own id memory: a relink that arrives first through the size or trigger input
    // must not stop a later one with the same id from setting the channel types.
    if (in >= 0 && in < m_channels && id != m_lastRetypeId) {
        m_lastRetypeId = id;
        for (int c = 0; c < m_channels && c < GetInputCount(); ++c)
            GetInput(c)->R2L_SetInOutType(id, kMono);
    }
    if (id == m_lastReLinkId)
        return;
    m_lastReLinkId = id;
    ForwardStreamRelink(this, id);
}

// ---- Poly to Graph -------------------------------------------------------------------------

CInstPolyToGraph::CInstPolyToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The counter in the code is capped at 2048, so that is the highest index written and the
    // table needs 2049 entries of 16 bytes. Once the cap is reached, further samples keep
    // overwriting that last entry.
    m_table = static_cast<float*>(ArenaAlloc(16 * (kEntries + 1)));
    CString& t = m_codeText;
    t += "float counter=0.0;";
    t += "float index=0.0;";
    t += "float constOne=1.0;";
    t += "float size=2048;";
    t += "movaps xmm0,in0;";
    t += "movaps out0,xmm0;";
    // The float counter becomes an integer index, and the shift by 4 turns it into a byte offset:
    // index 3 writes at byte 48. Just the first lane of in0 is stored, though the input passes to
    // the output whole.
    t += "fld counter[0];\r\n";
    t += "fistp index[0];\r\n";
    t += "mov eax,index[0];";
    t += "shl eax,4;";
    t += Fmt("add eax,%u;", m_table ? AddrOf(m_table) : 0u);
    t += "fld in0[0];";
    t += "fstp [eax];";
    t += "movaps xmm0,counter;";
    t += "addps xmm0,constOne;";
    t += "minps xmm0,size;";
    t += "movaps counter,xmm0;";
    if (m_table)
        BuildCode();
    if (GetSynth())
        RegisterWithSynth();
}

CInstPolyToGraph::~CInstPolyToGraph() {
    // The section's code writes into the table: it is emitted again without this component first.
    if (CSynth* s = GetSynth())
        s->DropFromPrograms(this);
    ArenaFree(m_table);
}

void CInstPolyToGraph::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

void CInstPolyToGraph::L2R_TriggerId(int, int in) {
    // Nothing is captured here; the table is read when the receiver pulls the array.
    if (in == 1 && GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
}

std::vector<float>* CInstPolyToGraph::R2L_GetFloatArray(int, int out) {
    if (out != 1)
        return nullptr;
    m_array.resize(kEntries);
    // Each entry is 16 bytes with its sample in the first float, hence the step of 4: entry 3 is
    // float 12. The reads are atomic one by one, so the array may mix samples from before and
    // after a concurrent write.
    for (int i = 0; i < kEntries; ++i)
        m_array[size_t(i)] =
            m_table ? std::atomic_ref<float>(m_table[4 * i]).load(std::memory_order_relaxed) : 0.0f;
    return &m_array;
}

void CInstPolyToGraph::L2R_ReLink(int id, int in) {
    // The id is only compared here, and the base call below receives it in either case.
    if (id != m_lastReLinkId && GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kPoly);
    CInstDynBase2::L2R_ReLink(id, in);
}

void RegisterStreamTapComponents() {
    RegisterComponentClass("CInstMonoToFloat", &Create<CInstMonoToFloat>);
    RegisterComponentClass("CInstMonoToGraph2", &Create<CInstMonoToGraph2>);
    RegisterComponentClass("CInstPolyToGraph", &Create<CInstPolyToGraph>);
}

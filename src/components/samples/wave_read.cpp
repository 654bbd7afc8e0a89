/*
 * Builds assembly text that reads a Mem at four stream indices at once, and keeps what that code
 * looks up at run time in the cell m_pData and a vector of four highest indices. UpdateMem pulls
 * the Mem from input 0 and changes both under the synth's lock, so another Mem of the same channel
 * count needs no compile. The code clamps its indices to the vector and skips the read while the
 * cell is 0. Wave Read and Wave Read Hop share compiled code with placeholders and patch in their
 * own addresses; the other readers write the addresses into their text.
 */
#include "components/samples/wave_read.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "asm/code.h"
#include "catalogue/component_factory.h"
#include "components/samples/pulls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "platform/arena/arena.h"

using namespace samples;

namespace {

// The block for lanes 0 to 3 in turn, each '#' replaced by the lane.
CString PerLane(const char* block) {
    CString all;
    for (char lane = '0'; lane <= '3'; ++lane)
        for (const char* p = block; *p; ++p)
            all += CString(*p == '#' ? lane : *p);
    return all;
}

// format with its one %d replaced by value.
CString With(const char* format, DWORD value) {
    // The value is printed as a signed int, so an address of 2^31 or more appears as a negative
    // number with the same 32 bits.
    CString s;
    s.Format(format, int(value));
    return s;
}

// The same per-lane block with "mov eax,%d;" given value (a decimal address or a placeholder).
CString PerLaneWith(const char* block, DWORD value) {
    // The value goes in first: after PerLane the text would hold four %d for one argument.
    return PerLane(With(block, value).GetString());
}

constexpr const char* kHead = "float waveindex=0;float protected=0;float zero=0;";

// Float clamp of in1 to [0, highest] into waveindex, rounded by fistp lane by lane.
constexpr const char* kFloatClamp = "movaps xmm0,in1;minps xmm0,[eax];maxps xmm0,zero;movaps protected,xmm0;";
// fistp stores an integer in waveindex although it is declared float, and the lane blocks read it
// back as one. In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
constexpr const char* kFistpLanes = "fld protected[#];fistp waveindex[#];";

// Int clamp of in1 to [0, highest] into waveindex.
constexpr const char* kIntClamp =
    "movaps xmm0,[eax];movaps xmm1,in1;movaps xmm2,xmm0;movaps xmm3,xmm1;pcmpgtd xmm0,xmm1;movaps xmm4,xmm0;"
    "andnps xmm0,xmm2;andps xmm4,xmm3;addps xmm0,xmm4;movaps xmm1,zero;movaps xmm2,xmm0;movaps xmm3,xmm1;"
    "pcmpgtd xmm0,xmm1;movaps xmm4,xmm0;andps xmm0,xmm2;andnps xmm4,xmm3;addps xmm0,xmm4;movaps "
    "waveindex,xmm0;";

// A stereo frame is 8 bytes, so index 10 reads left at offset 80 and right at 84. The placeholder
// is the address of the data pointer's cell, not the data, which is why a new Mem reaches running
// code.
constexpr const char* kStereoLane = "mov eax,waveindex[#];shl eax,3;mov ebx,eax;mov eax,%d;mov eax,[eax];"
                                    "add eax,ebx;fld [eax];fstp out0[#];add eax,4;fld [eax];fstp out1[#];";
// Index 10 reads offset 40; fst keeps the value on the FPU stack so that fstp can write it to the
// second output too.
constexpr const char* kMonoLane = "mov eax,waveindex[#];shl eax,2;mov ebx,eax;mov eax,%d;mov eax,[eax];"
                                  "add eax,ebx;fld [eax];fst out0[#];fstp out1[#];";
constexpr const char* kMonoOneOutLane = "mov eax,waveindex[#];shl eax,2;mov ebx,eax;mov eax,%d;mov eax,[eax];"
                                        "add eax,ebx;fld [eax];fstp out0[#];";

// The Wave Read texts: head with the data test and the float clamp, then the lanes.
CString ReadText(const char* lane, DWORD dataCell, DWORD vector) {
    // A data pointer of 0 jumps to end, past every write to the outputs but before the pops, which
    // must balance the pushes. kFloatClamp expects the vector's address in eax and needs it
    // 16-byte aligned. As minps returns its second operand for a NaN, such an index is clamped to
    // the highest one.
    CString t = kHead;
    t += "push eax;push ebx;";
    t += With("mov eax,%d;", dataCell);
    t += "mov eax,[eax];cmp eax,0;jz end;";
    t += With("mov eax,%d;", vector);
    t += kFloatClamp;
    t += PerLane(kFistpLanes);
    t += PerLaneWith(lane, dataCell);
    t += "end:pop ebx;pop eax;";
    return t;
}

// Byte, nibble and int readers: integer head, clamp, lanes.
CString IntReadText(const char* declarations, bool intClamp, const char* lane, DWORD dataCell, DWORD vector) {
    CString t = declarations;
    t += "push eax;push ebx;";
    t += With("mov eax,%d;", dataCell);
    t += "mov eax,[eax];cmp eax,0;jz end;";
    t += With("mov eax,%d;", vector);
    // The int clamp writes waveindex itself, while the float clamp leaves floats in protected that
    // the fistp lanes still have to convert.
    if (intClamp) {
        t += kIntClamp;
    } else {
        t += kFloatClamp;
        t += PerLane(kFistpLanes);
    }
    t += PerLaneWith(lane, dataCell);
    t += "end:pop ebx;pop eax;";
    return t;
}

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// Looks for the opcode byte followed by the placeholder as a 4-byte immediate and returns the
// offset of the immediate, not of the opcode. A match skips its whole 5 bytes. This is a plain
// byte scan that knows no instruction borders, so the placeholder must be a value that does not
// turn up otherwise.
std::vector<int> FindPlaceholders(const CCode* code, int stage, BYTE opcode, DWORD placeholder) {
    std::vector<int> found;
    const BYTE* bytes = code ? code->GetStage(stage) : nullptr;
    const int length = code ? code->GetStageLength(stage) : 0;
    for (int i = 0; bytes && i + 5 <= length; ++i) {
        DWORD value = 0;
        std::memcpy(&value, bytes + i + 1, 4);
        if (bytes[i] == opcode && value == placeholder) {
            found.push_back(i + 1);
            i += 4;
        }
    }
    return found;
}

// The values are matched to the finds in code order. If the counts differ, nothing is written, so
// code is patched either completely or not at all. The offsets are appended, so several calls can
// collect into one list.
bool PatchPlaceholders(CCode* code, BYTE opcode, DWORD placeholder, const std::vector<DWORD>& values,
                       std::vector<int>* offsets) {
    const std::vector<int> found = FindPlaceholders(code, 1, opcode, placeholder);
    if (found.size() != values.size())
        return false;
    BYTE* bytes = code->GetStage(1);
    for (size_t k = 0; k < found.size(); ++k)
        std::memcpy(bytes + found[k], &values[k], 4);
    if (offsets)
        offsets->insert(offsets->end(), found.begin(), found.end());
    return true;
}

// ---- Common state ------------------------------------------------------------------------------

CInstWaveReadBase::CInstWaveReadBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     Element element, bool intIndex)
    : CInstDynBase2(synth, parent, symbol, x, y), m_element(element), m_intIndex(intIndex) {
    m_pVectorBlock = ArenaAlloc(32);
    if (!m_pVectorBlock)
        throw std::bad_alloc();
    m_pMaxIndex = m_pVectorBlock; // arena blocks are 16-byte aligned
}

CInstWaveReadBase::~CInstWaveReadBase() {
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = nullptr;
    ArenaFree(m_pVectorBlock);
}

// The compiled code holds this address and reads 32 bits from it each time, so the object must
// stay where it is while the code can run.
DWORD CInstWaveReadBase::DataCell() const {
    return Addr32(&m_pData);
}

DWORD CInstWaveReadBase::VectorAddress() const {
    return Addr32(m_pMaxIndex);
}

// For kFrames 1024 bytes give 127 in stereo and 255 in mono. kStereoPairs and kMonoFloats ignore
// the Mem's channels, because their code is fixed at construction. Less than one whole element
// gives -1.
int CInstWaveReadBase::HighestIndex(const Mem* mem) const {
    const int bytes = mem->m_nBytes;
    const bool stereo = mem->m_nChannels == 2;
    switch (m_element) {
    case kFrames:
        return stereo ? (bytes >> 3) - 1 : (bytes >> 2) - 1;
    case kStereoPairs:
        return (bytes >> 3) - 1;
    case kMonoFloats:
        return (bytes >> 2) - 1;
    case kBytes:
        return stereo ? (bytes >> 1) - 1 : bytes - 1;
    case kInts:
        return stereo ? (bytes >> 3) - 1 : (bytes >> 2) - 1;
    }
    return -1;
}

// The lanes must be ints for the readers with the int clamp and floats for the others, since the
// code compares them bit by bit in that form.
void CInstWaveReadBase::SetVector(int highest) {
    for (int k = 0; k < 4; ++k) {
        if (m_intIndex)
            static_cast<int*>(m_pMaxIndex)[k] = highest;
        else
            static_cast<float*>(m_pMaxIndex)[k] = float(highest);
    }
}

// The old Mem is left, the new one joined, and pointer and vector changed under one lock, so the
// code does not meet the pointer of one wave with the limit of another.
void CInstWaveReadBase::UpdateMem() {
    Mem* mem = InMem(this, 0, NextTriggerId());
    // A trigger with the same Mem ends here, so its size is not read again.
    if (mem == m_pMem)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = mem;
    if (!mem) {
        m_pData = nullptr;
        m_nBytes = 0;
        SetVector(0);
    } else {
        mem->AddReader(this);
        m_nBytes = mem->m_nBytes;
        const int highest = HighestIndex(mem);
        // A Mem without one whole element has nothing to read.
        m_pData = highest >= 0 ? mem->m_pData : nullptr;
        SetVector(std::max(highest, 0));
        // m_pMem is already set, as the overrides read the channel count from it. The lock is
        // still held and RecompileAndRelink takes it again, so it must nest.
        if (mem->m_nChannels != m_nChannels)
            ChannelsChanged();
    }
    if (synth)
        synth->Unlock();
}

// Clears pointer and limits without RemoveReader; Disconnect, which leaves a living Mem, calls
// that itself beforehand. Any other Mem is ignored.
void CInstWaveReadBase::MemDeleted(Mem* mem) {
    if (!mem || mem != m_pMem)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    m_pMem = nullptr;
    m_pData = nullptr;
    m_nBytes = 0;
    SetVector(0);
    if (synth)
        synth->Unlock();
}

// Callers must have built the new text and code before, since the recompile picks them up. Without
// a synth nothing happens.
void CInstWaveReadBase::RecompileAndRelink(int outputs) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    synth->Lock();
    synth->Recompile(true);
    const unsigned id = unsigned(NextTriggerId());
    for (int k = 0; k < outputs && k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_ReLink(id);
    synth->Unlock();
}

void CInstWaveReadBase::L2R_TriggerId(int, int in) {
    if (in == 0)
        UpdateMem();
}

void CInstWaveReadBase::InputLinksChanged(int) {
    UpdateMem();
}

void CInstWaveReadBase::AfterLoad() {
    UpdateMem();
}

// Leaves m_pMem null, so that UpdateMem in Reconnect sees a difference and registers with the same
// Mem again.
void CInstWaveReadBase::Disconnect() {
    CInstDynBase2::Disconnect();
    if (Mem* mem = m_pMem) {
        mem->RemoveReader(this);
        MemDeleted(mem);
    }
}

void CInstWaveReadBase::Reconnect() {
    CInstDynBase2::Reconnect();
    UpdateMem();
}

// Gives the highest index, which is 0 both for a wave of one element and for no wave.
float CInstWaveReadBase::R2L_GetFloat(int, int) {
    return m_intIndex ? float(MaxIndexInt()) : *static_cast<const float*>(m_pMaxIndex);
}

// ---- Wave Read -----------------------------------------------------------------------------------

CCode* CInstPolyWaveRead2::s_pStereoCode = nullptr;
CCode* CInstPolyWaveRead2::s_pMonoCode = nullptr;

// With placeholders in place of addresses the text is the same for all instances, so one compiled
// code per channel layout can serve them.
CString CInstPolyWaveRead2::MakeText(bool stereo) {
    return ReadText(stereo ? kStereoLane : kMonoLane, kPlaceholder, kPlaceholder);
}

CInstPolyWaveRead2::CInstPolyWaveRead2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstWaveReadBase(synth, parent, symbol, x, y, kFrames, false) {
    BuildText();
    RegisterWithSynth();
}

void CInstPolyWaveRead2::ResetState() {
    ReleaseSharedCode(s_pStereoCode);
    ReleaseSharedCode(s_pMonoCode);
}

// m_pCode is patched with this instance's addresses and deleted on failure, so it must be the
// instance's own copy and not the shared code. 0xB8 is mov eax with a 32-bit immediate. If the
// number of finds is not six, the code is dropped so that it cannot run with placeholder
// addresses.
void CInstPolyWaveRead2::BuildText() {
    const bool stereo = m_nChannels == 2;
    m_codeText = MakeText(stereo);
    BuildSharedCode(stereo ? &s_pStereoCode : &s_pMonoCode);
    m_patchOffsets.clear();
    if (!m_pCode)
        return;
    // The null test and the four lanes read the data pointer's cell; the clamp the vector.
    const DWORD cell = DataCell();
    if (!PatchPlaceholders(m_pCode, 0xB8, kPlaceholder, {cell, VectorAddress(), cell, cell, cell, cell},
                           &m_patchOffsets)) {
        delete m_pCode;
        m_pCode = nullptr;
    }
}

void CInstPolyWaveRead2::ChannelsChanged() {
    m_nChannels = m_pMem->m_nChannels;
    BuildText();
    RecompileAndRelink(2);
}

// ---- Wave Read on Poly streams ---------------------------------------------------------------

CInstPolyWaveRead::CInstPolyWaveRead(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolyWaveRead(synth, parent, symbol, x, y, true) {}

// The layout is chosen once here and not by the Mem: the stereo form reads pairs of floats to two
// outputs, the mono form single floats to one. The text holds this instance's addresses, so
// nothing is patched.
CInstPolyWaveRead::CInstPolyWaveRead(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     bool stereo)
    : CInstWaveReadBase(synth, parent, symbol, x, y, stereo ? kStereoPairs : kMonoFloats, false) {
    m_codeText = ReadText(stereo ? kStereoLane : kMonoOneOutLane, DataCell(), VectorAddress());
    BuildCode();
    RegisterWithSynth();
}

// Calls L2R_ReLink for input 1 itself, so that the type goes out to the index input before the Mem
// is pulled.
void CInstPolyWaveRead::AfterLoad() {
    L2R_ReLink(NextTriggerId(), 1);
    UpdateMem();
}

void CInstPolyWaveRead::L2R_ReLink(int, int in) {
    if (in == 1 && GetInputCount() > 1)
        GetInput(1)->R2L_SetInOutType(NextTriggerId(), 5);
}

CInstPolyWaveReadMono::CInstPolyWaveReadMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInstPolyWaveRead(synth, parent, symbol, x, y, false) {}

// ---- Byte, nibbles and ints ------------------------------------------------------------------

CInstPolyWaveReadByte::CInstPolyWaveReadByte(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInstWaveReadBase(synth, parent, symbol, x, y, kBytes, false) {
    BuildText();
    RegisterWithSynth();
}

// The load fetches four bytes and keeps the lowest, so a byte of 200 comes out as 200.0. At the
// highest index of a mono wave it reaches three bytes past the end, so the buffer needs that room.
CString CInstPolyWaveReadByte::MakeText() const {
    return IntReadText("float waveindex=0;float protected=0;float zero=0;float ttt=0;", false,
                       "mov eax,waveindex[#];mov ebx,eax;mov eax,%d;mov eax,[eax];add eax,ebx;mov eax,[eax];"
                       "and eax,255;mov ttt[#],eax;fild ttt[#];fstp out0[#];",
                       DataCell(), VectorAddress());
}

void CInstPolyWaveReadByte::BuildText() {
    m_codeText = MakeText();
    BuildCode();
}

void CInstPolyWaveReadByte::ChannelsChanged() {
    m_nChannels = m_pMem->m_nChannels;
    BuildText();
    RecompileAndRelink(1);
}

constexpr const char* kIntDeclarations = "float waveindex=0;float protected=0;int zero=0;float ttt=0;";

CInstPolyWaveReadNibbles::CInstPolyWaveReadNibbles(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                   BYTE x, BYTE y)
    : CInstWaveReadBase(synth, parent, symbol, x, y, kBytes, true) {
    BuildText();
    RegisterWithSynth();
}

// The byte 167 (0xA7) gives 10 on the first output and 7 on the second, as integers and not
// floats. The push keeps the whole byte while the upper half is shifted out.
CString CInstPolyWaveReadNibbles::MakeText() const {
    return IntReadText(kIntDeclarations, true,
                       "mov eax,waveindex[#];mov ebx,eax;mov eax,%d;mov eax,[eax];add eax,ebx;mov eax,[eax];"
                       "and eax,255;push eax;shr eax,4;mov out0[#],eax;pop eax;and eax,15;mov out1[#],eax;",
                       DataCell(), VectorAddress());
}

void CInstPolyWaveReadNibbles::BuildText() {
    m_codeText = MakeText();
    BuildCode();
}

void CInstPolyWaveReadNibbles::ChannelsChanged() {
    m_nChannels = m_pMem->m_nChannels;
    BuildText();
    RecompileAndRelink(2);
}

int CInstPolyWaveReadNibbles::R2L_GetInt(int, int) {
    return MaxIndexInt();
}

CInstPolyWaveReadInt::CInstPolyWaveReadInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstWaveReadBase(synth, parent, symbol, x, y, kInts, true) {
    BuildText();
    RegisterWithSynth();
}

// The 32 bits are moved unchanged from offset index * 4, with no conversion to float.
CString CInstPolyWaveReadInt::MakeText() const {
    return IntReadText(kIntDeclarations, true,
                       "mov eax,waveindex[#];shl eax,2;mov ebx,eax;mov eax,%d;mov eax,[eax];add eax,ebx;"
                       "mov eax,[eax];mov out0[#],eax;",
                       DataCell(), VectorAddress());
}

void CInstPolyWaveReadInt::BuildText() {
    m_codeText = MakeText();
    BuildCode();
}

void CInstPolyWaveReadInt::ChannelsChanged() {
    m_nChannels = m_pMem->m_nChannels;
    BuildText();
    RecompileAndRelink(1);
}

int CInstPolyWaveReadInt::R2L_GetInt(int, int) {
    return MaxIndexInt();
}

// ---- Wave Read Hop -----------------------------------------------------------------------------

CSharedCodeSlots CInstPolyWaveReadHop::s_stereoCode;
CSharedCodeSlots CInstPolyWaveReadHop::s_monoCode;

// The read runs only when ecx and the mask have no bit in common; otherwise it jumps to end and
// the outputs keep what they held. Mono has three mov eax placeholders (test, vector, one load of
// the pointer), stereo six, and BuildText must supply as many.
CString CInstPolyWaveReadHop::MakeText(bool stereo, bool sse2) {
    CString t = kHead;
    t += "push eax;push ebx;mov eax,ecx;";
    t += With("and eax,%d;", kMaskPlaceholder);
    t += "cmp eax,0;jnz end;";
    t += With("mov eax,%d;", kPlaceholder);
    t += "mov eax,[eax];cmp eax,0;jz end;";
    t += With("mov eax,%d;", kPlaceholder);
    t += "movaps xmm0,in1;minps xmm0,[eax];maxps xmm0,zero;";
    // cvtps2dq converts all four lanes in one step; without SSE2 the FPU does it lane by lane.
    if (sse2)
        t += "cvtps2dq xmm0,xmm0;movaps waveindex,xmm0;";
    else
        t += CString("movaps protected,xmm0;") + PerLane(kFistpLanes);
    if (stereo) {
        t += PerLaneWith(kStereoLane, kPlaceholder);
    } else {
        // The data pointer is loaded once; each lane writes both outputs.
        t += With("mov eax,%d;", kPlaceholder);
        t += "mov ebx,[eax];";
        t += PerLane("mov eax,waveindex[#];shl eax,2;add eax,ebx;fld [eax];fst out0[#];fstp out1[#];");
    }
    t += "end:pop ebx;pop eax;";
    return t;
}

CInstPolyWaveReadHop::CInstPolyWaveReadHop(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstWaveReadBase(synth, parent, symbol, x, y, kFrames, false) {
    BuildText();
    RegisterWithSynth();
}

void CInstPolyWaveReadHop::ResetState() {
    s_stereoCode.Release();
    s_monoCode.Release();
}

// Stores the hop as it is pulled and tells whether it changed. A negative id stands for a fresh
// trigger id.
bool CInstPolyWaveReadHop::ReadHop(int id) {
    const int hop = InInt(this, 2, id < 0 ? NextTriggerId() : id);
    if (hop == m_nHop)
        return false;
    m_nHop = hop;
    return true;
}

// Hop 3 gives mask 7, a read whenever ecx is a multiple of 8; hop 0 gives mask 0, a read each
// time. Values above 12 act as 12 (mask 4095), negative ones as 0.
DWORD CInstPolyWaveReadHop::HopMask() const {
    const int e = std::clamp(m_nHop, 0, 12);
    return (DWORD(1) << e) - 1;
}

// The hop is pulled first so that the mask patched in is current. Stereo or mono and SSE2 or not
// make different texts, so each pair needs its own shared slot. The mask sits behind opcode 0x25,
// and eax with a 32-bit immediate.
void CInstPolyWaveReadHop::BuildText() {
    ReadHop(-1);
    const bool stereo = m_nChannels == 2;
    const bool sse2 = g_hasSse2 != 0;
    m_codeText = MakeText(stereo, sse2);
    BuildSharedCode((stereo ? s_stereoCode : s_monoCode).Slot(sse2));
    m_patchOffsets.clear();
    if (m_pCode) {
        const DWORD cell = DataCell();
        std::vector<DWORD> values = {cell, VectorAddress(), cell};
        if (stereo)
            values.insert(values.end(), {cell, cell, cell});
        const bool ok = PatchPlaceholders(m_pCode, 0x25, kMaskPlaceholder, {HopMask()}, &m_patchOffsets) &&
                        PatchPlaceholders(m_pCode, 0xB8, kPlaceholder, values, &m_patchOffsets);
        if (!ok) {
            delete m_pCode;
            m_pCode = nullptr;
        }
    }
    RecompileAndRelink(2);
}

void CInstPolyWaveReadHop::ChannelsChanged() {
    m_nChannels = m_pMem->m_nChannels;
    BuildText();
}

void CInstPolyWaveReadHop::L2R_TriggerId(int id, int in) {
    if (in == 0)
        UpdateMem();
    else if (in == 2 && ReadHop(id))
        BuildText();
}

// If UpdateMem has already rebuilt for a new channel count, the hop was read there, so ReadHop
// finds no change and the code is not built twice.
void CInstPolyWaveReadHop::AfterLoad() {
    UpdateMem();
    if (ReadHop(-1))
        BuildText();
}

// ---- Registration ------------------------------------------------------------------------------

void RegisterWaveReadComponents() {
    // Each name is paired with the creator for the class of the same spelling.
    RegisterComponentClass("CInstPolyWaveRead2", &Create<CInstPolyWaveRead2>);
    RegisterComponentClass("CInstPolyWaveRead", &Create<CInstPolyWaveRead>);
    RegisterComponentClass("CInstPolyWaveReadMono", &Create<CInstPolyWaveReadMono>);
    RegisterComponentClass("CInstPolyWaveReadByte", &Create<CInstPolyWaveReadByte>);
    RegisterComponentClass("CInstPolyWaveReadNibbles", &Create<CInstPolyWaveReadNibbles>);
    RegisterComponentClass("CInstPolyWaveReadInt", &Create<CInstPolyWaveReadInt>);
    RegisterComponentClass("CInstPolyWaveReadHop", &Create<CInstPolyWaveReadHop>);
}

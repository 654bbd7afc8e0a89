/*
 * Compiles, once per object, assembly that stores one element per sample into the Mem at input 0
 * and passes the streams through. The text embeds the addresses of the object's own fields, so it
 * is not rebuilt for a new Mem; UpdateMem and MemDeleted redirect it by changing those fields
 * under the synth's lock. A null m_pWaveData turns writing off. The three kinds differ in element
 * size, in how they treat the index and in the number type of the limit they report.
 */
#include "components/samples/wave_write.h"

#include <new>

#include "catalogue/component_factory.h"
#include "components/samples/pulls.h"
#include "engine/synth.h"
#include "platform/arena/arena.h"

using namespace samples;

namespace {

// Prints the value signed, so an address of 2^31 or more appears as a negative number with the
// same bits.
CString With(const char* format, DWORD value) {
    CString s;
    s.Format(format, int(value));
    return s;
}

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

CInstWaveWriteBase::CInstWaveWriteBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                       Kind kind)
    : CInstDynBase2(synth, parent, symbol, x, y), m_kind(kind) {
    // The block has to exist before MakeText, because the byte text embeds its address.
    m_pVectorBlock = ArenaAlloc(32);
    if (!m_pVectorBlock)
        throw std::bad_alloc();
    m_maxIndexVec = m_pVectorBlock; // arena blocks are 16-byte aligned
    m_codeText = MakeText();
    BuildCode();
    RegisterWithSynth();
}

CInstWaveWriteBase::~CInstWaveWriteBase() {
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = nullptr;
    ArenaFree(m_pVectorBlock);
}

CString CInstWaveWriteBase::MakeText() const {
    const DWORD data = Addr32(&m_pWaveData);
    const DWORD max = Addr32(&m_maxIndex);
    CString t;
    if (m_kind == kByte) {
        t += "float waveindex=0;\r\nfloat protected=0;\r\nfloat zero=0;\r\nfloat ttt=0;\r\n";
        // The copy to out0 comes before the null test, so the stream passes through without a Mem
        // too.
        t += "movaps xmm0,in2;\r\nmovaps out0,xmm0;\r\n";
        t += "push eax;\r\npush ebx;\r\npush ecx;\r\n";
        t += With("mov eax,%d;\r\n", data);
        t += "mov eax,[eax];\r\ncmp eax,0;\r\njz eee;\r\n";
        t += With("mov eax,%d;\r\n", Addr32(m_maxIndexVec));
        // The byte kind reads its index as an integer and limits it with compare masks to
        // 0..highest: with 256 bytes, 300 lands on 255 and -4 on 0.
        t += "movaps xmm0,[eax];movaps xmm1,in1;movaps xmm2,xmm0;movaps xmm3,xmm1;pcmpgtd xmm0,xmm1;"
             "movaps xmm4,xmm0;andnps xmm0,xmm2;andps xmm4,xmm3;addps xmm0,xmm4;"
             "movaps xmm1,zero;movaps xmm2,xmm0;movaps xmm3,xmm1;pcmpgtd xmm0,xmm1;movaps xmm4,xmm0;"
             "andps xmm0,xmm2;andnps xmm4,xmm3;addps xmm0,xmm4;movaps waveindex,xmm0;\r\n";
        t += "mov eax,waveindex[0];\r\nmov ebx,eax;\r\n";
        t += With("mov eax,%d;\r\n", max);
        t += "mov eax,[eax];\r\ncmp ebx,eax;\r\njg eee;";
        t += "mov eax,waveindex[0];\r\nmov ebx,eax;\r\n";
        t += With("mov eax,%d;\r\n", data);
        // The indexed byte is the low one of the four on x86. The low 8 bits of in2 replace it, so
        // an integer 300 is stored as 44.
        t += "mov eax,[eax];\r\nadd eax,ebx;\r\n";
        // The buffer's slack keeps the 32 bits inside its allocation; the three bytes after the
        // indexed one are written back as they were read.
        t += "mov ecx,[eax];\r\nand ecx,0xffffff00;\r\nfld in2[0];\r\nfstp out0[0];\r\nmov ebx,in2[0];\r\n"
             "and ebx,255;\r\nor ebx,ecx;\r\nmov [eax],ebx;\r\n";
        t += "eee:\r\npop ecx;\r\npop ebx;\r\npop eax;\r\n";
        return t;
    }
    const bool stereo = m_kind == kStereo;
    t += "float waveindex=0;\r\nfloat protected=0;\r\nfloat zero=0;\r\n";
    t += "movaps xmm0,in2;\r\nmovaps out0,xmm0;\r\n";
    if (stereo)
        t += "movaps xmm1,in3;\r\nmovaps out1,xmm1;\r\n";
    t += "push eax;\r\npush ebx;\r\n";
    t += With("mov eax,%d;\r\n", data);
    t += "mov eax,[eax];\r\ncmp eax,0;\r\njz end;";
    // Here only the low end is clamped. maxps returns its second operand for a NaN, so that index
    // becomes 0 as a negative one does. fistp then rounds, 2.6 to 3 in the default mode, and an
    // index just past m_maxIndex skips the write instead of landing on the last element.
    t += "movaps xmm0,in1;\r\nmaxps xmm0,zero;\r\nmovaps protected,xmm0;\r\nfld protected[0];\r\n"
         "fistp waveindex[0];\r\n";
    t += "mov eax,waveindex[0];\r\nmov ebx,eax;\r\n";
    t += With("mov eax,%d;\r\n", max);
    t += "mov eax,[eax];\r\ncmp ebx,eax;\r\njg end;";
    // A stereo frame is two floats, so index 5 starts at byte 40, with in2 stored there and in3 at
    // 44.
    t += stereo ? "mov eax,waveindex[0];\r\nshl eax,3;\r\nmov ebx,eax;\r\n"
                : "mov eax,waveindex[0];\r\nshl eax,2;\r\nmov ebx,eax;\r\n";
    t += With("mov eax,%d;\r\n", data);
    t += "mov eax,[eax];\r\nadd eax,ebx;\r\n";
    t += stereo ? "fld in2[0];\r\nfstp [eax];\r\nadd eax,4;\r\nfld in3[0];\r\nfstp [eax];\r\n"
                : "fld in2[0];\r\nfstp [eax];\r\n";
    t += "end:pop ebx;\r\npop eax;\r\n";
    return t;
}

void CInstWaveWriteBase::SetFields(BYTE* data, int bytes, int highest) {
    m_pWaveData = data;
    m_nBytes = bytes;
    m_maxIndex = highest;
    for (int k = 0; k < 4; ++k) {
        // The byte text compares this vector with pcmpgtd and R2L_GetInt returns it, so that kind
        // needs integers; the others report it through R2L_GetFloat.
        if (m_kind == kByte)
            static_cast<int*>(m_maxIndexVec)[k] = highest;
        else
            static_cast<float*>(m_maxIndexVec)[k] = float(highest);
    }
}

void CInstWaveWriteBase::UpdateMem() {
    Mem* mem = InMem(this, 0, NextTriggerId());
    if (mem == m_pMem)
        return;
    // The compiled code reads pointer and limit separately, so both change under the lock; a new
    // pointer with an old, larger limit would let writes run past the end.
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = mem;
    if (!mem) {
        SetFields(nullptr, 0, 0);
    } else {
        mem->AddReader(this);
        const int bytes = mem->m_nBytes;
        // Highest index, not a count: 1000 bytes give 249 for mono, 124 for stereo and 999 for
        // bytes, while 3 bytes give -1 for mono.
        const int highest = m_kind == kMono     ? (bytes >> 2) - 1
                            : m_kind == kStereo ? (bytes >> 3) - 1
                                                : bytes - 1;
        // A Mem without one whole element takes no writes.
        if (highest >= 0)
            SetFields(mem->m_pData, bytes, highest);
        else
            SetFields(nullptr, bytes, 0);
    }
    if (synth)
        synth->Unlock();
}

void CInstWaveWriteBase::MemDeleted(Mem* mem) {
    if (!mem || mem != m_pMem)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    m_pMem = nullptr;
    SetFields(nullptr, 0, 0);
    if (synth)
        synth->Unlock();
}

void CInstWaveWriteBase::L2R_TriggerId(int, int in) {
    if (in == 0)
        UpdateMem();
}

void CInstWaveWriteBase::AfterLoad() {
    // L2R_ReLink is virtual, so the mono and stereo writers ask their sources again here. Input 0
    // carries the Mem and is left out.
    for (int in = 1; in <= StreamInputs(); ++in)
        L2R_ReLink(NextTriggerId(), in);
    UpdateMem();
}

void CInstWaveWriteBase::Disconnect() {
    CInstDynBase2::Disconnect();
    if (Mem* mem = m_pMem) {
        mem->RemoveReader(this);
        MemDeleted(mem);
    }
}

void CInstWaveWriteBase::Reconnect() {
    CInstDynBase2::Reconnect();
    UpdateMem();
}

// Stream inputs ask their sources for Mono.
static void AskMono(CInst* c, int id, int in) {
    if (in > 0 && in < c->GetInputCount())
        c->GetInput(in)->R2L_SetInOutType(c->NextTriggerId(), 6);
    (void)id;
}

void CInstMonoWaveWrite1::L2R_ReLink(int id, int in) {
    AskMono(this, id, in);
    CInstDynBase2::L2R_ReLink(id, in);
}

// Above 2^24 the float may round the highest index, while the bounds test in the text uses the
// integer m_maxIndex.
float CInstMonoWaveWrite1::R2L_GetFloat(int, int) {
    return static_cast<const float*>(m_maxIndexVec)[0];
}

void CInstMonoWaveWrite::L2R_ReLink(int id, int in) {
    AskMono(this, id, in);
    CInstDynBase2::L2R_ReLink(id, in);
}

float CInstMonoWaveWrite::R2L_GetFloat(int, int) {
    return static_cast<const float*>(m_maxIndexVec)[0];
}

void CInstMonoWaveWriteByte::InputLinksChanged(int) {
    UpdateMem();
}

int CInstMonoWaveWriteByte::R2L_GetInt(int, int) {
    return static_cast<const int*>(m_maxIndexVec)[0];
}

void RegisterWaveWriteComponents() {
    RegisterComponentClass("CInstMonoWaveWrite1", &Create<CInstMonoWaveWrite1>);
    // CInstMonoWaveWrite is the stereo writer: its constructor passes kStereo.
    RegisterComponentClass("CInstMonoWaveWrite", &Create<CInstMonoWaveWrite>);
    RegisterComponentClass("CInstMonoWaveWriteByte", &Create<CInstMonoWaveWriteByte>);
}

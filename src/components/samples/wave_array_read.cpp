/*
 * Reads waves out of an array of Mems inside a stream: one input picks the wave, the other the
 * element. MakeText writes assembly text that handles four lanes and reads two arena tables, one
 * of wave addresses and one of highest indices. UpdateArray rebuilds those tables from the
 * incoming array under the synth's lock, while MemDeleted and Disconnect blank the entries of Mems
 * that go away. The mono class starts out with two built-in waves; the other one picks its text by
 * channel count.
 */
#include "components/samples/wave_array_read.h"

#include <cassert>
#include <cmath>
#include <new>

#include "catalogue/component_factory.h"
#include "components/samples/pulls.h"
#include "engine/synth.h"
#include "platform/arena/arena.h"

using namespace samples;

namespace {

// fld waveindex[#]; becomes four pieces with 0 to 3 for #. Labels need this too: skip# must be a
// different label in each lane.
CString PerLane(const char* block) {
    CString all;
    for (char lane = '0'; lane <= '3'; ++lane)
        for (const char* p = block; *p; ++p)
            all += CString(*p == '#' ? lane : *p);
    return all;
}

CString PerLaneWith(const char* format, DWORD a, DWORD b) {
    CString s;
    s.Format(format, int(a), int(b));
    return PerLane(s.GetString());
}

// A wave address as the table holds it. The code moves it through x87 as a float, which keeps
// every address of the arena (below the signalling-NaN patterns) unchanged.
DWORD TableAddress(const void* data) {
    if (!data)
        return 0;
    assert(ArenaContains(data) && reinterpret_cast<std::uintptr_t>(data) < kArenaLimit);
    return Addr32(data);
}

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

CInstMemArrayToStreamBase::CInstMemArrayToStreamBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                     BYTE x, BYTE y, bool mono)
    : CInstDynBase2(synth, parent, symbol, x, y), m_mono(mono) {
    // minps and movaps fault on a memory operand that is not 16-byte aligned, so the four floats
    // of m_pMaxWave need an aligned home.
    m_pVectorBlock = ArenaAlloc(32);
    if (!m_pVectorBlock)
        throw std::bad_alloc();
    m_pMaxWave = m_pVectorBlock; // arena blocks are 16-byte aligned
}

CInstMemArrayToStreamBase::~CInstMemArrayToStreamBase() {
    if (m_mems)
        for (Mem* mem : *m_mems)
            if (mem)
                mem->RemoveReader(this);
    delete m_mems;
    FreeArrays();
    ArenaFree(m_pVectorBlock);
}

void CInstMemArrayToStreamBase::FreeArrays() {
    ArenaFree(m_pWaveMax);
    ArenaFree(m_pWaveData);
    m_pWaveMax = nullptr;
    m_pWaveData = nullptr;
    m_nWaves = 0;
}

// Counts whole elements less one: 1024 bytes give 127 as 8-byte stereo frames and 255 as single
// floats. An empty Mem gives -1.
int CInstMemArrayToStreamBase::HighestIndex(const Mem* mem) const {
    const bool frames = !m_mono && mem->m_nChannels == 2;
    return frames ? (mem->m_nBytes >> 3) - 1 : (mem->m_nBytes >> 2) - 1;
}

void CInstMemArrayToStreamBase::SetMaxWave(float value) {
    for (int k = 0; k < 4; ++k)
        static_cast<float*>(m_pMaxWave)[k] = value;
}

CString CInstMemArrayToStreamBase::MakeText() const {
    // These are the addresses of the members, not of the tables, and the code loads the table
    // pointers through them on each run. Swapping tables therefore needs no new text, but the
    // object must stay where it is in memory.
    const DWORD data = Addr32(&m_pWaveData);
    const DWORD max = Addr32(&m_pWaveMax);
    CString t, s;
    t += "float waveindex=0;float base=0;float offset=0;float max=0;float protected=0;float zero=0;";
    if (!m_mono)
        t += "float malc=0;";
    // With no table the code jumps straight to end, which is what makes a null m_pWaveData a legal
    // state.
    s.Format("push eax;push ebx;mov eax,%d;mov eax,[eax];cmp eax,0;jz end;", int(data));
    t += s;
    s.Format("mov eax,%d;movaps xmm0,in1;minps xmm0,[eax];maxps xmm0,zero;movaps waveindex,xmm0;",
             int(Addr32(m_pMaxWave)));
    // eax still points at m_pMaxWave after this piece, and the mask code below loads malc through
    // it. The clamp comes before the conversion to an integer: with four waves, 7.2 becomes 3.
    t += s;
    // xmm1: all ones where 0 <= WIndex <= highest wave index, kept to the end.
    if (!m_mono)
        t += "movaps xmm1,in1;movaps xmm3,[eax];movaps malc,xmm3;cmpps xmm1,malc,2;movaps xmm2,in1;"
             "cmpps xmm2,zero,5;andps xmm1,xmm2;";
    t += PerLane("fld waveindex[#];fistp waveindex[#];");
    t += PerLaneWith("mov eax,waveindex[#];shl eax,2;mov ebx,eax;mov eax,%d;mov eax,[eax];add eax,ebx;"
                     "fld [eax];fstp base[#];mov eax,%d;mov eax,[eax];add eax,ebx;fld [eax];fstp max[#];",
                     data, max);
    t += "movaps xmm0,in2;minps xmm0,max;maxps xmm0,zero;movaps protected,xmm0;";
    t += PerLane("fld protected[#];fistp offset[#];");
    // Offsets scale by element size: index 10 is byte 40 for floats and byte 80 for stereo frames,
    // whose second channel lies 4 bytes on. A base of 0 skips the lane's read.
    if (m_mono)
        t += PerLane("mov eax,base[#];cmp eax,0;jz skip#;mov ebx,eax;mov eax,offset[#];shl eax,2;add eax,ebx;"
                     "fld [eax];fstp out0[#];skip#:");
    else if (m_nChannels == 2)
        t += PerLane("mov eax,base[#];cmp eax,0;jz skip#;mov ebx,eax;mov eax,offset[#];shl eax,3;add eax,ebx;"
                     "fld [eax];fstp out0[#];add eax,4;fld [eax];fstp out1[#];skip#:");
    else
        t += PerLane("mov eax,base[#];cmp eax,0;jz skip#;mov ebx,eax;mov eax,offset[#];shl eax,2;add eax,ebx;"
                     "fld [eax];fst out0[#];fstp out1[#];skip#:");
    // Lanes whose wave index was out of range come out as 0 instead of the nearest wave; the mono
    // text has no such mask.
    if (!m_mono)
        t += "movaps xmm4,out0;movaps xmm5,out1;andps xmm4,xmm1;andps xmm5,xmm1;movaps out0,xmm4;"
             "movaps out1,xmm5;";
    t += "end:pop ebx;pop eax;";
    return t;
}

void CInstMemArrayToStreamBase::UpdateArray() {
    MemArray* list = InMemArray(this, 0, NextTriggerId());
    if (m_mems)
        for (Mem* mem : *m_mems)
            if (mem)
                mem->RemoveReader(this);
    MemArray* copy = list ? new MemArray(*list) : nullptr;

    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    delete m_mems;
    m_mems = copy;
    const int n = copy ? int(copy->size()) : 0;
    float* waveMax = n > 0 ? static_cast<float*>(ArenaAlloc(sizeof(float) * size_t(n))) : nullptr;
    DWORD* waveData = n > 0 ? static_cast<DWORD*>(ArenaAlloc(sizeof(DWORD) * size_t(n))) : nullptr;
    const bool failed = n > 0 && (!waveMax || !waveData);
    if (n > 0 && !failed) {
        SetMaxWave(float(n - 1));
        int channels = 0;
        for (int i = 0; i < n; ++i) {
            Mem* mem = (*copy)[size_t(i)];
            waveMax[i] = 0.0f;
            waveData[i] = 0;
            if (!mem)
                continue;
            mem->AddReader(this);
            channels = mem->m_nChannels;
            const int highest = HighestIndex(mem);
            // A wave without one whole element is not read.
            if (highest >= 0) {
                waveMax[i] = float(highest);
                waveData[i] = TableAddress(mem->m_pData);
            }
        }
        // The new tables go in before the old ones are freed, so the members do not point at freed
        // memory.
        float* oldMax = m_pWaveMax;
        DWORD* oldData = m_pWaveData;
        m_pWaveMax = waveMax;
        m_pWaveData = waveData;
        m_nWaves = n;
        ArenaFree(oldMax);
        ArenaFree(oldData);
        // Only this text depends on the channel count, so it is rebuilt when that changes, not on
        // each update.
        if (!m_mono && channels > 0 && channels != m_nChannels) {
            m_nChannels = channels;
            m_codeText = MakeText();
            BuildCode();
            if (synth) {
                synth->Recompile(true);
                const unsigned id = unsigned(NextTriggerId());
                GetOutput(0)->L2R_ReLink(id);
                GetOutput(1)->L2R_ReLink(id);
            }
        }
    } else {
        ArenaFree(waveMax);
        ArenaFree(waveData);
        SetMaxWave(0.0f);
        FreeArrays();
        // No AddReader was made on this path, so the copy is dropped to keep a later cleanup from
        // removing readers that were never added.
        if (failed) {
            delete m_mems;
            m_mems = nullptr;
        }
    }
    if (synth)
        synth->Unlock();
    if (failed)
        ReportMemBufferFailure(int(sizeof(float) * size_t(n)));
}

void CInstMemArrayToStreamBase::ClearSlots(Mem* mem) {
    if (!m_mems)
        return;
    for (size_t i = 0; i < m_mems->size(); ++i) {
        // A null mem clears all slots, which is why MemDeleted turns null away. The loop does not
        // stop at a match, since one Mem may fill several slots.
        if ((*m_mems)[i] != mem && mem)
            continue;
        if (i < size_t(m_nWaves)) {
            m_pWaveData[i] = 0;
            m_pWaveMax[i] = 0.0f;
        }
        (*m_mems)[i] = nullptr;
    }
}

void CInstMemArrayToStreamBase::MemDeleted(Mem* mem) {
    if (!mem)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    ClearSlots(mem);
    if (synth)
        synth->Unlock();
}

void CInstMemArrayToStreamBase::L2R_TriggerId(int, int in) {
    if (in == 0)
        UpdateArray();
}

void CInstMemArrayToStreamBase::InputLinksChanged(int in) {
    if (in == 0)
        UpdateArray();
}

void CInstMemArrayToStreamBase::Disconnect() {
    CInstDynBase2::Disconnect();
    if (!m_mems)
        return;
    // Has to come before ClearSlots, which nulls the slots this loop walks.
    for (Mem* mem : *m_mems)
        if (mem)
            mem->RemoveReader(this);
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    ClearSlots(nullptr);
    delete m_mems;
    m_mems = nullptr;
    if (synth)
        synth->Unlock();
}

void CInstMemArrayToStreamBase::Reconnect() {
    CInstDynBase2::Reconnect();
    UpdateArray();
}

CInstMemArrayToStream2::CInstMemArrayToStream2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstMemArrayToStreamBase(synth, parent, symbol, x, y, false) {
    m_codeText = MakeText();
    BuildCode();
}

CInstMemArrayToStream::CInstMemArrayToStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInstMemArrayToStreamBase(synth, parent, symbol, x, y, true) {
    m_pRamp = static_cast<float*>(ArenaAlloc(sizeof(float) * kBuiltInSize));
    m_pSine = static_cast<float*>(ArenaAlloc(sizeof(float) * kBuiltInSize));
    m_pWaveMax = static_cast<float*>(ArenaAlloc(sizeof(float) * 2));
    m_pWaveData = static_cast<DWORD*>(ArenaAlloc(sizeof(DWORD) * 2));
    // The destructor of a class whose constructor throws does not run, so the two waves are freed
    // here; the base destructor does run and frees the tables.
    if (!m_pRamp || !m_pSine || !m_pWaveMax || !m_pWaveData) {
        ArenaFree(m_pRamp);
        ArenaFree(m_pSine);
        throw std::bad_alloc();
    }
    // The ramp rises by 1/256 per element, so element 64 is 0.25. The other wave is half a sine
    // turn over 256 elements: element 128 is sin(1.57075), about 1.
    for (int i = 0; i < kBuiltInSize; ++i) {
        m_pRamp[i] = float(i) / 256.0f;
        m_pSine[i] = float(std::sin(double(i) / 256.0 * 3.1415));
    }
    m_pWaveData[0] = TableAddress(m_pRamp);
    m_pWaveData[1] = TableAddress(m_pSine);
    m_pWaveMax[0] = 255.0f;
    m_pWaveMax[1] = 128.0f;
    m_nWaves = 2;
    SetMaxWave(1.0f);
    m_codeText = MakeText();
    BuildCode();
}

CInstMemArrayToStream::~CInstMemArrayToStream() {
    // The code may still hold the built-in waves' addresses in the table: free that first.
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    ArenaFree(m_pWaveData);
    // Null makes the code jump to end, and keeps the base destructor from freeing the table twice.
    m_pWaveData = nullptr;
    if (synth)
        synth->Unlock();
    ArenaFree(m_pRamp);
    ArenaFree(m_pSine);
}

void RegisterWaveArrayReadComponents() {
    RegisterComponentClass("CInstMemArrayToStream2", &Create<CInstMemArrayToStream2>);
    RegisterComponentClass("CInstMemArrayToStream", &Create<CInstMemArrayToStream>);
}

/*
 * Builds assembly text for a four-lane wavetable oscillator and keeps its table pointer in step
 * with the Mem at input 2. Triggers, link changes, loading and reconnecting end in UpdateTable,
 * which swaps the reader registration, derives the geometry from the byte count and compiles again
 * only when that geometry differs. Masks and shifts are constants in the text, while the data
 * pointer is fetched through m_pData, so m_geometry and the text have to change together.
 * MemDeleted only drops the pointer, and the text then jumps past the lookup.
 */
#include "components/samples/wave_table_read.h"

#include <cmath>

#include "catalogue/component_factory.h"
#include "components/samples/pulls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/symbol.h"
#include "platform/arena/arena.h"

using namespace samples;

namespace {

constexpr int kOldStyleSetBytes = 262144; // 256 tables of 256 floats
constexpr WORD kTable256ReadId = 608;

// The block once per lane with every '#' replaced by the lane's digit.
CString PerLane(const char* block, int first = 0) {
    CString all;
    for (char lane = char('0' + first); lane <= '3'; ++lane)
        for (const char* p = block; *p; ++p)
            all += CString(*p == '#' ? lane : *p);
    return all;
}

CString Fmt(const char* format, long long value) {
    CString s;
    s.Format(format, int(value));
    return s;
}

// Sample lookups of one lane ('#') and the interpolation into out0.
CString LookupAndInterpolate(int sampleMask) {
    CString lane;
    for (const char* index : {"iLower", "iUpper"}) {
        CString s;
        // The mask wraps the index inside one table: with 256 samples, an upper index of 256
        // becomes 0. ebx holds the start of the set and waveIndex the byte offset of the chosen
        // table.
        s.Format("mov eax,%s[#];and eax,%d;shl eax,2;add eax,ebx;add eax,waveIndex[#];fld [eax];fstp %s[#];",
                 index, sampleMask, index[1] == 'L' ? "fLower" : "fUpper");
        lane += s;
    }
    // fRest is iLower - position - 0.5, between -1 and 0, so the product moves the result toward
    // the upper sample. At position 10.25 iLower is 10 and fRest is -0.75, giving a quarter of
    // sample 10 and three quarters of sample 11.
    lane += "fld fLower[#];fld fLower[#];fld fUpper[#];fsub;fld fRest[#];fmul;fadd;fstp out0[#];";
    return PerLane(lane.GetString());
}

} // namespace

CInstTableReadUser::CInstTableReadUser(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    BuildText();
    RegisterWithSynth();
}

CInstTableReadUser::~CInstTableReadUser() {
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = nullptr;
}

// Inverts the size of a set of N/2 tables with N floats, which takes 2 * N * N bytes: 8388608 / 8
// is 1048576, its root is 1024, so N is 2048.
int CInstTableReadUser::TableSizeFor(int bytes) {
    if (bytes <= 0)
        return 0;
    return 2 * int(std::sqrt(double(bytes) / 8.0));
}

CInstTableReadUser::Geometry CInstTableReadUser::GeometryFor(int bytes) const {
    const WORD type = m_pSymbol ? m_pSymbol->m_typeId : 0;
    if (type == kTable256ReadId && bytes == kOldStyleSetBytes)
        return {256, 256};
    const int n = TableSizeFor(bytes);
    // Fewer than 8 bytes give no whole table: nothing is read.
    if (n < 2)
        return {};
    // Counting halvings rounds the length down to a power of two, as the sample mask requires. N =
    // 362 gives 8 halvings, so 181 tables of 256 floats, which still fit in the bytes N came from.
    int bits = 0;
    for (int v = n; v > 1; v >>= 1)
        ++bits;
    return {1 << bits, n / 2};
}

CString CInstTableReadUser::MakeText(const Geometry& g, bool sse2) const {
    const int mult = g.length;
    const int highest = g.count - 1;
    int bits = 0;
    while ((1 << bits) < g.length)
        ++bits;
    const int sampleMask = g.count > 0 ? g.length - 1 : 0;
    const int tableMask = g.count > 0 ? highest : 0;
    // Turns a table number into a byte offset: 256 floats of 4 bytes need a shift of 10.
    const int shift = bits + 2;

    CString t = "float var=0.0;float one=1.0;float waveIndex=0.0;";
    t += Fmt("float mult=%d;", mult);
    t += "float half=-0.5;float h=0.5;";
    t += Fmt("float max=%d;", highest);
    t += "float two=2.0;float iLower=0.0;float iUpper=0.0;float fRest=0.0;float fUpper=0.0;float fLower=0.0;";
    if (sse2) {
        t += Fmt("int tff=%d;", tableMask);
        t += "int iOne=1;";
    }
    // A rise of in3 zeroes the phase: xmm1 keeps var only where there is no such edge. The table
    // choice below must leave xmm1 alone, because the phase step adds it in place of var.
    if (m_bSync)
        t += "float prev=0.0;movaps xmm2,in3;movaps xmm1,prev;movaps prev,xmm2;andnps xmm1,xmm2;"
             "movaps xmm3,var;andnps xmm1,xmm3;";
    t += "push eax;push ebx;";
    t += Fmt("mov eax,%d;", Addr32(&m_pData));
    t += "mov eax,[eax];cmp eax,0;jz end;mov ebx,eax;";
    // Table choice: about 1/f, limited to the highest table, as a byte offset per lane.
    t += "movaps xmm0,in0;rcpps xmm0,xmm0;minps xmm0,max;addps xmm0,half;";
    // At frequency 0.03 the reciprocal is about 33.3; less 0.5 it rounds to table 33, whose top
    // harmonic lies at 33 * 0.015 = 0.495 cycles per sample, just under half the sample rate.
    if (sse2) {
        t += "cvtps2dq xmm2,xmm0;pand xmm2,tff;";
        t += Fmt("pslld xmm2,%d;", shift);
        t += "movaps waveIndex,xmm2;";
    } else {
        t += "movaps waveIndex,xmm0;";
        t += PerLane("fld waveIndex[#];fistp waveIndex[#];");
        CString lane;
        lane.Format("mov eax,waveIndex[#];and eax,%d;shl eax,%d;mov waveIndex[#],eax;", tableMask, shift);
        t += PerLane(lane.GetString());
    }
    // Phase: half the frequency per sample, one cycle taken off at 1 or more.
    t += "movaps xmm0,in0;mulps xmm0,h;";
    t += m_bSync ? "addps xmm0,xmm1;" : "addps xmm0,var;";
    t += "movaps xmm1,xmm0;cmpps xmm1,one,5;andps xmm1,one;subps xmm0,xmm1;movaps var,xmm0;";
    // Position in samples (out0 holds it until the lanes write their output).
    t += "addps xmm0,in1;mulps xmm0,mult;movaps out0,xmm0;";
    if (sse2) {
        t += "cvtps2dq xmm2,xmm0;movaps iLower,xmm2;paddd xmm2,iOne;movaps iUpper,xmm2;";
        t += "fld out0[0];frndint;fld out0[0];fsub;fld half[0];fadd;fstp fRest[0];";
        t += PerLane("fld out0[#];fist fRest[#];fild fRest[#];fxch;fsub;fld half[0];fadd;fstp fRest[#];", 1);
    } else {
        t += PerLane("fld out0[#];fistp iLower[#];mov eax,iLower[#];add eax,1;mov iUpper[#],eax;");
        t += PerLane("fld out0[#];fist fRest[#];fild fRest[#];fxch;fsub;fld half[0];fadd;fstp fRest[#];");
    }
    t += LookupAndInterpolate(sampleMask);
    t += "end:pop ebx;pop eax;";
    return t;
}

void CInstTableReadUser::BuildText() {
    m_codeText = MakeText(m_geometry, g_hasSse2 != 0);
    BuildCode();
}

void CInstTableReadUser::UpdateTable(int id) {
    Mem* mem = InMem(this, 2, id);
    // MemDeleted clears m_pMem, so a new Mem that reuses a freed address is still taken as new.
    if (mem == m_pMem)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    // Pointer and text are exchanged under one lock: the old text with the new pointer would apply
    // the wrong shift and masks.
    const Geometry before = m_geometry;
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = mem;
    if (!mem) {
        m_pData = nullptr;
        m_nTableSize = 0;
        m_geometry = {};
    } else {
        mem->AddReader(this);
        m_geometry = GeometryFor(mem->m_nBytes);
        m_pData = m_geometry.count > 0 ? mem->m_pData : nullptr;
        m_nTableSize = m_geometry.count > 0 ? TableSizeFor(mem->m_nBytes) : 0;
        if (m_geometry.length == 256 && m_geometry.count == 256)
            m_nTableSize = 256;
    }
    m_nTableBits = 0;
    for (int v = m_nTableSize; v > 1; v >>= 1)
        ++m_nTableBits;
    if (!(m_geometry == before) && synth) {
        BuildText();
        synth->ResetMidiVoices();
    }
    if (synth)
        synth->Unlock();
}

void CInstTableReadUser::MemDeleted(Mem* mem) {
    if (!mem || mem != m_pMem)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    // m_geometry stays, since it still describes the compiled text; a later set of the same layout
    // then needs no rebuild.
    m_pData = nullptr;
    m_pMem = nullptr;
    m_nTableSize = 0;
    if (synth)
        synth->Unlock();
}

void CInstTableReadUser::L2R_TriggerId(int id, int in) {
    if (in == 2)
        UpdateTable(id);
}

void CInstTableReadUser::InputLinksChanged(int in) {
    if (in == 2 || in == 3)
        UpdateTable(NextTriggerId());
}

void CInstTableReadUser::AfterLoad() {
    UpdateTable(NextTriggerId());
}

void CInstTableReadUser::Disconnect() {
    CInstDynBase2::Disconnect();
    if (Mem* mem = m_pMem) {
        mem->RemoveReader(this);
        MemDeleted(mem);
    }
}

void CInstTableReadUser::Reconnect() {
    CInstDynBase2::Reconnect();
    UpdateTable(NextTriggerId());
}

void RegisterWaveTableReadComponents() {
    RegisterComponentClass("CInstTableReadUser", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstTableReadUser(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

/*
 * Builds the assembler texts of five oscillators that read wave tables. For each sample a text
 * derives a table number from the frequency, turns the phase into a position among the 2048
 * entries of that table, reads there and moves the phase on. One MakeText serves the four
 * interpolating variants in an SSE2 and an x87 form, and each of their classes shares its
 * assembled code among its instances. CInstPolySawNI has a shorter text and code of its own. Given
 * a synth, the constructors start the wave tables before they build code.
 */
#include "components/stream/osc_table.h"

#include "catalogue/component_factory.h"
#include "components/stream/shared_code.h"
#include "engine/engine_env.h"
#include "engine/wave_tables.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// The block for lanes 0 to 3 in turn, each '#' replaced by the lane.
CString PerLane(const char* block) {
    // For example "fld a[#];" becomes "fld a[0];fld a[1];fld a[2];fld a[3];", so a block can use #
    // for nothing but the lane.
    CString all;
    for (char lane = '0'; lane <= '3'; ++lane)
        for (const char* p = block; *p; ++p)
            all += CString(*p == '#' ? lane : *p);
    return all;
}

// After the hard-sync statements xmm1 holds 0 where the sync input just turned true, else the
// phase.
constexpr const char* kSync = "float prev=0.0;"
                              "movaps xmm2,in2;"
                              "movaps xmm1,prev;"
                              "movaps prev,xmm2;"
                              "andnps xmm1,xmm2;"
                              "movaps xmm3,var;"
                              "andnps xmm1,xmm3;";

} // namespace

CString CInstPolySawBase::MakeText(Variant variant, bool sync, bool sse2) {
    const bool half = variant == kSawHalf;
    const bool twice = variant == kSawDouble;
    const char* table = variant == kTriangle ? "triangle" : "sawtooth";
    CString t;
    // Here half is -0.5, the bias applied before rounding, and h is the 0.5 that scales the phase
    // step.
    t += "float var=0.0;float one=1.0;float waveIndex=0.0;float mult=2048;float half=-0.5;float h=0.5;"
         "float max=255;float two=2.0;float iLower=0.0;float iUpper=0.0;float fRest=0.0;float fUpper=0.0;"
         "float fLower=0.0;";
    if (sse2)
        t += "int tff=255;int iOne=1;";
    if (sync)
        t += kSync;

    // Table choice: n = R(min(rcp(f), 255) - 0.5) and 255, as a byte offset n * 8192.
    t += "movaps xmm0,in0;";
    // With f = 0.03 the reciprocal is about 33.3, less 0.5 is 32.8, and rounding picks table 33 at
    // byte 33 * 8192 = 270336. Doubling f first gives table 16, doubling the reciprocal gives 66.
    // A frequency of 0 yields infinity, which minps cuts to 255.
    if (half)
        t += "mulps xmm0,two;";
    t += "rcpps xmm0,xmm0;";
    if (twice)
        t += "mulps xmm0,two;";
    t += "minps xmm0,max;addps xmm0,half;";
    if (sse2) {
        t += "cvtps2dq xmm2,xmm0;pand xmm2,tff;pslld xmm2,13;movaps waveIndex,xmm2;";
    } else {
        t += "movaps waveIndex,xmm0;";
        t += PerLane("fld waveIndex[#];fistp waveIndex[#];");
        // fistp has left integers in the float slots of waveIndex, so the mask and shift work on
        // plain integer bits.
        t += PerLane("mov eax,waveIndex[#];and eax,255;shl eax,13;mov waveIndex[#],eax;");
    }

    // Read position and the two entry numbers.
    t += sync ? "movaps xmm0,xmm1;" : "movaps xmm0,var;";
    t += "addps xmm0,in1;mulps xmm0,mult;movaps out0,xmm0;";
    // The conversion rounds to nearest, so the lower entry can lie above the position: 10.3 uses
    // entries 10 and 11, but 10.7 uses 11 and 12.
    if (sse2)
        t += "cvtps2dq xmm2,xmm0;movaps iLower,xmm2;paddd xmm2,iOne;movaps iUpper,xmm2;";
    else
        t += PerLane("fld out0[#];fistp iLower[#];mov eax,iLower[#];add eax,1;mov iUpper[#],eax;");

    // Weight: the rounded position minus the position.
    t += PerLane("fld out0[#];fist fRest[#];fild fRest[#];fxch;fsub;fstp fRest[#];");

    // Reads and interpolation.
    CString read = "mov eax,iLower[#];and eax,2047;shl eax,2;add eax,";
    // Each entry number is masked by itself, so the neighbour of entry 2047 is entry 0, and an
    // offset in in1 may push the position past the end of the table.
    read += table;
    read +=
        ";add eax,waveIndex[#];fld [eax];fstp fLower[#];mov eax,iUpper[#];and eax,2047;shl eax,2;add eax,";
    read += table;
    // The result is lower + (lower - upper) * fRest. At position 10.3 fRest is -0.3, so entries of
    // 0.2 and 0.3 give 0.23.
    read += ";add eax,waveIndex[#];fld [eax];fstp fUpper[#];fld fLower[#];fld fLower[#];fld fUpper[#];fsub;"
            "fld fRest[#];fmul;fadd;fstp out0[#];";
    // The final store replaces the position in out0 with the sample, so the entry numbers and the
    // weight must be taken before this.
    t += PerLane(read);

    // Phase advance by f / 2, wrapped once.
    t += "movaps xmm0,in0;mulps xmm0,h;";
    // xmm1 still holds the synced phase, because everything since kSync works in xmm0, xmm2, eax
    // and the x87 stack.
    t += sync ? "addps xmm0,xmm1;" : "addps xmm0,var;";
    t += "movaps xmm1,xmm0;cmpps xmm1,one,5;andps xmm1,one;subps xmm0,xmm1;movaps var,xmm0;";
    return t;
}

CInstPolySawBase::CInstPolySawBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                   Variant variant, CSharedCodeSlots& sharedCode)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_bSync = true;
    // Without a synth only the text is made: no tables are started and no code is built.
    if (GetSynth()) {
        if (variant == kTriangle)
            StartTriangleWaveTables();
        else
            StartSawWaveTables();
    }
    const bool sse2 = g_hasSse2 != 0;
    m_codeText = MakeText(variant, m_bSync, sse2);
    if (GetSynth())
        BuildSharedCode(sharedCode.Slot(sse2, variant == kTriangle ? g_triangleTables : g_sawTables));
}

// Each class needs slots of its own: the three sawtooth classes read the same tables with
// different texts, and a slot is told apart only by form and table address.
CSharedCodeSlots CInstPolySaw::s_sharedCode;
CSharedCodeSlots CInstPolySaw2::s_sharedCode;
CSharedCodeSlots CInstPolySawDB::s_sharedCode;
CSharedCodeSlots CInstPolyTri::s_sharedCode;

void CInstPolySaw::ResetState() {
    s_sharedCode.Release();
}
void CInstPolySaw2::ResetState() {
    s_sharedCode.Release();
}
void CInstPolySawDB::ResetState() {
    s_sharedCode.Release();
}
void CInstPolyTri::ResetState() {
    s_sharedCode.Release();
}

CInstPolySaw::CInstPolySaw(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolySawBase(synth, parent, symbol, x, y, kSaw, s_sharedCode) {}
CInstPolySaw2::CInstPolySaw2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolySawBase(synth, parent, symbol, x, y, kSawHalf, s_sharedCode) {}
CInstPolySawDB::CInstPolySawDB(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolySawBase(synth, parent, symbol, x, y, kSawDouble, s_sharedCode) {}
CInstPolyTri::CInstPolyTri(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolySawBase(synth, parent, symbol, x, y, kTriangle, s_sharedCode) {}

// ---- Sawtooth NI ---------------------------------------------------------------------------

CString CInstPolySawNI::MakeText() {
    CString t = "float var=0.0;float one=1.0;float waveIndex=0.0;float mult=2048;float half=-0.5;"
                "float max=255;float two=2.0;";
    // in0 is doubled for the table choice, so 0.015 picks table 33. The four loads leave lane 3 on
    // top of the x87 stack, hence the stores run from lane 3 down to 0.
    t +=
        "movaps xmm0,in0;mulps xmm0,two;rcpps xmm0,xmm0;minps xmm0,max;addps xmm0,half;movaps waveIndex,xmm0;"
        "fld waveIndex[0];fld waveIndex[1];fld waveIndex[2];fld waveIndex[3];"
        "fistp waveIndex[3];fistp waveIndex[2];fistp waveIndex[1];fistp waveIndex[0];";
    t += PerLane("mov eax,waveIndex[#];and eax,255;shl eax,13;mov waveIndex[#],eax;");
    // The step is in0 itself, and the phase moves before the read, so the first sample already
    // lies one step in.
    t += "movaps xmm0,in0;addps xmm0,var;movaps xmm1,xmm0;cmpps xmm1,one,5;andps xmm1,one;subps xmm0,xmm1;"
         "movaps var,xmm0;";
    t += "addps xmm0,in1;mulps xmm0,mult;movaps out0,xmm0;fld out0[0];fld out0[1];fld out0[2];fld out0[3];"
         "fistp out0[3];fistp out0[2];fistp out0[1];fistp out0[0];";
    t += PerLane("mov eax,out0[#];and eax,2047;shl eax,2;add eax,sawtooth;add eax,waveIndex[#];fld [eax];"
                 "fstp out0[#];");
    return t;
}

CInstPolySawNI::CInstPolySawNI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    if (synth)
        StartSawWaveTables();
    m_codeText = MakeText();
    BuildCode();
}

void RegisterTableOscillatorComponents() {
    // CInstPolySawBase is not registered; its protected constructor leaves it to the derived
    // classes.
    RegisterComponentClass("CInstPolySaw", &Create<CInstPolySaw>);
    RegisterComponentClass("CInstPolySaw2", &Create<CInstPolySaw2>);
    RegisterComponentClass("CInstPolySawDB", &Create<CInstPolySawDB>);
    RegisterComponentClass("CInstPolyTri", &Create<CInstPolyTri>);
    RegisterComponentClass("CInstPolySawNI", &Create<CInstPolySawNI>);
}

/*
 * Builds the assembler texts of two oscillators that run on every sample and two that work on one
 * sample in four. Each text keeps a phase between 0 and 1 in var, makes the output from it and
 * advances it. The pieces hand values on in registers, so their order matters: SyncText leaves the
 * phase in xmm1, where Advance(true) picks it up. The sine classes share assembled code through
 * static slots; the ramps assemble their own.
 */
#include "components/stream/osc_sine.h"

#include "catalogue/component_factory.h"
#include "components/stream/shared_code.h"
#include "engine/wave_tables.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Sine table entry of each lane into out0, which holds the position.
constexpr const char* kSineRead = kSineTableRead;

// Hard sync from the given input: afterwards xmm1 is 0 where it just turned true, else the phase.
CString SyncText(const char* input) {
    // The first andnps marks lanes that are true now and were not before, and the second clears
    // the phase in those lanes. An input that stays true therefore resets the phase once.
    CString t = "float prev=0.0;movaps xmm2,";
    t += input;
    t += ";movaps xmm1,prev;movaps prev,xmm2;andnps xmm1,xmm2;movaps xmm3,var;andnps xmm1,xmm3;";
    return t;
}

// The phase step in xmm0 added to the phase and wrapped once into var.
CString Advance(bool sync) {
    // Predicate 5 means not less than, so a phase of exactly 1 wraps to 0; 0.9 plus 0.25 gives
    // 1.15 and stores 0.15. Only one subtraction is made, so a step must not exceed 1.
    CString t = sync ? "addps xmm0,xmm1;" : "addps xmm0,var;";
    t += "movaps xmm1,xmm0;cmpps xmm1,one,5;andps xmm1,one;subps xmm0,xmm1;movaps var,xmm0;";
    return t;
}

// Only on samples whose running count (ecx) is a multiple of 4.
constexpr const char* kEveryFourth = "mov eax,ecx;and eax,3;cmp eax,0;jnz end;";

} // namespace

// ---- Sine ----------------------------------------------------------------------------------

CSharedCodeSlots CInstDynSine::s_sharedCode;
CSharedCodeSlots CInstPolySSine::s_sharedCode;

CString CInstDynSine::MakeText(bool sync) {
    CString t = "float var=0.0;float one=1.0;float mult=65536;float half=0.5;";
    if (sync)
        t += SyncText("in2");
    t += sync ? "movaps xmm0,xmm1;" : "movaps xmm0,var;";
    t += "addps xmm0,in1;mulps xmm0,mult;movaps out0,xmm0;";
    t += kSineRead;
    // The table read uses only eax and the x87 stack, so xmm1 still holds the synced phase for
    // Advance.
    t += "movaps xmm0,in0;mulps xmm0,half;";
    t += Advance(sync);
    return t;
}

CInstDynSine::CInstDynSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_bSync = true;
    m_codeText = MakeText(m_bSync);
    // This text has no separate SSE2 form, so one fixed slot serves; the table address makes Slot
    // drop code built for another table.
    if (GetSynth())
        BuildSharedCode(s_sharedCode.Slot(true, g_sineTable));
}

void CInstDynSine::ResetState() {
    s_sharedCode.Release();
}

// ---- Ramp ----------------------------------------------------------------------------------

CString CInstDynRamp::MakeText(bool sync) {
    CString t = "float var=0.0;float one=1.0;float half=0.5;";
    if (sync)
        t += SyncText("in1");
    t += sync ? "movaps xmm0,xmm1;" : "movaps xmm0,var;";
    t += "movaps out0,xmm0;movaps xmm0,in0;mulps xmm0,half;";
    t += Advance(sync);
    return t;
}

CInstDynRamp::CInstDynRamp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_bSync = true;
    m_codeText = MakeText(m_bSync);
    BuildCode();
}

// ---- Sine LFO ------------------------------------------------------------------------------

CString CInstPolySSine::MakeText() {
    CString t = "float var=0.0;float one=1.0;float four=4.0;float mult=65536;";
    // The skip jumps to the end label that closes this text, so both must stay together.
    t += kEveryFourth;
    // One update stands for four samples: with in0 at 0.01 the phase moves by 0.04, and a cycle
    // takes 100 samples.
    t += "movaps xmm0,in0;mulps xmm0,four;";
    t += Advance(false);
    t += "addps xmm0,in1;mulps xmm0,mult;movaps out0,xmm0;";
    t += kSineRead;
    t += "end:";
    return t;
}

CInstPolySSine::CInstPolySSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    if (GetSynth())
        BuildSharedCode(s_sharedCode.Slot(true, g_sineTable));
}

// Released with the other shared code objects (the text does not depend on the processor).
void CInstPolySSine::ResetState() {
    s_sharedCode.Release();
}

// ---- Ramp LFO ------------------------------------------------------------------------------

CString CInstPolySRamp::MakeText() {
    CString t = "float var=0.0;float one=1.0;";
    t += kEveryFourth;
    t += "movaps xmm0,in0;";
    t += Advance(false);
    // Advance leaves the wrapped phase in xmm0, ready to go out.
    t += "movaps out0,xmm0;end:";
    return t;
}

CInstPolySRamp::CInstPolySRamp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

void RegisterSineOscillatorComponents() {
    RegisterComponentClass("CInstDynSine", &Create<CInstDynSine>);
    RegisterComponentClass("CInstDynRamp", &Create<CInstDynRamp>);
    RegisterComponentClass("CInstPolySSine", &Create<CInstPolySSine>);
    RegisterComponentClass("CInstPolySRamp", &Create<CInstPolySRamp>);
}

/*
 * Writes assembler text for second-order low-pass filtering, four lanes at a time.
 * CoefficientBlock turns cutoff and resonance into five coefficients and Section applies them to a
 * signal. The self-contained filter joins one block with two sections; the other two components
 * split the work, so that coefficients travel as streams. The helpers use variables they do not
 * declare, so a MakeText that calls them must declare those first.
 */
#include "components/stream/stream_biquad.h"

#include "catalogue/component_factory.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Sine table entry of each lane of var (which holds the table position) back into var.
CString LaneLookups(const char* var) {
    CString t, s;
    for (int k = 0; k < 4; ++k) {
        // fistp makes the position an int in place, and the mask wraps it into the table before
        // shl gives a byte offset: position 65537 reads entry 1, at offset 4.
        s.Format("fld %s[%d];fistp %s[%d];mov eax,%s[%d];and eax,65535;shl eax,2;add eax,sine;fld [eax];"
                 "fstp %s[%d];",
                 var, k, var, k, var, k, var, k);
        t += s;
    }
    return t;
}

// Low-pass coefficients from the cutoff and resonance connectors, on every fourth sample only.
// The resonance is held at rmin or above (a NaN gives rmin too): maxps answers its second
// operand when either is NaN.
CString CoefficientBlock(const char* cutoff, const char* resonance, const char* const dest[5]) {
    // On the other three samples the jump goes to the closing end label, so dest is left unwritten
    // while any text after the block still runs. The label name is fixed, so one text can hold
    // only one such block.
    CString t = "mov eax,ecx;and eax,3;cmp eax,0;jnz end;";
    // A cutoff of 0.5 becomes table position 8192. The vmax clamp keeps the position below 16384,
    // where the cosine used as a divisor reaches zero; a NaN cutoff becomes vmax.
    t += CString("movaps xmm0,") + cutoff +
         ";minps xmm0,vmax;maxps xmm0,vmin;mulps xmm0,mult;mulps xmm0,four;"
         "movaps sin,xmm0;";
    t += LaneLookups("sin");
    t += CString("movaps xmm0,") + cutoff +
         ";minps xmm0,vmax;maxps xmm0,vmin;mulps xmm0,mult;mulps xmm0,four;"
         "addps xmm0,add;movaps cos,xmm0;";
    t += LaneLookups("cos");
    // xmm7 becomes the tangent K and xmm0 its square. With resonance Q the common divisor is 1 +
    // K*K + K/Q: for K = 1 and Q = 1 it is 3, giving about 1/3, 2/3, 1/3, 0, 1/3 in dest order.
    // rcpps only estimates, so the results are approximate.
    t += "movaps xmm0,cos;rcpps xmm0,xmm0;movaps cos,xmm0;movaps xmm7,sin;movaps xmm1,cos;mulps xmm7,xmm1;"
         "movaps xmm0,xmm7;mulps xmm0,xmm0;";
    t += CString("movaps xmm1,") + resonance + ";maxps xmm1,rmin;";
    t += "rcpps xmm1,xmm1;mulps xmm1,xmm7;movaps xmm2,xmm0;addps xmm2,one;movaps xmm3,xmm2;addps xmm3,xmm1;"
         "rcpps xmm3,xmm3;movaps xmm4,xmm3;mulps xmm4,xmm0;";
    t += CString("movaps ") + dest[0] + ",xmm4;movaps " + dest[2] + ",xmm4;mulps xmm4,two;movaps " + dest[1] +
         ",xmm4;";
    t += CString("movaps xmm5,xmm0;addps xmm5,mone;mulps xmm5,two;mulps xmm5,xmm3;movaps ") + dest[3] +
         ",xmm5;";
    t += CString("movaps xmm6,xmm1;mulps xmm6,mone;addps xmm6,xmm2;mulps xmm6,xmm3;movaps ") + dest[4] +
         ",xmm6;end:";
    return t;
}

// One direct-form II section with the coefficient variables a0..b2; x is its input.
CString Section(const char* x, const char* d1, const char* d2) {
    CString t;
    // Computes w = x - b1*d1 - b2*d2, then outputs a0*w + a1*d1 + a2*d2. The old d1 goes to xmm3
    // before w replaces it. Adding aa and then ss turns a tiny state such as 1e-40 into 0, which
    // keeps slow denormals out of a fading signal.
    t.Format("movaps xmm3,b1;mulps xmm3,mone;movaps xmm7,b2;mulps xmm7,mone;movaps xmm2,%s;mulps xmm2,xmm7;"
             "movaps xmm1,%s;mulps xmm1,xmm3;addps xmm1,xmm2;addps xmm1,%s;movaps xmm4,%s;mulps xmm4,a1;"
             "movaps xmm5,%s;mulps xmm5,a2;movaps xmm6,xmm1;mulps xmm6,a0;addps xmm6,xmm5;addps xmm6,xmm4;"
             "movaps xmm3,%s;addps xmm3,aa;addps xmm3,ss;movaps %s,xmm1;movaps %s,xmm3;movaps out0,xmm6;",
             d2, d1, x, d1, d2, d1, d1, d2);
    return t;
}

} // namespace

CString CInstFilterLP::MakeText() {
    static const char* const kDest[5] = {"a0", "a1", "a2", "b1", "b2"};
    CString t = "float aa=1e-18;float ss=-1e-18;float one=1.0;float mone=-1.0;float two=2.0;float sin=0.0;"
                "float cos=0.0;float vmax=0.99;float vmin=0.005;float four=0.25;float mult=65536;"
                "float add=16384;float a0=0.0;float a1=0.0;float a2=0.0;float b1=0.0;float b2=0.0;"
                "float d1=0.0;float d2=0.0;float e1=0.0;float e2=0.0;float rmin=0.01;";
    t += CoefficientBlock("in1", "in2", kDest);
    t += Section("in0", "d1", "d2");
    // Reads out0 before storing to it, so it filters the first section's result in place; e1 and
    // e2 keep its state separate.
    t += Section("out0", "e1", "e2");
    return t;
}

CInstFilterLP::CInstFilterLP(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

CString CInstDynFilterCoefs::MakeText() {
    static const char* const kDest[5] = {"out0", "out1", "out2", "out3", "out4"};
    CString t = "float one=1.0;float mone=-1.0;float two=2.0;float sin=0.0;float cos=0.0;float vmax=0.997;"
                "float vmin=0.01;float four=0.25;float mult=65536;float add=16384;float rmin=0.01;";
    t += CoefficientBlock("in0", "in1", kDest);
    return t;
}

CInstDynFilterCoefs::CInstDynFilterCoefs(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

CString CInstDynFilter2P2Z::MakeText() {
    // Same recurrence as Section, with the coefficients on in1 to in5 in the order
    // CInstDynFilterCoefs writes them to out0 to out4.
    return "float aa=1e-18;float ss=-1e-18;float a0=0.0;float a1=0.0;float a2=0.0;float b1=0.0;float b2=0.0;"
           "float d1=0.0;float d2=0.0;float minus1=-1.0;"
           "movaps xmm3,in4;mulps xmm3,minus1;movaps xmm7,in5;mulps xmm7,minus1;movaps xmm2,d2;"
           "mulps xmm2,xmm7;movaps xmm1,d1;mulps xmm1,xmm3;addps xmm1,xmm2;addps xmm1,in0;movaps xmm4,d1;"
           "mulps xmm4,in2;movaps xmm5,d2;mulps xmm5,in3;movaps xmm6,xmm1;mulps xmm6,in1;addps xmm6,xmm5;"
           "addps xmm6,xmm4;movaps xmm3,d1;addps xmm3,aa;addps xmm3,ss;movaps d1,xmm1;movaps d2,xmm3;"
           "movaps out0,xmm6;";
}

CInstDynFilter2P2Z::CInstDynFilter2P2Z(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

void RegisterStreamBiquadComponents() {
    RegisterComponentClass("CInstFilterLP", &Create<CInstFilterLP>);
    RegisterComponentClass("CInstDynFilterCoefs", &Create<CInstDynFilterCoefs>);
    RegisterComponentClass("CInstDynFilter2P2Z", &Create<CInstDynFilter2P2Z>);
}

/*
 * Generates linear attack, decay, sustain and release envelopes for four lanes at a time as
 * assembly text. Each lane's stage is a float, 1 attack, 2 decay, 3 sustain, 4 release and 5 free,
 * and the text turns it into masks so that lanes in different stages run through the same
 * instructions. The C++ side pulls the inputs, writes rates into lane variables by name and gives
 * the process the address of the stage. Two kinds follow note events; the third takes gate and
 * trigger streams.
 */
#include "components/stream/adsr.h"

#include <algorithm>

#include "asm/code.h"
#include "catalogue/component_factory.h"
#include "components/stream/shared_code.h"
#include "engine/sound_process.h"
#include "model/inst_input.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// One program per automatic kind, shared by its instances; this works because the text holds
// nothing that belongs to one instance.
CCode* g_adsrCode = nullptr;
CCode* g_adsr4Code = nullptr;

// Step 1 and the attack; after it xmm4 is the attack mask.
constexpr const char* kAttack =
    "movaps xmm2,xmm1;movaps xmm3,xmm1;cmpps xmm2,stageAttack,5;cmpps xmm3,stageDecay,2;andps xmm3,xmm2;"
    "movaps xmm4,xmm3;andps xmm3,attack;addps xmm0,xmm3;";
// Decay, never below the sustain level; xmm5 is the decay mask.
constexpr const char* kDecay =
    "movaps xmm2,xmm1;movaps xmm3,xmm1;cmpps xmm2,stageDecay,5;cmpps xmm3,stageSustain,2;andps xmm3,xmm2;"
    "movaps xmm5,xmm3;andps xmm3,decay;addps xmm0,xmm3;movaps xmm7,xmm0;subps xmm7,sustain;"
    "movaps xmm6,xmm7;cmpps xmm6,zero,2;andps xmm6,xmm5;andps xmm6,xmm7;subps xmm0,xmm6;";
// The level is replaced, not moved: the mask clears the old value and the sustain is added.
constexpr const char* kSustain =
    "movaps xmm2,xmm1;movaps xmm3,xmm1;cmpps xmm2,stageSustain,5;cmpps xmm3,stageRelease,2;andps xmm3,xmm2;"
    "movaps xmm7,xmm3;andnps xmm7,xmm0;movaps xmm0,xmm7;andps xmm3,sustain;addps xmm0,xmm3;";
// Release and free alike add the release increment; xmm6 is the release mask.
constexpr const char* kRelease =
    "movaps xmm2,xmm1;movaps xmm3,xmm1;cmpps xmm2,stageRelease,5;cmpps xmm3,stageFree,2;andps xmm3,xmm2;"
    "movaps xmm6,xmm3;andps xmm2,release;addps xmm0,xmm2;";
// The stage masks exclude each other, so a stage grows by 1 or not at all: attack at a level of 1
// or more, decay at or below sustain, release at or below 0. The attack mask in xmm4 is used first
// because xmm4 is then reused for the release test, and xmm6 has to stay whole for kSlope.
constexpr const char* kAdvanceMasks =
    "movaps xmm2,xmm0;cmpps xmm2,one,5;andps xmm2,xmm4;andps xmm2,one;movaps xmm3,xmm0;cmpps xmm3,sustain,2;"
    "andps xmm3,xmm5;andps xmm3,one;movaps xmm4,xmm0;cmpps xmm4,zero,2;andps xmm4,xmm6;andps xmm4,one;";
constexpr const char* kAdvanceStore = "addps xmm1,xmm2;addps xmm1,xmm3;addps xmm1,xmm4;movaps stage,xmm1;";
// The release slope from the level at the start of the release (once), or the fast release.
constexpr const char* kSlope =
    "movaps xmm2,xmm1;movaps xmm3,bcalculated;cmpps xmm3,half,2;andps xmm3,xmm6;movaps xmm4,value;"
    "movaps xmm5,relSamples;rcpps xmm5,xmm5;mulps xmm5,xmm4;andps xmm5,xmm3;movaps xmm4,release;"
    "movaps xmm6,xmm3;andnps xmm6,xmm4;addps xmm6,xmm5;movaps xmm5,fastRelease;movaps xmm2,xmm5;"
    "movaps xmm4,fastReleaseAmt;andps xmm5,xmm4;andnps xmm2,xmm6;addps xmm5,xmm2;movaps release,xmm5;"
    "movaps xmm5,xmm3;andps xmm5,one;movaps xmm4,bcalculated;movaps xmm6,xmm3;andnps xmm6,xmm4;"
    "addps xmm6,xmm5;movaps bcalculated,xmm6;";
// Tests the stage after the advance, so a release that reaches 0 is silent in the same sample. An
// attack overshoot such as 1.0003 is cut to 1 only after the advance test has seen it.
constexpr const char* kFreeAndClamp =
    "movaps xmm2,xmm1;cmpps xmm2,stageFree,2;andps xmm0,xmm2;maxps xmm0,zero;minps xmm0,one;";
// The manual envelope's gate and trigger edges, before step 1.
constexpr const char* kGate =
    "movaps xmm0,gate;movaps xmm1,in5;movaps xmm2,fastRelease;andnps xmm2,xmm1;movaps xmm1,xmm2;"
    "movaps xmm2,xmm1;andnps xmm2,xmm0;movaps xmm4,xmm0;andnps xmm4,xmm1;movaps xmm7,xmm2;"
    "andps xmm7,atRelease;maxps xmm7,stage;movaps xmm5,in6;movaps xmm6,trig;movaps trig,xmm5;"
    "andnps xmm6,xmm5;movaps xmm5,xmm7;cmpps xmm5,atRelease,1;andps xmm6,xmm5;andps xmm6,xmm0;"
    "orps xmm6,xmm4;movaps xmm5,one;andps xmm5,xmm6;andnps xmm6,xmm7;addps xmm6,xmm5;movaps stage,xmm6;"
    "movaps xmm0,bfirstTrig;orps xmm0,xmm4;movaps bfirstTrig,xmm0;movaps gate,xmm1;";

constexpr int kInA = 0, kInD = 1, kInS = 2, kInR = 3, kInHold = 4;

} // namespace

// ---- Shared behaviour --------------------------------------------------------------------------

CInstPolyADSRKind::CInstPolyADSRKind(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     int minimum, bool everyFourth, bool clampSustain)
    : CInstPolyADSRBase(synth, parent, symbol, x, y), m_minimum(minimum), m_everyFourth(everyFourth),
      m_clampSustain(clampSustain) {}

CString CInstPolyADSRKind::Declarations(const char* stage, const char* fastReleaseAmt, bool manual) {
    // These names have to match the ones passed to LaneVar. The rates are starting values that
    // WriteLaneParameters replaces.
    CString t = "float attack=0.0005;float decay=-0.0005;float sustain=0.5;float release=-0.0001;"
                "float relSamples=-500;float value=0.0;float valueOff=0.0;";
    // The limits below lie halfway between stage numbers, so 1.0 falls within 0.5 to 1.5. The
    // automatic kinds start in attack, the manual one at 5, where the level is held at 0.
    t += CString::Formatted("float stage=%s;", stage);
    t += "float stageAttack=0.5;float stageDecay=1.5;float stageSustain=2.5;float stageRelease=3.5;"
         "float stageFree=4.5;float one=1.0;float zero=0.0;float half=0.5;float bcalculated=0.0;";
    t += CString::Formatted("float fastReleaseAmt=%s;", fastReleaseAmt);
    t += "float fastRelease=0.0;";
    if (manual)
        t += "float gate=0.0;float trig=0.0;float atRelease=4.0;float bfirstTrig=0.0;";
    return t;
}

CString CInstPolyADSRKind::Steps(bool everyFourth, bool manual) {
    CString t;
    // Runs first so that an edge acts in the same sample. A falling gate lifts the stage to at
    // least 4, and fastRelease causes the same by masking the gate off. A rising gate sets stage
    // 1, and so does a rising trigger if the gate was already on and the stage is below 4. The
    // level is not reset, so the attack starts from where it is.
    if (manual)
        t += kGate;
    t += "movaps xmm0,value;";
    // Three of four samples only repeat the stored value; ComputeRates multiplies the rates by 4
    // to make up for it. value is loaded before the jump because the code at end writes xmm0 out.
    if (everyFourth)
        t += "mov eax,ecx;and eax,3;cmp eax,0;jnz end;";
    t += "movaps xmm1,stage;movaps out1,xmm1;";
    t += kAttack;
    t += kDecay;
    t += kSustain;
    t += kRelease;
    t += kAdvanceMasks;
    if (!everyFourth)
        t += "movaps xmm1,stage;";
    t += kAdvanceStore;
    // Has to run before value is stored: it divides the previous sample's level by relSamples, so
    // 0.5 over -1000 gives -0.0005 per sample. bcalculated then becomes 1 and later samples keep
    // that slope, unless fastRelease puts fastReleaseAmt in its place. The first release sample
    // has already added the earlier rate.
    t += kSlope;
    t += kFreeAndClamp;
    // bfirstTrig is a bit mask set by the first rising gate; until then the output is 0.
    if (manual)
        t += "movaps xmm1,bfirstTrig;andps xmm0,xmm1;";
    t += "movaps value,xmm0;end:movaps out0,xmm0;";
    return t;
}

CInstPolyADSRKind::Rates CInstPolyADSRKind::ComputeRates(float s, int a, int d, int r, int minimum,
                                                         bool everyFourth, bool clampSustain) {
    // The minimum, 2 or 5, keeps zero and negative times out of the divisions; with 5, r / 4 below
    // is at least 1.
    a = std::max(a, minimum);
    d = std::max(d, minimum);
    r = std::max(r, minimum);
    const long double sl = s;
    // A negative sustain would turn the release into a rise; clamping makes that slope 0. The
    // sustain itself is returned as it came.
    const long double released = clampSustain ? std::max(sl, 0.0L) : sl;
    // With s 0.6, a 1000, d 500 and r 2000 this gives attack 0.001, decay -0.0008 and release
    // -0.0003.
    long double attack = 1.0L / a;
    long double decay = -(1.0L - sl) / d;
    long double release = -released / r;
    long double relSamples = -static_cast<long double>(r);
    if (everyFourth) {
        attack *= 4.0L;
        decay *= 4.0L;
        release *= 4.0L;
        // Counted in updates, not samples: 1001 gives -250.
        relSamples = -static_cast<long double>(r / 4);
    }
    return {s, float(attack), float(decay), float(release), float(relSamples)};
}

void CInstPolyADSRKind::WriteLaneParameters(int id, CSoundProcess* process, int lane) {
    if (!m_pCode || GetInputCount() <= kInR)
        return;
    const float s = GetInput(kInS)->R2L_GetFloat(id);
    const int a = GetInput(kInA)->R2L_GetInt(id);
    const int d = GetInput(kInD)->R2L_GetInt(id);
    const int r = GetInput(kInR)->R2L_GetInt(id);
    const Rates rates = ComputeRates(s, a, d, r, m_minimum, m_everyFourth, m_clampSustain);
    const std::pair<const char*, float> writes[] = {{"sustain", rates.sustain},
                                                    {"attack", rates.attack},
                                                    {"decay", rates.decay},
                                                    {"release", rates.release},
                                                    {"relSamples", rates.relSamples}};
    for (const auto& [name, value] : writes)
        if (float* p = LaneVar(process, name, lane))
            *p = value;
}

void CInstPolyADSRKind::RegisterLaneStage(int id, CSoundProcess* process, int lane) {
    if (!m_pCode || !process || GetInputCount() <= kInHold)
        return;
    const bool hold = GetInput(kInHold)->R2L_GetBoolean(id);
    float* stage = LaneVar(process, "stage", lane);
    if (!stage)
        return;
    // The text uses fastRelease as a bit mask over the lane, hence the integer pointer.
    int* fast = reinterpret_cast<int*>(LaneVar(process, "fastRelease", lane));
    if (hold)
        process->AddReleaseAddress(stage, lane, true, fast);
    else
        process->AddReleaseAddress2(stage, lane, true, fast);
}

void CInstPolyADSRKind::InitLaneData(int id, CSoundProcess* process, int lane, WORD) {
    WriteLaneParameters(id, process, lane);
    RegisterLaneStage(id, process, lane);
}

void CInstPolyADSRKind::PolyVoiceStart(CSoundProcess* process, int lane, int id) {
    // Pulls all inputs again, which also restores the release rate that kSlope overwrote during an
    // earlier release.
    WriteLaneParameters(id, process, lane);
}

void CInstPolyADSRKind::PolyRegisterRelease(int id, CSoundProcess* group, int lane) {
    RegisterLaneStage(id, group, lane);
}

void CInstPolyADSRKind::PolyLaneRelease(CSoundProcess* group, int lane) {
    // Lets kSlope compute a slope for this release; with the flag left at 1 the lane would fall at
    // the stored rate, whatever level it had reached.
    if (float* p = LaneVar(group, "bcalculated", lane))
        *p = 0.0f;
}

// ---- ADSR (automatic) --------------------------------------------------------------------------

CString CInstPolyADSRsr::Text() {
    return Declarations("1.0", "-0.01", false) + Steps(false, false);
}

CInstPolyADSRsr::CInstPolyADSRsr(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolyADSRKind(synth, parent, symbol, x, y, 2, false, false) {
    m_codeText = Text();
    if (GetSynth())
        BuildSharedCode(&g_adsrCode);
}

CString CInstPolyADSRsr::GetHelpText() {
    return "Attack, Decay, Sustain and Release. The classic envelope generator using linear segments.\nThis "
           "version is triggered automatically by the software when new notes play";
}

// ---- ADSR4 (automatic) -------------------------------------------------------------------------

CString CInstPolyADSR2::Text() {
    return Declarations("1.0", "-0.01", false) + Steps(true, false);
}

CInstPolyADSR2::CInstPolyADSR2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolyADSRKind(synth, parent, symbol, x, y, 5, true, true) {
    m_codeText = Text();
    if (GetSynth())
        BuildSharedCode(&g_adsr4Code);
}

CString CInstPolyADSR2::GetHelpText() {
    return "Attack, Decay, Sustain and Release. The classic envelope generator using linear segments\nThis "
           "component is the same as the ADSR (manual) but it runs only on every 4th sample. Use this if you "
           "need efficiency over sample precisce accuracy ";
}

void CInstPolyADSR2::ResetState() {
    ReleaseSharedCode(g_adsr4Code);
}

// ---- ADSR (manual) -----------------------------------------------------------------------------

CString CInstPolyADSR2Trig::Text() {
    return Declarations("5.0", "-0.001", true) + Steps(false, true);
}

CInstPolyADSR2Trig::CInstPolyADSR2Trig(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPolyADSRKind(synth, parent, symbol, x, y, 5, false, true) {
    m_codeText = Text();
    // Compiled for this object alone, unlike the two automatic kinds.
    BuildCode();
}

CString CInstPolyADSR2Trig::GetHelpText() {
    return "Attack, Decay, Sustain and Release. The classic envelope generator using linear segments.\nThis "
           "version uses a Gate so you can manually control when the ADSR is active and a Trigger input to "
           "determine when to re-attack";
}

void RegisterAdsrComponents() {
    RegisterComponentClass("CInstPolyADSRsr", &Create<CInstPolyADSRsr>);
    RegisterComponentClass("CInstPolyADSR2", &Create<CInstPolyADSR2>);
    RegisterComponentClass("CInstPolyADSR2Trig", &Create<CInstPolyADSR2Trig>);
}

/*
 * Turns streams into table-based sine values and pitches into frequencies, through assembler text
 * composed by the MakeText functions. The sine group scales its input to a table position and
 * appends kSineTableRead. Pitch to Freq instances share one scale block, which holds 440 over half
 * the sample rate; compiled code finds it through a cell that stays in place, and an instance
 * rewrites the block when it joins a synth or the rate changes. Instances are counted, and the
 * last one to go clears the cell and frees the block.
 */
#include "components/stream/stream_maths.h"

#include <atomic>
#include <cstdint>

#include "catalogue/component_factory.h"
#include "components/stream/shared_code.h"
#include "engine/synth.h"
#include "platform/arena/arena.h"

namespace {

// Process-wide scale block of Pitch to Freq, counted by its instances; the cell holding its
// address stays for the life of the process so that compiled code may embed the cell's address.
void* g_scaleAllocation = nullptr;
// The aligned address inside g_scaleAllocation; the unaligned one is kept as well because that is
// what ArenaFree takes.
float* g_scale = nullptr;
int g_pitchToFreqCount = 0;
std::uint32_t* g_scaleCell = nullptr;
CSharedCodeSlots g_pitchToFreqCode;

std::uint32_t* ScaleCell() {
    // A failed allocation leaves null, so the next call tries again.
    if (!g_scaleCell)
        g_scaleCell = static_cast<std::uint32_t*>(ArenaAlloc(sizeof(std::uint32_t)));
    return g_scaleCell;
}

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

CString CInstDynMathSine::MakeText() {
    // The body runs only when ecx is a multiple of 4; in between it jumps to the end and out0 is
    // not rewritten. The input is capped at 0.997, with no lower limit, and multiplied by 65536 *
    // 0.25 = 16384, so 0.5 gives position 8192, left in out0 ahead of the table read.
    CString t = "float max=0.997;float mult=65536;float four=0.25;mov eax,ecx;and eax,3;cmp eax,0;jnz end;"
                "movaps xmm0,in0;minps xmm0,max;mulps xmm0,mult;mulps xmm0,four;movaps out0,xmm0;";
    t += kSineTableRead;
    t += "end:";
    return t;
}

CInstDynMathSine::CInstDynMathSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

CString CInstDynMathCosine::MakeText() {
    // As for the sine, plus 16384, a quarter of 65536, because a cosine is a sine a quarter turn
    // ahead: 0.5 gives 8192 + 16384 = 24576.
    CString t = "float max=0.997;float four=0.25;float mult=65536;float add=16384;mov eax,ecx;and eax,3;"
                "cmp eax,0;jnz end;movaps xmm0,in0;minps xmm0,max;mulps xmm0,mult;mulps xmm0,four;"
                "addps xmm0,add;movaps out0,xmm0;";
    t += kSineTableRead;
    t += "end:";
    return t;
}

CInstDynMathCosine::CInstDynMathCosine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

CString CInstDynMathTan::MakeText() {
    // Has neither the cap nor the test on ecx, so it works in each sample. The position is in0 *
    // 65536 + 16384: 0.25 gives 32768.
    CString t = "float mult=65536;float add=16384;movaps xmm0,in0;mulps xmm0,mult;addps xmm0,add;"
                "movaps out0,xmm0;";
    t += kSineTableRead;
    return t;
}

CInstDynMathTan::CInstDynMathTan(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

// ---- Pitch to Freq -----------------------------------------------------------------------------

CString CInstPitchToFreq::MakeText() {
    auto constant = [](const char* name, float value) {
        CString c;
        // Ten decimals are what reaches the assembler: 1/12! arrives as 0.0000000021.
        c.Format("float %s=%.10f;\r\n", name, double(value));
        return c;
    };
    CString t = "float twelve=12.0;\r\n";
    t += constant("over12", 1.0f / 12.0f);
    t += constant("ln2", 0.693147180559945309f);
    t += "float minus=-57.0;\r\nfloat one=1.0;\r\nfloat over2=0.5;\r\n";
    static const char* const kNames[] = {"over6",  "over24", "over120", "overf6",  "overf7",
                                         "overf8", "overf9", "overf10", "overf11", "overf12"};
    // Starts at 2!, so the first pass makes 1/3! for over6 and the last 1/12! for overf12. n - 3
    // indexes kNames, which must keep its ten entries in this order.
    double factorial = 2.0;
    for (int n = 3; n <= 12; ++n) {
        factorial *= n;
        t += constant(kNames[n - 3], float(1.0 / factorial));
    }
    // xmm0 becomes x = (pitch - 57) / 12 * ln 2, and xmm7 sums the series of e^x, which equals
    // 2^((pitch - 57) / 12). It starts here as 1 + x + x * x / 2. Pitch 69 gives x = ln 2 and a
    // factor of about 2.
    t += "movaps xmm0,in0;\r\naddps xmm0,minus;\r\nmulps xmm0,over12;\r\nmulps xmm0,ln2;\r\n"
         "movaps xmm1,xmm0;\r\nmovaps xmm7,xmm0;\r\naddps xmm7,one;\r\nmulps xmm1,xmm0;\r\n"
         "movaps xmm2,xmm1;\r\nmulps xmm2,over2;\r\naddps xmm7,xmm2;\r\n";
    // xmm1 carries the running power, x squared on entry, and xmm0 has to stay x until the loop is
    // done.
    for (const char* name : kNames) {
        t += "mulps xmm1,xmm0;\r\nmovaps xmm2,xmm1;\r\nmulps xmm2,";
        t += name;
        t += ";\r\naddps xmm7,xmm2;\r\n";
    }
    CString cell;
    // The text holds the cell's address, not the block's, so it remains valid when the block is
    // freed and later made at another address.
    cell.Format("mov eax,%u;\r\n", ScaleCell() ? Addr32(ScaleCell()) : 0u);
    t += cell;
    // The scale times one half is 440 over the sample rate, so the output is in cycles per sample:
    // pitch 69 at 44100 Hz gives 2 * 0.0199546 * 0.5 = 0.0199546, which is 880 / 44100.
    t += "mov eax,[eax];\r\nmovaps xmm0,[eax];\r\nmulps xmm7,xmm0;\r\nmulps xmm7,over2;\r\n"
         "movaps out0,xmm7;\r\nend:";
    return t;
}

float* CInstPitchToFreq::ScaleBlock() {
    return g_scale;
}

// The block is made by the first instance, or by a later one when the arena was full before.
// Without a block (or without the cell) the instance has no code: it stays silent rather than
// have compiled code read through a null address.
static void AcquireScaleBlock() {
    std::uint32_t* cell = ScaleCell();
    if (g_scale || !cell)
        return;
    g_scaleAllocation = ArenaAlloc(32);
    if (!g_scaleAllocation)
        return;
    const auto p = (reinterpret_cast<std::uintptr_t>(g_scaleAllocation) + 15) & ~std::uintptr_t(15);
    g_scale = reinterpret_cast<float*>(p);
    for (int k = 0; k < 4; ++k)
        g_scale[k] = 0.0f;
    std::atomic_ref<std::uint32_t>(*cell).store(Addr32(g_scale), std::memory_order_relaxed);
}

CInstPitchToFreq::CInstPitchToFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // Counted even when no block can be had, because the destructor counts down for every
    // instance.
    ++g_pitchToFreqCount;
    AcquireScaleBlock();
    if (g_scale) {
        m_codeText = MakeText();
        if (GetSynth())
            BuildSharedCode(g_pitchToFreqCode.Slot(true, ScaleCell()));
    }
    Join();
}

CInstPitchToFreq::~CInstPitchToFreq() {
    Leave();
    if (--g_pitchToFreqCount == 0 && g_scale) {
        // The cell is cleared before the block is freed, so it does not keep the address of
        // released memory.
        std::atomic_ref<std::uint32_t>(*ScaleCell()).store(0, std::memory_order_relaxed);
        ArenaFree(g_scaleAllocation);
        g_scaleAllocation = nullptr;
        g_scale = nullptr;
    }
}

void CInstPitchToFreq::Join() {
    if (CSynth* synth = GetSynth()) {
        // Removing first keeps the instance from being listed twice when Join runs again without
        // Leave in between.
        synth->RemoveSampleRateListener(this);
        synth->AddSampleRateListener(this);
        RegisterWithModule();
    }
    // Fills the block at once; otherwise it would hold 0 or an older rate's scale until the next
    // change.
    SampleRateChanged();
}

void CInstPitchToFreq::Leave() {
    if (CSynth* synth = GetSynth()) {
        synth->RemoveSampleRateListener(this);
        UnregisterFromModule();
    }
}

void CInstPitchToFreq::Disconnect() {
    CInstDynBase2::Disconnect();
    Leave();
}

void CInstPitchToFreq::Reconnect() {
    CInstDynBase2::Reconnect();
    Join();
}

// Four lanes, each one atomic 32-bit store: the audio thread reads the block every sample.
void CInstPitchToFreq::SampleRateChanged() {
    CSynth* synth = GetSynth();
    // Without a synth a rate of 44100 Hz is assumed. At 48000 Hz the scale is 440 / 24000, about
    // 0.01833.
    const float half = synth ? float(synth->GetSampleRate() * 0.5) : 22050.0f;
    const float scale = 440.0f / half;
    for (int k = 0; k < 4 && g_scale; ++k)
        std::atomic_ref<float>(g_scale[k]).store(scale, std::memory_order_relaxed);
}

void CInstPitchToFreq::ResetState() {
    // Concerns the shared code alone; the scale block and the cell are left as they are.
    g_pitchToFreqCode.Release();
}

void RegisterStreamMathsComponents() {
    RegisterComponentClass("CInstPitchToFreq", &Create<CInstPitchToFreq>);
    RegisterComponentClass("CInstDynMathSine", &Create<CInstDynMathSine>);
    RegisterComponentClass("CInstDynMathCosine", &Create<CInstDynMathCosine>);
    RegisterComponentClass("CInstDynMathTan", &Create<CInstDynMathTan>);
}

// The engine's host block in plug-in mode, driven through the test wrapper.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_env.h"
#include "engine/host_io.h"
#include "engine/inst_dyn_base2.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "host_wrapper.h"
#include "model/module_fixture.h"
#include "platform/base/message_sink.h"
#include "support/plugin_mode.h"

namespace {

using testenv::ScopedPluginMode;

class CTestStream : public CInstDynBase2 {
public:
    CTestStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, const char* text)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        m_codeText = text;
        BuildCode();
    }
};

// A block hook that writes down its frame counts and can raise the mute flag from inside the block.
class CHookProbe : public CInst {
public:
    using CInst::CInst;
    void ProcessBlock(unsigned frames) override {
        m_frames.push_back(int(frames));
        if (m_muteInside)
            GetSynth()->m_mute = 1;
    }
    std::vector<int> m_frames;
    bool m_muteInside = false;
};

// A VST In stand-in: writes down what the block hands it.
class CVstInProbe : public CInst, public CHostMonoInput {
public:
    using CInst::CInst;
    void SetInput(const float* samples, int count) override {
        m_first = samples ? samples[0] : -1.0f;
        m_count = count;
    }
    float m_first = -1.0f;
    int m_count = -1;
};

// Counts 1, 2, 3, ... once per sample.
constexpr const char* kCounterText =
    "float acc=0;float one=1;movaps xmm0,acc;addps xmm0,one;movaps acc,xmm0;movaps out0,xmm0;";

class HostBlockTest : public moduletest::ModuleTest {
protected:
    static constexpr int kPoly = 5;
    CSymbol* Symbol(int inputs, int outputs) {
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = short(400 + m_symbols.size());
        s->m_name = "Stream";
        s->SetBounds(-1, 0, 8, 4 + 2 * (inputs > outputs ? inputs : outputs));
        for (int i = 0; i < inputs; ++i)
            s->AddInput(kPoly, 0, float(1 + 2 * i), "");
        for (int i = 0; i < outputs; ++i)
            s->AddOutput(kPoly, 6, float(1 + 2 * i), "");
        CSymbol* raw = s.get();
        m_symbols.push_back(std::move(s));
        return raw;
    }
    template <class T, class... A> T* Make(CSynth& synth, int inputs, int outputs, A... args) {
        CInstCustom* root = synth.m_pRootModule;
        auto* c = new T(&synth, root, Symbol(inputs, outputs), args...);
        root->GetContents()->AddInst(c);
        return c;
    }
    template <class T> T* Plain(CSynth& synth) {
        CInstCustom* root = synth.m_pRootModule;
        auto* c = new T(&synth, root, Symbol(0, 0), BYTE(0), BYTE(0));
        root->GetContents()->AddInst(c);
        return c;
    }
    static float Slot(CSynth& synth) {
        float v;
        std::memcpy(&v, synth.m_pSoundProcess->GetData() + kSamplePositionOffset, 4);
        return v;
    }
    CScopedMessageRecorder m_messages;
};

// Two Mono Outs, the first fed by a counter, the second with a null buffer entry; both host
// buffers hold 10.0 and the block starts at frame 2.
TEST_F(HostBlockTest, BlockEdgeCases) {
    enum Mute { kNone, kAtStart, kInside };
    struct Case {
        const char* name;
        bool replace, advance;
        int frames, counter;
        Mute mute;
        std::vector<float> out0, out1;
        int counterAfter, positionAfter;
        float slotAfter;
        double recordAfter;
    };
    const float T = 10.0f;
    const Case cases[] = {
        {"replace", true, true, 3, 7, kNone, {T, T, 1, 2, 3, T, T}, {T, T, 0, 0, 0, T, T}, 10, 7, 7.0f, 1.5},
        {"add", false, true, 3, 7, kNone, {T, T, 11, 12, 13, T, T}, {T, T, T, T, T, T, T}, 10, 7, 7.0f, 1.5},
        {"no frames", true, true, 0, 7, kNone, {T, T, T, T, T, T, T}, {T, T, T, T, T, T, T}, 7, 4, 4.0f, 0.0},
        {"counter at the limit stays", true, true, 2, 999999998, kNone, {T, T, 1, 2, T, T, T},
         {T, T, 0, 0, T, T, T}, 1000000000, 6, 6.0f, 1.0},
        {"counter above the limit wraps", true, true, 5, 1000000000, kNone, {T, T, 1, 2, 3, 4, 5},
         {T, T, 0, 0, 0, 0, 0}, 5, 9, 9.0f, 2.5},
        {"muted at the start", true, true, 3, 7, kAtStart, {T, T, 0, 0, 0, T, T}, {T, T, 0, 0, 0, T, T}, 7, 4,
         0.0f, 0.0},
        {"muted inside", true, true, 3, 7, kInside, {T, T, 0, 0, 0, T, T}, {T, T, 0, 0, 0, T, T}, 7, 4, 7.0f,
         1.5},
        {"without advance", true, false, 3, 7, kNone, {T, T, 1, 2, 3, T, T}, {T, T, 0, 0, 0, T, T}, 10, 4, 4.0f,
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedPluginMode plugin;
        CSynth synth;
        CTestHostWrapper host(synth);
        CTestStream* src = Make<CTestStream>(synth, 0, 1, kCounterText);
        CTestStream* out0 = Make<CTestStream>(synth, 1, 0, "");
        CTestStream* out1 = Make<CTestStream>(synth, 1, 0, "");
        auto* in = Plain<CVstInProbe>(synth);
        Link(synth.m_pRootModule, src, 0, out0, 0);
        synth.AddMonoExtOut(out0);
        synth.AddMonoExtOut(out1);
        synth.AddVstInput(in);
        synth.Recompile(true);
        ASSERT_EQ(synth.m_hostOutputBuffers.size(), 2u);
        synth.m_hostOutputBuffers[1] = nullptr;
        auto* hook = Plain<CHookProbe>(synth);
        synth.m_blockHooks.Add(hook);
        hook->m_muteInside = c.mute == kInside;
        synth.m_mute = c.mute == kAtStart ? 1 : 0;
        synth.m_pluginSampleCounter = c.counter;
        synth.m_samplePosition = 4;
        synth.m_positionStep = 0.5;

        std::vector<std::vector<float>> inputs = {{0, 0, 0.25f, 0.5f, 0.75f, 1, 1}};
        std::vector<std::vector<float>> outputs = {std::vector<float>(7, T), std::vector<float>(7, T)};
        host.MonoBlock(inputs, outputs, c.frames, 2, c.advance, c.replace);

        EXPECT_EQ(outputs[0], c.out0);
        EXPECT_EQ(outputs[1], c.out1);
        EXPECT_EQ(synth.m_pluginSampleCounter, c.counterAfter);
        EXPECT_EQ(synth.m_samplePosition, c.positionAfter);
        EXPECT_EQ(Slot(synth), c.slotAfter);
        EXPECT_DOUBLE_EQ(synth.m_pSamplePosition->m_samples, c.recordAfter);
        // The input copy happens in every case, muted or not.
        EXPECT_EQ(in->m_count, c.frames);
        EXPECT_EQ(in->m_first, 0.25f);
        EXPECT_EQ(hook->m_frames, c.mute == kAtStart ? std::vector<int>{} : std::vector<int>{c.frames});
        EXPECT_TRUE(host.m_calls.empty());
        synth.m_mute = 0;
        synth.RemoveBlockHook(hook);
        synth.RemoveMonoExtOut(out0);
        synth.RemoveMonoExtOut(out1);
        synth.RemoveVstInput(in);
    }
}

// A block muted while it runs is repeated whole by the next one: same counter values, same
// output.
TEST_F(HostBlockTest, BlockAfterAMutedOneRepeatsItsCounters) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestHostWrapper host(synth);
    // Outputs the counter the block hands in ecx.
    CTestStream* src = Make<CTestStream>(synth, 0, 1, "float n=0;mov eax,ecx;mov n[0],eax;cvtdq2ps xmm0,n;shufps xmm0,xmm0,0;movaps out0,xmm0;");
    CTestStream* out = Make<CTestStream>(synth, 1, 0, "");
    Link(synth.m_pRootModule, src, 0, out, 0);
    synth.AddMonoExtOut(out);
    synth.Recompile(true);
    auto* hook = Plain<CHookProbe>(synth);
    synth.m_blockHooks.Add(hook);
    synth.m_pluginSampleCounter = 40;
    std::vector<std::vector<float>> none;
    std::vector<std::vector<float>> outputs = {std::vector<float>(3, 1.0f)};
    hook->m_muteInside = true;
    host.MonoBlock(none, outputs, 3, 0, true, true);
    EXPECT_EQ(outputs[0], (std::vector<float>{0, 0, 0}));
    synth.m_mute = 0;
    hook->m_muteInside = false;
    host.MonoBlock(none, outputs, 3, 0, true, true);
    EXPECT_EQ(outputs[0], (std::vector<float>{40, 41, 42}));
    EXPECT_EQ(synth.m_pluginSampleCounter, 43);
    synth.RemoveBlockHook(hook);
    synth.RemoveMonoExtOut(out);
}

// Without Mono Outs the program still runs once per frame; null output arrays are not touched.
TEST_F(HostBlockTest, EngineWithoutMonoOutsRunsEveryFrame) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestHostWrapper host(synth);
    CTestStream* src = Make<CTestStream>(synth, 0, 1, kCounterText);
    CTestStream* sink = Make<CTestStream>(synth, 1, 0, "");
    Link(synth.m_pRootModule, src, 0, sink, 0);
    synth.AddMonoToFloat(sink);
    synth.Recompile(true);
    std::vector<std::vector<float>> none;
    host.MonoBlock(none, none, 5, 0, true, true);
    float v;
    std::memcpy(&v, synth.m_pSoundProcess->GetData() + src->R2L_GetOffset(0), 4);
    EXPECT_EQ(v, 5.0f);
    EXPECT_EQ(synth.m_pluginSampleCounter, 5);
    synth.RemoveMonoToFloat(sink);
}


std::uint16_t FpuControl() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void SetFpuControl(std::uint16_t cw) {
    asm volatile("fldcw %0" : : "m"(cw));
}

// A block hook that writes down the x87 control word C++ sees before the samples run.
class CControlWordProbe : public CInst {
public:
    using CInst::CInst;
    void ProcessBlock(unsigned) override { m_seen = FpuControl(); }
    std::uint16_t m_seen = 0;
};

// Outputs the control word each sample runs with, then loads truncation at 64 bits (0x0F7F),
// as code that converts floats to ints by chopping may leave it: the next sample must not see it.
constexpr const char* kControlWordText =
    "float cw=0;float own=0;fnstcw cw[0];mov eax,cw[0];and eax,65535;mov cw[0],eax;"
    "cvtdq2ps xmm0,cw;shufps xmm0,xmm0,0;movaps out0,xmm0;mov eax,3967;mov own[0],eax;fldcw own[0];";

// Whatever word the host's thread holds, every sample of a block runs with 0x027F, also after a
// sample loaded its own; the host's C++ around the block keeps the host's word.
TEST_F(HostBlockTest, SamplesRunWithTheCompiledControlWordWhateverTheHostHolds) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestHostWrapper host(synth);
    CTestStream* src = Make<CTestStream>(synth, 0, 1, kControlWordText);
    CTestStream* out = Make<CTestStream>(synth, 1, 0, "");
    Link(synth.m_pRootModule, src, 0, out, 0);
    synth.AddMonoExtOut(out);
    synth.Recompile(true);
    auto* hook = Plain<CControlWordProbe>(synth);
    synth.m_blockHooks.Add(hook);
    const std::uint16_t saved = FpuControl();
    // Extended precision (the process default), truncation, 24-bit precision, the compiled word.
    for (const std::uint16_t caller : {std::uint16_t(0x037F), std::uint16_t(0x0F7F), std::uint16_t(0x007F),
                                       std::uint16_t(0x027F)}) {
        SCOPED_TRACE(caller);
        std::vector<std::vector<float>> none;
        std::vector<std::vector<float>> outputs = {std::vector<float>(4, -1.0f)};
        SetFpuControl(caller);
        host.MonoBlock(none, outputs, 4, 0, true, true);
        host.MonoBlock(none, outputs, 4, 0, true, false);
        const std::uint16_t after = FpuControl();
        SetFpuControl(saved);
        EXPECT_EQ(outputs[0], std::vector<float>(4, 2.0f * 0x027F));
        EXPECT_EQ(hook->m_seen, caller);
        EXPECT_EQ(after, caller);
    }
    synth.RemoveBlockHook(hook);
    synth.RemoveMonoExtOut(out);
}

std::uint32_t Mxcsr() {
    std::uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m;
}

void SetMxcsr(std::uint32_t m) {
    asm volatile("ldmxcsr %0" : : "m"(m));
}

// Out 0: 2.7 converted to an int and back, as table indices are; out 1: 1 / 0.
constexpr const char* kSseText = "float x=2.7;float z=0;float one=1;float n=0;cvtps2dq xmm0,x;movaps n,xmm0;"
                                 "cvtdq2ps xmm0,n;movaps out0,xmm0;movaps xmm1,one;divps xmm1,z;movaps out1,xmm1;";

// A host's thread may hold another SSE rounding, unmasked exceptions or flush-to-zero: samples
// still round to nearest and a division by zero gives infinity, and the host gets its own
// control/status register back.
TEST_F(HostBlockTest, SamplesRoundToNearestAndDivideByZeroWhateverSseStateTheHostHolds) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestHostWrapper host(synth);
    CTestStream* src = Make<CTestStream>(synth, 0, 2, kSseText);
    CTestStream* out0 = Make<CTestStream>(synth, 1, 0, "");
    CTestStream* out1 = Make<CTestStream>(synth, 1, 0, "");
    Link(synth.m_pRootModule, src, 0, out0, 0);
    Link(synth.m_pRootModule, src, 1, out1, 0);
    synth.AddMonoExtOut(out0);
    synth.AddMonoExtOut(out1);
    synth.Recompile(true);
    const std::uint32_t saved = Mxcsr();
    struct Case {
        const char* name;
        std::uint32_t mxcsr;
    };
    const Case cases[] = {{"default", 0x1F80},
                          {"toward zero", 0x7F80},
                          {"down", 0x3F80},
                          {"divide by zero and invalid unmasked", 0x1D00},
                          {"flush to zero, denormals are zero", 0x9FC0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> none;
        std::vector<std::vector<float>> outputs = {std::vector<float>(3, -1.0f), std::vector<float>(3, -1.0f)};
        SetMxcsr(c.mxcsr);
        host.MonoBlock(none, outputs, 3, 0, true, true);
        const std::uint32_t after = Mxcsr();
        SetMxcsr(saved);
        EXPECT_EQ(outputs[0], std::vector<float>(3, 3.0f));
        EXPECT_EQ(outputs[1], std::vector<float>(3, std::numeric_limits<float>::infinity()));
        EXPECT_EQ(after & 0xFFC0u, c.mxcsr & 0xFFC0u) << "the host's control bits";
    }
    synth.RemoveMonoExtOut(out0);
    synth.RemoveMonoExtOut(out1);
}

} // namespace

// The stream component base and the engine's own audio program (plug-in mode).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/code.h"
#include "common/code_buffer.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/inst_dyn_base2.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine_test_env.h"
#include "model/module_fixture.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"
#include "support/plugin_mode.h"

namespace {

std::string Hex(const BYTE* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// A stream component of a given text; counts the compile requests that reach it.
class CTestStream : public CInstDynBase2 {
public:
    CTestStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, const char* text)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        m_codeText = text;
        BuildCode();
    }
    // Counts the requests of a program's emission (the schedule's own walk, which decides what
    // each program runs before any is emitted, carries no code buffer).
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override {
        if (code)
            ++m_compileRequests;
        CInstDynBase2::R2L_Compile(id, context, stage, code, pos, out);
    }
    int m_compileRequests = 0;
};

using testenv::ScopedPluginMode;

class ScopedMaxCodeSize {
public:
    explicit ScopedMaxCodeSize(int size) : m_old(GetMaxCodeSize()) { SetMaxCodeSize(size); }
    ~ScopedMaxCodeSize() { SetMaxCodeSize(m_old); }

private:
    int m_old;
};

class StreamProgramTest : public moduletest::ModuleTest {
protected:
    static constexpr int kPoly = 5;

    // A symbol with the given numbers of Poly inputs and outputs.
    CSymbol* StreamSymbol(int typeId, int inputs, int outputs) {
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = short(typeId);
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
    CTestStream* Stream(CSynth& synth, const char* text, int inputs = 1, int outputs = 1) {
        CInstCustom* root = synth.m_pRootModule;
        auto* c =
            new CTestStream(&synth, root, StreamSymbol(400 + int(m_symbols.size()), inputs, outputs), text);
        root->GetContents()->AddInst(c);
        return c;
    }
    // The displacement patched into the first use of a variable.
    static int Bound(CCode* code, const char* name) {
        CVar* v = code->FindVar(name);
        if (!v || v->GetUseCount() == 0)
            return -999;
        int value;
        std::memcpy(&value, code->GetStage(v->GetUseStage(0)) + v->GetUseOffset(0), 4);
        return value - 4 * v->GetUseLane(0);
    }
    CScopedMessageRecorder m_messages;
};

TEST_F(StreamProgramTest, EmptyPluginBuildIsTheBareFrame) {
    ScopedPluginMode plugin;
    CSynth synth; // the root module's creation builds once
    EXPECT_EQ(synth.m_codeVersion, 1);
    EXPECT_EQ(Hex(synth.m_pCode, synth.m_codeCapacity), "55 8B EF 5D C3");
    EXPECT_EQ(Hex(synth.m_pInitCode, synth.m_initCodeCapacity), "55 8B EF 5D C3");
    ASSERT_NE(synth.m_pSoundProcess, nullptr);
    EXPECT_EQ(synth.m_pSoundProcess->GetDataSize(), kFirstFreeOffset);
    const auto* mask = reinterpret_cast<const DWORD*>(synth.m_pSoundProcess->GetData() + kActiveOffset);
    EXPECT_EQ(mask[0], 0xFFFFFFFFu);
    EXPECT_EQ(mask[1], 0u);
    EXPECT_EQ(mask[2], 0u);
    EXPECT_EQ(mask[3], 0u);
    EXPECT_TRUE(synth.m_hostOutputBuffers.empty());
    // Both functions run.
    CallRegs regs;
    regs.eax = 77;
    regs.edi = Addr32(synth.m_pSoundProcess->GetData());
    EXPECT_EQ(CallCompiled(synth.m_pCode, regs), 77u);
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(StreamProgramTest, RecompileBuildsNothingWhenSuspendedOrWithoutOutputOutsidePluginMode) {
    {
        CSynth synth;
        const int version = synth.m_codeVersion;
        synth.Recompile(true);
        EXPECT_EQ(synth.m_codeVersion, version);
        EXPECT_EQ(synth.m_pCode[0], 0xC3);
        EXPECT_EQ(synth.m_codeCapacity, 16);
    }
    ScopedPluginMode plugin;
    CSynth synth;
    const int version = synth.m_codeVersion;
    synth.m_suspendRecompile = 1;
    synth.Recompile(true);
    EXPECT_EQ(synth.m_codeVersion, version);
    synth.m_suspendRecompile = 0;
    synth.Recompile(true);
    EXPECT_EQ(synth.m_codeVersion, version + 1);
}

// Outputs first, then everything upstream, then the component's own state variables.
TEST_F(StreamProgramTest, OffsetsLayOutOutputsThenUpstreamThenState) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestStream* up = Stream(synth, "float upstate=2;movaps xmm0,in0;addps xmm0,upstate;movaps out0,xmm0;");
    CTestStream* down = Stream(synth,
                               "float zero=0;float outer=7;float index=5;"
                               "movaps xmm0,in0;movaps out0,xmm0;movaps out1,xmm0;movaps zero,xmm0;",
                               1, 2);
    Link(synth.m_pRootModule, up, 0, down, 0);
    // An input without a link binds its variable to 0, whatever it held before.
    up->GetCode()->SetVarAddress("in0", 1234);
    synth.AddMonoToFloat(down);
    synth.Recompile(true);

    ASSERT_EQ(down->m_outOffsets.GetSize(), 2);
    EXPECT_EQ(down->m_outOffsets[0], 4192);
    EXPECT_EQ(down->m_outOffsets[1], 4208);
    EXPECT_EQ(up->m_outOffsets[0], 4224);
    EXPECT_EQ(up->GetCode()->FindVar("upstate")->m_nAddress, 4240);
    EXPECT_EQ(down->GetCode()->FindVar("zero")->m_nAddress, 4256);
    EXPECT_EQ(synth.m_pSoundProcess->GetDataSize(), 4272);
    EXPECT_EQ(Bound(up->GetCode(), "in0"), 0);
    EXPECT_EQ(Bound(down->GetCode(), "in0"), 4224);
    EXPECT_EQ(Bound(down->GetCode(), "out1"), 4208);
    EXPECT_EQ(Bound(down->GetCode(), "zero"), 4256);
    // Names beginning with "in" or "out" get no storage; "out..." still gets its value per lane.
    EXPECT_EQ(down->GetCode()->FindVar("outer")->m_nAddress, 0);
    EXPECT_EQ(down->GetCode()->FindVar("index")->m_nAddress, 0);
    const float* data = reinterpret_cast<const float*>(synth.m_pSoundProcess->GetData());
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(data[lane], 7.0f) << lane;
        EXPECT_EQ(data[4240 / 4 + lane], 2.0f) << lane;
    }

    // One sample: in0 of up reads offset 0 (7s), plus 2.
    CallRegs regs;
    regs.edi = Addr32(synth.m_pSoundProcess->GetData());
    CallCompiled(synth.m_pCode, regs);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(data[4192 / 4 + lane], 9.0f) << lane;
        EXPECT_EQ(data[4208 / 4 + lane], 9.0f) << lane;
        EXPECT_EQ(data[4256 / 4 + lane], 9.0f) << lane;
    }
    synth.RemoveMonoToFloat(down);
}

// Stage buffers 2, 1, 3 of all roots in the per-sample function; stage 0 in the init function.
TEST_F(StreamProgramTest, PerSampleFunctionTakesStagesTwoOneThree) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestStream* a = Stream(synth, "mov eax,1;stage 1;mov eax,2;stage 3;mov eax,5;stage 0;mov eax,7;", 0, 1);
    CTestStream* b = Stream(synth, "mov eax,3;stage 1;mov eax,4;", 0, 1);
    synth.AddMonoToFloat(a);
    synth.AddMonoToGraph(b);
    synth.Recompile(false);
    EXPECT_EQ(Hex(synth.m_pCode, synth.m_codeCapacity),
              "55 8B EF B8 02 00 00 00 B8 04 00 00 00 B8 01 00 00 00 B8 03 00 00 00 B8 05 00 00 00 5D C3");
    EXPECT_EQ(Hex(synth.m_pInitCode, synth.m_initCodeCapacity), "55 8B EF B8 07 00 00 00 5D C3");
    synth.RemoveMonoToFloat(a);
    synth.RemoveMonoToGraph(b);
}

TEST_F(StreamProgramTest, ReachedTwiceWithOneIdActsOnce) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestStream* src = Stream(synth, "float s=1;movaps xmm0,s;movaps out0,xmm0;", 0, 1);
    CTestStream* left = Stream(synth, "movaps xmm0,in0;movaps out0,xmm0;");
    CTestStream* right = Stream(synth, "movaps xmm0,in0;movaps out0,xmm0;");
    Link(synth.m_pRootModule, src, 0, left, 0);
    Link(synth.m_pRootModule, src, 0, right, 0);
    synth.AddMonoToFloat(left);
    synth.AddMonoToFloat(right);
    synth.Recompile(false);
    // 16 bytes each: left out, src out, src state, right out.
    EXPECT_EQ(synth.m_pSoundProcess->GetDataSize(), 4192 + 64);
    // src's stage-1 bytes appear once: frame 3 + 3 x 14 + 2.
    EXPECT_EQ(synth.m_codeCapacity, 3 + 14 + 14 + 14 + 2);
    EXPECT_EQ(src->m_compileRequests, 2 * 4); // asked through both paths for each stage
    synth.RemoveMonoToFloat(left);
    synth.RemoveMonoToFloat(right);
}

TEST_F(StreamProgramTest, LaneFormSkipsOnlyAnImmediateRepeat) {
    CSynth synth;
    CTestStream* c = Stream(synth, "float v=3;movaps xmm0,v;movaps out0,xmm0;", 0, 1);
    int offset = kFirstFreeOffset;
    c->R2L_AllocateOffsets(50, &offset, 0);
    CSoundProcess process(&synth, offset);
    float* v = reinterpret_cast<float*>(process.GetData() + c->GetCode()->FindVar("v")->m_nAddress);
    c->R2L_InitData(60, &process, 0, 0);
    EXPECT_EQ(v[0], 3.0f);
    v[0] = 0.0f;
    c->R2L_InitData(60, &process, 0, 0); // same id and lane: skipped
    EXPECT_EQ(v[0], 0.0f);
    c->R2L_InitData(60, &process, 1, 0);
    c->R2L_InitData(60, &process, 0, 0); // lane differs from the last call: acts again
    EXPECT_EQ(v[0], 3.0f);
    EXPECT_EQ(v[1], 3.0f);
    EXPECT_EQ(v[2], 0.0f);
}

TEST_F(StreamProgramTest, CollectorFormSortsVariablesByKindOncePerId) {
    CSynth synth;
    CTestStream* c = Stream(synth, "float f=1;movaps xmm0,in0;addps xmm0,f;movaps out0,xmm0;", 1, 1);
    c->GetCode()->AddVar(new CVarDouble("d", 2.0));
    CPolySection section;
    c->R2L_InitData(70, &section, 0);
    c->R2L_InitData(70, &section, 0);
    ASSERT_EQ(section.m_floatVars.GetSize(), 2); // f and out0
    EXPECT_EQ(section.m_doubleVars.GetSize(), 1);
    EXPECT_EQ(static_cast<CVar*>(section.m_doubleVars[0])->m_name, "d");
}

TEST_F(StreamProgramTest, GetOffsetPastTheOutputsSaysSoAndAnswersZero) {
    CSynth synth;
    CTestStream* c = Stream(synth, "movaps out0,xmm0;", 0, 2);
    c->m_caption = "Mixer";
    int offset = kFirstFreeOffset;
    c->R2L_AllocateOffsets(1, &offset, 0);
    EXPECT_EQ(c->R2L_GetOffset(1), 4208);
    EXPECT_EQ(c->R2L_GetOffset(2), 0);
    EXPECT_EQ(c->R2L_GetOffset(0x10000), 4192); // taken as a 16-bit index
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0],
              "CInstDynBase2::R2L_GetOffset> error: outIndex>=m_outOffsets.GetSize()\r\ncaption=Mixer");
}

// A statement of a component's own text that no form accepts is an internal fault: a message box
// names the component and the statement; the code keeps what was assembled before it. A user's
// text (CompileText) stops the same way without a box.
TEST_F(StreamProgramTest, GeneratedTextThatDoesNotAssembleIsAnInternalFault) {
    const char* const kText = "movaps xmm0,in0;\r\nmov [eax],ecx;\r\nmovaps out0,xmm0;";
    const char* const kMessage = "Internal error: the generated code of \"Mixer\" did not assemble (unaccepted at "
                                 "offset 18: \"mov [eax],ecx;\"), please report it";
    enum Build { kOwn, kShared, kUser };
    const struct {
        Build build;
        bool reported;
    } cases[] = {{kOwn, true}, {kShared, true}, {kUser, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.build));
        m_messages.Clear();
        CSynth synth;
        CTestStream* s = Stream(synth, "", 1, 1);
        s->m_caption = "Mixer";
        s->m_codeText = kText;
        CCode* classCode = nullptr;
        std::unique_ptr<CCode> user;
        CCode* code = nullptr;
        if (c.build == kOwn) {
            s->BuildCode();
            code = s->GetCode();
        } else if (c.build == kShared) {
            s->BuildSharedCode(&classCode);
            code = classCode;
        } else {
            user.reset(s->CompileText(kText));
            code = user.get();
        }
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(Hex(code->GetStage(1), code->GetStageLength(1)), "0F 28 85 00 00 00 00");
        if (c.reported) {
            ASSERT_EQ(m_messages.Count(), 1);
            EXPECT_EQ(m_messages.Texts()[0], kMessage);
        } else {
            EXPECT_EQ(m_messages.Count(), 0);
        }
        delete classCode;
    }
    // A text that assembles whole says nothing.
    m_messages.Clear();
    CSynth synth;
    Stream(synth, "movaps xmm0,in0;\r\nmovaps out0,xmm0; // end\r\n");
    EXPECT_EQ(m_messages.Count(), 0);
}

// The class-wide object is assembled by the first instance only; later texts do not matter.
TEST_F(StreamProgramTest, SharedCodeIsAssembledOnce) {
    CSynth synth;
    CCode* classCode = nullptr;
    CTestStream* first = Stream(synth, "", 0, 1);
    first->m_codeText = "mov eax,1;";
    first->BuildSharedCode(&classCode);
    ASSERT_NE(classCode, nullptr);
    CCode* shared = classCode;
    CTestStream* second = Stream(synth, "", 0, 1);
    second->m_codeText = "mov eax,2;";
    second->BuildSharedCode(&classCode);
    EXPECT_EQ(classCode, shared);
    EXPECT_NE(second->GetCode(), classCode);
    EXPECT_EQ(Hex(second->GetCode()->GetStage(1), second->GetCode()->GetStageLength(1)), "B8 01 00 00 00");
    EXPECT_EQ(classCode->GetStageCapacity(1), 5); // exactly the measured size
    EXPECT_EQ(first->GetCode()->GetStageCapacity(1) >= 5, true);
    delete classCode;
}

// The maximum code size bounds every producer: nothing is written past it and the function
// stays a lone 'ret'.
TEST_F(StreamProgramTest, TinyMaximumGivesMemoryErrorAndALoneRet) {
    ScopedPluginMode plugin;
    ScopedMaxCodeSize tiny(4);
    CSynth synth;
    std::vector<CString> expected = {"Memory error", "Memory error"};
    EXPECT_EQ(m_messages.Texts(), expected);
    EXPECT_EQ(synth.m_codeCapacity, 4);
    EXPECT_EQ(synth.m_pCode[0], 0xC3);
    EXPECT_EQ(synth.m_pInitCode[0], 0xC3);

    // With a root whose code does not fit.
    m_messages.Clear();
    SetMaxCodeSize(40);
    CTestStream* c = Stream(synth, "movaps xmm0,in0;movaps xmm1,in0;movaps xmm2,in0;movaps xmm3,in0;"
                                   "movaps xmm4,in0;movaps xmm5,in0;movaps out0,xmm0;");
    synth.AddMonoToFloat(c);
    synth.Recompile(false);
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"Memory error"}); // the init function fits
    EXPECT_EQ(synth.m_codeCapacity, 40);
    EXPECT_EQ(synth.m_pCode[0], 0xC3);
    CallRegs regs;
    regs.eax = 5;
    regs.edi = Addr32(synth.m_pSoundProcess->GetData());
    EXPECT_EQ(CallCompiled(synth.m_pCode, regs), 5u);
    EXPECT_EQ(Hex(synth.m_pInitCode, synth.m_initCodeCapacity), "55 8B EF 5D C3");
    synth.RemoveMonoToFloat(c);
}

TEST_F(StreamProgramTest, RebuildForAVersionBuildsOnceAndKeepsTheData) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestStream* c = Stream(synth, "movaps out0,xmm0;", 0, 1);
    synth.AddMonoToFloat(c);
    synth.Recompile(false);
    CSoundProcess* process = synth.m_pSoundProcess;
    const int version = synth.m_codeVersion;
    const int before = c->m_compileRequests;
    synth.RebuildStreamCodeFor(500);
    EXPECT_EQ(c->m_compileRequests, before + 4);
    synth.RebuildStreamCodeFor(500);
    EXPECT_EQ(c->m_compileRequests, before + 4);
    synth.RebuildStreamCodeFor(400); // only equality with the last version is tested
    EXPECT_EQ(c->m_compileRequests, before + 8);
    EXPECT_EQ(synth.m_pSoundProcess, process);
    EXPECT_EQ(synth.m_codeVersion, version);
    EXPECT_EQ(synth.m_builtCodeVersion, 400);
    synth.m_suspendRecompile = 1;
    synth.RebuildStreamCodeFor(600);
    EXPECT_EQ(c->m_compileRequests, before + 8);
    synth.m_suspendRecompile = 0;
    synth.RemoveMonoToFloat(c);
}

// A group that ends inside ProcessVoices leaves the list: the next one moves into its index
// and waits for the next block.
// Groups whose voices all end leave the list in the block they end in: the group that moves into
// the place of one that left is visited too (else which voice sounds a block longer would depend
// on the order the groups were made in). One that plays on stays.
TEST_F(StreamProgramTest, ProcessVoicesEndsEveryGroupInTheBlockItsVoicesEnd) {
    CSynth synth;
    CSoundProcess* groups[4];
    for (CSoundProcess*& g : groups) {
        g = new CSoundProcess(&synth, kFirstFreeOffset);
        g->m_free[0] = 0; // a lane that plays, not held, no envelopes: it ends
        synth.AddSoundProcess(g);
    }
    groups[2]->m_held[0] = 1; // held: plays on
    synth.ProcessVoices(64);
    EXPECT_EQ(synth.m_soundProcesses.GetSize(), 1);
    EXPECT_GE(synth.m_soundProcesses.Find(groups[2]), 0);
    groups[2]->m_held[0] = 0;
    synth.ProcessVoices(64);
    EXPECT_EQ(synth.m_soundProcesses.GetSize(), 0);
}

// A Mono Out stand-in: the engine uses its input 0.
TEST_F(StreamProgramTest, HostOutputsReadTheirInputsSample) {
    ScopedPluginMode plugin;
    CSynth synth;
    CTestStream* src = Stream(synth, "float v=0.5;movaps xmm0,v;movaps out0,xmm0;", 0, 1);
    CTestStream* linked = Stream(synth, "", 1, 0);
    CTestStream* unlinked = Stream(synth, "", 1, 0);
    Link(synth.m_pRootModule, src, 0, linked, 0);
    synth.AddMonoExtOut(linked);
    synth.AddMonoExtOut(unlinked);
    synth.Recompile(true);
    BYTE* data = synth.m_pSoundProcess->GetData();
    ASSERT_EQ(synth.m_hostOutputBuffers.size(), 2u);
    EXPECT_EQ(synth.m_hostOutputBuffers[0], reinterpret_cast<float*>(data + src->R2L_GetOffset(0)));
    EXPECT_EQ(synth.m_hostOutputBuffers[1], reinterpret_cast<float*>(data)); // offset 0
    CallRegs regs;
    regs.edi = Addr32(data);
    CallCompiled(synth.m_pCode, regs);
    EXPECT_EQ(*synth.m_hostOutputBuffers[0], 0.5f);
    synth.RemoveMonoExtOut(linked);
    synth.RemoveMonoExtOut(unlinked);
}

// Player mode: the running output is chosen by the driver state and its selected device.
std::vector<std::string> g_relinkLog;
CSoundProcess* g_outputProcesses[3];
CInst* g_outputs[3] = {FakeComponent(10), FakeComponent(11), FakeComponent(12)};
int g_selected[3];

int OutputIndex(CInst* c) {
    for (int i = 0; i < 3; ++i)
        if (g_outputs[i] == c)
            return i;
    return -1;
}

TEST_F(StreamProgramTest, RelinkSectionsAroundTheRunningOutput) {
    CSynth synth;
    CSoundProcess asioProcess(&synth, kFirstFreeOffset), dsProcess(&synth, kFirstFreeOffset),
        hostProcess(&synth, kFirstFreeOffset);
    g_outputProcesses[0] = &asioProcess;
    g_outputProcesses[1] = &dsProcess;
    g_outputProcesses[2] = &hostProcess;
    CInst* asio = g_outputs[0];
    CInst* ds = g_outputs[1];
    CInst* host = g_outputs[2];
    CEngineComponentCalls calls;
    calls.outputSelectedIndex = [](CInst* c) { return g_selected[OutputIndex(c)]; };
    calls.outputSoundProcess = [](CInst* c) { return g_outputProcesses[OutputIndex(c)]; };
    calls.outputCompileSection = [](CInst* c) {
        g_relinkLog.push_back("compile " + std::to_string(OutputIndex(c)));
    };
    calls.polyToMonoAllocateOffsets = [](CInst*, int version, int* offset) {
        g_relinkLog.push_back("poly " + std::to_string(version) + " at " + std::to_string(*offset));
        *offset += 32;
    };
    CEngineComponentCalls old = SetEngineComponentCalls(calls);
    const int oldState = g_driverState;
    synth.m_pAsioOut = asio;
    synth.m_pDirectSoundOut = ds;
    synth.AddPolyToMono(FakeComponent(1));
    synth.AddPolyToMono(FakeComponent(2));

    struct Case {
        int driverState, asioIndex, dsIndex;
        bool withHost;
        CSoundProcess* active;
        std::vector<std::string> log;
    };
    const int v = synth.m_codeVersion;
    auto poly = [](int version) {
        return std::vector<std::string>{"poly " + std::to_string(version) + " at 4192",
                                        "poly " + std::to_string(version) + " at 4224"};
    };
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {2, 0, 0, false, &asioProcess, with(poly(v), {"compile 0"})},
        {1, 0, 0, false, &dsProcess, with(poly(v + 1), {"compile 1"})},
        {2, -1, 0, false, synth.m_pSoundProcess, {}}, // a selected index of -1 is not running
        {2, -1, 0, true, &hostProcess, with(poly(v + 2), {"compile 2"})},
        {2, 0, 0, true, &asioProcess, with(poly(v + 3), {"compile 2", "compile 0"})},
        {0, 0, 0, false, synth.m_pSoundProcess, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        g_relinkLog.clear();
        g_driverState = c.driverState;
        g_selected[0] = c.asioIndex;
        g_selected[1] = c.dsIndex;
        synth.m_pHostOut = c.withHost ? host : nullptr;
        EXPECT_EQ(synth.GetActiveSoundProcess(), c.active);
        synth.Recompile(false);
        EXPECT_EQ(g_relinkLog, c.log);
    }
    EXPECT_EQ(synth.m_codeVersion, v + 4);
    EXPECT_EQ(synth.m_allocatingPolyOffsets, 0);

    synth.m_pHostOut = nullptr;
    synth.m_pAsioOut = synth.m_pDirectSoundOut = nullptr;
    synth.RemovePolyToMono(FakeComponent(1));
    synth.RemovePolyToMono(FakeComponent(2));
    g_driverState = oldState;
    ReplaceEngineComponentCalls(old);
}

// Walks that spread over a section act once per id.
TEST_F(StreamProgramTest, WalksActOncePerId) {
    CSynth synth;
    CTestStream* a = Stream(synth, "movaps out0,xmm0;", 0, 1);
    CTestStream* b = Stream(synth, "movaps xmm0,in0;movaps out0,xmm0;");
    Link(synth.m_pRootModule, a, 0, b, 0);
    CPtrArray list;
    b->R2L_GetCompileInsts(90, &list, 0);
    EXPECT_TRUE(a->IsCompiledId(90));
    EXPECT_TRUE(b->IsCompiledId(90));
    EXPECT_FALSE(a->IsCompiledId(91));
    EXPECT_TRUE(list.IsEmpty()); // the base adds nothing
    // Sizes: once per (id, stage), upstream included.
    EXPECT_EQ(b->R2L_GetCodeSize(92, 1, 0), 7 + 14);
    EXPECT_EQ(b->R2L_GetCodeSize(92, 1, 0), 0);
    EXPECT_EQ(a->R2L_GetCodeSize(92, 2, 0), 0);
    EXPECT_EQ(b->R2L_GetCodeSize(92, 7, 0), 0); // outside 0 to 3: upstream only
    // Running: the question shares its id with the collecting walk.
    EXPECT_FALSE(a->L2R_AmIRunning(93, 0));
    EXPECT_FALSE(a->L2R_AmIRunning(93, 0));
    // Rebinding one input to the offset it now reports.
    int offset = kFirstFreeOffset;
    b->R2L_AllocateOffsets(94, &offset, 0);
    b->GetCode()->SetVarAddress("in0", 999);
    b->L2R_RebindStreamInput(a, 0);
    EXPECT_EQ(Bound(b->GetCode(), "in0"), a->R2L_GetOffset(0));
}

// A group made before a larger build does not hold the slots: nothing is written past it.
TEST_F(StreamProgramTest, LaneDataStaysInsideTheGroup) {
    CSynth synth;
    CTestStream* c = Stream(synth, "float v=3;movaps xmm0,v;movaps out0,xmm0;", 0, 1);
    int offset = kFirstFreeOffset;
    c->R2L_AllocateOffsets(50, &offset, 0);
    CSoundProcess small(&synth, kFirstFreeOffset + 16);
    // v's four lanes would end 8 bytes past the group: none of them is written.
    c->GetCode()->SetVarAddress("v", kFirstFreeOffset + 8);
    c->R2L_InitData(60, &small, 0, 0);
    EXPECT_EQ(reinterpret_cast<float*>(small.GetData() + kFirstFreeOffset + 8)[0], 0.0f);
}

} // namespace

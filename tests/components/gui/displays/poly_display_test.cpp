// Poly Display in a voice group's section, built by the compile frame and run through the
// trampoline; the stream base's offsets, name table and stage handling.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "common/code_buffer.h"
#include "components/gui/displays/poly_display.h"
#include "components/stream/stream_dsp_fixture.h"
#include "engine/comp.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/arena/arena.h"
#include "platform/gfx/graphics.h"

namespace streamtest {
namespace {

constexpr int kPolyType = 5;
constexpr int kGraphType = 10;

// Poly in on input 0; logs the graphs sent to its Graph input 1.
class CPolySink : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override {
        const CFloatBuffer* g = in == 1 ? GetInput(1)->R2L_GetGraph(id) : nullptr;
        m_graphs.push_back(g ? std::vector<float>(g->GetData(), g->GetData() + g->GetCount()) : std::vector<float>{});
    }
    std::vector<std::vector<float>> m_graphs;
};

// A stream base with the connectors of the symbol it is given and one constant.
class CTestDyn : public CInstDynBase {
public:
    using CInstDynBase::CInstDynBase;
};

// The program pair of the sections feeding the sink's Poly input, on a voice group of its own.
class CGroupRun {
public:
    CGroupRun(CSynth* synth, CInst* sink) : m_synth(synth) {
        m_inputs.Add(sink->GetInput(0));
        GrowCodeBuffer(&m_init, &m_initCapacity, 64000);
        GrowCodeBuffer(&m_main, &m_mainCapacity, 64000);
        const int pass = synth->NextTriggerId();
        const int end = CComp::AllocateOffsets(pass, &m_inputs, nullptr, nullptr);
        m_process = new CSoundProcess(synth, end);
        CComp::InitData(pass, &m_inputs, nullptr, m_process);
        synth->Lock();
        CComp::CompileAll(pass, &m_inputs, m_init, m_initCapacity, m_main, m_mainCapacity, m_process);
        synth->Unlock();
        RunCodeOnce(synth, m_init, m_process);
    }
    ~CGroupRun() {
        // Outputs that mirror into the group forget it, as the engine's group teardown does.
        for (CInstOutput* o : m_process->m_valueOutputs)
            o->DetachProcess(m_process);
        delete m_process;
        FreeCodeBuffer(&m_init, &m_initCapacity);
        FreeCodeBuffer(&m_main, &m_mainCapacity);
    }
    void Step(int n) {
        for (int i = 0; i < n; ++i) {
            CallRegs regs;
            regs.edi = Addr32(m_process->GetData());
            regs.ecx = std::uint32_t(m_sample++);
            CallCompiled(m_main, regs);
        }
    }
    std::uint32_t LaneBits(int offset, int lane) {
        float v;
        std::memcpy(&v, m_process->GetData() + offset + 4 * lane, 4);
        return BitsOf(v);
    }

    CSynth* m_synth;
    CPtrArray m_inputs;
    BYTE* m_init = nullptr;
    BYTE* m_main = nullptr;
    int m_initCapacity = 0, m_mainCapacity = 0;
    CSoundProcess* m_process = nullptr;
    int m_sample = 0;
};

class PolyDisplayTest : public StreamDspTest {
protected:
    static constexpr int kPolyDisplay = 21;

    void SetUp() override {
        StreamDspTest::SetUp();
        m_sinkSym = NewSymbol();
        m_sinkSym->AddInput(kPolyType, 0, 1, "");
        m_sinkSym->AddInput(kGraphType, 0, 2, "");
    }
    CPolySink* PolySink() {
        auto* s = new CPolySink(m_synth.get(), Root(), m_sinkSym, 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    // 0.5 in every lane into a Poly Display whose outputs feed a sink.
    CInstPolyDisplay* Chain(CPolySink** sink) {
        auto* disp = Add<CInstPolyDisplay>(kPolyDisplay);
        Link(Source(0.5f), 0, disp, 0);
        *sink = PolySink();
        Link(disp, 0, *sink, 0);
        Link(disp, 1, *sink, 1);
        return disp;
    }
    CSymbol* m_sinkSym = nullptr;
};

TEST_F(PolyDisplayTest, RecordsAndPublishesAtTheGroupsReset) {
    CPolySink* sink = nullptr;
    CInstPolyDisplay* disp = Chain(&sink);
    EXPECT_TRUE(ArenaContains(disp));
    ASSERT_NE(disp->m_pRecord, nullptr);
    EXPECT_TRUE(ArenaContains(disp->m_pRecord));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(disp->m_pRecord) % 16, 0u);
    EXPECT_EQ(disp->R2L_GetGraph(0, 1), nullptr); // nothing published yet
    const float* recordBefore = disp->m_pRecord;

    CGroupRun run(m_synth.get(), sink);
    run.Step(600);
    EXPECT_EQ(disp->m_recordIndex, 2048); // stopped after slot 512
    const int in = disp->GetInput(0)->R2L_GetOffset();
    const int out = disp->R2L_GetOffset(0);
    EXPECT_NE(in, out);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(run.LaneBits(out, lane), run.LaneBits(in, lane)) << lane; // passed through
        EXPECT_EQ(disp->Recorded(512, lane), 0.5f) << lane; // all four voices recorded
    }
    EXPECT_EQ(disp->Recorded(513, 0), 0.0f);
    sink->m_graphs.clear();

    // The face: one pixel per recorded sample, 20 pixels per unit below (2, 2) squares in.
    gfx::Bitmap picture(200, 100);
    {
        gfx::Graphics g(&picture);
        g.Clear(gfx::Color(255, 255, 255, 255));
        disp->Draw(&g, 8, 0, 0);
    }
    const int ox = 8 * disp->GetX() + 16, oy = 8 * disp->GetY() + 16;
    for (int s : {10, 50, 90}) {
        const gfx::Color c = picture.GetPixel(ox + s, oy + 10); // 0.5 -> 10 pixels up from 20
        EXPECT_GT(c.GetR(), c.GetB() + 60) << s;
        EXPECT_GT(c.GetG(), c.GetB() + 60) << s;
    }

    run.m_process->Reset(nullptr);
    ASSERT_EQ(sink->m_graphs.size(), 1u);
    const std::vector<float>& g = sink->m_graphs[0];
    ASSERT_EQ(g.size(), 2048u);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(g[size_t(i)], i <= 512 ? 0.5f : 0.0f) << i;
    EXPECT_EQ(disp->m_recordIndex, 0); // rewound

    // The next samples record from slot 0 again, into the same never-moved area.
    disp->m_pRecord[0] = 9.0f;
    run.Step(1);
    EXPECT_EQ(disp->m_pRecord, recordBefore);
    EXPECT_EQ(disp->Recorded(0, 0), 0.5f);
    EXPECT_EQ(disp->m_recordIndex, 4);
}

// Calls back when deleted: stands for an audio block that runs between two deletions.
class CDeletionProbe : public CInst {
public:
    using CInst::CInst;
    ~CDeletionProbe() override {
        if (onDelete)
            onDelete();
    }
    std::function<void()> onDelete;
};

// A module deleted with a display in the running program: the contents go one by one, and the
// program is emitted again without the display before its record area is freed, so a block run
// before the rest of the module goes never writes into freed memory.
TEST_F(PolyDisplayTest, DeletedDisplayLeavesTheProgramBeforeItsAreaIsFreed) {
    constexpr int kModule = 1, kMonoToFloat = 227;
    auto* module = Add<CInstCustom>(kModule);
    auto place = [&](CInst* c) {
        module->GetContents()->AddInst(c);
        return c;
    };
    auto make = [&](int type) {
        return place(module->CreateInstance(m_synth.get(), module, WORD(type), 0, 0));
    };
    auto link = [&](CInst* from, int out, CInst* to, int in) {
        auto* l = new CLink(module);
        l->SetInput(to->GetInput(in));
        l->SetOutput(from->GetOutput(out));
        module->GetContents()->AddLink(l);
        l->GetOutput()->LinksChanged();
        l->GetInput()->LinksChanged();
    };
    auto* source =
        static_cast<CValueSource*>(place(new CValueSource(m_synth.get(), module, m_sourceSymbol, 0, 0)));
    source->m_float = 0.5f;
    auto* disp = static_cast<CInstPolyDisplay*>(make(kPolyDisplay));
    auto* probe =
        static_cast<CDeletionProbe*>(place(new CDeletionProbe(m_synth.get(), module, NewSymbol(), 0, 0)));
    CInst* tap = make(kMonoToFloat);
    link(source, 0, disp, 0);
    link(disp, 0, tap, 0);
    Build();
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_EQ(disp->m_recordIndex, 12);

    const int built = m_synth->m_builtCodeVersion;
    bool probed = false;
    probe->onDelete = [&] {
        probed = true;
        EXPECT_NE(m_synth->m_builtCodeVersion, built) << "the display's code still runs";
        Step(); // the sanitizer build sees any write into the freed area
    };
    Root()->GetContents()->DeleteInst(module);
    EXPECT_TRUE(probed);
}

TEST_F(PolyDisplayTest, CodeTooLargeKeepsTheStubAndShowsTheMemoryMessage) {
    CPolySink* sink = nullptr;
    Chain(&sink);
    const int before = GetMaxCodeSize();
    SetMaxCodeSize(24); // the frame fits, the recording code does not
    {
        CGroupRun run(m_synth.get(), sink);
        EXPECT_EQ(run.m_main[0], 0xC3); // a lone ret: nothing partial runs
        run.Step(1);
    }
    SetMaxCodeSize(before);
    const std::vector<CString> texts = m_messages.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), CString("Memory error")), texts.end());
    m_messages.Clear();
}

TEST_F(PolyDisplayTest, StageOutsideOneToThreeOnlyShowsTheMessage) {
    auto* disp = Add<CInstPolyDisplay>(kPolyDisplay);
    BYTE code[16] = {};
    for (int stage : {-1, 4, 1000}) {
        int pos = 0;
        disp->R2L_Compile(m_synth->NextTriggerId(), nullptr, stage, code, &pos, 0);
        EXPECT_EQ(pos, 0) << stage;
    }
    EXPECT_EQ(m_messages.Count(), 3);
    EXPECT_EQ(m_messages.Texts()[0], "CInstMonoTest::R2L_Compile> stage error");
    EXPECT_EQ(disp->m_compileIds[0], -1);
    m_messages.Clear();
}

// Outputs first, then what the inputs allocate upstream, then the constants; the name table
// lists constants, outputs and inputs in that order.
TEST_F(PolyDisplayTest, StreamBaseLayout) {
    CSymbol* two = NewSymbol();
    two->AddInput(kPolyType, 0, 1, "");
    two->AddOutput(kPolyType, 6, 1, "");
    two->AddOutput(kPolyType, 6, 2, "");
    CSymbol* one = NewSymbol();
    one->AddOutput(kPolyType, 6, 1, "");
    auto* c = new CTestDyn(m_synth.get(), Root(), two, 0, 0);
    Root()->GetContents()->AddInst(c);
    auto* up = new CTestDyn(m_synth.get(), Root(), one, 0, 0);
    Root()->GetContents()->AddInst(up);
    Link(up, 0, c, 0);
    c->AddConstant("gain", 0.75f);
    up->AddConstant("k", 2.0f);

    int next = 100;
    const int pass = m_synth->NextTriggerId();
    c->R2L_AllocateOffsets(pass, &next, 0);
    EXPECT_EQ(c->R2L_GetOffset(0), 100);
    EXPECT_EQ(c->R2L_GetOffset(1), 116);
    EXPECT_EQ(up->R2L_GetOffset(0), 132);
    EXPECT_EQ(up->m_constants[0].offset, 148);
    EXPECT_EQ(c->m_constants[0].offset, 164);
    EXPECT_EQ(next, 180);
    c->R2L_AllocateOffsets(pass, &next, 0); // same pass: nothing
    EXPECT_EQ(next, 180);

    CStringArray names;
    std::vector<int> offsets;
    c->NameTable(&names, &offsets);
    ASSERT_EQ(names.GetSize(), 4);
    const char* expected[] = {"gain", "out0", "out1", "in0"};
    const int expectedOffsets[] = {164, 100, 116, 132};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(names[i], expected[i]);
        EXPECT_EQ(offsets[size_t(i)], expectedOffsets[i]);
    }

    // Initialisation writes every lane: the constants' values, zeros on the outputs.
    CSoundProcess group(m_synth.get(), 4096 + 256);
    const int init = m_synth->NextTriggerId();
    auto* data = reinterpret_cast<float*>(group.GetData());
    for (int i = 100 / 4; i < 180 / 4; ++i)
        data[i] = -1.0f;
    for (int lane = 0; lane < 4; ++lane)
        c->R2L_InitData(init, &group, lane, 0);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(data[164 / 4 + lane], 0.75f) << lane;
        EXPECT_EQ(data[148 / 4 + lane], 2.0f) << lane;
        EXPECT_EQ(data[100 / 4 + lane], 0.0f) << lane;
        EXPECT_EQ(data[116 / 4 + lane], 0.0f) << lane;
        EXPECT_EQ(data[132 / 4 + lane], 0.0f) << lane;
    }
}

} // namespace
} // namespace streamtest

// The compile frame over chains of stream components, the frame converters, Clock Cycles, the
// XLeft / XRight Out slots and the small converters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/code_buffer.h"
#include "components/stream/stream_converters.h"
#include "components/stream/stream_probes.h"
#include "engine/comp.h"
#include "engine/component_calls.h"
#include "io/audio_midi/direct_sound_out.h"
#include "stream_dsp_fixture.h"

namespace {

using streamtest::StreamDspTest;

constexpr int kPoly = 5;
constexpr int kFrameToPolyType = 151;
constexpr int kPolyToFrameType = 153;

std::string Hex(const BYTE* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// A stream component of a given text with one Poly output and `inputs` Poly inputs.
class CTextStream : public CInstDynBase2 {
public:
    CTextStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, const char* text)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        m_codeText = text;
        BuildCode();
    }
};

// Writes n bytes of 'nop' into stage buffer 1, bounded like every producer.
class CNopProducer : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_Compile;
    void R2L_Compile(int, CString*, int stage, BYTE* code, int* pos, int) override {
        if (stage != 1 || !pos)
            return;
        CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
        for (int i = 0; i < m_bytes; ++i)
            w.PutByte(0x90);
        *pos = w.Length();
    }
    int m_bytes = 0;
};

// A program pair in arena code buffers.
struct Programs {
    explicit Programs(int capacity) {
        GrowCodeBuffer(&init, &initCapacity, capacity);
        GrowCodeBuffer(&main, &mainCapacity, capacity);
    }
    ~Programs() {
        FreeCodeBuffer(&init, &initCapacity);
        FreeCodeBuffer(&main, &mainCapacity);
    }
    BYTE* init = nullptr;
    BYTE* main = nullptr;
    int initCapacity = 0;
    int mainCapacity = 0;
};

class CompFrameTest : public StreamDspTest {
protected:
    void SetUp() override {
        StreamDspTest::SetUp();
        m_previousCalls = EngineComponentCalls();
        InstallDirectSoundOutCalls();
        m_polyOut = NewSymbol();
        m_polyOut->AddOutput(kPoly, 6, 1, "");
        m_polyIn = NewSymbol();
        m_polyIn->AddInput(kPoly, 0, 1, "");
        m_polyInOut = NewSymbol();
        m_polyInOut->AddInput(kPoly, 0, 1, "");
        m_polyInOut->AddOutput(kPoly, 6, 1, "");
    }
    void TearDown() override {
        delete m_process;
        ReplaceEngineComponentCalls(m_previousCalls);
        StreamDspTest::TearDown();
    }
    template <class T> T* Put(T* c) {
        Root()->GetContents()->AddInst(c);
        return c;
    }
    CTextStream* Text(const char* text, bool withInput = false) {
        return Put(new CTextStream(m_synth.get(), Root(), withInput ? m_polyInOut : m_polyOut, text));
    }
    CInst* PolySink() { return Put(new CInst(m_synth.get(), Root(), m_polyIn, 0, 0)); }

    // Offsets, a voice group of the right size, lane data and both programs, as a caller of
    // the frame does under the engine's audio lock.
    void Compile(Programs& p, const CPtrArray& inputs) {
        const int pass = m_synth->NextTriggerId();
        const int end = CComp::AllocateOffsets(pass, &inputs, nullptr, nullptr);
        delete m_process;
        m_process = new CSoundProcess(m_synth.get(), end);
        CComp::InitData(pass, &inputs, nullptr, m_process);
        m_synth->Lock();
        CComp::CompileAll(pass, &inputs, p.init, p.initCapacity, p.main, p.mainCapacity, m_process);
        m_synth->Unlock();
    }
    float* At(int offset) { return reinterpret_cast<float*>(m_process->GetData() + offset); }

    CEngineComponentCalls m_previousCalls;
    CSymbol* m_polyOut = nullptr;
    CSymbol* m_polyIn = nullptr;
    CSymbol* m_polyInOut = nullptr;
    CSoundProcess* m_process = nullptr;
    static inline float s_table[2][kRunBlockMax];
};

TEST_F(CompFrameTest, EmptyInputListGivesTheBareFrames) {
    Programs p(4096);
    CPtrArray none;
    Compile(p, none);
    EXPECT_EQ(Hex(p.main, 5), "55 8B EF 5D C3");
    EXPECT_EQ(Hex(p.init, 5), "55 8B EF 5D C3");
    RunCodeOnce(m_synth.get(), p.init, m_process);
    RunCodeOnce(m_synth.get(), p.main, m_process);
}

// Stage buffer 1 of every section, then 2, then 3; a section reached twice is compiled once.
TEST_F(CompFrameTest, SectionsComeStageByStage) {
    CTextStream* a = Text("mov eax,1;stage 1;mov eax,2;stage 0;mov eax,9;");
    CTextStream* b = Text("mov eax,3;stage 1;mov eax,4;");
    CInst* sinkA = PolySink();
    CInst* sinkB = PolySink();
    CInst* sinkA2 = PolySink();
    Link(a, 0, sinkA, 0);
    Link(b, 0, sinkB, 0);
    Link(a, 0, sinkA2, 0);
    CPtrArray inputs;
    inputs.Add(sinkA->GetInput(0));
    inputs.Add(sinkB->GetInput(0));
    inputs.Add(sinkA2->GetInput(0));
    Programs p(4096);
    Compile(p, inputs);
    EXPECT_EQ(Hex(p.main, 3 + 20 + 2),
              "55 8B EF B8 01 00 00 00 B8 03 00 00 00 B8 02 00 00 00 B8 04 00 00 00 5D C3");
    EXPECT_EQ(Hex(p.init, 3 + 5 + 2), "55 8B EF B8 09 00 00 00 5D C3");
}

// counter -> Poly to Frame -> Frame to Poly -> sink: the poly stream goes through the rings.
TEST_F(CompFrameTest, FrameRoundTripAndRingPositionsAfter300Samples) {
    CTextStream* counter = Text("float acc=0;float one=1;"
                                "movaps xmm0,acc;addps xmm0,one;movaps acc,xmm0;movaps out0,xmm0;");
    auto* toFrame = Add<CInstPolyToFrame>(kPolyToFrameType);
    auto* toPoly = Add<CInstFrameToPoly>(kFrameToPolyType);
    ASSERT_NE(toFrame, nullptr);
    ASSERT_NE(toPoly, nullptr);
    CInst* sink = PolySink();
    Link(counter, 0, toFrame, 0);
    Link(toFrame, 0, toPoly, 0);
    Link(toPoly, 0, sink, 0);
    CPtrArray inputs;
    inputs.Add(sink->GetInput(0));
    Programs p(120000); // smaller than the maximum code size: built through a scratch buffer
    Compile(p, inputs);

    // Outputs, upstream, state: toPoly's vector, toFrame's vector and rings, counter's.
    const int polyOut = toPoly->R2L_GetOffset(0);
    const int frameOut = toFrame->R2L_GetOffset(0);
    EXPECT_EQ(polyOut, kFirstFreeOffset);
    EXPECT_EQ(frameOut, polyOut + 16);
    EXPECT_EQ(counter->R2L_GetOffset(0), frameOut + 16 + kFrameBytes);
    EXPECT_EQ(m_process->GetDataSize(), counter->R2L_GetOffset(0) + 16 + 32);
    // The frame address sits in lane 0 of the frame vector.
    EXPECT_EQ(*reinterpret_cast<DWORD*>(At(frameOut)), Addr32(At(frameOut + 16)));

    RunCodeOnce(m_synth.get(), p.init, m_process);
    RunCodeBlock(300, m_synth.get(), p.main, m_process, 0, At(polyOut), At(polyOut + 12), s_table);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(s_table[0][i], float(i + 1)) << i;
        ASSERT_EQ(s_table[1][i], float(i + 1)) << i;
    }
    // Positions 0 to 255 written, then 0 to 43 again.
    for (int lane = 0; lane < 4; ++lane) {
        const float* ring = At(frameOut + 16 + lane * kFrameBufferBytes);
        for (int pos = 0; pos < kFrameRingLength; ++pos)
            ASSERT_EQ(ring[pos], float(pos < 44 ? 257 + pos : pos + 1)) << lane << " " << pos;
    }
}

TEST_F(CompFrameTest, FrameToPolyWithoutAFrameKeepsItsOutput) {
    auto* toPoly = Add<CInstFrameToPoly>(kFrameToPolyType);
    CInst* sink = PolySink();
    Link(toPoly, 0, sink, 0);
    CPtrArray inputs;
    inputs.Add(sink->GetInput(0));
    Programs p(4096);
    Compile(p, inputs);
    // The unlinked input reads offset 0, which holds 0: no frame memory is read.
    RunCodeBlock(3, m_synth.get(), p.main, m_process, 5, nullptr, nullptr, s_table);
    const int out = toPoly->R2L_GetOffset(0);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(At(out)[lane], 0.0f);
}

TEST_F(CompFrameTest, LongProgramsAreReportedAndOverlongOnesStayALoneRet) {
    auto* producer = Put(new CNopProducer(m_synth.get(), Root(), m_polyOut, 0, 0));
    CInst* sink = PolySink();
    Link(producer, 0, sink, 0);
    CPtrArray inputs;
    inputs.Add(sink->GetInput(0));
    Programs p(120000);
    producer->m_bytes = kCompFrameWarnSize - 5; // exactly 90000 with the frame
    Compile(p, inputs);
    EXPECT_EQ(m_messages.Count(), 0);
    EXPECT_EQ(p.main[3], 0x90);
    producer->m_bytes = kCompFrameWarnSize - 4;
    Compile(p, inputs);
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"CComp::CompileAll> error: codeInit>90000"});
    EXPECT_EQ(p.main[0], 0x55);
    m_messages.Clear();

    // A program that does not fit its buffers: nothing past them, a lone 'ret', the message.
    const int oldMax = GetMaxCodeSize();
    SetMaxCodeSize(64);
    Programs tiny(64);
    producer->m_bytes = 60;
    Compile(tiny, inputs);
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"Memory error"});
    EXPECT_EQ(tiny.main[0], 0xC3);
    EXPECT_EQ(Hex(tiny.init, 5), "55 8B EF 5D C3");
    CallRegs regs;
    regs.eax = 3;
    regs.edi = Addr32(m_process->GetData());
    EXPECT_EQ(CallCompiled(tiny.main, regs), 3u);
    SetMaxCodeSize(oldMax);
    m_messages.Clear();
}

// Guard bytes around both programs: whether the program fits its buffer exactly, falls one
// byte short, or is far too long, the frame writes nothing before or past its buffers, and
// answers whether both fitted.
TEST_F(CompFrameTest, GuardBytesAroundTheProgramsStayIntact) {
    auto* producer = Put(new CNopProducer(m_synth.get(), Root(), m_polyOut, 0, 0));
    CInst* sink = PolySink();
    Link(producer, 0, sink, 0);
    CPtrArray inputs;
    inputs.Add(sink->GetInput(0));
    constexpr int kCapacity = 256;
    constexpr int kGuard = 64;
    constexpr BYTE kMark = 0xA5;
    const struct {
        const char* name;
        int bytes;
        bool fits;
    } rows[] = {
        {"exact fit", kCapacity - 5, true},
        {"one byte over", kCapacity - 4, false},
        {"far over", 4 * kCapacity, false},
    };
    Programs p(kCapacity + 2 * kGuard);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(p.main, kMark, size_t(kCapacity + 2 * kGuard));
        std::memset(p.init, kMark, size_t(kCapacity + 2 * kGuard));
        producer->m_bytes = row.bytes;
        const int pass = m_synth->NextTriggerId();
        delete m_process;
        m_process = new CSoundProcess(m_synth.get(), CComp::AllocateOffsets(pass, &inputs, nullptr, nullptr));
        m_synth->Lock();
        const bool fitted = CComp::CompileAll(pass, &inputs, p.init + kGuard, kCapacity, p.main + kGuard,
                                              kCapacity, m_process, kEngineStageOrder);
        m_synth->Unlock();
        EXPECT_EQ(fitted, row.fits);
        for (BYTE* b : {p.main, p.init}) {
            for (int i = 0; i < kGuard; ++i) {
                ASSERT_EQ(b[i], kMark) << "before, byte " << i;
                ASSERT_EQ(b[kGuard + kCapacity + i], kMark) << "past, byte " << i;
            }
        }
        EXPECT_EQ(p.main[kGuard], row.fits ? 0x55 : 0xC3);
        if (row.fits) {
            EXPECT_EQ(Hex(p.main + kGuard + kCapacity - 2, 2), "5D C3");
        }
        m_messages.Clear();
    }
}

// The stamps bracket the stage-1 code upstream; "N cycles" is the mean of 40 measurements.
TEST_F(CompFrameTest, ClockCyclesBracketsTheCodeUpstream) {
    CTextStream* a = Text("mov eax,1;stage 1;mov eax,2;");
    auto* clock = Add<CInstClockCycles>(284);
    ASSERT_NE(clock, nullptr);
    CInst* sink = PolySink();
    Link(a, 0, clock, 0);
    Link(clock, 0, sink, 0);
    CPtrArray inputs;
    inputs.Add(sink->GetInput(0));
    Programs p(4096);
    Compile(p, inputs);
    // Transparent: its output is the vector of its input.
    EXPECT_EQ(clock->R2L_GetOffset(0), a->R2L_GetOffset(0));
    auto stamp = [](const void* field) {
        const DWORD v = Addr32(field);
        return "53 0F 31 BB " + Hex(reinterpret_cast<const BYTE*>(&v), 4) + " 89 03 89 53 04 5B";
    };
    EXPECT_EQ(Hex(p.main, 3 + 14 + 5 + 14 + 5 + 2), "55 8B EF " + stamp(&clock->m_start) +
                                                        " B8 01 00 00 00 " + stamp(&clock->m_end) +
                                                        " B8 02 00 00 00 5D C3");

    EXPECT_EQ(clock->R2L_GetInt(0, 1), 0);
    RunCodeOnce(m_synth.get(), p.main, m_process);
    EXPECT_GT(clock->m_end, clock->m_start);
    clock->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    EXPECT_EQ(clock->m_cycles, int(DWORD(clock->m_end) - DWORD(clock->m_start)));
    EXPECT_EQ(clock->R2L_GetInt(0, 1), clock->m_cycles / 40);
    clock->L2R_TriggerId(m_synth->NextTriggerId(), 0); // only "Update" measures
    EXPECT_EQ(clock->m_pos, 1);
}

TEST_F(CompFrameTest, ChannelOutsKeepTheirEngineSlot) {
    CInst* left = Add(9);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(m_synth->m_pLeftOut, left);
    EXPECT_EQ(Root()->CreateInstance(m_synth.get(), Root(), 9, 0, 0), nullptr); // one per engine
    CInst* right = Add(10);
    EXPECT_EQ(m_synth->m_pRightOut, right);
    EXPECT_EQ(left->GetTypeName(), "XLeft Out");
    EXPECT_EQ(right->GetHelpText(), "Sends a mono signal to your soundcard's right audio channel");
    left->Disconnect();
    EXPECT_EQ(m_synth->m_pLeftOut, nullptr);
    left->Reconnect();
    EXPECT_EQ(m_synth->m_pLeftOut, left);
    Root()->GetContents()->DeleteInst(left);
    EXPECT_EQ(m_synth->m_pLeftOut, nullptr);
    EXPECT_EQ(m_synth->m_pRightOut, right);
}

TEST_F(CompFrameTest, FloatToPolyAndMonoTest) {
    streamtest::CValueSource* source = Source(2.5f);
    auto* toPoly = Add<CInstFloatToPoly>(19);
    auto* monoTest = Add<CInstMonoTest>(12);
    ASSERT_NE(toPoly, nullptr);
    ASSERT_NE(monoTest, nullptr);
    Link(source, 0, toPoly, 0);
    CInst* sinkA = PolySink();
    CInst* sinkB = PolySink();
    Link(toPoly, 0, sinkA, 0);
    CPtrArray inputs;
    inputs.Add(sinkA->GetInput(0));
    inputs.Add(sinkB->GetInput(0));
    Link(monoTest, 0, sinkB, 0);
    Programs p(4096);
    Compile(p, inputs);
    const int f = toPoly->R2L_GetOffset(0);
    EXPECT_EQ(At(f)[0], 2.5f);
    EXPECT_EQ(At(f)[1], 0.0f); // only the first lane call of an id acts
    // A new value waits for the next data initialisation.
    source->Send(4.0f);
    EXPECT_EQ(toPoly->m_value, 4.0f);
    EXPECT_EQ(At(f)[0], 2.5f);
    // Mono Test reserves its vector and three declarations, and outputs 0.
    const int m = monoTest->R2L_GetOffset(0);
    EXPECT_EQ(m, f + 16);
    EXPECT_EQ(m_process->GetDataSize(), m + 64);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(At(m)[lane], 0.0f);
    EXPECT_EQ(At(m + 16)[0], 1.0f); // "one", written for the first lane of the id
    EXPECT_EQ(Hex(p.main, 5), "55 8B EF 5D C3");
}

} // namespace

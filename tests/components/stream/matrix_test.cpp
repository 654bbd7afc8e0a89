// Matrix: routing text, compiled sums against scalar sums, connector growth and the record.
#include <algorithm>
#include <string>
#include <vector>

#include "asm/code.h"
#include "common/code_buffer.h"
#include "components/stream/matrix.h"
#include "components/stream/stream_taps.h"
#include "engine/inst_dyn_base2.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "platform/base/archive.h"
#include "stream_dsp_fixture.h"
#include "support/component_record.h"
#include "voice_fixture.h"

namespace streamtest {
namespace {

constexpr int kMatrixType = 541;

class MatrixTest : public StreamDspTest {
protected:
    CInstModMatrix* Matrix() { return Add<CInstModMatrix>(kMatrixType); }
    CInst* Ramp(float step) {
        CInst* ramp = Add(kRampType);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
    void Unlink(CLink* link) {
        CInstOutput* out = link->GetOutput();
        CInstInput* in = link->GetInput();
        out->RemoveLink(link);
        in->RemoveLink(link);
        Root()->GetContents()->RemoveLink(link);
        out->LinksChanged();
        in->LinksChanged();
        delete link;
    }
    // The routing text arrives on input 0 as the GUI would send it.
    void Route(CInstModMatrix* m, const char* text) {
        if (!m_text) {
            m_text = Source();
            Link(m_text, 3, m, 0);
        }
        m_text->m_string = text;
        m->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    }
    CValueSource* m_text = nullptr;
};

std::string Routes(const std::vector<std::vector<int>>& table) {
    std::string s;
    for (const auto& row : table) {
        s += "[";
        for (size_t k = 0; k < row.size(); ++k)
            s += (k ? "," : "") + std::to_string(row[k]);
        s += "]";
    }
    return s;
}

// Three signal inputs and two outputs (plus the free ones).
TEST_F(MatrixTest, RoutingTextCases) {
    CInstModMatrix* m = Matrix();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; ++i)
        Link(Ramp(0.01f), 0, m, i + 1);
    for (int o = 0; o < 2; ++o)
        Link(m, o, Add(kTapType), 0);
    ASSERT_EQ(m->GetInputCount(), 5);
    ASSERT_EQ(m->GetOutputCount(), 3);
    struct {
        const char* text;
        const char* inputs;
        const char* outputs;
    } cases[] = {
        {"0,0,1,0", "[0][0][]", "[0,1][]"},
        {"0,0,0,0", "[0,0][][]", "[0,0][]"},
        {"0,5", "[][][]", "[][]"},
        {"2,1, 3,0, -1,0, 0,2", "[][][1]", "[][2]"}, // out of range pairs skipped
        {" 1 , 1 ,abc,0", "[0][1][]", "[0][1]"},     // "abc" counts as 0
        {"1,1,2", "[][1][]", "[][1]"},               // odd last piece ignored
        {"", "[][][]", "[][]"},
        {"2", "[][][]", "[][]"},
        {"99999999999,0,1,1", "[][1][]", "[][1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Route(m, c.text);
        EXPECT_EQ(Routes(m->m_inRoutes), c.inputs);
        EXPECT_EQ(Routes(m->m_outRoutes), c.outputs);
        EXPECT_EQ(m->m_dirty, 0);
        EXPECT_EQ(m->m_routingText, CString(c.text));
    }
}

// Each output carries the sum of its routed inputs, an unrouted output 0.0, and an input that
// routes nowhere is not compiled through the matrix.
TEST_F(MatrixTest, CompiledSumsEqualScalarSums) {
    CInstModMatrix* m = Matrix();
    CInst* ramps[3] = {Ramp(1.0f / 64.0f), Ramp(1.0f / 100.0f), Ramp(1.0f / 7.0f)};
    CInst* unused = Ramp(1.0f / 5.0f);
    for (int i = 0; i < 3; ++i)
        Link(ramps[i], 0, m, i + 1);
    Link(unused, 0, m, 4);
    std::vector<CInstMonoToFloat*> taps;
    for (int o = 0; o < 3; ++o) {
        taps.push_back(Add<CInstMonoToFloat>(kTapType));
        Link(m, o, taps.back(), 0);
    }
    EXPECT_EQ(m->GetOutput(0)->GetType(), 6);
    Route(m, "0,0,1,0,2,1,2,1");
    Build();
    for (int n = 0; n < 200; ++n) {
        Step();
        const float r0 = Lane(ramps[0], 0, 0), r1 = Lane(ramps[1], 0, 0), r2 = Lane(ramps[2], 0, 0);
        ASSERT_EQ(taps[0]->GetSample(), r0 + r1) << n;
        ASSERT_EQ(taps[1]->GetSample(), r2 + r2) << n;
        ASSERT_EQ(taps[2]->GetSample(), 0.0f) << n;
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(Lane(m, 2, lane), 0.0f);
    }
    EXPECT_NE(Lane(ramps[0], 0, 0), 0.0f);
    // Input 3 routes nowhere: its ramp never ran.
    EXPECT_EQ(Lane(unused, 0, 0), 0.0f);

    // A new text rebuilds the section with the new routing.
    Route(m, "3,2");
    for (int n = 0; n < 3; ++n)
        Step();
    EXPECT_EQ(taps[0]->GetSample(), 0.0f);
    EXPECT_EQ(taps[2]->GetSample(), Lane(unused, 0, 0));
    EXPECT_NE(taps[2]->GetSample(), 0.0f);
}

// Envelopes behind the matrix: lane initialisation registers the stage of an envelope only when
// its input routes somewhere (the others are never run, so their stages would never end); the
// list-form pass lets every input join the section, collecting releases only from the inputs
// that feed the output asked about.
TEST_F(MatrixTest, EnvelopesBehindUnroutedInputsRegisterNoRelease) {
    constexpr int kAdsrType = 217;
    struct Case {
        const char* text;
        std::vector<bool> registered; // per envelope
        std::vector<int> collectFromOutput0;
    } cases[] = {
        {"0,0", {true, false}, {1, 0}},
        {"1,0", {false, true}, {0, 1}},
        {"0,0,1,0", {true, true}, {1, 1}},
        {"0,1", {true, false}, {0, 0}},
        {"", {false, false}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearRoot();
        m_text = nullptr;
        CInstModMatrix* m = Matrix();
        CInstDynBase2* env[2] = {Add<CInstDynBase2>(kAdsrType), Add<CInstDynBase2>(kAdsrType)};
        Link(env[0], 0, m, 1);
        Link(env[1], 0, m, 2);
        Link(m, 0, Add(kTapType), 0);
        Link(m, 1, Add(kTapType), 0);
        Route(m, c.text);
        Build();
        CSoundProcess* g = m_synth->m_pSoundProcess;
        ASSERT_NE(g, nullptr);
        for (int lane = 0; lane < 4; ++lane) {
            std::vector<bool> seen(2, false);
            for (int k = 0; k < g->m_releaseAddresses2[lane].GetSize(); ++k)
                for (int e = 0; e < 2; ++e)
                    if (reinterpret_cast<BYTE*>(g->m_releaseAddresses2[lane][k].m_pStage) ==
                        g->GetData() + env[e]->GetCode()->FindVar("stage")->m_nAddress + 4 * lane)
                        seen[size_t(e)] = true;
            EXPECT_EQ(seen, c.registered) << "lane " << lane;
            EXPECT_EQ(g->m_releaseAddresses2[lane].GetSize(), int(std::count(seen.begin(), seen.end(), true)));
        }
        EXPECT_EQ(g->m_bInit, 1) << "the flag comes back";

        CPolySection section;
        m->GetOutput(0)->GetLink(0)->GetInput()->R2L_InitData(m_synth->NextTriggerId(), &section);
        std::vector<int> collected;
        for (CInstDynBase2* e : env) {
            const int n = section.GetReleaseInstCount();
            bool found = false;
            for (int k = 0; k < n; ++k)
                found = found || section.GetReleaseInst(k) == e;
            collected.push_back(found ? 1 : 0);
        }
        EXPECT_EQ(collected, c.collectFromOutput0);
        EXPECT_EQ(section.GetStartInstCount(), 2) << "every input joins the section";
        EXPECT_EQ(section.m_collectReleases, 1) << "the flag comes back";
    }
}

// The same in the lane initialisation of the main program: an envelope that reaches a routed input
// through an Add that also feeds an unrouted one registers its stage once per lane, in either order.
TEST_F(MatrixTest, SharedEnvelopeRegistersItsLaneStageWhicheverInputIsRouted) {
    for (const char* text : {"0,0", "1,0"}) {
        SCOPED_TRACE(text);
        ClearRoot();
        m_text = nullptr;
        CInstModMatrix* m = Matrix();
        CInstDynBase2* env = EnvelopeIntoTwoInputs(m);
        Route(m, text);
        Build();
        ExpectStageRegisteredOncePerLane(env);
    }
}

// A voice whose envelope (Hold on, release 400 samples) reaches the matrix through an Add that
// feeds two of its inputs, or one input and the section beside the matrix; only some of these paths
// are routed to the output that closes the voice. Whichever path the build meets first, the routed
// one registers the release and the voice sounds for it after the note ends.
class MatrixVoiceTest : public voicetest::VoiceSectionTest {};

TEST_F(MatrixVoiceTest, ReleaseOfASharedEnvelopeDoesNotDependOnThePathMetFirst) {
    using polytest::kAddType, polytest::kMonoToFloatType, polytest::kVelocityOut;
    constexpr int kAdsrType = 217, kRelease = 400;
    struct Case {
        const char* name;
        const char* text;
        bool beside; // the Add also joins the matrix's output on the way to Poly to Mono
    } cases[] = {
        {"routed input first", "0,0", false},
        {"unrouted input first", "1,0", false},
        {"input to the other output first", "0,1,1,0", false},
        {"unrouted input, then beside the matrix", "1,0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAll();
        m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
        m_comp = Add<CInstDynBase2>(kAdsrType);
        ValueInto(0, 0.0f, 2);
        ValueInto(1, 0.0f, 2);
        ValueInto(2, 0.5f, 0);
        ValueInto(3, 0.0f, kRelease);
        ValueInto(4, 0.0f, 1);
        CInst* shared = Add(kAddType);
        Link(m_comp, 0, shared, 0);
        Link(m_v2p, kVelocityOut, shared, 1);
        auto* m = Add<CInstModMatrix>(kMatrixType);
        CValueSource* text = Source();
        text->m_string = c.text;
        Link(text, 3, m, 0);
        Link(shared, 0, m, 1);
        if (c.beside)
            Link(m_v2p, kVelocityOut, m, 2);
        else
            Link(shared, 0, m, 2);
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        if (c.beside) {
            CInst* sum = Add(kAddType);
            Link(m, 0, sum, 0);
            Link(shared, 0, sum, 1);
            Link(sum, 0, m_p2m, 0);
        } else {
            Link(m, 0, m_p2m, 0);
        }
        m_tap = Add(kMonoToFloatType);
        Link(m_p2m, 0, m_tap, 0);
        Build();
        NoteOn(1, 60, 100);
        for (int k = 0; k < 20; ++k) {
            Step();
            m_synth->ProcessVoices(1);
        }
        NoteOff(1);
        int steps = 0;
        for (; steps < 3 * kRelease && !Ended(1); ++steps) {
            if (steps > 0)
                Step();
            m_synth->ProcessVoices(1);
        }
        EXPECT_TRUE(Ended(1));
        EXPECT_NEAR(steps - 1, kRelease, 2);
    }
}

// Bytes: movaps/addps from each routed input, movaps to the output, 7 bytes each; stage 1 adds
// the zero fill of unrouted outputs.
TEST_F(MatrixTest, InstructionBytesPerRoute) {
    CInstModMatrix* m = Matrix();
    CInst* a = Ramp(0.1f);
    CInst* b = Ramp(0.2f);
    Link(a, 0, m, 1);
    Link(b, 0, m, 2);
    Link(m, 0, Add(kTapType), 0);
    Link(m, 1, Add(kTapType), 0);
    Route(m, "1,0,0,0");
    int offset = 5000;
    m->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    const int inA = a->R2L_GetOffset(0), inB = b->R2L_GetOffset(0);
    const int out0 = m->R2L_GetOffset(0), out1 = m->R2L_GetOffset(1);
    EXPECT_EQ(out0, 5000);
    EXPECT_EQ(out1, 5016);
    EXPECT_EQ(m->R2L_GetOffset(2), 5032);
    EXPECT_EQ(m->R2L_GetOffset(3), 0);
    auto op = [](std::vector<BYTE>& v, BYTE code, int off) {
        v.insert(v.end(), {0x0F, code, 0x85, BYTE(off), BYTE(off >> 8), BYTE(off >> 16), BYTE(off >> 24)});
    };
    std::vector<BYTE> want;
    op(want, 0x28, inB);
    op(want, 0x58, inA);
    op(want, 0x29, out0);
    std::vector<BYTE> stage1 = want;
    op(stage1, 0x28, 4096);
    op(stage1, 0x29, out1);
    // The stage-1 buffer gets the ramps' code first; stage 3 has none of theirs.
    for (int stage : {3, 1}) {
        std::vector<BYTE> buf(size_t(GetMaxCodeSize()), 0xCC);
        int pos = 0;
        const int id = m_synth->NextTriggerId();
        m->R2L_Compile(id, nullptr, stage, buf.data(), &pos, 0);
        const std::vector<BYTE>& expect = stage == 1 ? stage1 : want;
        ASSERT_GE(pos, int(expect.size()));
        EXPECT_EQ(std::vector<BYTE>(buf.begin() + (pos - int(expect.size())), buf.begin() + pos), expect)
            << "stage " << stage;
        // Once per id and stage.
        const int before = pos;
        m->R2L_Compile(id, nullptr, stage, buf.data(), &pos, 0);
        EXPECT_EQ(pos, before);
    }
}

// Code that does not fit: nothing past the limit is written, the length still counts.
TEST_F(MatrixTest, RawWritesAreBounded) {
    CInstModMatrix* m = Matrix();
    Link(Ramp(0.1f), 0, m, 1);
    Link(m, 0, Add(kTapType), 0);
    Route(m, "0,0");
    int offset = 5000;
    m->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    const int limit = GetMaxCodeSize();
    std::vector<BYTE> buf(size_t(limit) + 64, 0xCC);
    int pos = limit - 10;
    m->R2L_Compile(m_synth->NextTriggerId(), nullptr, 1, buf.data(), &pos, 0);
    EXPECT_GT(pos, limit);
    for (size_t k = size_t(limit); k < buf.size(); ++k)
        ASSERT_EQ(buf[k], 0xCC) << k;
}

TEST_F(MatrixTest, GrowthShrinkAndTypes) {
    CInstModMatrix* m = Matrix();
    EXPECT_EQ(m->GetInputCount(), 2);
    EXPECT_EQ(m->GetOutputCount(), 1);
    EXPECT_EQ(m->GetInput(1)->GetType(), 20);
    // A Poly output on the free input: Poly connectors and a new free input.
    CSymbol* polyOut = NewSymbol();
    polyOut->AddOutput(5, 6, 1, "");
    auto* poly = new CInst(m_synth.get(), Root(), polyOut, 0, 0);
    Root()->GetContents()->AddInst(poly);
    CLink* first = Link(poly, 0, m, 1);
    EXPECT_EQ(m->GetInputCount(), 3);
    EXPECT_EQ(m->GetInput(1)->GetType(), 5);
    EXPECT_EQ(m->GetInput(2)->GetType(), 20);
    // The only output is the free one: Template, while the matrix keeps the adopted type.
    EXPECT_EQ(m->GetOutput(0)->GetType(), 20);
    EXPECT_EQ(m->m_outType, 5);
    CLink* second = Link(poly, 0, m, 2);
    EXPECT_EQ(m->GetInputCount(), 4);
    EXPECT_EQ(m->GetInput(2)->GetType(), 5);
    // Unlinking the last two signal inputs leaves exactly one free input, pooled for reuse.
    Unlink(second);
    Unlink(first);
    EXPECT_EQ(m->GetInputCount(), 2);
    EXPECT_EQ(m->GetInput(1)->GetType(), 20);
    EXPECT_EQ(m->PooledInputs().size(), 2u);
    EXPECT_EQ(m->m_outType, 20);
    // The pool serves the next growth.
    CInstInput* pooled = m->PooledInputs().front();
    Link(poly, 0, m, 1);
    EXPECT_EQ(m->GetInputCount(), 3);
    EXPECT_EQ(m->GetInput(2), pooled);
    // The loader grows through GetInputAt, within the connector bound.
    EXPECT_NE(m->GetInputAt(6), nullptr);
    EXPECT_EQ(m->GetInputCount(), 8);
    EXPECT_EQ(m->GetInputAt(kMaxRoutedConnectors + 10), nullptr);
    EXPECT_LE(m->GetInputCount(), kMaxRoutedConnectors + 1);
    EXPECT_NE(m->GetOutputAt(2), nullptr);
    EXPECT_EQ(m->GetOutputCount(), 4);
}

// A Matrix whose free input and free output are linked again and again stops growing where its
// record still holds every connector: saved full, it reads back full.
TEST_F(MatrixTest, AMatrixLinkedToTheFullReadsBackWhatItSaved) {
    CInstModMatrix* m = Matrix();
    CInst* source = Source(1.0f);
    for (int k = 0; k < 300; ++k) {
        Link(source, 0, m, m->GetInputCount() - 1);
        Link(m, m->GetOutputCount() - 1, Add(kRampType), 0);
    }
    EXPECT_LE(m->GetInputCount(), kMaxRoutedConnectors);
    EXPECT_LE(m->GetOutputCount(), kMaxRoutedConnectors);
    CInstModMatrix* copy = Matrix();
    ASSERT_NO_THROW(testenv::CopyOwnRecord(*m, *copy, 200));
    EXPECT_EQ(copy->GetInputCount(), m->GetInputCount());
    EXPECT_EQ(copy->GetOutputCount(), m->GetOutputCount());
}

TEST_F(MatrixTest, RecordRoundTripAndDamagedCounts) {
    // Type 6, two signal inputs and one output.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << int(6) << int(2) << int(1) << CString("1,0");
    }
    file.SeekToBegin();
    CInstModMatrix* m = Matrix();
    {
        CArchive ar(&file, CArchive::load);
        m->LoadData(ar, 200);
    }
    ASSERT_EQ(m->GetInputCount(), 4);
    ASSERT_EQ(m->GetOutputCount(), 2);
    EXPECT_EQ(m->GetInput(0)->GetType(), 1);
    EXPECT_EQ(m->GetInput(1)->GetType(), 6);
    EXPECT_EQ(m->GetInput(2)->GetType(), 6);
    EXPECT_EQ(m->GetInput(3)->GetType(), 20);
    EXPECT_EQ(m->GetOutput(0)->GetType(), 6);
    EXPECT_EQ(m->GetOutput(1)->GetType(), 20);
    EXPECT_EQ(m->GetInput(2)->GetY(), m->GetInput(1)->GetY() + 2);
    EXPECT_EQ(Routes(m->m_outRoutes), "[1]");

    CMemFile again;
    {
        CArchive ar(&again, CArchive::store);
        m->SaveData(ar);
    }
    file.SeekToBegin();
    again.SeekToBegin();
    ASSERT_EQ(again.GetLength(), file.GetLength());
    std::vector<BYTE> x(size_t(file.GetLength())), y(size_t(again.GetLength()));
    file.Read(x.data(), UINT(x.size()));
    again.Read(y.data(), UINT(y.size()));
    EXPECT_EQ(x, y);

    for (const int count : {-1, 100000, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        CMemFile bad;
        {
            CArchive ar(&bad, CArchive::store);
            ar << int(6) << count << int(1) << CString("");
        }
        bad.SeekToBegin();
        CInstModMatrix* fresh = Matrix();
        CArchive ar(&bad, CArchive::load);
        EXPECT_THROW(fresh->LoadData(ar, 200), CArchiveException);
        EXPECT_EQ(fresh->GetInputCount(), 2);
    }
}

} // namespace
} // namespace streamtest

// The stream Selector: one block of every input's stage-1 code, entered through a stub whose
// target the index rewrites without a program rebuild.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "asm/code.h"
#include "asm/disasm.h"
#include "common/code_buffer.h"
#include "components/stream/stream_selector.h"
#include "components/stream/stream_taps.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "platform/base/archive.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr int kMono = 6;

// Writes n bytes of 'nop' into stage buffer 1 and reports a fixed offset; records the release
// flag of the list-form initialisation.
class CNopProducer : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    void R2L_Compile(int, CString*, int stage, BYTE* code, int* pos, int) override {
        if (stage != 1 || !pos)
            return;
        CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
        for (int i = 0; i < m_bytes; ++i)
            w.PutByte(0x90);
        *pos = w.Length();
    }
    int R2L_GetOffset(int) override { return m_offset; }
    void R2L_InitData(int, CPolySection* section, int) override {
        m_collect.push_back(section ? section->m_collectReleases : -1);
    }
    void R2L_InitData(int, CSoundProcess* process, int, int) override {
        m_allow.push_back(process ? process->m_bAllowRelease : -1);
    }
    int m_bytes = 0;
    int m_offset = 0;
    std::vector<int> m_collect;
    std::vector<int> m_allow; // the group's release flag at each per-lane initialisation
};

std::vector<BYTE> Le(int v) {
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

class StreamSelectorTest : public StreamDspTest {
protected:
    CInstNSelInSmooth* Sel() {
        auto* sel = new CInstNSelInSmooth(m_synth.get(), Root(), GetSymbolById(444), 0, 0);
        Root()->GetContents()->AddInst(sel);
        return sel;
    }
    CInst* Ramp(float step) {
        CInst* ramp = Add(kRampType);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
    CNopProducer* Nop(int bytes, int offset) {
        CSymbol* s = NewSymbol();
        s->AddOutput(kMono, 6, 1, "");
        auto* p = new CNopProducer(m_synth.get(), Root(), s, 0, 0);
        p->m_bytes = bytes;
        p->m_offset = offset;
        Root()->GetContents()->AddInst(p);
        return p;
    }
    // Index source on input 0.
    void Index(CInstNSelInSmooth* sel, int index) {
        if (!m_index) {
            m_index = Source();
            Link(m_index, 1, sel, 0);
        }
        m_index->m_int = index;
        sel->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    }
    std::vector<BYTE> Program() {
        return std::vector<BYTE>(m_synth->m_pCode, m_synth->m_pCode + m_synth->m_codeCapacity);
    }
    std::vector<BYTE> Bytes(const BYTE* p, int n) { return std::vector<BYTE>(p, p + n); }
    CValueSource* m_index = nullptr;
};

TEST_F(StreamSelectorTest, StubsStartAtTheirReturnBlocks) {
    CInstNSelInSmooth* sel = Sel();
    for (int stage = 1; stage <= 3; ++stage) {
        SCOPED_TRACE(stage);
        BYTE* stub = sel->GetStub(stage);
        ASSERT_NE(stub, nullptr);
        std::vector<BYTE> want = {0xB8};
        for (BYTE b : Le(int(Addr32(sel->GetBlock(stage)))))
            want.push_back(b);
        want.insert(want.end(), {0xFF, 0xD0, 0xC3});
        EXPECT_EQ(Bytes(stub, 8), want);
        EXPECT_EQ(sel->GetBlock(stage)[0], 0xC3);
        EXPECT_EQ(sel->GetBlockSize(stage), -1);
    }
    EXPECT_EQ(sel->GetInputCount(), 2);
    EXPECT_EQ(sel->GetInput(0)->GetType(), 3);
    EXPECT_EQ(sel->GetOutput(0)->GetType(), 20);
    // Not a stream type yet: nothing is laid out or written.
    int offset = 5000, pos = 0;
    sel->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    sel->R2L_Compile(m_synth->NextTriggerId(), nullptr, 1, nullptr, &pos, 0);
    EXPECT_EQ(offset, 5000);
    EXPECT_EQ(pos, 0);
}

// Block 1: each data input's code, then its copy to the output and a return; the caller's
// buffer gets the call of the stub; the stub points at the selected entry.
TEST_F(StreamSelectorTest, BlockLayoutEntriesAndCall) {
    CInstNSelInSmooth* sel = Sel();
    Link(Nop(3, 0x2000), 0, sel, 1);
    Link(Nop(0, 0x3000), 0, sel, 2);
    ASSERT_EQ(sel->GetInputCount(), 4);
    EXPECT_EQ(sel->m_type, kMono);
    Index(sel, 1);
    int offset = 5000;
    sel->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    EXPECT_EQ(offset, 5016);
    std::vector<BYTE> buf(size_t(GetMaxCodeSize()), 0xCC);
    const int id = m_synth->NextTriggerId();
    for (int stage : {0, 2, 3}) {
        int pos = 0;
        sel->R2L_Compile(id, nullptr, stage, buf.data(), &pos, 0);
        EXPECT_EQ(pos, 0);
    }
    int pos = 2;
    sel->R2L_Compile(id, nullptr, 1, buf.data(), &pos, 0);
    std::vector<BYTE> call = {0xB8};
    for (BYTE b : Le(int(Addr32(sel->GetStub(1)))))
        call.push_back(b);
    call.insert(call.end(), {0xFF, 0xD0});
    ASSERT_EQ(pos, 9);
    EXPECT_EQ(Bytes(buf.data() + 2, 7), call);

    std::vector<BYTE> block = {0x90, 0x90, 0x90};
    for (int source : {0x2000, 0x3000}) {
        block.insert(block.end(), {0x0F, 0x28, 0x85});
        for (BYTE b : Le(source))
            block.push_back(b);
        block.insert(block.end(), {0x0F, 0x29, 0x85});
        for (BYTE b : Le(5000))
            block.push_back(b);
        block.push_back(0xC3);
    }
    ASSERT_EQ(sel->GetBlockSize(1), int(block.size()));
    EXPECT_EQ(Bytes(sel->GetBlock(1), sel->GetBlockSize(1)), block);
    EXPECT_EQ(sel->GetEntries(1), (std::vector<int>{0, 18}));
    EXPECT_EQ(sel->GetStubTarget(1), Addr32(sel->GetBlock(1) + 18));

    // The index changes: the stub follows; out-of-range indexes are clamped.
    struct {
        int index, entry;
    } cases[] = {{0, 0}, {1, 18}, {7, 18}, {-3, 0}};
    for (const auto& c : cases) {
        Index(sel, c.index);
        EXPECT_EQ(sel->GetStubTarget(1), Addr32(sel->GetBlock(1) + c.entry)) << c.index;
    }
    // Stages 2 and 3 keep their return blocks.
    EXPECT_EQ(sel->GetStubTarget(2), Addr32(sel->GetBlock(2)));
    EXPECT_EQ(sel->GetStubTarget(3), Addr32(sel->GetBlock(3)));

    // The stage dump.
    CString want = "s2=00s3=00\r\no1=0,18,o2=o3=\r\n----- stage 1 -----\r\n";
    want += CString::Formatted("-- size=%d\r\n", int(block.size()));
    want += DisassembleCode(sel->GetBlock(1), sel->GetBlockSize(1));
    want += "----- stage 2 -----\r\n-- size=-1\r\n----- stage 3 -----\r\n-- size=-1\r\n";
    EXPECT_EQ(sel->R2L_GetString(m_synth->NextTriggerId(), 1, 0), want);
    EXPECT_EQ(sel->R2L_GetString(m_synth->NextTriggerId(), 2, 0), CString());
}

// A block that does not fit its 200000 bytes: a lone 'ret' and the memory message, nothing
// written past the scratch.
TEST_F(StreamSelectorTest, OversizedBlockIsALoneReturn) {
    CInstNSelInSmooth* sel = Sel();
    Link(Nop(CInstNSelInSmooth::kScratchBytes - 10, 0x2000), 0, sel, 1);
    int offset = 5000;
    sel->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    std::vector<BYTE> buf(64, 0xCC);
    int pos = 0;
    sel->R2L_Compile(m_synth->NextTriggerId(), nullptr, 1, buf.data(), &pos, 0);
    EXPECT_EQ(sel->GetBlockSize(1), 1);
    EXPECT_EQ(sel->GetBlock(1)[0], 0xC3);
    EXPECT_EQ(sel->GetStubTarget(1), Addr32(sel->GetBlock(1)));
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{CString("Memory error")});
    m_messages.Clear();
    EXPECT_EQ(pos, 7);
}

// Running: the output is the selected input in the same sample, the unselected input's code does
// not run, and switching re-points the stub without rebuilding the program.
TEST_F(StreamSelectorTest, SelectedInputInTheSameSampleWithoutRebuild) {
    CInstNSelInSmooth* sel = Sel();
    CInst* a = Ramp(1.0f / 64.0f);
    CInst* b = Ramp(1.0f / 10.0f);
    Link(a, 0, sel, 1);
    Link(b, 0, sel, 2);
    Index(sel, 0);
    auto* tap = Add<CInstMonoToFloat>(kTapType);
    Link(sel, 0, tap, 0);
    Build();
    const std::vector<BYTE> program = Program();
    for (int n = 0; n < 5; ++n) {
        Step();
        ASSERT_EQ(tap->GetSample(), Lane(a, 0, 0)) << n;
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(LaneBits(sel, 0, lane), LaneBits(a, 0, lane));
    }
    EXPECT_NE(Lane(a, 0, 0), 0.0f);
    EXPECT_EQ(Lane(b, 0, 0), 0.0f);
    Index(sel, 1);
    const float aHeld = Lane(a, 0, 0);
    for (int n = 0; n < 5; ++n) {
        Step();
        ASSERT_EQ(tap->GetSample(), Lane(b, 0, 0)) << n;
    }
    EXPECT_NE(Lane(b, 0, 0), 0.0f);
    EXPECT_EQ(Lane(a, 0, 0), aHeld);
    EXPECT_EQ(Program(), program);
    // The dump lists the block: two entries, each ending in a return.
    const CString dump = sel->R2L_GetString(m_synth->NextTriggerId(), 1, 0);
    EXPECT_EQ(dump.Left(12), CString("s2=00s3=00\r\n"));
    EXPECT_NE(dump.Find("ret;"), -1);
}

// Another thread runs the program under the engine lock while this one switches the index.
TEST_F(StreamSelectorTest, SwitchingWhileAnotherThreadRuns) {
    CInstNSelInSmooth* sel = Sel();
    CInst* a = Ramp(1.0f / 64.0f);
    CInst* b = Ramp(1.0f / 10.0f);
    Link(a, 0, sel, 1);
    Link(b, 0, sel, 2);
    Index(sel, 0);
    auto* tap = Add<CInstMonoToFloat>(kTapType);
    Link(sel, 0, tap, 0);
    Build();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, runs{0};
    std::thread audio([&] {
        while (!stop.load()) {
            m_synth->Lock();
            Step();
            const float out = Lane(sel, 0, 0);
            if (out != Lane(a, 0, 0) && out != Lane(b, 0, 0))
                ++wrong;
            ++runs;
            m_synth->Unlock();
        }
    });
    for (int k = 0; k < 2000 || runs.load() < 100; ++k)
        Index(sel, k % 2);
    stop = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
}

// List-form initialisation: the selected input collects releases, the others do not; the flag
// comes back.
TEST_F(StreamSelectorTest, OnlyTheSelectedInputRegistersReleases) {
    CInstNSelInSmooth* sel = Sel();
    CNopProducer* p[3] = {Nop(0, 0x2000), Nop(0, 0x3000), Nop(0, 0x4000)};
    for (int i = 0; i < 3; ++i)
        Link(p[i], 0, sel, i + 1);
    Index(sel, 1);
    CPolySection section;
    sel->R2L_InitData(m_synth->NextTriggerId(), &section, 0);
    EXPECT_EQ(p[0]->m_collect, std::vector<int>{0});
    EXPECT_EQ(p[1]->m_collect, std::vector<int>{1});
    EXPECT_EQ(p[2]->m_collect, std::vector<int>{0});
    EXPECT_EQ(section.m_collectReleases, 1);
}

// Per-lane initialisation: only the selected input may register releases for the lane, and only
// when the group allowed them to begin with; the group's flag comes back.
TEST_F(StreamSelectorTest, OnlyTheSelectedInputRegistersLaneReleases) {
    CInstNSelInSmooth* sel = Sel();
    CNopProducer* p[3] = {Nop(0, 0x2000), Nop(0, 0x3000), Nop(0, 0x4000)};
    for (int i = 0; i < 3; ++i)
        Link(p[i], 0, sel, i + 1);
    Index(sel, 2);
    CSoundProcess group(nullptr, 8192);
    for (BYTE allow : {BYTE(1), BYTE(0)}) {
        SCOPED_TRACE(int(allow));
        for (CNopProducer* q : p)
            q->m_allow.clear();
        group.m_bAllowRelease = allow;
        const int id = m_synth->NextTriggerId();
        sel->R2L_InitData(id, &group, 0, 0);
        sel->R2L_InitData(id, &group, 0, 0); // the same lane again in the wave: nothing
        sel->R2L_InitData(id, &group, 1, 0);
        EXPECT_EQ(p[0]->m_allow, (std::vector<int>{0, 0}));
        EXPECT_EQ(p[1]->m_allow, (std::vector<int>{0, 0}));
        EXPECT_EQ(p[2]->m_allow, (std::vector<int>{allow, allow}));
        EXPECT_EQ(group.m_bAllowRelease, allow);
    }
}

// An envelope reaching the selector through an Add that feeds two of its inputs, or an input and
// the path beside the selector: an unselected input met first must not keep the selected path or
// the path beside from registering the envelope's release.
TEST_F(StreamSelectorTest, SharedEnvelopeKeepsItsReleaseBehindAnUnselectedInput) {
    constexpr int kAdsrType = 217, kAddType = 15;
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        ClearRoot();
        m_index = nullptr;
        CInstNSelInSmooth* sel = Sel();
        CInstDynBase2* env = EnvelopeIntoTwoInputs(sel);
        Index(sel, index);
        Build();
        ExpectStageRegisteredOncePerLane(env);
    }

    // Beside: the Add feeds the unselected input and, with the selector's output, the sum that
    // closes the section.
    ClearRoot();
    m_index = nullptr;
    CInstNSelInSmooth* sel = Sel();
    auto* env = Add<CInstDynBase2>(kAdsrType);
    CInst* shared = Add(kAddType);
    Link(env, 0, shared, 0);
    Link(Source(), 0, shared, 1);
    Link(shared, 0, sel, 1);
    Link(Ramp(0.1f), 0, sel, 2);
    Index(sel, 1);
    CInst* sum = Add(kAddType);
    Link(sel, 0, sum, 0);
    Link(shared, 0, sum, 1);
    CPolySection section;
    sum->R2L_InitData(m_synth->NextTriggerId(), &section, 0);
    bool released = false;
    for (int k = 0; k < section.GetReleaseInstCount(); ++k)
        released = released || section.GetReleaseInst(k) == env;
    EXPECT_TRUE(released);
}

TEST_F(StreamSelectorTest, TypeGrowthAndRecord) {
    CInstNSelInSmooth* sel = Sel();
    Link(Nop(0, 0), 0, sel, 1);
    EXPECT_EQ(sel->m_type, kMono);
    EXPECT_EQ(sel->GetInputCount(), 3);
    EXPECT_EQ(sel->GetInput(1)->GetType(), kMono);
    EXPECT_EQ(sel->GetInput(2)->GetType(), 20);
    EXPECT_NE(sel->GetInputAt(5), nullptr);
    EXPECT_EQ(sel->GetInputCount(), 7);
    EXPECT_EQ(sel->GetInputAt(kMaxRoutedConnectors + 1), nullptr);

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        sel->SaveData(ar);
    }
    file.SeekToBegin();
    CInstNSelInSmooth* copy = Sel();
    {
        CArchive ar(&file, CArchive::load);
        copy->LoadData(ar, 200);
    }
    EXPECT_EQ(copy->GetInputCount(), sel->GetInputCount());
    EXPECT_EQ(copy->m_type, kMono);
    EXPECT_EQ(copy->GetInput(copy->GetInputCount() - 1)->GetType(), 20);
    CMemFile bad;
    {
        CArchive ar(&bad, CArchive::store);
        ar << int(1000000) << int(kMono);
    }
    bad.SeekToBegin();
    CArchive ar(&bad, CArchive::load);
    EXPECT_THROW(Sel()->LoadData(ar, 200), CArchiveException);
}

} // namespace
} // namespace streamtest

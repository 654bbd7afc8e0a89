// Mem Create, Mem to Integer, ReadB and WriteB: buffers made, replaced and toggled, bytes read
// and written at both ends, and the Mem Create record at old and new versions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "components/samples/mem_components.h"
#include "components/value/state_record_util.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "samples_test_kit.h"

namespace samplestest {
namespace {

using valuetest::Bytes;
using valuetest::LoadRecord;
using valuetest::SaveRecord;
using Pushes = std::vector<std::pair<int, int>>;

constexpr int kMemCreate = 344, kMemToInt = 341, kReadB = 378, kWriteB = 380;

class MemComponentsTest : public SamplesTest {
protected:
    // Mem Create with sources on Size and Stereo and a probe on its output.
    struct Creator {
        CInstMemCreate* c;
        CValueSource *size, *stereo;
        CPushProbe* out;
    };
    Creator MakeCreator() {
        Creator k{Add<CInstMemCreate>(kMemCreate), AddSource({ctInt}), AddSource({ctBoolean}), nullptr};
        Link(k.size, 0, k.c, 0);
        Link(k.stereo, 0, k.c, 3);
        k.out = Probe(k.c, {ctMem});
        return k;
    }
    // A Mem over a fresh buffer holding the bytes; freed by the test's end.
    Mem* MakeMem(std::vector<BYTE> bytes) {
        BYTE* data = AllocMemBuffer(int(bytes.size()));
        std::memcpy(data, bytes.data(), bytes.size());
        m_owned.push_back(std::make_unique<Mem>(data, int(bytes.size()), 1));
        return m_owned.back().get();
    }
    void TearDown() override {
        for (auto& mem : m_owned) {
            BYTE* data = mem->m_pData;
            mem.reset();
            FreeMemBuffer(data);
        }
        SamplesTest::TearDown();
    }
    std::vector<std::unique_ptr<Mem>> m_owned;
};

// The program may be reading the old buffer in the block that runs while a new one is handed
// over: the old buffer is freed only once that block (the audio lock) is over.
TEST_F(MemComponentsTest, AReplacedBufferIsFreedAfterTheBlockInFlight) {
    Creator k = MakeCreator();
    k.size->m_int = 4096;
    k.c->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    ASSERT_NE(MemOf(k.c), nullptr);
    k.size->m_int = 16;

    std::atomic<int> stage{0};
    size_t inUseAtBlockEnd = 0;
    std::thread block([&] {
        m_synth->Lock(); // a block in flight
        stage = 1;
        while (stage.load() < 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inUseAtBlockEnd = ArenaBytesInUse();
        m_synth->Unlock();
    });
    while (stage.load() < 1)
        std::this_thread::yield();
    const size_t before = ArenaBytesInUse();
    stage = 2;
    k.c->L2R_TriggerId(m_synth->NextTriggerId(), 1); // waits for the block to end
    block.join();
    EXPECT_GE(inUseAtBlockEnd, before) << "the old buffer was freed while the block ran";
    EXPECT_LT(ArenaBytesInUse(), before);
    ASSERT_NE(MemOf(k.c), nullptr);
    EXPECT_EQ(MemOf(k.c)->m_nBytes, 16);
}

TEST_F(MemComponentsTest, CreateDeleteAndStereo) {
    Creator k = MakeCreator();
    CRecordingReader* reader = AddReader();
    struct Step {
        int input;   // 1 Create, 2 Delete, 3 Stereo
        int size;    // the Size source
        bool stereo; // the Stereo source
        bool sent;   // output 0 sent with the arriving id
        int bytes;   // the Mem afterwards: -1 none
        int channels;
        bool sameData; // the Mem describes the bytes of the Mem before
    };
    const Step steps[] = {
        {1, 12, true, true, 12, 2, false}, {1, 5, false, true, 5, 1, false},
        {3, 0, true, true, 5, 2, true}, // a new object over the same bytes
        {3, 0, false, true, 5, 1, true},   {0, 99, false, false, 5, 1, true}, // Size alone does nothing
        {1, 0, false, true, -1, 0, false},                                    // size 0 acts as Delete
        {3, 0, true, false, -1, 0, false},                                    // no buffer, nothing to toggle
        {1, 7, false, true, 7, 1, false},  {1, -3, false, true, -1, 0, false},
        {1, 3, false, true, 3, 1, false},  {2, 0, false, true, -1, 0, false},
        {2, 0, false, true, -1, 0, false}, // Delete without a buffer still sends
    };
    int id = 600;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "input " << step.input << " size " << step.size);
        Mem* before = MemOf(k.c); // deleted when replaced: only compared afterwards
        BYTE* beforeData = before ? before->m_pData : nullptr;
        if (before) {
            before->m_pData[0] = 0x77;
            reader->Hold(before);
        }
        reader->m_told.clear();
        k.size->m_int = step.size;
        k.stereo->m_bool = step.stereo;
        k.out->m_pushes.clear();
        k.c->L2R_TriggerId(++id, step.input);

        Mem* after = MemOf(k.c);
        EXPECT_EQ(k.out->m_pushes, (step.sent ? Pushes{{id, 0}} : Pushes{}));
        if (step.bytes < 0) {
            EXPECT_EQ(after, nullptr);
        } else {
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->m_nBytes, step.bytes);
            EXPECT_EQ(after->m_nChannels, step.channels);
            if (step.sameData) {
                EXPECT_EQ(after->m_pData, beforeData);
                EXPECT_EQ(after->m_pData[0], 0x77);
            } else { // a fresh buffer is zero-filled, slack included
                for (int i = 0; i < step.bytes + kMemBufferSlack; ++i)
                    EXPECT_EQ(after->m_pData[i], 0) << i;
            }
        }
        // The old object is told of its end whenever another one (or none) took its place.
        const bool replaced = before && after != before;
        EXPECT_EQ(reader->m_told, replaced ? std::vector<Mem*>{before} : std::vector<Mem*>{});
        if (before && !replaced)
            reader->Drop(before);
    }
    // Size with a fresh id, Stereo with the arriving one.
    EXPECT_EQ(k.size->PullsWith(601), 0);
    EXPECT_EQ(k.stereo->PullsWith(602), 1);
}

TEST_F(MemComponentsTest, CreateFailsCleanlyWhenMemoryRunsOut) {
    CScopedMessageRecorder messages;
    Creator k = MakeCreator();
    k.size->m_int = 16;
    k.c->L2R_TriggerId(700, 1);
    Mem* held = MemOf(k.c);
    k.out->m_pushes.clear();
    k.size->m_int = 0x7FFFFFF0;
    k.c->L2R_TriggerId(701, 1);
    EXPECT_EQ(MemOf(k.c), held);
    EXPECT_TRUE(k.out->m_pushes.empty());
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"Not enough memory for a buffer of 2147483632 bytes"});
}

TEST_F(MemComponentsTest, ReadByteAtBothEnds) {
    auto* c = Add<CInstMemReadByte>(kReadB);
    CMemSource* mem = AddMemSource({ctMem});
    CValueSource* index = AddSource({ctInt});
    Link(mem, 0, c, 0);
    Link(index, 0, c, 1);
    CPushProbe* out = Probe(c, {ctInt});
    Mem* four = MakeMem({10, 20, 30, 255});
    four->m_pData[4] = 99; // slack: never an answer

    struct Case {
        Mem* mem;
        int index;
        int out;
        int expected;
    };
    const Case cases[] = {
        {four, 0, 0, 10},         {four, 3, 0, 255},      {four, 4, 0, 9999},  {four, -1, 0, 9999},
        {four, INT_MIN, 0, 9999}, {nullptr, 0, 0, -9999}, {four, 0, 1, -9999},
    };
    for (const Case& cs : cases) {
        mem->m_pMem = cs.mem;
        index->m_int = cs.index;
        EXPECT_EQ(c->R2L_GetInt(NextId(), cs.out), cs.expected) << cs.index << " out " << cs.out;
    }
    for (int in : {0, 1, 2}) { // any input sends, nothing is read
        out->m_pushes.clear();
        c->L2R_TriggerId(710 + in, in);
        EXPECT_EQ(out->m_pushes, (Pushes{{710 + in, 0}}));
    }
}

TEST_F(MemComponentsTest, WriteByteOnlyInside) {
    auto* c = Add<CInstMemWriteByte>(kWriteB);
    CMemSource* mem = AddMemSource({ctMem});
    CValueSource* index = AddSource({ctInt});
    CValueSource* value = AddSource({ctInt});
    Link(mem, 0, c, 0);
    Link(index, 0, c, 1);
    Link(value, 0, c, 2);
    Mem* four = MakeMem({1, 2, 3, 4});
    mem->m_pMem = four;

    struct Case {
        int input;
        int index;
        int value;
        std::vector<BYTE> after; // the four bytes and the slack byte after them
    };
    const Case cases[] = {
        {3, 0, 0x1AB, {0xAB, 2, 3, 4, 0}}, {3, 3, 7, {0xAB, 2, 3, 7, 0}}, {3, 4, 9, {0xAB, 2, 3, 7, 0}},
        {3, -1, 9, {0xAB, 2, 3, 7, 0}},    {2, 1, 9, {0xAB, 2, 3, 7, 0}}, {0, 1, 9, {0xAB, 2, 3, 7, 0}},
        {3, 1, -1, {0xAB, 0xFF, 3, 7, 0}},
    };
    for (const Case& cs : cases) {
        index->m_int = cs.index;
        value->m_int = cs.value;
        c->L2R_TriggerId(NextId(), cs.input);
        EXPECT_EQ(std::vector<BYTE>(four->m_pData, four->m_pData + 5), cs.after)
            << cs.input << " " << cs.index;
    }
    mem->m_pMem = nullptr;
    c->L2R_TriggerId(NextId(), 3); // no Mem: nothing to write
}

TEST_F(MemComponentsTest, MemToIntegerKeepsItsValuesWithoutMem) {
    auto* c = Add<CInstMemToInt>(kMemToInt);
    CMemSource* mem = AddMemSource({ctMem});
    Link(mem, 0, c, 0);
    CPushProbe* out = Probe(c, {ctInt, ctInt});
    EXPECT_EQ(c->R2L_GetInt(NextId(), 0), 0);

    Mem* six = MakeMem({1, 2, 3, 4, 5, 6});
    mem->m_pMem = six;
    c->L2R_TriggerId(720, 0);
    EXPECT_EQ(out->m_pushes, (Pushes{{720, 0}, {720, 1}}));
    EXPECT_EQ(std::uint32_t(out->Int(NextId(), 0)), Addr32(six->m_pData));
    EXPECT_EQ(out->Int(NextId(), 1), 6);

    mem->m_pMem = nullptr;
    out->m_pushes.clear();
    c->L2R_TriggerId(721, 0);
    EXPECT_TRUE(out->m_pushes.empty());
    EXPECT_EQ(std::uint32_t(c->R2L_GetInt(NextId(), 0)), Addr32(six->m_pData));
    EXPECT_EQ(c->R2L_GetInt(NextId(), 1), 6);
}

TEST_F(MemComponentsTest, CreateRecordAtOldAndNewVersions) {
    // Written: size, channels, data; without a buffer a single 0.
    Creator k = MakeCreator();
    EXPECT_EQ(SaveRecord(k.c), std::vector<BYTE>(Bytes().I(0)));
    k.size->m_int = 8;
    k.stereo->m_bool = true;
    k.c->L2R_TriggerId(730, 1);
    for (int i = 0; i < 8; ++i)
        MemOf(k.c)->m_pData[i] = BYTE(i + 1);
    const std::vector<BYTE> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SaveRecord(k.c), std::vector<BYTE>(Bytes().I(8).I(2).Raw(eight.data(), 8)));
    // A copy has the bytes in a buffer of its own.
    CInst* copy = k.c->Duplicate(Root());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(MemOf(copy), nullptr);
    EXPECT_NE(MemOf(copy)->m_pData, MemOf(k.c)->m_pData);
    EXPECT_EQ(SaveRecord(copy), SaveRecord(k.c));

    struct Case {
        WORD version;
        std::vector<BYTE> record;
        int bytes; // -1: no Mem
        int channels;
    };
    const Case cases[] = {
        {105, Bytes().I(8).Raw(eight.data(), 8), 8, 1}, // before channel counts were stored
        {106, Bytes().I(8).I(2).Raw(eight.data(), 8), 8, 2},
        {108, Bytes().I(8).I(1).Raw(eight.data(), 8), 8, 1},
        {108, Bytes().I(0), -1, 0},
        {108, Bytes().I(-4), -1, 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "version " << cs.version << " size " << cs.bytes);
        auto* c = Add<CInstMemCreate>(kMemCreate);
        LoadRecord(c, cs.record, cs.version);
        Mem* mem = MemOf(c);
        if (cs.bytes < 0) {
            EXPECT_EQ(mem, nullptr);
            continue;
        }
        ASSERT_NE(mem, nullptr);
        EXPECT_EQ(mem->m_nBytes, cs.bytes);
        EXPECT_EQ(mem->m_nChannels, cs.channels);
        EXPECT_EQ(std::vector<BYTE>(mem->m_pData, mem->m_pData + 8), eight);
        EXPECT_EQ(SaveRecord(c), std::vector<BYTE>(Bytes().I(8).I(cs.channels).Raw(eight.data(), 8)));
    }
}

TEST_F(MemComponentsTest, DamagedCreateRecordFailsBeforeAllocating) {
    CScopedMessageRecorder messages;
    const std::vector<BYTE> seven(7, 1);
    const std::vector<std::pair<WORD, std::vector<BYTE>>> damaged = {
        {106, Bytes().I(8).I(1).Raw(seven.data(), 7)}, // one data byte short
        {105, Bytes().I(8).Raw(seven.data(), 7)},
        {106, Bytes().I(8).Raw(seven.data(), 7)}, // 11 bytes left, 12 needed
        {106, Bytes().I(0x7FFFFFF0).I(1)},        // a size no record holds
        {106, Bytes().I(8)},
        {106, Bytes().B(8)},
    };
    for (const auto& [version, record] : damaged) {
        auto* c = Add<CInstMemCreate>(kMemCreate);
        const size_t arenaBefore = ArenaBytesInUse();
        CMemFile file(record);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(c->LoadData(ar, version), CArchiveException) << record.size();
        EXPECT_EQ(MemOf(c), nullptr);
        EXPECT_EQ(ArenaBytesInUse(), arenaBefore) << record.size();
    }
    EXPECT_EQ(messages.Count(), 0); // damaged data is the loader's message, not a memory one
}

} // namespace
} // namespace samplestest

// Mem to MemArray, GetAt and Mem Get At: the cut into sub-buffers, the description, the index
// rules, and a pick that never outlives its Mem.
#include "components/samples/mem_arrays.h"
#include "components/samples/mem_components.h"
#include "samples_test_kit.h"

namespace samplestest {
namespace {

using Pushes = std::vector<std::pair<int, int>>;

constexpr int kMemCreate = 344, kMemToMemArray = 362, kGetAt = 361, kMemGetAt = 346;

class MemArraysTest : public SamplesTest {
protected:
    // Mem Create with a buffer of the size, made by its Create trigger.
    CInstMemCreate* Creator(int bytes) {
        auto* c = Add<CInstMemCreate>(kMemCreate);
        CValueSource* size = AddSource({ctInt});
        size->m_int = bytes;
        Link(size, 0, c, 0);
        c->L2R_TriggerId(NextId(), 1);
        return c;
    }
    // Mem to MemArray fed by a Mem source and a size source, with a probe on its output.
    struct Splitter {
        CInstMemToMemArray* c;
        CMemSource* mem;
        CValueSource* size;
        CPushProbe* out;
    };
    Splitter MakeSplitter() {
        Splitter s{Add<CInstMemToMemArray>(kMemToMemArray), AddMemSource({ctMem}), AddSource({ctInt}),
                   nullptr};
        Link(s.mem, 0, s.c, 0);
        Link(s.size, 0, s.c, 1);
        s.out = Probe(s.c, {ctMemArray});
        return s;
    }
};

TEST_F(MemArraysTest, SplitIntoBlocks) {
    Splitter s = MakeSplitter();
    struct Case {
        int bytes;
        int size; // in floats
        int count;
        const char* description;
    };
    const Case cases[] = {
        {4100, 256, 4,
         "n waves=4\r\nindex\tsize in bytes\r\n0\t\t1024\t\r\n1\t\t1024\t\r\n2\t\t1024\t\r\n3\t\t1024\t\r\n"},
        {24, 3, 2, "n waves=2\r\nindex\tsize in bytes\r\n0\t\t12\t\r\n1\t\t12\t\r\n"},
        {1023, 256, 0, "n waves=0\r\nindex\tsize in bytes\r\n"},
        {64, 0, 0, "n waves=0\r\nindex\tsize in bytes\r\n"},
        {64, -1, 0, "n waves=0\r\nindex\tsize in bytes\r\n"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.bytes << " bytes, size " << cs.size);
        CInstMemCreate* creator = Creator(cs.bytes);
        Mem* source = MemOf(creator);
        s.mem->m_pMem = source;
        s.size->m_int = cs.size;
        s.out->m_pushes.clear();
        s.c->L2R_TriggerId(900, 1);
        EXPECT_EQ(s.out->m_pushes, (Pushes{{900, 0}}));
        MemArray* array = s.c->R2L_GetMemArray(NextId(), 0);
        if (cs.count == 0) {
            EXPECT_EQ(array, nullptr);
        } else {
            ASSERT_NE(array, nullptr);
            ASSERT_EQ(int(array->size()), cs.count);
            for (int i = 0; i < cs.count; ++i) {
                const Mem* sub = (*array)[size_t(i)];
                EXPECT_EQ(sub->m_pData, source->m_pData + i * cs.size * 4);
                EXPECT_EQ(sub->m_nBytes, cs.size * 4);
                EXPECT_EQ(sub->m_nChannels, 0);
            }
        }
        EXPECT_EQ(s.c->R2L_GetString(NextId(), 0, 0), CString(cs.description));
        // Held and registered also when the array is empty.
        EXPECT_EQ(s.c->m_pSource, source);
        EXPECT_TRUE(source->HasReader(s.c));
        s.mem->m_pMem = nullptr;
        s.c->L2R_TriggerId(NextId(), 0);
        EXPECT_FALSE(source->HasReader(s.c));
        Root()->GetContents()->DeleteInst(creator);
    }
}

// The source goes without a send: its sub-buffers go too (their readers told), nothing is sent.
TEST_F(MemArraysTest, SourceDeletedTakesSubBuffers) {
    Splitter s = MakeSplitter();
    CInstMemCreate* creator = Creator(64);
    s.mem->m_pMem = MemOf(creator);
    s.size->m_int = 4;
    s.c->L2R_TriggerId(910, 0);
    MemArray subs = *s.c->R2L_GetMemArray(0, 0);
    ASSERT_EQ(subs.size(), 4u);
    CRecordingReader* reader = AddReader();
    reader->Hold(subs[3]);
    reader->Hold(subs[0]);
    s.out->m_pushes.clear();
    s.mem->m_pMem = nullptr;
    Root()->GetContents()->DeleteInst(creator); // deletes its Mem, sends nothing: links are gone
    EXPECT_EQ(reader->m_told, (std::vector<Mem*>{subs[0], subs[3]})); // in array order
    EXPECT_TRUE(s.out->m_pushes.empty());
    EXPECT_EQ(s.c->R2L_GetMemArray(0, 0), nullptr);
    EXPECT_EQ(s.c->m_pSource, nullptr);
}

// Taken out of its module it lets go of source and sub-buffers; put back it cuts afresh.
TEST_F(MemArraysTest, RemoveAndInsert) {
    Splitter s = MakeSplitter();
    CInstMemCreate* creator = Creator(32);
    Mem* source = MemOf(creator);
    s.mem->m_pMem = source;
    s.size->m_int = 2;
    s.c->L2R_TriggerId(920, 0);
    CRecordingReader* reader = AddReader();
    Mem* sub = (*s.c->R2L_GetMemArray(0, 0))[1];
    reader->Hold(sub);
    Root()->GetContents()->RemoveInst(s.c);
    EXPECT_EQ(reader->m_told, (std::vector<Mem*>{sub}));
    EXPECT_FALSE(source->HasReader(s.c));
    EXPECT_EQ(s.c->R2L_GetMemArray(0, 0), nullptr);

    s.out->m_pushes.clear();
    Root()->GetContents()->InsertInst(s.c);
    ASSERT_NE(s.c->R2L_GetMemArray(0, 0), nullptr);
    EXPECT_EQ(s.c->R2L_GetMemArray(0, 0)->size(), 4u);
    EXPECT_TRUE(source->HasReader(s.c));
    EXPECT_FALSE(s.out->m_pushes.empty());
}

TEST_F(MemArraysTest, PickersIndexRules) {
    auto* getAt = Add<CInstMemArrayGetAt>(kGetAt);
    auto* memGetAt = Add<CInstMemGetAt>(kMemGetAt);
    CMemSource* arraySource = AddMemSource({ctMemArray});
    CValueSource* index = AddSource({ctInt});
    for (CInst* c : {static_cast<CInst*>(getAt), static_cast<CInst*>(memGetAt)}) {
        Link(arraySource, 0, c, 0);
        Link(index, 0, c, 1);
    }
    CPushProbe* getAtOut = Probe(getAt, {ctMem});
    CPushProbe* memGetAtOut = Probe(memGetAt, {ctMem, ctTrigger});
    Mem a(nullptr, 0, 0), b(nullptr, 0, 0);
    MemArray array = {&a, nullptr, &b};

    struct Case {
        MemArray* array;
        int index;
        Mem* expected;
    };
    const Case cases[] = {
        {&array, 0, &a},       {&array, 2, &b},      {&array, 1, nullptr},
        {&array, -1, nullptr}, {&array, 3, nullptr}, {nullptr, 0, nullptr},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.index);
        arraySource->m_pArray = cs.array;
        index->m_int = cs.index;
        const int id = NextId();
        EXPECT_EQ(getAt->R2L_GetMem(id, 0), cs.expected);
        if (cs.array) { // both pulls with the caller's id
            EXPECT_EQ(index->PullsWith(id), 1);
        }
        memGetAtOut->m_pushes.clear();
        memGetAt->L2R_TriggerId(930, 2);
        EXPECT_EQ(MemOf(memGetAt), cs.expected);
        ASSERT_EQ(memGetAtOut->m_pushes.size(), 2u); // Mem, then Done, with ids of their own
        EXPECT_EQ(memGetAtOut->m_pushes[0].second, 0);
        EXPECT_EQ(memGetAtOut->m_pushes[1].second, 1);
        EXPECT_NE(memGetAtOut->m_pushes[0].first, 930);
    }
    getAtOut->m_pushes.clear();
    getAt->L2R_TriggerId(931, 1);
    EXPECT_EQ(getAtOut->m_pushes, (Pushes{{931, 0}}));

    // A new index alone does not make Mem Get At pick again; a new array does.
    arraySource->m_pArray = &array;
    index->m_int = 0;
    memGetAt->L2R_TriggerId(932, 2);
    index->m_int = 2;
    memGetAtOut->m_pushes.clear();
    memGetAt->L2R_TriggerId(933, 1);
    EXPECT_EQ(MemOf(memGetAt), &a);
    EXPECT_TRUE(memGetAtOut->m_pushes.empty());
    memGetAt->L2R_TriggerId(934, 0);
    EXPECT_EQ(MemOf(memGetAt), &b);
    // Registered with its pick only.
    EXPECT_TRUE(b.HasReader(memGetAt));
    EXPECT_FALSE(a.HasReader(memGetAt));
    Root()->GetContents()->DeleteInst(memGetAt);
    EXPECT_FALSE(b.HasReader(memGetAt));
}

// A pick whose Mem goes without a send is forgotten, never handed out.
TEST_F(MemArraysTest, MemGetAtForgetsDeletedPick) {
    Splitter s = MakeSplitter();
    CInstMemCreate* creator = Creator(16);
    s.mem->m_pMem = MemOf(creator);
    s.size->m_int = 1;
    s.c->L2R_TriggerId(940, 0);
    auto* picker = Add<CInstMemGetAt>(kMemGetAt);
    CValueSource* index = AddSource({ctInt});
    index->m_int = 2;
    Link(index, 0, picker, 1);
    Link(s.c, 0, picker, 0);
    CPushProbe* downstream = Probe(picker, {ctMem, ctTrigger});
    ASSERT_NE(MemOf(picker), nullptr);
    EXPECT_EQ(MemOf(picker), (*s.c->R2L_GetMemArray(0, 0))[2]);

    s.mem->m_pMem = nullptr;
    Root()->GetContents()->DeleteInst(creator);
    EXPECT_EQ(MemOf(picker), nullptr);
    EXPECT_EQ(downstream->GetInput(0)->R2L_GetMem(NextId()), nullptr);
}

} // namespace
} // namespace samplestest

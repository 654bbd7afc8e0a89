// The Mem record: who is told of a deletion, a walk that survives readers changing the lists
// while they are told, and the one buffer routine.
#include <cstring>

#include "components/samples/mem.h"
#include "samples_test_kit.h"

namespace samplestest {
namespace {

class MemTest : public SamplesTest {};

TEST_F(MemTest, EveryRegisteredReaderIsToldPerEntry) {
    CRecordingReader* twice = AddReader();
    CRecordingReader* once = AddReader();
    CRecordingReader* gone = AddReader();
    BYTE* data = AllocMemBuffer(8);
    auto* mem = new Mem(data, 8, 1);
    twice->Hold(mem);
    once->Hold(mem);
    twice->Hold(mem);
    gone->Hold(mem);
    gone->Hold(mem);
    gone->Drop(mem); // one call takes both entries
    mem->RemoveReader(gone); // and none is no error
    EXPECT_FALSE(mem->HasReader(gone));

    data[7] = 0x5A;
    delete mem;
    EXPECT_EQ(twice->m_told, (std::vector<Mem*>{mem, mem}));
    EXPECT_EQ(once->m_told, (std::vector<Mem*>{mem}));
    EXPECT_TRUE(gone->m_told.empty());
    // The data belongs to the producer and outlives the Mem.
    EXPECT_EQ(data[7], 0x5A);
    FreeMemBuffer(data);

    delete new Mem(nullptr, 0, 0); // no readers: nothing to tell
}

// Readers told may unregister themselves or others, register, delete other Mems or delete
// other readers; every reader still registered when its turn comes is told, and no other.
TEST_F(MemTest, WalkSurvivesChangesWhileTelling) {
    CRecordingReader* a = AddReader();
    CRecordingReader* b = AddReader();
    CRecordingReader* c = AddReader();
    CRecordingReader* late = AddReader();
    auto* mem = new Mem(nullptr, 0, 0);
    auto* other = new Mem(nullptr, 0, 0);
    a->Hold(mem);
    b->Hold(mem);
    c->Hold(mem);
    c->Hold(other);
    b->Hold(other);
    a->m_onTold = [&](Mem* m) {
        if (m != mem)
            return;
        m->RemoveReader(a); // itself, during its own turn
        c->Drop(m);         // a later entry: c is not told by this Mem
        late->Hold(m);      // a new entry at the end is reached
        delete other;       // another Mem tells b and c now
    };
    delete mem;
    EXPECT_EQ(a->m_told, (std::vector<Mem*>{mem}));
    EXPECT_EQ(b->m_told, (std::vector<Mem*>{other, mem}));
    EXPECT_EQ(c->m_told, (std::vector<Mem*>{other}));
    EXPECT_EQ(late->m_told, (std::vector<Mem*>{mem}));
}

TEST_F(MemTest, ReaderDeletedWhileTellingIsNotCalled) {
    CRecordingReader* killer = AddReader();
    auto* victim = new CRecordingReader(m_synth.get(), Root(), MakeSymbol({}, {}), 0, 0);
    auto* mem = new Mem(nullptr, 0, 0);
    killer->Hold(mem);
    victim->Hold(mem);
    killer->m_onTold = [&](Mem*) { delete victim; }; // its destructor unregisters
    delete mem;
    EXPECT_EQ(killer->m_told.size(), 1u);
}

TEST_F(MemTest, BuffersAreLowZeroedAndHaveSlack) {
    for (int bytes : {0, 1, 13, 4096}) {
        BYTE* data = AllocMemBuffer(bytes);
        ASSERT_NE(data, nullptr) << bytes;
        EXPECT_TRUE(ArenaContains(data));
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(data), kArenaLimit);
        EXPECT_GE(ArenaBlockSize(data), size_t(bytes) + kMemBufferSlack);
        std::vector<BYTE> zeros(size_t(bytes) + kMemBufferSlack, 0);
        EXPECT_EQ(std::memcmp(data, zeros.data(), zeros.size()), 0) << bytes;
        std::memset(data, 0xFF, zeros.size()); // a later block of this size starts zeroed again
        FreeMemBuffer(data);
    }
    EXPECT_EQ(AllocMemBuffer(-1), nullptr);
    EXPECT_EQ(AllocMemBuffer(0x7FFFFFFF), nullptr); // more than the arena holds
    BYTE* again = AllocMemBuffer(4096);
    EXPECT_EQ(again[100], 0);
    FreeMemBuffer(again);
    EXPECT_TRUE(ArenaVerify());
}

} // namespace
} // namespace samplestest

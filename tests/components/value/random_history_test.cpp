// Random Number on the per-thread generator, and Float History in both orders.
#include <ctime>
#include <thread>

#include "components/value/random_history.h"
#include "components/value/value_test_kit.h"
#include "platform/base/crt.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

// Checks two components through their links: a random number drawn on a trigger from the calling
// thread's generator, and a bounded list of floats that is read newest first or oldest first.
// Sources feed the inputs, and a probe on the output records the sends and pulls the results. The
// expected draws are fixed numbers, so the moment of seeding matters: constructing a random
// component takes a draw too.
constexpr int kRandom = 483;
constexpr int kHistory = 449;

// The first draw after seeding with seed.
int FirstDraw(unsigned seed) {
    // Unsigned arithmetic wraps, and the result is bits 16 to 30. Seed 1 gives 2745024 >> 16 = 41,
    // the first number expected in the tests below.
    return int(((seed * 214013u + 2531011u) >> 16) & 0x7FFF);
}

using RandomTest = ValueTest;

TEST_F(RandomTest, ComponentsOnOneThreadShareTheSequence) {
    Rig a = Wire(kRandom, {ctTrigger, ctInt}, ctInt);
    Rig b = Wire(kRandom, {ctTrigger, ctInt}, ctInt);
    a.in[1]->m_int = 1;
    a.in[1]->Send(NextId()); // seeds, sends nothing
    EXPECT_TRUE(a.out->m_pushes.empty());
    // After seed 1 the draws run 41, 18467, 6334. Taking turns, a gets 41, b gets 18467, and a
    // gets 6334 in place of its 41.
    a.in[0]->Send(NextId());
    b.in[0]->Send(NextId());
    a.in[0]->Send(NextId());
    EXPECT_EQ(a.out->Int(NextId()), 6334);
    EXPECT_EQ(b.out->Int(NextId()), 18467);
    EXPECT_EQ(a.out->Int(NextId()), 6334); // pulls never draw
    EXPECT_EQ(a.out->m_pushes.size(), 2u);

    // Seed 1 restarts the default sequence; one wave reaching Get twice draws once.
    a.in[1]->Send(NextId());
    const int wave = NextId();
    a.in[0]->Send(wave);
    // Same id as the Send above, so there is no second draw; otherwise b would get 6334 below
    // instead of 18467.
    a.c->L2R_TriggerId(wave, 0);
    EXPECT_EQ(a.out->Int(NextId()), 41);
    b.in[0]->Send(NextId());
    EXPECT_EQ(b.out->Int(NextId()), 18467);
}

TEST_F(RandomTest, SeedZeroTakesTheClock) {
    Rig r = Wire(kRandom, {ctTrigger, ctInt}, ctInt);
    r.in[1]->m_int = 0;
    // The clock may tick between the two readings, so the draw may come from either second.
    const unsigned before = unsigned(std::time(nullptr));
    r.in[1]->Send(NextId());
    const unsigned after = unsigned(std::time(nullptr));
    r.in[0]->Send(NextId());
    const int v = r.out->Int(NextId());
    EXPECT_TRUE(v == FirstDraw(before) || v == FirstDraw(after)) << v;
}

TEST_F(RandomTest, EachThreadHasItsOwnGenerator) {
    auto* main = Add<CInstFloatRand>(kRandom);
    auto* other = Add<CInstFloatRand>(kRandom);
    // Seeding comes after both constructors, since each takes a draw from this thread's generator.
    MsvcSrand(1);
    main->L2R_TriggerId(NextId(), 0);
    // Taken here so that the other thread does not call NextId itself.
    const int otherId = NextId();
    std::thread([&] {
        // A thread that never seeded starts from seed 1 as well.
        other->L2R_TriggerId(otherId, 0);
        // A different id, because a repeated one would not draw again. This second draw gives
        // 18467.
        other->L2R_TriggerId(otherId + 1000000, 0);
    }).join();
    // Gives 18467 if the other thread's two draws left this sequence alone; a shared generator
    // would already be past it.
    main->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(main->m_value, 18467);
    EXPECT_EQ(other->m_value, 18467);
}

TEST_F(RandomTest, RandomNumberRecord) {
    MsvcSrand(1);
    auto* r = Add<CInstFloatRand>(kRandom);
    EXPECT_EQ(r->m_value, 41); // the constructor draws once
    EXPECT_EQ(SaveRecord(r), std::vector<BYTE>(Bytes().I(41)));
    auto* loaded = Add<CInstFloatRand>(kRandom);
    LoadRecord(loaded, Bytes().I(1234), 20);
    // The loaded value replaces the constructor's draw, and reading it does not draw.
    EXPECT_EQ(loaded->R2L_GetInt(NextId(), 0), 1234);
    EXPECT_EQ(loaded->GetTypeName(), CString("Random Number"));
}

class HistoryTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        m_h = Add<CInstFloatArrayHistory>(kHistory);
        m_rig = Wire(m_h, {ctInt, ctFloat, ctTrigger, ctBoolean}, ctFloatArray);
    }
    void Size(int n) {
        m_rig.in[0]->m_int = n;
        m_rig.in[0]->Send(NextId());
    }
    void AddValue(float v) {
        m_rig.in[1]->m_float = v;
        m_rig.in[2]->Send(NextId());
    }
    // Sets the order without a send, then pulls the history through the probe's link. The result
    // is a copy, so later resizes do not alter it.
    std::vector<float> Answer(bool reversed) {
        m_rig.in[3]->m_bool = reversed;
        return *m_rig.out->GetInput(0)->R2L_GetFloatArray(NextId());
    }
    CInstFloatArrayHistory* m_h = nullptr;
    Rig m_rig;
};

TEST_F(HistoryTest, KeepsTheLastValuesInBothOrders) {
    AddValue(9); // no size yet: stays empty
    EXPECT_TRUE(Answer(false).empty());
    Size(3);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f})
        AddValue(v);
    // Four values went into three places, so 1, the oldest, has dropped out.
    EXPECT_EQ(Answer(false), (std::vector<float>{4, 3, 2}));
    EXPECT_EQ(Answer(true), (std::vector<float>{2, 3, 4}));
}

TEST_F(HistoryTest, SizeChangesAtTheOldestEnd) {
    Size(3);
    for (float v : {1.0f, 2.0f, 3.0f})
        AddValue(v);
    // Forgets the earlier sends, so that the count of 2 below stands for Size(5) and Size(2)
    // alone.
    m_rig.out->m_pushes.clear();
    Size(5);
    EXPECT_EQ(Answer(false), (std::vector<float>{3, 2, 1, 0, 0}));
    EXPECT_EQ(Answer(true), (std::vector<float>{0, 0, 1, 2, 3}));
    Size(5); // no change, nothing sent
    Size(2);
    EXPECT_EQ(Answer(false), (std::vector<float>{3, 2}));
    EXPECT_EQ(m_rig.out->m_pushes.size(), 2u);
    Size(kMaxValueElements + 1); // beyond the limit: nothing changes
    EXPECT_EQ(Answer(false), (std::vector<float>{3, 2}));
    EXPECT_EQ(m_rig.out->m_pushes.size(), 2u);
    for (int n : {0, -4}) {
        // Gives the list two elements again, so that 0 and -4 are each tried on a list that is not
        // empty.
        Size(2);
        Size(n);
        EXPECT_TRUE(Answer(false).empty());
        EXPECT_TRUE(Answer(true).empty());
    }
}

TEST_F(HistoryTest, ReloadedHistoryAnswersBothOrders) {
    Size(3);
    for (float v : {1.0f, 2.0f, 3.0f})
        AddValue(v);
    const std::vector<BYTE> record = SaveRecord(m_h);
    // The count comes first, then the values newest first. The other order is not in the record,
    // so loading has to rebuild it.
    EXPECT_EQ(record, std::vector<BYTE>(Bytes().I(3).F(3).F(2).F(1)));
    auto* loaded = Add<CInstFloatArrayHistory>(kHistory);
    LoadRecord(loaded, record, 20);
    EXPECT_EQ(loaded->m_history, (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(loaded->m_reversed, (std::vector<float>{1, 2, 3}));

    CMemFile file(std::vector<BYTE>(Bytes().I(-1)));
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(Add(kHistory)->LoadData(ar, 20), CArchiveException);
}

} // namespace
} // namespace valuetest

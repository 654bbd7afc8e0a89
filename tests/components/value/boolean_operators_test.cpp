// Booleans and comparisons: the table, IEEE comparisons, exact text equality and the pulls that
// And and Or leave out.
#include <limits>

#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

using BooleanOperatorsTest = ValueTest;

// A NaN operand makes every IEEE comparison except "not equal" false, even when both sides are the
// same NaN.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(BooleanOperatorsTest, LogicWithAndWithoutLinks) {
    const struct {
        int typeId;
        bool a, b, expected;
    } cases[] = {{439, true, true, true},    {439, true, false, false}, {439, false, true, false},
                 {440, false, false, false}, {440, false, true, true},  {440, true, false, true},
                 {256, true, false, false},  {256, false, false, true}};
    for (const auto& c : cases) {
        // Type 256 takes one input, so its rig has a single source and the b of its rows is
        // unused; the size check below keeps in[1] from being touched.
        Rig rig = c.typeId == 256 ? Wire(c.typeId, {ctBoolean}, ctBoolean)
                                  : Wire(c.typeId, {ctBoolean, ctBoolean}, ctBoolean);
        rig.in[0]->m_bool = c.a;
        if (rig.in.size() > 1)
            rig.in[1]->m_bool = c.b;
        EXPECT_EQ(rig.out->Boolean(NextId()), c.expected) << c.typeId << ": " << c.a << ", " << c.b;
    }
    // Nothing linked: And and Or false, Not true.
    for (auto [typeId, expected] : {std::pair{439, false}, std::pair{440, false}, std::pair{256, true}}) {
        // An empty type list gives a rig with no sources, so the answer comes from the component's
        // own default.
        Rig rig = Wire(typeId, {}, ctBoolean);
        EXPECT_EQ(rig.out->Boolean(NextId()), expected) << typeId;
    }
}

TEST_F(BooleanOperatorsTest, AndAndOrLeaveInput1UnpulledWhenInput0Decides) {
    // For 439 a false input 0 settles the result and for 440 a true one does, so those rows expect
    // no pull on input 1; the opposite value expects exactly one.
    const struct {
        int typeId;
        bool a;
        int input1Pulls;
    } cases[] = {{439, false, 0}, {439, true, 1}, {440, true, 0}, {440, false, 1}};
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctBoolean, ctBoolean}, ctBoolean);
        rig.in[0]->m_bool = c.a;
        // The id is kept so that the counts below are taken for this one pull.
        const int id = NextId();
        rig.out->Boolean(id);
        EXPECT_EQ(rig.in[0]->PullsWith(id), 1) << c.typeId << " " << c.a;
        EXPECT_EQ(rig.in[1]->PullsWith(id), c.input1Pulls) << c.typeId << " " << c.a;
    }
}

TEST_F(BooleanOperatorsTest, IntComparisonsAreSigned) {
    const struct {
        int typeId, a, b;
        // The negative rows catch an unsigned comparison: as unsigned, -1 would be the largest
        // value and 309 would answer false for -1, 0. The smallest int is written as -2147483647 -
        // 1 because 2147483648 does not fit in an int.
        bool expected;
    } cases[] = {{312, 5, 5, true},
                 {309, -1, 0, true},
                 {309, 0, -1, false},
                 {310, 5, 5, true},
                 {311, 0, -2147483647 - 1, true},
                 {311, 5, 5, false},
                 {95, 3, 3, true},
                 {95, 3, 4, false}};
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctInt, ctInt}, ctBoolean);
        rig.in[0]->m_int = c.a;
        rig.in[1]->m_int = c.b;
        EXPECT_EQ(rig.out->Boolean(NextId()), c.expected) << c.typeId << ": " << c.a << ", " << c.b;
    }
}

TEST_F(BooleanOperatorsTest, FloatComparisonsFollowIeee) {
    const struct {
        int typeId;
        float a, b;
        // The NaN rows fail if a comparison is written as the negation of its opposite: "not
        // greater" is true for NaN, "less or equal" is not. The -0.0f row fails if 313 compares
        // bits instead of values.
        bool expected;
    } cases[] = {{208, kNaN, 1.0f, false}, {317, kNaN, 1.0f, false}, {315, kNaN, kNaN, false},
                 {316, 1.0f, kNaN, false}, {313, kNaN, kNaN, false}, {313, -0.0f, 0.0f, true},
                 {208, 1.0f, 2.0f, true},  {315, 2.0f, 2.0f, true},  {316, 2.0f, 1.0f, true},
                 {317, 1.0f, 2.0f, false}};
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctFloat, ctFloat}, ctBoolean);
        rig.in[0]->m_float = c.a;
        rig.in[1]->m_float = c.b;
        EXPECT_EQ(rig.out->Boolean(NextId()), c.expected) << c.typeId << ": " << c.a << ", " << c.b;
    }
}

TEST_F(BooleanOperatorsTest, StringEqualsComparesExactly) {
    const struct {
        const char* a;
        const char* b;
        // No case folding, no prefix match: "ab" is not "abc", and the last pair differs only in
        // its second byte.
        bool expected;
    } cases[] = {{"", "", true},       {"Word", "word", false},        {"abc", "abc", true},
                 {"ab", "abc", false}, {"\xc3\xa9", "\xc3\xa9", true}, {"\xc3\xa9", "\xc3\x89", false}};
    for (const auto& c : cases) {
        Rig rig = Wire(314, {ctString, ctString}, ctBoolean);
        rig.in[0]->m_text = c.a;
        rig.in[1]->m_text = c.b;
        EXPECT_EQ(rig.out->Boolean(NextId()), c.expected) << c.a << " / " << c.b;
    }
    // Two links carrying the halves of a word equal the whole word.
    Rig rig = Wire(314, {ctString, ctString}, ctBoolean);
    // A second source on input 0 joins its text after the first in link order, "wo" then "rd"; the
    // other order would give "rdwo" and fail.
    CValueSource* half = AddSource({ctString});
    Link(half, 0, rig.c, 0);
    rig.in[0]->m_text = "wo";
    half->m_text = "rd";
    rig.in[1]->m_text = "word";
    EXPECT_TRUE(rig.out->Boolean(NextId()));
}

TEST_F(BooleanOperatorsTest, NotReachedTwiceByOneWaveSendsOnce) {
    Rig rig = Wire(256, {ctBoolean}, ctBoolean);
    // A second link between the same output and input makes one send arrive twice with the same
    // id.
    Link(rig.in[0], 0, rig.c, 0);
    // Pushes caused by making the links must not count.
    rig.out->m_pushes.clear();
    rig.in[0]->Send(60);
    // The second arrival of id 60 is dropped, so exactly one push leaves, carrying the incoming
    // id.
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{60});
}

} // namespace
} // namespace valuetest

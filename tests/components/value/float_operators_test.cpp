// Float operators: double-precision sums and products, the zero and NaN rules, Float Mult's
// int answer and Float to String.
#include <cmath>
#include <limits>

#include "common/app_options.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

using FloatOperatorsTest = ValueTest;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Same float, NaN equal to NaN and the sign of zero compared.
bool Same(float a, float b) {
    // NaN compares unequal even to itself, so the == below would fail every row that expects NaN.
    // One NaN against a number is a mismatch.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // 0.0f == -0.0f is true, so only the sign bit makes a row fail when it expects 0.0 and gets
    // -0.0.
    return a == b && std::signbit(a) == std::signbit(b);
}

// When either input of 57 or 58 is NaN the answer is a, so fmin or fmax would break those rows:
// fmax(NaN, 1) is 1. A zero denominator in 66 gives plus infinity whatever the signs, while 306
// turns either zero into the largest finite float.
TEST_F(FloatOperatorsTest, OperatorsAnswerTheTable) {
    const struct {
        int typeId;
        // For 304 to 306, b is only a filler. In the last two rows 16777217 rounds back to
        // 16777216 as a float, and 3e39 fits a double but becomes infinity as a float.
        float a, b, expected;
    } cases[] = {
        {59, 1.5f, 2.5f, 4.0f},
        {63, 1.0f, 0.25f, 0.75f},
        {56, 2.5f, 3.0f, 7.5f},
        {66, 1.0f, 4.0f, 0.25f},
        {66, -1.0f, 0.0f, kInf},
        {66, 0.0f, 0.0f, kInf},
        {66, 1.0f, -0.0f, kInf},
        {66, 1.0f, 1e-30f, 1e30f},
        {58, 3.0f, 3.0f, 3.0f},
        {58, 1.0f, 2.0f, 2.0f},
        {58, kNaN, 1.0f, kNaN},
        {58, 1.0f, kNaN, 1.0f},
        {57, kNaN, 1.0f, kNaN},
        {57, 1.0f, kNaN, 1.0f},
        {57, 2.0f, 1.0f, 1.0f},
        {304, -2.0f, 0.0f, 2.0f},
        {305, 2.5f, 0.0f, -2.5f},
        {305, 0.0f, 0.0f, 0.0f},
        {305, -0.0f, 0.0f, 0.0f},
        {306, 4.0f, 0.0f, 0.25f},
        {306, 0.0f, 0.0f, 3.4028235e38f},
        {306, -0.0f, 0.0f, 3.4028235e38f},
        {306, -0.5f, 0.0f, -2.0f},
        // Sums in double precision, stored as float.
        {59, 16777216.0f, 1.0f, 16777216.0f},
        {56, 3e38f, 10.0f, kInf},
    };
    for (const auto& c : cases) {
        const bool unary = c.typeId >= 304 && c.typeId <= 306;
        Rig rig = unary ? Wire(c.typeId, {ctFloat}, ctFloat) : Wire(c.typeId, {ctFloat, ctFloat}, ctFloat);
        rig.in[0]->m_float = c.a;
        if (!unary)
            rig.in[1]->m_float = c.b;
        const float got = rig.out->Float(NextId());
        EXPECT_TRUE(Same(got, c.expected)) << c.typeId << ": " << c.a << ", " << c.b << " -> " << got;
    }
}

TEST_F(FloatOperatorsTest, DivideWithNothingOnTheDenominatorIsInfinite) {
    // One source type leaves input 1 without a link, which must give the same answer as a zero
    // denominator.
    Rig rig = Wire(66, {ctFloat}, ctFloat);
    rig.in[0]->m_float = 5.0f;
    EXPECT_EQ(rig.out->Float(NextId()), kInf);
}

TEST_F(FloatOperatorsTest, AddSumsTheLinksOfEachInput) {
    Rig rig = Wire(59, {ctFloat, ctFloat}, ctFloat);
    CValueSource* more = AddSource({ctFloat});
    // Input 0 now has two links: 1.5 + 2.5 is 4, and input 1 adds 1. Reading just the first link
    // would give 2.5.
    Link(more, 0, rig.c, 0);
    rig.in[0]->m_float = 1.5f;
    more->m_float = 2.5f;
    rig.in[1]->m_float = 1.0f;
    EXPECT_EQ(rig.out->Float(NextId()), 5.0f);
}

// -7.5 becomes -7, where rounding down would give -8. NaN gives 0 and 1e40 stops at the largest
// int; a plain cast is undefined for both.
TEST_F(FloatOperatorsTest, MultAskedForAnIntTruncatesTheProduct) {
    const struct {
        float a, b;
        int expected;
    } cases[] = {{2.5f, 3.0f, 7}, {-2.5f, 3.0f, -7}, {kNaN, 1.0f, 0}, {1e20f, 1e20f, 2147483647}};
    for (const auto& c : cases) {
        Rig rig = Wire(56, {ctFloat, ctFloat}, ctInt);
        rig.c->SetOutputType(0, ctInt);
        rig.in[0]->m_float = c.a;
        rig.in[1]->m_float = c.b;
        EXPECT_EQ(rig.out->Int(NextId()), c.expected) << c.a << " x " << c.b;
    }
}

TEST_F(FloatOperatorsTest, FloatToStringPrintsAsAFloatOutputDoes) {
    Rig rig = Wire(7, {ctFloat}, ctString);
    rig.in[0]->m_float = 1.0f / 3.0f;
    // The options outlive this test, so the setting is saved here and put back after the two
    // checks.
    const bool exact = GetAppOptions()->m_displayExactFloats;
    GetAppOptions()->m_displayExactFloats = false;
    EXPECT_EQ(rig.out->String(NextId()), CString("0.333333"));
    // Nothing is sent between the two pulls, so the text must follow the setting at the time of
    // the pull.
    GetAppOptions()->m_displayExactFloats = true;
    EXPECT_EQ(rig.out->String(NextId()), CString("0.33333334"));
    GetAppOptions()->m_displayExactFloats = exact;
    // A stateless operator: its push is sent on once per wave.
    rig.in[0]->Send(90);
    rig.in[0]->Send(90);
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{90});
}

} // namespace
} // namespace valuetest

// Int operators: the table of values, hex texts, and the defined results where 32-bit division
// would trap.
#include "components/value/int_operators.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

using IntOperatorsTest = ValueTest;

constexpr int kMin = -2147483647 - 1;

struct BinaryCase {
    int typeId;
    int a, b, expected;
};

TEST_F(IntOperatorsTest, BinaryOperatorsAnswerTheTable) {
    const BinaryCase cases[] = {
        {292, 2147483647, 1, kMin}, // Add wraps
        {291, kMin, 1, 2147483647}, // Subtract wraps
        {289, 65536, 65536, 0},     // Mult keeps the low 32 bits
        {289, -3, 7, -21},
        {290, 7, 2, 3}, // Divide truncates toward zero
        {290, -7, 2, -3},
        {290, 7, 0, 0},
        {290, kMin, -1, kMin}, // would trap
        {301, 7, 3, 1},        // Modulus: sign of a
        {301, -7, 3, -1},
        {301, 7, -3, 1},
        {301, 7, 0, 0},
        {301, kMin, -1, 0}, // would trap
        {300, 5, 5, 5},     // Min / Max of equal inputs
        {300, -1, 4, -1},
        {299, 5, 5, 5},
        {299, -1, 4, 4},
        {507, 12, 10, 8},   // And, bit by bit
        {508, 1, 31, kMin}, // Shift Left
        {508, 1, 32, 1},    // only the low five bits count
        {509, -8, 1, -4},   // Shift Right copies the sign bit
        {509, -8, 33, -4},
        {509, kMin, -1, -1}, // -1 is a shift by 31
    };
    for (const BinaryCase& c : cases) {
        Rig rig = Wire(c.typeId, {ctInt, ctInt}, ctInt);
        rig.in[0]->m_int = c.a;
        rig.in[1]->m_int = c.b;
        EXPECT_EQ(rig.out->Int(NextId()), c.expected) << c.typeId << ": " << c.a << ", " << c.b;
    }
}

TEST_F(IntOperatorsTest, UnaryOperatorsAndUnlinkedInputs) {
    const struct {
        int typeId, a, expected;
    } cases[] = {{302, -5, 5}, {302, kMin, kMin}, {303, 7, -7}, {303, kMin, kMin}, {303, 0, 0}};
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctInt}, ctInt);
        rig.in[0]->m_int = c.a;
        EXPECT_EQ(rig.out->Int(NextId()), c.expected) << c.typeId << ": " << c.a;
    }
    // Nothing linked: the inputs yield 0, and Divide and Modulus by 0 answer 0.
    for (int typeId : {292, 290, 301, 302, 511}) {
        Rig rig = Wire(typeId, {}, ctInt);
        EXPECT_EQ(rig.out->Int(NextId()), 0) << typeId;
    }
}

TEST_F(IntOperatorsTest, IntToHexGivesAnEvenNumberOfUpperCaseDigits) {
    const struct {
        int value;
        const char* text;
    } cases[] = {{0, "00"}, {10, "0A"}, {255, "FF"}, {256, "0100"}, {-1, "FFFFFFFF"}, {kMin, "80000000"}};
    for (const auto& c : cases) {
        Rig rig = Wire(510, {ctInt}, ctString);
        rig.in[0]->m_int = c.value;
        EXPECT_EQ(rig.out->String(NextId()), CString(c.text)) << c.value;
    }
}

TEST_F(IntOperatorsTest, HexToIntScansAsPercentX) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"ff", 255},       {"0x1F", 31},     {" 7G", 7},
                 {"zz", 0},         {"", 0},          {"-10", -16},
                 {"0X", 0},         {"FFFFFFFF", -1}, {"7FFFFFFF", 2147483647},
                 {"123456789", -1}, {"\t+a", 10}};
    for (const auto& c : cases) {
        Rig rig = Wire(511, {ctString}, ctInt);
        rig.in[0]->m_text = c.text;
        EXPECT_EQ(rig.out->Int(NextId()), c.value) << '"' << c.text << '"';
    }
}

TEST_F(IntOperatorsTest, HexToIntReadsTheTextsOfAllLinksJoined) {
    Rig rig = Wire(511, {ctString}, ctInt);
    CValueSource* second = AddSource({ctString});
    Link(second, 0, rig.c, 0);
    rig.in[0]->m_text = "1";
    second->m_text = "0";
    EXPECT_EQ(rig.out->Int(NextId()), 16);
}

TEST_F(IntOperatorsTest, OperatorsPullWithThePullsIdAndSendOncePerWave) {
    Rig rig = Wire(289, {ctInt, ctInt}, ctInt);
    rig.in[0]->Send(40);
    rig.in[1]->Send(40);
    rig.in[1]->Send(41);
    EXPECT_EQ(rig.out->PushIds(), (std::vector<int>{40, 41}));
    rig.out->Int(42);
    EXPECT_EQ(rig.in[0]->PullsWith(42), 1);
    EXPECT_EQ(rig.in[1]->PullsWith(42), 1);
}

} // namespace
} // namespace valuetest

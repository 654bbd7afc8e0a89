// General Divide and Modulus: connector types taken from the links, float and int answers,
// a float array divided by a float, and defined results for the trapping and undefined cases.
#include <cmath>
#include <limits>

#include "components/value/general_divide.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

constexpr int kDivide = 174;
constexpr int kModulus = 173;
// 2147483648 does not fit an int, so the smallest int is built by a subtraction that stays in
// range.
constexpr int kMin = -2147483647 - 1;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using GeneralDivideTest = ValueTest;

// Each connector follows its own link: an array, an int and a float stand side by side, and no
// type is derived from another. Removing the link brings the template type back.
TEST_F(GeneralDivideTest, ConnectorsTakeTheTypesTheyAreLinkedTo) {
    CInst* div = Add(kDivide);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(div->GetInput(i)->GetType(), ctTemplate);
    EXPECT_EQ(div->GetOutput(0)->GetType(), ctTemplate);

    CValueSource* a = AddSource({ctFloatArray});
    CLink* la = Link(a, 0, div, 0);
    CValueSource* b = AddSource({ctInt});
    Link(b, 0, div, 1);
    CPushProbe* probe = AddProbe({ctFloat});
    CLink* lp = Link(div, 0, probe, 0);
    EXPECT_EQ(div->GetInput(0)->GetType(), ctFloatArray);
    EXPECT_EQ(div->GetInput(1)->GetType(), ctInt);
    EXPECT_EQ(div->GetOutput(0)->GetType(), ctFloat);

    Unlink(la);
    EXPECT_EQ(div->GetInput(0)->GetType(), ctTemplate);
    Unlink(lp);
    EXPECT_EQ(div->GetOutput(0)->GetType(), ctTemplate);
}

TEST_F(GeneralDivideTest, AfterLoadTypesTheConnectorsFromTheirLinks) {
    auto* div = Add<CInstAllDiv>(kDivide);
    CValueSource* a = AddSource({ctInt});
    CPushProbe* probe = AddProbe({ctInt});
    // Links as a loader makes them: attached without telling the ends.
    auto* l1 = new CLink(Root());
    l1->SetOutput(a->GetOutput(0));
    l1->SetInput(div->GetInput(0));
    Root()->GetContents()->AddLink(l1);
    auto* l2 = new CLink(Root());
    l2->SetOutput(div->GetOutput(0));
    l2->SetInput(probe->GetInput(0));
    Root()->GetContents()->AddLink(l2);
    // Still the template type, which proves that the links above did not type anything and that
    // AfterLoad does the work.
    EXPECT_EQ(div->GetInput(0)->GetType(), ctTemplate);
    div->AfterLoad();
    EXPECT_EQ(div->GetInput(0)->GetType(), ctInt);
    // Input 1 has no link, so AfterLoad must leave it untyped.
    EXPECT_EQ(div->GetInput(1)->GetType(), ctTemplate);
    EXPECT_EQ(div->GetOutput(0)->GetType(), ctInt);
}

// Modulus works on truncated ints even for floats: 7.9 and 2.5 become 7 and 2, remainder 1. 1e20
// becomes 2147483647, whose remainder by 7 is 1. -1e20 becomes the smallest int, and its remainder
// by -1 is defined as 0. Divide keeps the sign of infinity and gives NaN for 0 / 0, unlike
// operator 66 in the float operator tests.
TEST_F(GeneralDivideTest, FloatAnswers) {
    const struct {
        int typeId;
        float a, b, expected;
    } cases[] = {
        {kDivide, 7.0f, 2.0f, 3.5f},
        {kDivide, 1.0f, 0.0f, kInf},
        {kDivide, -1.0f, 0.0f, -kInf},
        {kDivide, 0.0f, 0.0f, kNaN},
        {kModulus, 7.9f, 2.5f, 1.0f},
        {kModulus, -7.9f, 2.5f, -1.0f},
        // A divisor that truncates to 0 gives -1, like the int answer.
        {kModulus, 7.0f, 0.5f, -1.0f},
        {kModulus, 7.0f, kNaN, -1.0f},
        // Out of range and NaN saturate as the output conversion does.
        {kModulus, 1e20f, 7.0f, float(2147483647 % 7)},
        {kModulus, -1e20f, -1.0f, 0.0f},
        {kModulus, kNaN, 3.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctFloat, ctFloat}, ctFloat);
        rig.in[0]->m_float = c.a;
        rig.in[1]->m_float = c.b;
        const float got = rig.out->Float(NextId());
        // EXPECT_EQ can't match NaN with NaN, so that case has its own check.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.typeId << ": " << c.a << ", " << c.b;
        else
            EXPECT_EQ(got, c.expected) << c.typeId << ": " << c.a << ", " << c.b;
    }
}

// A zero divisor answers -1 for both operators, where the int operators 290 and 301 answer 0.
// Dividing the smallest int by -1 would give 2147483648, which does not fit, so the quotient stays
// the smallest int and the remainder is 0.
TEST_F(GeneralDivideTest, IntAnswers) {
    const struct {
        int typeId, a, b, expected;
    } cases[] = {{kDivide, 7, 2, 3},  {kDivide, -7, 2, -3},  {kDivide, 7, 0, -1},  {kDivide, kMin, -1, kMin},
                 {kModulus, 7, 3, 1}, {kModulus, -7, 3, -1}, {kModulus, 7, 0, -1}, {kModulus, kMin, -1, 0}};
    for (const auto& c : cases) {
        Rig rig = Wire(c.typeId, {ctInt, ctInt}, ctInt);
        rig.in[0]->m_int = c.a;
        rig.in[1]->m_int = c.b;
        EXPECT_EQ(rig.out->Int(NextId()), c.expected) << c.typeId << ": " << c.a << ", " << c.b;
    }
}

TEST_F(GeneralDivideTest, PushesOnTheDivisorAreNotSentOn) {
    Rig rig = Wire(kDivide, {ctFloat, ctFloat}, ctFloat);
    rig.in[1]->Send(NextId());
    // A changed divisor alone reaches nobody downstream; the next push on input 0 has to carry it.
    EXPECT_TRUE(rig.out->m_pushes.empty());
    rig.in[0]->Send(20);
    // The second push with id 20 belongs to the same wave and is dropped, while 21 starts a new
    // one.
    rig.in[0]->Send(20);
    rig.in[0]->Send(21);
    EXPECT_EQ(rig.out->PushIds(), (std::vector<int>{20, 21}));
}

// The array result follows a push on input 0, so each half of the test sets its sources, sends on
// input 0 and only then pulls.
TEST_F(GeneralDivideTest, FloatArrayDividedByAFloat) {
    for (int typeId : {kDivide, kModulus}) {
        Rig rig = Wire(typeId, {ctFloatArray, ctFloat}, ctFloatArray);
        rig.in[0]->SetGraph({2.0f, 4.0f, 7.0f});
        rig.in[1]->m_float = 2.0f;
        // Before any push there is no array result.
        rig.in[0]->Send(NextId());
        ASSERT_EQ(rig.out->m_pushes.size(), 1u) << typeId;
        CFloatBuffer* result = rig.out->Graph(NextId());
        ASSERT_NE(result, nullptr) << typeId;
        // The count must be known to be 3 before three elements are read from m_data below.
        ASSERT_EQ(result->m_count, 3);
        const std::vector<float> expected =
            typeId == kDivide ? std::vector<float>{1.0f, 2.0f, 3.5f} : std::vector<float>{0.0f, 0.0f, 1.0f};
        EXPECT_EQ(std::vector<float>(result->m_data, result->m_data + 3), expected) << typeId;

        // Modulus by a divisor that truncates to 0: -1 in every element.
        rig.in[1]->m_float = 0.25f;
        // The divisor has changed, but its own pushes are not sent on, so the array input is
        // pushed again. Divide then gives 2 / 0.25 = 8, while Modulus truncates 0.25 to 0.
        rig.in[0]->Send(NextId());
        result = rig.out->Graph(NextId());
        ASSERT_NE(result, nullptr);
        if (typeId == kModulus)
            EXPECT_EQ(std::vector<float>(result->m_data, result->m_data + 3), std::vector<float>(3, -1.0f));
        else
            EXPECT_EQ(result->m_data[0], 8.0f);
    }
}

TEST_F(GeneralDivideTest, NoArrayResultUnlessArrayByFloat) {
    // An int divisor is not enough, even with the same value: the push still goes through, but the
    // pull answers null. A reader of the array output must therefore check for null after a push.
    Rig rig = Wire(kDivide, {ctFloatArray, ctInt}, ctFloatArray);
    rig.in[0]->SetGraph({2.0f});
    rig.in[1]->m_int = 2;
    rig.in[0]->Send(NextId());
    EXPECT_EQ(rig.out->Graph(NextId()), nullptr);
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    // An empty source buffer holds one 0.0, and so does the result.
    Rig empty = Wire(kDivide, {ctFloatArray, ctFloat}, ctFloatArray);
    empty.in[0]->SetGraph({});
    empty.in[1]->m_float = 2.0f;
    empty.in[0]->Send(NextId());
    CFloatBuffer* result = empty.out->Graph(NextId());
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->m_count, 1);
    EXPECT_EQ(result->m_data[0], 0.0f);
}

TEST_F(GeneralDivideTest, ASourceCountThatCannotBeAllocatedGivesOneElement) {
    // The source claims more elements than can be allocated; the result is filled by its own
    // count, so only the first element is read.
    Rig rig = Wire(kDivide, {ctFloatArray, ctFloat}, ctFloatArray);
    rig.in[0]->SetGraph({6.0f, 8.0f});
    // Only the count is raised; the buffer still holds two floats. A loop that trusted this count
    // would read far past them.
    rig.in[0]->m_graph->m_count = CFloatBuffer::kMaxCount;
    rig.in[1]->m_float = 2.0f;
    rig.in[0]->Send(NextId());
    CFloatBuffer* result = rig.out->Graph(NextId());
    ASSERT_NE(result, nullptr);
    // The result falls back to one element, 6 / 2 = 3, instead of null.
    ASSERT_EQ(result->m_count, 1);
    EXPECT_EQ(result->m_data[0], 3.0f);
    // Puts the true count back, so that the buffer describes its two floats again before anything
    // else uses it.
    rig.in[0]->m_graph->m_count = 2;
}

} // namespace
} // namespace valuetest

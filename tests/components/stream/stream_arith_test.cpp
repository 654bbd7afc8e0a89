/*
 * Builds small graphs of arithmetic and comparison instances and checks what their compiled code
 * computes. Values go in through sources, pass through the operator under test and come out at a
 * Mono to Float tap, while the lanes are also read directly. Links come first, then Build, then
 * Step; only after that do the tap and the lanes hold a result. Other tests look at the code
 * objects themselves: their stages, variables, sharing and release. The last two need no Build,
 * since names and pin types can be read from the instances as they stand.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "asm/code.h"
#include "components/stream/stream_arith.h"
#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// A comparison that holds sets all 32 bits of its lane. Read as a float this pattern is a NaN,
// which equals nothing, so such results have to be compared as bits.
constexpr std::uint32_t kTrue = 0xFFFFFFFFu;

struct OpCase {
    int typeId;
    float a, b;
    float expected;         // compared as a value (NaN matches NaN) unless bits are given
    std::uint32_t bits = 0; // expected lane bits when useBits
    // When set, expected is ignored and bits decides. Besides the comparison masks, the signed
    // zeros need it: -0.0f == 0.0f holds by value, so only the bits tell which operand Min or Max
    // passed on.
    bool useBits = false;
};

// Lane 0 of each operator, read by Mono to Float after one sample.
const OpCase kOps[] = {
    {15, 1.5f, 2.25f, 3.75f},  // Add (stream)
    {298, 1.5f, 2.25f, 3.75f}, // Add (mono): same code
    {295, 1.0f, 3.5f, -2.5f},  // Sub
    {297, 1.0f, 3.5f, -2.5f},
    {20, 1.5f, -4.0f, -6.0f}, // Mult
    {78, 1.5f, -4.0f, -6.0f},
    {294, 7.0f, 2.0f, 3.5f}, // Div
    {296, 1.0f, 0.0f, kInf}, // divide by zero
    {294, 0.0f, 0.0f, kNaN},
    {86, 2.0f, -3.0f, -3.0f}, // Min
    {86, kNaN, 5.0f, 5.0f},   // either operand NaN: the second
    {86, 5.0f, kNaN, kNaN},
    {307, -0.0f, 0.0f, 0.0f, 0x00000000u, true}, // both zeros: the second
    {85, 2.0f, -3.0f, 2.0f},                     // Max
    {308, 0.0f, -0.0f, -0.0f, 0x80000000u, true},
    {85, kNaN, 1.0f, 1.0f},
    {318, 1.0f, 2.0f, 0, kTrue, true}, // Less
    {318, 2.0f, 2.0f, 0, 0u, true},
    {318, 1.0f, kNaN, 0, 0u, true},
    {322, 1.0f, 2.0f, 0, kTrue, true},
    {319, 2.0f, 2.0f, 0, kTrue, true}, // Less or Equal
    {323, 3.0f, 2.0f, 0, 0u, true},
    {320, 3.0f, 2.0f, 0, kTrue, true}, // Greater: not less than or equal
    {324, 2.0f, 2.0f, 0, 0u, true},
    {320, kNaN, 2.0f, 0, kTrue, true},
    {321, 2.0f, 2.0f, 0, kTrue, true}, // Greater or Equal: not less than
    {321, 1.0f, kNaN, 0, kTrue, true},
    {325, 1.0f, 2.0f, 0, 0u, true},
};

class StreamArithTest : public StreamDspTest {};

TEST_F(StreamArithTest, OperatorsThroughMonoToFloat) {
    for (const OpCase& c : kOps) {
        SCOPED_TRACE(testing::Message() << "type " << c.typeId << " a " << c.a << " b " << c.b);
        CValueSource* a = Source(c.a);
        CValueSource* b = Source(c.b);
        CInst* op = Add(c.typeId);
        auto* tap = Add<CInstMonoToFloat>(227);
        // Stops the test on a null instance before Link is given it.
        ASSERT_TRUE(op && tap);
        Link(a, 0, op, 0);
        Link(b, 0, op, 1);
        Link(op, 0, tap, 0);
        Build();
        Step();
        const float got = tap->GetSample();
        // The bit cases go first, then the NaN ones, because EXPECT_EQ on two NaNs fails. The row
        // {86, 5, NaN} takes the second branch, {294, 7, 2} the last one with 3.5.
        if (c.useBits)
            EXPECT_EQ(BitsOf(got), c.bits);
        else if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.expected);
        // Every lane computes the same (the mirrors fill all four).
        for (int lane = 1; lane < 4; ++lane)
            EXPECT_EQ(LaneBits(op, 0, lane), BitsOf(got)) << "lane " << lane;
        ClearRoot();
    }
}

// 2147483647 + 1 does not saturate: it wraps to -2147483648, in every lane.
TEST_F(StreamArithTest, PolyIntAddWrapsAround) {
    CValueSource* a = Source(0, 2147483647);
    CValueSource* b = Source(0, 1);
    auto* ia = Add(644);
    auto* ib = Add(644);
    CInst* sum = Add(640);
    Link(a, 1, ia, 0);
    Link(b, 1, ib, 0);
    Link(ia, 0, sum, 0);
    Link(ib, 0, sum, 1);
    ia->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    ib->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(sum, 0, tap, 0);
    Build();
    Step();
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(int(LaneBits(sum, 0, lane)), std::numeric_limits<int>::min()) << lane;
    // The tap hands the integer's bits on unconverted. As a float 0x80000000 is -0.0, which a
    // comparison by value could not tell from 0.0.
    EXPECT_EQ(BitsOf(tap->GetSample()), 0x80000000u);
}

TEST_F(StreamArithTest, PolyInvertIsTheReciprocalEstimate) {
    CValueSource* a = Source(4.0f);
    CInst* inv = Add(38);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(a, 0, inv, 0);
    Link(inv, 0, tap, 0);
    Build();
    Step();
    // The estimate may be off by a relative 1.5 / 4096, so around 0.25 the allowance is about
    // 0.00009. An exact comparison would be wrong here.
    EXPECT_NEAR(tap->GetSample(), 0.25f, 0.25f * std::ldexp(1.5f, -12));
    // The new value needs no second Build, just a Step. The estimate of 1 / 0 is infinity, without
    // any tolerance.
    a->Send(0.0f);
    Step();
    EXPECT_EQ(tap->GetSample(), kInf);
}

// The 21 bytes are three instructions of 7 bytes each, all in stage 1.
TEST_F(StreamArithTest, MultiplyCodeIsTwentyOneBytes) {
    auto* mult = Add<CInstDynBase2>(20);
    ASSERT_NE(mult->m_pCode, nullptr);
    CCode* code = mult->m_pCode;
    ASSERT_EQ(code->GetStageLength(1), 21);
    const BYTE* s = code->GetStage(1);
    const BYTE opcodes[3][3] = {{0x0F, 0x28, 0x85}, {0x0F, 0x59, 0x85}, {0x0F, 0x29, 0x85}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(s + 7 * i, opcodes[i], 3), 0) << i;
    for (int stage : {0, 2, 3})
        EXPECT_EQ(code->GetStageLength(stage), 0) << stage;
    const char* names[] = {"in0", "in1", "out0"};
    for (int i = 0; i < 3; ++i) {
        CVar* v = code->FindVar(names[i]);
        ASSERT_NE(v, nullptr) << names[i];
        // Checked before use 0 is asked for. The uses lie at 3, 10 and 17, right behind the three
        // bytes compared above in each instruction.
        ASSERT_EQ(v->GetUseCount(), 1);
        EXPECT_EQ(v->GetUseOffset(0), 3 + 7 * i);
        EXPECT_EQ(v->GetUseLane(0), 0);
    }
}

TEST_F(StreamArithTest, SharedCodeIsClonedAndReadsInPlace) {
    CValueSource* a = Source(2.0f);
    auto* add1 = Add<CInstDynBase2>(15);
    auto* add2 = Add<CInstDynBase2>(15);
    ASSERT_NE(CInstDynAdd::s_pSharedCode, nullptr);
    ASSERT_NE(add1->m_pCode, add2->m_pCode);
    for (int stage = 0; stage < 4; ++stage) {
        // Equal lengths are asserted first, so that memcmp stays inside both buffers.
        ASSERT_EQ(add1->m_pCode->GetStageLength(stage), CInstDynAdd::s_pSharedCode->GetStageLength(stage));
        EXPECT_EQ(std::memcmp(add1->m_pCode->GetStage(stage), CInstDynAdd::s_pSharedCode->GetStage(stage),
                              size_t(add1->m_pCode->GetStageLength(stage))),
                  0);
    }
    Link(a, 0, add1, 0);
    Link(a, 0, add1, 1);
    // The second input of add2 stays unlinked and counts as 0 in the sum.
    Link(a, 0, add2, 0);
    CInst* sum = Add(15);
    Link(add1, 0, sum, 0);
    Link(add2, 0, sum, 1);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(sum, 0, tap, 0);
    // Offsets and variable addresses are compared only after this call, once the layout has given
    // the source its slot.
    Build();
    // Both read the one mirror slot of the source: no copy is made.
    const int slot = a->GetOutput(0)->R2L_GetOffset();
    EXPECT_EQ(add1->m_pCode->FindVar("in0")->m_nAddress, slot);
    EXPECT_EQ(add2->m_pCode->FindVar("in0")->m_nAddress, slot);
    Step();
    EXPECT_EQ(tap->GetSample(), 6.0f); // (2 + 2) + (2 + 0)
    // The last engine's going releases the class's object.
    m_synth.reset();
    // The pointer is static, so it can still be read once m_synth is empty.
    EXPECT_EQ(CInstDynAdd::s_pSharedCode, nullptr);
}

TEST_F(StreamArithTest, WithoutEngineNothingIsCompiled) {
    CSymbol* symbol = nullptr;
    {
        // Made only to borrow its symbol for the instance built by hand below.
        CInst* probe = Add(15);
        symbol = probe->m_pSymbol;
    }
    // With a null engine no code is made, yet the type name still comes from the symbol. These two
    // instances come from plain new, so the test deletes them itself.
    auto* loose = new CInstDynAdd(nullptr, nullptr, symbol, 0, 0);
    EXPECT_EQ(loose->m_pCode, nullptr);
    EXPECT_EQ(loose->GetTypeName(), "Stream Add");
    delete loose;
    // Without a symbol the name is empty, and asking for it must not fail.
    auto* bare = new CInstDynAdd(nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(bare->GetTypeName(), "");
    delete bare;
}

// The comparisons have separate Stream and Mono names (318 and 322), whereas Add is "Stream Add"
// under both 15 and 298.
TEST_F(StreamArithTest, NamesByTypeId) {
    struct {
        int typeId;
        const char* name;
    } names[] = {{15, "Stream Add"},
                 {298, "Stream Add"},
                 {295, "Stream Subtract"},
                 {20, "Stream Multiply"},
                 {294, "Stream Divide"},
                 {86, "Stream Min"},
                 {308, "Stream Max"},
                 {640, "Poly Int Add"},
                 {38, "Poly Invert"},
                 {321, "Stream Greater or Equal To"},
                 {325, "Mono Greater or Equal To"},
                 {320, "Stream Greater"},
                 {324, "Mono Greater"},
                 {319, "Stream Less or Equal To"},
                 {323, "Mono Less or Equal To"},
                 {318, "Stream Less"},
                 {322, "Mono Less"}};
    for (const auto& n : names)
        EXPECT_EQ(Add(n.typeId)->GetTypeName(), n.name) << n.typeId;
}

// The output's new type decides the operands': PolyBoolean gives Poly, MonoBoolean Mono,
// anything else Stream; the operand type travels upstream.
TEST_F(StreamArithTest, ComparisonRetypesItsOperands) {
    // Type set on the output, then the type expected on both operands. The pair 44 and 39 stands
    // for the "anything else" case.
    struct {
        int given, operand;
    } cases[] = {{25, 5}, {31, 6}, {44, 39}};
    for (const auto& c : cases) {
        CInst* upstream = Add(15);
        CInst* less = Add(318);
        Link(upstream, 0, less, 0);
        // Called on the comparison alone, after the link, so the type can reach the upstream Add.
        // Given 31, both inputs become 6, the unlinked one too, and so does the output of the Add.
        less->R2L_SetInOutType(m_synth->NextTriggerId(), c.given, 0);
        EXPECT_EQ(less->GetInput(0)->GetType(), c.operand) << c.given;
        EXPECT_EQ(less->GetInput(1)->GetType(), c.operand) << c.given;
        EXPECT_EQ(less->GetOutput(0)->GetType(), c.given);
        EXPECT_EQ(upstream->GetOutput(0)->GetType(), c.operand) << c.given;
        ClearRoot();
    }
}

} // namespace
} // namespace streamtest

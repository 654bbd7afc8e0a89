/*
 * Drives the float and int conversions, pack and unpack, and the array reader through a real
 * engine. A test links value sources into the component and on to a tap, builds, steps one sample,
 * then reads the lanes in the data area, the tap or both. The parameterised suites run once per
 * instruction form, with g_hasSse2 set before any component is made. Int and array sources are
 * plain fields, so the tests follow each change with L2R_TriggerId on the receiving input.
 */
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "asm/code.h"
#include "components/stream/stream_convert.h"
#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Poly to PolyInt: nearest, ties to even; out of range and NaN give the indefinite integer.
TEST_P(StreamFormTest, PolyToPolyIntRoundsToNearestEven) {
    struct {
        float in;
        int out;
    } cases[] = {{2.5f, 2},    {3.5f, 4},       {-0.5f, 0},       {-1.5f, -2},     {1.25f, 1},
                 {-7.75f, -8}, {3e9f, INT_MIN}, {-3e9f, INT_MIN}, {kNaN, INT_MIN}, {16777216.0f, 16777216}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CValueSource* s = Source(c.in);
        CInst* conv = Add(185);
        auto* tap = Add<CInstMonoToFloat>(227);
        Link(s, 0, conv, 0);
        Link(conv, 0, tap, 0);
        Build();
        Step();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(int(LaneBits(conv, 0, lane)), c.out) << lane;
        // Compared as bits because the lane holds an int: INT_MIN is 0x80000000, which read as a
        // float is -0.0f and would compare equal to 0.
        EXPECT_EQ(int(BitsOf(tap->GetSample())), c.out);
        // Deletes the components, so s, conv and tap dangle from here and the next case links into
        // an empty root.
        ClearRoot();
    }
}

// Int to PolyInt then PolyInt to Poly: the int in every lane, then its nearest float.
TEST_P(StreamFormTest, IntToPolyIntToPoly) {
    struct {
        int in;
        float out;
    } cases[] = {{7, 7.0f}, {-3, -3.0f}, {INT_MAX, 2147483648.0f}, {16777217, 16777216.0f}};
    // Floats carry 24 significant bits: INT_MAX (2147483647) rounds up to 2^31, and 16777217 (2^24
    // + 1) lies halfway between two floats and goes to the even one, 16777216.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CValueSource* s = Source(0, c.in);
        auto* toInt = Add<CInstIntToPolyInt>(644);
        CInst* toFloat = Add(186);
        auto* tap = Add<CInstMonoToFloat>(227);
        Link(s, 1, toInt, 0);
        Link(toInt, 0, toFloat, 0);
        Link(toFloat, 0, tap, 0);
        toInt->L2R_TriggerId(m_synth->NextTriggerId(), 0);
        Build();
        Step();
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(int(LaneBits(toInt, 0, lane)), c.in) << lane;
            EXPECT_EQ(Lane(toFloat, 0, lane), c.out) << lane;
        }
        EXPECT_EQ(tap->GetSample(), c.out);
        // A new value reaches the running program without a rebuild.
        s->m_int = 5;
        // Writing m_int notifies nobody; the trigger must come after it and before the Step.
        toInt->L2R_TriggerId(m_synth->NextTriggerId(), 0);
        Step();
        EXPECT_EQ(tap->GetSample(), 5.0f);
        ClearRoot();
    }
}

TEST_P(StreamFormTest, PackThenUnpackGivesTheFourSignalsBack) {
    CInst* pack = Add(205);
    CInst* unpack = Add(206);
    CInstMonoToFloat* taps[4];
    for (int k = 0; k < 4; ++k) {
        // Inputs 0 to 3 get 1.5, 3, 4.5 and 6, all different so that swapped lanes show, and all
        // exact in a float so that EXPECT_EQ is fair.
        Link(Source(float(k + 1) * 1.5f), 0, pack, k);
        taps[k] = Add<CInstMonoToFloat>(227);
        Link(unpack, k, taps[k], 0);
    }
    Link(pack, 0, unpack, 0);
    Build();
    Step();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Lane(pack, 0, k), float(k + 1) * 1.5f) << k;
        EXPECT_EQ(taps[k]->GetSample(), float(k + 1) * 1.5f) << k;
    }
}

// Make must run first in each test that uses Read or Load, since the component pointers are null
// until then.
class GraphToPolyTest : public StreamFormTest {
protected:
    // Float Array to Poly with its array source and an index made by Int to PolyInt.
    void Make() {
        m_array = Source();
        m_index = Source();
        m_toIndex = Add<CInstIntToPolyInt>(644);
        m_reader = Add<CInstGraphToPoly>(184);
        m_tap = Add<CInstMonoToFloat>(227);
        Link(m_index, 1, m_toIndex, 0);
        Link(m_array, 2, m_reader, 0);
        Link(m_toIndex, 0, m_reader, 1);
        Link(m_reader, 0, m_tap, 0);
        Build();
    }
    float Read(int index) {
        m_index->m_int = index;
        m_toIndex->L2R_TriggerId(m_synth->NextTriggerId(), 0);
        Step();
        return m_tap->GetSample();
    }
    // Only hands the array over; no sample runs here, so the effect shows in the next Read.
    void Load(std::vector<float> values) {
        m_array->m_array = std::move(values);
        m_reader->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    }

    CValueSource* m_array = nullptr;
    CValueSource* m_index = nullptr;
    CInstIntToPolyInt* m_toIndex = nullptr;
    CInstGraphToPoly* m_reader = nullptr;
    CInstMonoToFloat* m_tap = nullptr;
};

TEST_P(GraphToPolyTest, IndexWrapsAndShortArraysKeepTheRest) {
    Make();
    std::vector<float> full(2048);
    // Each entry encodes its own index, and none is negative, so the values loaded later cannot be
    // mistaken for these.
    for (int i = 0; i < 2048; ++i)
        full[size_t(i)] = float(i) + 0.5f;
    Load(full);
    EXPECT_EQ(Read(0), 0.5f);
    EXPECT_EQ(Read(2047), 2047.5f);
    // The index wraps modulo 2048: 2050 reads entry 2, and -1 reads entry 2047.
    EXPECT_EQ(Read(2050), 2.5f);
    EXPECT_EQ(Read(-1), 2047.5f);
    Load({-1.0f, -2.0f, -3.0f});
    EXPECT_EQ(Read(1), -2.0f);
    EXPECT_EQ(Read(2), -3.0f);
    // The three values replaced entries 0 to 2 only; entry 3 still holds 3.5 from the full load.
    EXPECT_EQ(Read(3), 3.5f);
    // An empty or missing array leaves the table.
    Load({});
    EXPECT_EQ(Read(0), -1.0f);
    // Makes the source answer a null pointer, where the step above gave a valid but empty vector.
    m_array->m_hasArray = false;
    m_reader->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    EXPECT_EQ(Read(0), -1.0f);
}

TEST_P(GraphToPolyTest, EachInstanceReadsItsOwnTable) {
    Make();
    auto* other = Add<CInstGraphToPoly>(184);
    auto* otherTap = Add<CInstMonoToFloat>(227);
    Link(m_toIndex, 0, other, 1);
    Link(other, 0, otherTap, 0);
    // Make has already built once, without the second reader; building again takes it into the
    // program.
    Build();
    m_reader->m_table[4] = 11.0f;
    other->m_table[4] = 22.0f;
    // One step runs both readers on the shared index, so the returned value is not needed.
    Read(4);
    EXPECT_EQ(m_tap->GetSample(), 11.0f);
    EXPECT_EQ(otherTap->GetSample(), 22.0f);
}

// The shared text holds the placeholder at the four places; each copy holds its own cell.
TEST_P(GraphToPolyTest, PlaceholderOffsetsArePatchedInTheCopy) {
    auto* a = Add<CInstGraphToPoly>(184);
    ASSERT_NE(CInstGraphToPoly::s_pSharedCode, nullptr);
    ASSERT_NE(a->m_pCode, nullptr);
    const BYTE* shared = CInstGraphToPoly::s_pSharedCode->GetStage(1);
    const BYTE* own = a->m_pCode->GetStage(1);
    EXPECT_EQ(CInstGraphToPoly::s_pSharedCode->GetStageLength(1), 1 + 4 * 33 + 1);
    for (int offset : CInstGraphToPoly::kPatchOffsets) {
        int placeholder = 0;
        DWORD cell = 0;
        // Copied bytewise because an operand inside machine code need not be aligned.
        std::memcpy(&placeholder, shared + offset, 4);
        std::memcpy(&cell, own + offset, 4);
        EXPECT_EQ(placeholder, CInstGraphToPoly::kPlaceholder) << offset;
        // The patched operand is the address of the m_tableAddress field, not of the table; that
        // field in turn holds the table's address, as checked below.
        EXPECT_EQ(cell, Addr32(&a->m_tableAddress)) << offset;
    }
    EXPECT_EQ(a->m_tableAddress, Addr32(a->m_table));
}

INSTANTIATE_TEST_SUITE_P(Forms, StreamFormTest, testing::Bool(), FormName);
// A derived fixture is a suite of its own, so its tests need their own instantiation to run in
// both forms.
INSTANTIATE_TEST_SUITE_P(Forms, GraphToPolyTest, testing::Bool(), FormName);

// Each form has its own shared object: a copy never carries the form of another flag, and the
// last engine's going releases them.
TEST_F(StreamDspTest, ConversionFormFollowsTheFlag) {
    auto* sse = Add<CInstDynBase2>(185);
    ASSERT_NE(sse->m_pCode, nullptr);
    EXPECT_EQ(sse->m_pCode->GetStageLength(1), 8 + 7); // cvtps2dq, movaps
    // Switched between the two creations, since the form is chosen when a component is made;
    // TearDown sets the flag back from CheckSse2.
    g_hasSse2 = 0;
    auto* x87 = Add<CInstDynBase2>(185);
    ASSERT_NE(x87->m_pCode, nullptr);
    EXPECT_EQ(x87->m_pCode->GetStageLength(1), 4 * (6 + 6)); // fld, fistp per lane
    EXPECT_NE(CInstPolyToPolyInt::s_sharedCode.Get(true), nullptr);
    EXPECT_NE(CInstPolyToPolyInt::s_sharedCode.Get(false), nullptr);
    // Neither sse nor x87 may be used after this, only the static holder; the second reset in
    // TearDown finds an empty pointer and does nothing.
    m_synth.reset();
    EXPECT_EQ(CInstPolyToPolyInt::s_sharedCode.Get(true), nullptr);
    EXPECT_EQ(CInstPolyToPolyInt::s_sharedCode.Get(false), nullptr);
}

} // namespace
} // namespace streamtest

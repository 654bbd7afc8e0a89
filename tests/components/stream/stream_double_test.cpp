#include <cmath>
#include <cstring>
#include <limits>

#include "components/stream/stream_double.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class StreamDoubleTest : public StreamDspTest {
protected:
    // Lane k of a double output: the 8 bytes at offset + 8k.
    double DLane(CInst* c, int out, int lane) {
        double d;
        std::memcpy(&d, Data() + c->R2L_GetOffset(out) + 8 * lane, sizeof d);
        return d;
    }
    // A float source widened to a double stream.
    CInst* Widened(float value) {
        CInst* s2d = Add(520);
        Link(Source(value), 0, s2d, 0);
        return s2d;
    }
    // A Mono to Float tap closing the section after c (through Double to Stream when asked).
    CInst* Tap(CInst* c, bool narrowFirst) {
        if (narrowFirst) {
            CInst* narrow = Add(521);
            Link(c, 0, narrow, 0);
            c = narrow;
        }
        CInst* tap = Add(227);
        Link(c, 0, tap, 0);
        return c;
    }
};

// Round to nearest, ties to even, in every lane; -0.5 keeps its sign.
TEST_F(StreamDoubleTest, RoundNearest) {
    struct {
        float in;
        double out;
    } cases[] = {{2.5f, 2.0}, {3.5f, 4.0}, {-0.5f, -0.0}, {-2.5f, -2.0}, {1.25f, 1.0}, {1e9f, 1e9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ClearRoot();
        CInst* round = Add(523);
        Link(Widened(c.in), 0, round, 0);
        Tap(round, true);
        Build();
        Step();
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(DLane(round, 0, lane), c.out) << "lane " << lane;
            EXPECT_EQ(std::signbit(DLane(round, 0, lane)), std::signbit(c.out));
        }
    }
}

// Add, subtract and multiply in double precision against the same sums in double; Double to
// Stream rounds each lane to a float, so 1e240 becomes infinity.
TEST_F(StreamDoubleTest, ArithmeticAndConversions) {
    struct {
        int typeId;
        double (*op)(double, double);
    } ops[] = {{522, [](double a, double b) { return a + b; }},
               {524, [](double a, double b) { return a - b; }},
               {525, [](double a, double b) { return a * b; }}};
    const float a = 16777216.0f, b = 1.0f / 3.0f;
    for (const auto& o : ops) {
        SCOPED_TRACE(o.typeId);
        ClearRoot();
        CInst* op = Add(o.typeId);
        CInst* narrow = Add(521);
        Link(Widened(a), 0, op, 0);
        Link(Widened(b), 0, op, 1);
        Link(op, 0, narrow, 0);
        Tap(narrow, false);
        Build();
        Step();
        const double want = o.op(double(a), double(b));
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(DLane(op, 0, lane), want) << "lane " << lane;
            EXPECT_EQ(Lane(narrow, 0, lane), float(want)) << "lane " << lane;
        }
    }
    ClearRoot();
    CInst* x = Widened(1e30f);
    CInst* m1 = Add(525);
    CInst* m2 = Add(525);
    CInst* m3 = Add(525);
    CInst* narrow = Add(521);
    Link(x, 0, m1, 0);
    Link(x, 0, m1, 1);
    Link(m1, 0, m2, 0);
    Link(m1, 0, m2, 1);
    Link(m2, 0, m3, 0);
    Link(m2, 0, m3, 1);
    Link(m3, 0, narrow, 0);
    Tap(narrow, false);
    Build();
    Step();
    EXPECT_DOUBLE_EQ(DLane(m3, 0, 0), double(1e30f) * double(1e30f) * double(1e30f) * double(1e30f) *
                                          double(1e30f) * double(1e30f) * double(1e30f) * double(1e30f));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Lane(narrow, 0, lane), std::numeric_limits<float>::infinity());
}

// Double outputs take 32 bytes of data area, Double to Stream's 16; HPCounter has no code.
TEST_F(StreamDoubleTest, LayoutNamesAndHpCounter) {
    CInst* add = Add(522);
    CInst* narrow = Add(521);
    CInst* widen = Widened(1.0f);
    auto* counter = Add<CInstDynBase2>(519);
    ASSERT_TRUE(add && narrow && counter);
    EXPECT_EQ(static_cast<CInstDynBase2*>(add)->GetOutputBytes(), 32);
    EXPECT_EQ(static_cast<CInstDynBase2*>(widen)->GetOutputBytes(), 32);
    EXPECT_EQ(static_cast<CInstDynBase2*>(narrow)->GetOutputBytes(), 16);
    EXPECT_EQ(counter->m_pCode, nullptr);
    EXPECT_EQ(add->GetTypeName(), "Double Stream Add");
    EXPECT_EQ(Add(524)->GetTypeName(), "Double Stream Subtract");
    EXPECT_EQ(Add(525)->GetTypeName(), "Double Stream Multiply");
    EXPECT_EQ(counter->GetTypeName(), "HPCounter");
    auto* loose = new CInstDynDAdd(nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(loose->GetTypeName(), "");
    delete loose;
    // The Add text written out for the four lanes.
    auto* dadd = static_cast<CInstDynBase2*>(add);
    EXPECT_EQ(dadd->m_codeText,
              "dfld in0[0];dfld in1[0];fadd;dfstp out0[0];dfld in0[2];dfld in1[2];fadd;dfstp out0[2];"
              "dfld in0[4];dfld in1[4];fadd;dfstp out0[4];dfld in0[6];dfld in1[6];fadd;dfstp out0[6];");
    // A sum and its successor reading it do not overlap in the data area.
    CInst* next = Add(522);
    Link(widen, 0, add, 0);
    Link(widen, 0, add, 1);
    Link(add, 0, next, 0);
    Link(add, 0, next, 1);
    Link(counter, 0, narrow, 0);
    Tap(narrow, false);
    Tap(next, true);
    Build();
    Step();
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(DLane(add, 0, lane), 2.0);
        EXPECT_EQ(DLane(next, 0, lane), 4.0);
    }
}

} // namespace
} // namespace streamtest

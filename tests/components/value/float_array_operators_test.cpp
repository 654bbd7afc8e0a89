// Float array operators: the three propagation styles, the audio lock of Add and Subtract, and
// the figures of each computation.
#include "components/value/float_array_operators.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "components/value/value_base.h"
#include "components/value/value_test_kit.h"
#include "platform/base/archive.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

// Type ids handed to Add and Wire, which create the component under test. They also label
// failures, since most checks print the id of the case.
constexpr int kAdd = 359, kSubtract = 548, kMult = 358, kAddArray = 360, kSubArray = 549, kMultArray = 502,
              kAbs = 547, kDecibel = 229, kMin = 550, kMax = 232, kSum = 148, kSort = 147, kNorm = 195,
              kShift = 454, kSection = 168, kResample = 529, kToPoints = 242;

using Floats = std::vector<float>;
using Pushes = std::vector<std::pair<int, int>>;

class FloatArrayOpTest : public ValueTest {
protected:
    // Pulls output 0 with a fresh id, so no earlier pull or trigger can have used it. A null array
    // and an empty one both come back as empty, so a test that must tell them apart has to call
    // R2L_GetFloatArray itself. For the cached operators this pull outside a multi-link delivery
    // shows the stored result and does not recompute it.
    Floats Result(CInst* c) {
        std::vector<float>* v = c->R2L_GetFloatArray(NextId(), 0);
        return v ? *v : Floats{};
    }
};

// Each cached operator: computes on a new trigger and sends its id; a pull with a new id
// recomputes only inside a multi-link delivery, once per id.
TEST_F(FloatArrayOpTest, CachedOperatorsRecomputeOnPullOnlyInNestedSend) {
    struct Case {
        int type;
        int second; // type of input 1
        float (*op)(float, float);
    };
    const Case cases[] = {
        {kAdd, ctFloat, [](float a, float b) { return a + b; }},
        {kSubtract, ctFloat, [](float a, float b) { return a - b; }},
        {kMult, ctFloat, [](float a, float b) { return a * b; }},
        {kAddArray, ctFloatArray, [](float a, float b) { return a + b; }},
        {kSubArray, ctFloatArray, [](float a, float b) { return a - b; }},
        {kMultArray, ctFloatArray, [](float a, float b) { return a * b; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Rig r = Wire(c.type, {ctFloatArray, c.second}, ctFloatArray);
        // Writes b both as a float and as an array, so one helper serves the operators with a
        // scalar second input and those with an array. Both arrays have two equal elements, which
        // lets expect build the whole result from one call of op.
        auto set = [&](float a, float b) {
            r.in[0]->m_floats = {a, a};
            r.in[1]->m_float = b;
            r.in[1]->m_floats = {b, b};
        };
        auto expect = [&](float a, float b) { return Floats{c.op(a, b), c.op(a, b)}; };

        // Never computed: the first pull computes with its id.
        auto* fresh = Add<CInstCachedArrayOp>(c.type);
        // -2 is the trigger id of an operator that has never computed. It makes the first pull
        // compute even outside a multi-link delivery, where a pull with a new id otherwise gets
        // the stored result.
        ASSERT_EQ(fresh->m_lastTriggerId, -2);
        const int first = NextId();
        // Nothing is linked to this operator, so its result is empty, yet the pointer is not null.
        // The pull still counts as a computation: both ids below take its id.
        EXPECT_TRUE(fresh->R2L_GetFloatArray(first, 0)->empty());
        EXPECT_EQ(fresh->m_lastTriggerId, first);
        EXPECT_EQ(fresh->m_lastPullId, first);

        const int wave = NextId();
        set(4, 5);
        r.c->L2R_TriggerId(wave, 0);
        r.c->L2R_TriggerId(wave, 1); // same wave again: ignored
        EXPECT_EQ(r.out->PushIds(), std::vector<int>{wave});
        EXPECT_EQ(r.in[0]->PullsWith(wave), 1);
        // The pull with the id of the push is answered from the stored result, which is why the
        // count of pulls on input 0 stays at 1 below.
        EXPECT_EQ(*r.out->GetInput(0)->R2L_GetFloatArray(wave), expect(4, 5));
        EXPECT_EQ(r.in[0]->PullsWith(wave), 1);

        // A new wave pulled outside a multi-link delivery gets the previous result.
        set(6, 7);
        const int outside = NextId();
        EXPECT_EQ(*r.out->GetInput(0)->R2L_GetFloatArray(outside), expect(4, 5));
        EXPECT_EQ(r.in[0]->PullsWith(outside), 0);

        // Inside one it recomputes, once for the id.
        m_synth->m_sendDepth = 1;
        // The depth raised by hand makes the engine look as if it were inside a multi-link
        // delivery; the next test gets there with real links.
        const int inside = NextId();
        EXPECT_EQ(*r.out->GetInput(0)->R2L_GetFloatArray(inside), expect(6, 7));
        set(8, 9);
        // The inputs now hold 8 and 9, but the id was already served, so the result for 6 and 7
        // stands and the source is not pulled again.
        EXPECT_EQ(*r.out->GetInput(0)->R2L_GetFloatArray(inside), expect(6, 7));
        EXPECT_EQ(r.in[0]->PullsWith(inside), 1);
        // Must go back to 0 before the next case, whose pull outside a delivery would otherwise
        // recompute and miss the expected old result.
        m_synth->m_sendDepth = 0;
    }
}

// A source fanned out to the operator and to a reader: the reader's pull with the delivery's id
// finds the operator's fresh result whichever link is served first.
TEST_F(FloatArrayOpTest, CachedOperatorInRealFanOut) {
    CValueSource* source = AddSource({ctFloatArray});
    CInst* mult = Add(kMult);
    CValueSource* factor = AddSource({ctFloat});
    CPushProbe* reader = AddProbe({ctFloatArray, ctFloatArray});
    // The reader is linked before the operator, so it is served first and pulls the operator
    // before the source's push has reached it. With the two links swapped the test would not cover
    // the hard case.
    Link(source, 0, reader, 0);
    Link(source, 0, mult, 0);
    Link(factor, 0, mult, 1);
    Link(mult, 0, reader, 1);
    factor->m_float = 2;
    source->m_floats = {1, 2};
    // Gives the operator an older result, {2, 4}, before the source changes. A stale answer in the
    // fan-out would then show as {2, 4} instead of {6, 8}.
    mult->L2R_TriggerId(NextId(), 0);
    source->m_floats = {3, 4};
    std::vector<Floats> seen;
    reader->m_onPush = [&](int id, int in) {
        if (in == 0) // the reader hears the source first and pulls the operator at once
            seen.push_back(*reader->GetInput(1)->R2L_GetFloatArray(id));
    };
    const int id = NextId();
    source->Send(id);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Floats{6, 8}));
    // The operator already computed for this id when the reader pulled it, and must still send the
    // id on when the source's push reaches it.
    EXPECT_EQ(reader->m_pushes.back(), std::make_pair(id, 1));
}

TEST_F(FloatArrayOpTest, CachedFigures) {
    struct Case {
        int type;
        // Whether input 0 and input 1 get a link. An array that is linked but empty is a different
        // case from no link at all.
        bool hasA, hasB;
        Floats a, b;
        float f;
        Floats expected;
    };
    // Array Add and Subtract give the length of the longer input and copy the tail that has no
    // partner: {1, 2} + {10, 20, 30} is {11, 22, 30}. Array Mult stops at the shorter one, so a
    // missing b leaves nothing. The scalar operators follow the length of a and are empty without
    // it.
    const Case cases[] = {
        {kSubArray, true, true, {1, 2, 3}, {1}, 0, {0, 2, 3}},
        {kSubArray, false, true, {}, {1, 2}, 0, {1, 2}}, // a lone b is copied, not negated
        {kSubArray, true, false, {1, 2}, {}, 0, {1, 2}},
        {kSubArray, false, false, {}, {}, 0, {}},
        {kAddArray, true, true, {1, 2}, {10, 20, 30}, 0, {11, 22, 30}},
        {kMultArray, true, true, {1, 2, 3}, {2, 2, 2, 2, 2}, 0, {2, 4, 6}},
        {kMultArray, true, false, {1, 2, 3}, {}, 0, {}},
        {kAdd, false, false, {}, {}, 1, {}},
        {kSubtract, true, false, {1, 2}, {}, 0.5f, {0.5f, 1.5f}},
        {kMult, true, false, {1, -2}, {}, -3, {-3, 6}},
    };
    for (const Case& c : cases) {
        CInst* op = Add(c.type);
        const bool arrays = c.type == kAddArray || c.type == kSubArray || c.type == kMultArray;
        if (c.hasA) {
            CValueSource* a = AddSource({ctFloatArray});
            a->m_floats = c.a;
            Link(a, 0, op, 0);
        }
        // The scalar operators get their float source whatever hasB says; for them the flag only
        // appears in the failure message.
        if (c.hasB || !arrays) {
            CValueSource* b = AddSource({arrays ? ctFloatArray : ctFloat});
            b->m_floats = c.b;
            b->m_float = c.f;
            Link(b, 0, op, 1);
        }
        op->L2R_TriggerId(NextId(), 0);
        EXPECT_EQ(Result(op), c.expected) << c.type << " a " << c.hasA << " b " << c.hasB;
    }
}

// Float Array Add and Subtract compute under the engine's audio lock.
TEST_F(FloatArrayOpTest, AddAndSubtractWaitForTheAudioLock) {
    for (int type : {kAddArray, kSubArray}) {
        Rig r = Wire(type, {ctFloatArray, ctFloatArray}, ctFloatArray);
        r.in[0]->m_floats = {1};
        r.in[1]->m_floats = {1};
        // Forgets the pulls made while wiring, so that the zero count below speaks of the worker's
        // trigger alone.
        r.in[0]->m_pulls.clear();
        std::atomic<bool> done{false};
        m_synth->Lock();
        // The trigger needs a thread of its own, because this one holds the lock and has to look
        // on while the computation waits.
        std::thread worker([&] {
            r.c->L2R_TriggerId(600 + type, 0);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // These checks are EXPECT, not ASSERT: a return from here would leave the lock held and
        // destroy a thread that is still joinable, which ends the program.
        EXPECT_FALSE(done) << type;
        // No pull yet means that the lock is taken before the inputs are read, not just around the
        // arithmetic.
        EXPECT_EQ(r.in[0]->TotalPulls(), 0) << type;
        m_synth->Unlock();
        worker.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(Result(r.c), (Floats{type == kAddArray ? 2.0f : 0.0f})) << type;
    }
}

// Abs and Decibel compute at each trigger and start a wave of their own: the arriving id is used
// neither to pull the input nor to send the result.
TEST_F(FloatArrayOpTest, EagerComponentsSendNewIds) {
    struct Case {
        int type;
        Floats in, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Decibel is 20 * log10(x): 100 gives 40, and 0 gives minus infinity without being caught. The
    // sign of Abs of -0.0f is not tested, as -0.0f equals 0.
    for (const Case& c :
         {Case{kAbs, {-1.5f, 2, -0.0f}, {1.5f, 2, 0}}, Case{kDecibel, {1, 10, 100, 0}, {0, 20, 40, -inf}}}) {
        Rig r = Wire(c.type, {ctFloatArray}, ctFloatArray);
        r.in[0]->m_floats = c.in;
        r.c->L2R_TriggerId(610, 0);
        EXPECT_EQ(Result(r.c), c.out) << c.type;
        EXPECT_EQ(r.in[0]->PullsWith(610), 0) << c.type;
        ASSERT_EQ(r.out->m_pushes.size(), 1u);
        EXPECT_NE(r.out->m_pushes[0].first, 610);
        r.c->L2R_TriggerId(610, 0); // no filtering: a second send
        EXPECT_EQ(r.out->m_pushes.size(), 2u);
    }
    Rig db = Wire(kDecibel, {ctFloatArray}, ctFloatArray);
    db.in[0]->m_floats = {-1};
    db.c->L2R_TriggerId(611, 0);
    // The logarithm of a negative number is NaN, which compares unequal even to itself, so it
    // can't stand in the table above.
    EXPECT_TRUE(std::isnan(Result(db.c)[0]));
    CInst* lone = Add(kAbs);
    lone->L2R_TriggerId(612, 0);
    EXPECT_TRUE(Result(lone).empty());
}

// Output 0 is the index and output 1 the value. Of equal elements the first wins: {3, 1, 1, 2}
// gives index 1. An empty or missing array gives 0 for both. The maximum of {-2.7f} is -2.7f, so
// the search can't start from 0.
TEST_F(FloatArrayOpTest, MinAndMaxSendArrivingIdThroughBothOutputs) {
    struct Case {
        int type;
        bool linked;
        Floats in;
        int index;
        float value;
        // The value output read as an int, cut toward zero: 2.7f gives 2 and -2.7f gives -2, where
        // rounding down would give -3.
        int intValue;
    };
    for (const Case& c : {Case{kMin, true, {3, 1, 1, 2}, 1, 1, 1}, Case{kMin, true, {}, 0, 0, 0},
                          Case{kMin, false, {}, 0, 0, 0}, Case{kMax, true, {1, 2.7f, 2.7f}, 1, 2.7f, 2},
                          Case{kMax, true, {-2.7f}, 0, -2.7f, -2}}) {
        CInst* op = Add(c.type);
        if (c.linked) {
            CValueSource* s = AddSource({ctFloatArray});
            s->m_floats = c.in;
            Link(s, 0, op, 0);
        }
        CPushProbe* out = AddProbe({ctInt, ctFloat});
        Link(op, 0, out, 0);
        Link(op, 1, out, 1);
        out->m_pushes.clear();
        op->L2R_TriggerId(620, 0);
        op->L2R_TriggerId(620, 0);
        // Repeated ids are not filtered, and the index goes out before the value each time.
        EXPECT_EQ(out->m_pushes, (Pushes{{620, 0}, {620, 1}, {620, 0}, {620, 1}})) << c.type;
        EXPECT_EQ(out->Int(NextId(), 0), c.index) << c.type;
        EXPECT_EQ(out->Float(NextId(), 0), float(c.index)) << c.type;
        EXPECT_EQ(out->Float(NextId(), 1), c.value) << c.type;
        EXPECT_EQ(out->Int(NextId(), 1), c.intValue) << c.type;
    }
}

TEST_F(FloatArrayOpTest, SumAndSort) {
    Rig sum = Wire(kSum, {ctFloatArray}, ctFloat);
    sum.in[0]->m_floats = {1e8f, 1, -1e8f}; // added in order into a float
    sum.c->L2R_TriggerId(630, 0);
    // 1e8f + 1 is 1e8f again, because floats of that size are 8 apart, so the 1 is lost and the
    // sum is 0. A double accumulator or another order of adding could give 1.
    EXPECT_EQ(sum.out->Float(NextId()), 0.0f);
    EXPECT_EQ(sum.out->PushIds(), std::vector<int>{630});
    EXPECT_EQ(sum.in[0]->PullsWith(630), 1);

    Rig sort = Wire(kSort, {ctFloatArray}, ctFloatArray);
    sort.in[0]->m_floats = {3, -1, 2};
    sort.out->m_pushes.clear();
    sort.c->L2R_TriggerId(631, 0);
    EXPECT_EQ(Result(sort.c), (Floats{-1, 2, 3}));
    EXPECT_EQ(sort.out->PushIds(), std::vector<int>{631});
    // Linking a new array sorts it at once.
    CValueSource* other = AddSource({ctFloatArray});
    // The array has to be filled before the link is made, since linking sorts at once and no
    // trigger follows.
    other->m_floats = {9, 8};
    Unlink(sort.c->GetInput(0)->GetLink(0));
    sort.out->m_pushes.clear();
    Link(other, 0, sort.c, 0);
    EXPECT_EQ(Result(sort.c), (Floats{8, 9}));
    EXPECT_FALSE(sort.out->m_pushes.empty());
}

TEST_F(FloatArrayOpTest, NormOncePerIdAndRecords) {
    struct Case {
        bool linked;
        Floats in, out;
    };
    // Every element is divided by the largest magnitude, sign kept: {-4, 2} over 4 gives {-1,
    // 0.5}. All zeros stay zeros instead of becoming 0 / 0. The last case writes the expected
    // value as a product with the rounded reciprocal, because the comparison is exact.
    for (const Case& c :
         {Case{true, {-4, 2}, {-1, 0.5f}}, Case{true, {0, 0, 0}, {0, 0, 0}}, Case{true, {}, {}},
          Case{false, {}, {}}, Case{true, {1, 3}, {1.0f * float(1.0 / 3.0), 1}}}) {
        CInst* norm = Add(kNorm);
        CValueSource* s = AddSource({ctFloatArray});
        s->m_floats = c.in;
        if (c.linked)
            Link(s, 0, norm, 0);
        CPushProbe* out = AddProbe({ctFloatArray});
        Link(norm, 0, out, 0);
        out->m_pushes.clear();
        norm->L2R_TriggerId(640, 0);
        // The same id a second time is dropped, so only one push is expected below.
        norm->L2R_TriggerId(640, 0);
        EXPECT_EQ(Result(norm), c.out);
        EXPECT_EQ(out->PushIds(), std::vector<int>{640});
    }
    auto* norm = Add<CInstGraphNorm>(kNorm);
    // Set by hand, with no input linked, so the loaded result can only come from the record and
    // not from a new computation.
    norm->m_result = {0.5f, -1};
    const std::vector<BYTE> record = SaveRecord(norm);
    // The record is the element count followed by the floats.
    EXPECT_EQ(record, std::vector<BYTE>(Bytes().I(2).F(0.5f).F(-1)));
    auto* loaded = Add<CInstGraphNorm>(kNorm);
    LoadRecord(loaded, record, 102);
    loaded->AfterLoad();
    EXPECT_EQ(loaded->m_result, norm->m_result);

    // An older record holds nothing: the result is computed once after load, not sent.
    auto* old = Add<CInstGraphNorm>(kNorm);
    CValueSource* s = AddSource({ctFloatArray});
    s->m_floats = {2, -8};
    Link(s, 0, old, 0);
    CPushProbe* out = AddProbe({ctFloatArray});
    Link(old, 0, out, 0);
    out->m_pushes.clear();
    LoadRecord(old, {}, 101);
    old->AfterLoad();
    // The largest magnitude is 8, so {2, -8} becomes {0.25, -1}.
    EXPECT_EQ(old->m_result, (Floats{0.25f, -1}));
    EXPECT_TRUE(out->m_pushes.empty());
}

TEST_F(FloatArrayOpTest, ShiftRotates) {
    Rig r = Wire(kShift, {ctFloatArray, ctInt}, ctFloatArray);
    r.in[0]->m_floats = {1, 2, 3, 4};
    struct Case {
        int shift;
        Floats out;
    };
    // A positive shift moves elements toward the end, and the count is taken modulo the length: 6
    // on four elements acts as 2. The lowest int is a multiple of 4 and changes nothing; the
    // highest leaves 3, the same as -1. Negating the shift or adding the length to it unreduced
    // could overflow at these two ends.
    for (const Case& c :
         {Case{1, {4, 1, 2, 3}}, Case{-1, {2, 3, 4, 1}}, Case{6, {3, 4, 1, 2}}, Case{0, {1, 2, 3, 4}},
          Case{-2147483647 - 1, {1, 2, 3, 4}}, Case{2147483647, {2, 3, 4, 1}}}) {
        r.in[1]->m_int = c.shift;
        r.out->m_pushes.clear();
        // Input 2 is the one that computes and sends. New values at inputs 0 and 1 are silent, as
        // the triggers with 651 show.
        r.c->L2R_TriggerId(650, 2);
        EXPECT_EQ(Result(r.c), c.out) << c.shift;
        EXPECT_EQ(r.out->PushIds(), std::vector<int>{650});
    }
    r.out->m_pushes.clear();
    r.c->L2R_TriggerId(651, 0);
    r.c->L2R_TriggerId(651, 1);
    EXPECT_TRUE(r.out->m_pushes.empty());

    Rig fresh = Wire(kShift, {ctFloatArray, ctInt}, ctFloatArray);
    fresh.in[0]->m_floats = {1, 2, 3};
    fresh.in[1]->m_int = 1;
    EXPECT_EQ(Result(fresh.c), (Floats{3, 1, 2})); // first pull computes
    fresh.in[1]->m_int = 2;
    EXPECT_EQ(Result(fresh.c), (Floats{3, 1, 2})); // later pulls do not
}

// N and first are taken over only when a trigger arrives at their own input, so the component can
// hold other values than its sources do. The steps share one component and depend on their order.
TEST_F(FloatArrayOpTest, Section) {
    Rig r = Wire(kSection, {ctFloatArray, ctInt, ctInt}, ctFloatArray);
    r.in[0]->m_floats = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Step {
        int input, n, first;
        Floats out;
        bool sends;
    };
    // From the fourth step on: first 8 with N 4 is cut at the end to {8, 9}; first 10 is past the
    // end, so the result is empty and nothing is sent; -1 is refused and leaves 10 in place. The
    // eighth step puts 2 in the source but triggers only N, so 10 still holds until the last step
    // brings 3.
    const Step steps[] = {
        {0, 1, 0, {0}, true},    {1, 4, 0, {0, 1, 2, 3}, true}, {1, 4, 0, {0, 1, 2, 3}, false},
        {2, 4, 8, {8, 9}, true}, {2, 4, 10, {}, false},         {2, 4, -1, {}, false}, // ignored
        {0, 4, -1, {}, false},   {1, -3, 2, {}, false}, // N becomes 1, first still 10
        {2, -3, 3, {3}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "input " << s.input << " n " << s.n << " first " << s.first);
        r.in[1]->m_int = s.n;
        r.in[2]->m_int = s.first;
        r.out->m_pushes.clear();
        r.c->L2R_TriggerId(660, s.input);
        EXPECT_EQ(Result(r.c), s.out);
        EXPECT_EQ(r.out->m_pushes, (s.sends ? Pushes{{660, 0}} : Pushes{}));
    }
    r.in[1]->m_int = 2;
    r.in[2]->m_int = 5;
    r.out->m_pushes.clear();
    // After a load both N and first are read from the inputs without a trigger, and the result is
    // sent once.
    r.c->AfterLoad();
    EXPECT_EQ(Result(r.c), (Floats{5, 6}));
    EXPECT_EQ(r.out->m_pushes.size(), 1u);
}

TEST_F(FloatArrayOpTest, Resample) {
    Rig r = Wire(kResample, {ctFloatArray, ctInt, ctInt, ctBoolean}, ctFloatArray);
    struct Case {
        Floats in;
        int n, mode;
        bool smooth;
        Floats out;
    };
    // Without smooth the first and last outputs fall on the ends, a step of (size - 1) / (n - 1):
    // {0, 1} to 3 steps by 0.5. With smooth the step is size / n, so {0, 2} to 4 reads position
    // 1.5 between 2 and the first element, giving 1. Cubic at 0.5 repeats the end element: (-0 + 9
    // * 0 + 9 * 1 - 2) / 16 = 0.4375. Nearest rounds position 0.5 up to the second element. An
    // empty input gives n zeros.
    const Case cases[] = {
        {{0, 1}, 3, 1, false, {0, 0.5f, 1}},
        {{0, 1, 2, 3}, 2, 0, false, {0, 3}},
        {{5, 1, 2}, 1, 2, false, {5}},
        {{}, 4, 1, false, {0, 0, 0, 0}},
        {{0, 2}, 4, 1, true, {0, 1, 2, 1}},                                // step 2/4, wraps to the start
        {{0, 1, 2, 3}, 7, 2, false, {0, 0.4375f, 1, 1.5f, 2, 2.5625f, 3}}, // cubic, ends clamped
        {{0, 1, 2, 3}, 4, 9, false, {0, 1, 2, 3}},                         // mode clamped to 2
        {{0, 10}, 3, -4, false, {0, 10, 10}},                              // mode clamped to 0: nearest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " mode " << c.mode << " smooth " << c.smooth);
        r.in[0]->m_floats = c.in;
        r.in[1]->m_int = c.n;
        r.in[2]->m_int = c.mode;
        r.in[3]->m_bool = c.smooth;
        r.c->L2R_TriggerId(NextId(), 1); // N is taken when it arrives
        r.out->m_pushes.clear();
        r.c->L2R_TriggerId(670, 0);
        const Floats got = Result(r.c);
        // Has to stop the test on a mismatch, because the loop indexes both arrays by the size of
        // got.
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.out[i], 1e-6) << i;
        EXPECT_EQ(r.out->m_pushes, (Pushes{{670, 0}}));
    }
    // N arrives at input 1: stored and applied; unchanged N or one past the limit does nothing.
    r.in[0]->m_floats = {1, 2};
    r.in[2]->m_int = 0;
    r.in[3]->m_bool = false;
    // The last case left N at 3, so 2 is a change and is sent.
    r.in[1]->m_int = 2;
    r.out->m_pushes.clear();
    r.c->L2R_TriggerId(671, 1);
    EXPECT_EQ(Result(r.c), (Floats{1, 2}));
    for (int n : {2, kMaxValueElements + 1})
        r.in[1]->m_int = n, r.c->L2R_TriggerId(672, 1);
    EXPECT_EQ(r.out->m_pushes, (Pushes{{671, 0}}));
    r.in[1]->m_int = 0;
    r.c->L2R_TriggerId(673, 1);
    EXPECT_TRUE(Result(r.c).empty());
    EXPECT_EQ(r.out->m_pushes.size(), 1u); // N 0: nothing sent
    r.in[1]->m_int = 3;
    r.out->m_pushes.clear();
    // The stored N is 0 here and no trigger brings the 3, so the three elements show that loading
    // reads N from its input.
    r.c->AfterLoad();
    EXPECT_EQ(Result(r.c).size(), 3u);
    EXPECT_EQ(r.out->m_pushes.size(), 1u);
}

TEST_F(FloatArrayOpTest, GraphToPointArray) {
    auto* c = Add<CInstGraphToPA>(kToPoints);
    CValueSource* x = AddSource({ctFloatArray});
    CValueSource* y = AddSource({ctFloatArray});
    Link(x, 0, c, 0);
    // With only x linked there are no points: the pull gives null and the count stays 0.
    EXPECT_EQ(c->R2L_GetPointArray(NextId(), 0), nullptr);
    EXPECT_EQ(c->m_points.m_count, 0);
    Link(y, 0, c, 1);
    x->m_floats = {1, 2, 3, 4, 5};
    y->m_floats = {6, 7, 8};
    CPointArray* points = c->R2L_GetPointArray(NextId(), 0);
    ASSERT_NE(points, nullptr);
    // The count is that of the shorter input, 3 of 5 and 3. The x vector keeps all five values, so
    // readers must go by m_count and not by the vector's size.
    EXPECT_EQ(points->m_count, 3);
    EXPECT_EQ(*points->m_pX, x->m_floats);
    EXPECT_EQ(*points->m_pY, y->m_floats);
    EXPECT_NE(points->m_pX, &x->m_floats); // copies, the producers' vectors may go
    EXPECT_FALSE(c->TriggerOnNewLink(0));
}

} // namespace
} // namespace valuetest

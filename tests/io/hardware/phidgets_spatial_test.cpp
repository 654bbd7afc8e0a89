// The spatial board on the stand-in library: the data rate, the axis counts, the raw readings
// and the orientation, checked against a computation of its own written here from the
// formulas (no matrices): tilt from the acceleration, the tilt-compensated field, the bearing
// quadrants, the history that follows a bearing round and its means.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>

#include "io/hardware/phidgets_spatial.h"
#include "phidgets_fixture.h"

namespace phidgettest {
namespace {

// Delivers records through the library's data callback and compares what the board puts out with a
// second calculation of the orientation. Deliver packs one Reading into the record layout and
// fires the callback, after which the outputs are read and the probes show what was pushed. Model
// holds its own history of up to 20 entries and has to be fed the same usable readings, in the
// same order, as the board. A reading that the board is expected to leave out of its history must
// therefore be left out of the model too.
const char* const kSpatialData = "CPhidgetSpatial_set_OnSpatialData_Handler";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One record's nine numbers as x, y, z triples. The order of the members matches values 0 to 2, 3
// to 5 and 6 to 8 of the library record, and outputs 4 to 12 follow the same order.
struct Reading {
    double acc[3];
    double gyro[3];
    double field[3];
};

// Lays the readings end to end as raw records, the form in which Fire hands them to the callback.
// An empty list gives an empty byte vector.
std::vector<unsigned char> Bytes(const std::vector<Reading>& readings) {
    std::vector<unsigned char> bytes(readings.size() * sizeof(PhidgetSpatialRecord));
    for (size_t i = 0; i < readings.size(); ++i) {
        // The braces zero the whole record, so fields not set below hold zero rather than stack
        // contents.
        PhidgetSpatialRecord r{};
        std::copy(readings[i].acc, readings[i].acc + 3, r.values);
        std::copy(readings[i].gyro, readings[i].gyro + 3, r.values + 3);
        std::copy(readings[i].field, readings[i].field + 3, r.values + 6);
        r.seconds = int32_t(i);
        // Copied bytewise because the buffer is an array of unsigned char, not of records.
        memcpy(bytes.data() + i * sizeof r, &r, sizeof r);
    }
    return bytes;
}

// The orientation as this test computes it.
class Model {
public:
    // The quadrant offsets and the conversion to degrees share this shortened value, so a bearing
    // of pi / 2 converts back to 90 degrees whatever digits are dropped.
    static constexpr double pi = 3.14159;
    // Feeds one usable reading (the field given is the one in use).
    void Feed(const double* a, const double* m) {
        // The caller must pass an acceleration whose squares neither vanish nor overflow. A length
        // of 0 or infinity would put NaN or false zeros into the history, and nothing here guards
        // against it.
        const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const bool upsideDown = a[2] < 0;
        // Dividing by the length makes the tilt independent of the strength of the acceleration: x
        // gives the pitch and y the roll, both in radians. With z below zero both change sign.
        double p = std::asin(a[0] / len), r = std::asin(a[1] / len);
        if (upsideDown)
            p = -p, r = -r;
        // The field is turned back into the horizontal plane by the roll and pitch. For a level
        // board both angles are 0, which leaves s = my and u = -mx.
        const double s = m[1] * std::cos(r) - m[2] * std::sin(r);
        const double u = -m[0] * std::cos(p) + (m[2] * std::cos(r) + m[1] * std::sin(r)) * std::sin(p);
        // atan covers only half a turn, so the signs of s and u choose the quadrant and zero
        // divisors are handled apart. A level board with field {1, 0, 0} has s = 0 and u = -1,
        // which gives pi / 2. If both are 0, the bearing is 0.
        double h;
        if (s < 0)
            h = pi - std::atan(u / s);
        else if (s > 0 && u < 0)
            h = -std::atan(u / s);
        else if (s > 0 && u > 0)
            h = 2 * pi - std::atan(u / s);
        else if (s == 0 && u < 0)
            h = pi / 2;
        else if (s == 0 && u > 0)
            h = 1.5 * pi;
        else
            h = 0;
        // An inverted board turns the other way round, so the bearing is mirrored: pi / 2 becomes
        // 1.5 pi, and 0 becomes 2 pi.
        if (upsideDown)
            h = std::fabs(h - 2 * pi);
        // A jump of more than 2 radians from the last mean is taken as a crossing of the 0 to 2 pi
        // seam. The old entries move a full turn towards the new one, or the mean of 6.2 and 0.1
        // would point the opposite way. On the first reading there are no entries to move.
        if (std::fabs(h - last) > 2.0)
            for (auto& e : entries)
                e[0] += last < h ? 2 * pi : -2 * pi;
        // The new entry goes in after the shift, so only the older ones are moved. The oldest is
        // dropped once there are 21.
        entries.push_back({h, p, r});
        if (entries.size() > 20)
            entries.pop_front();
        double sums[3] = {};
        for (auto& e : entries)
            for (int k = 0; k < 3; ++k)
                sums[k] += e[k];
        // The mean runs over the entries present, so the first readings are not pulled towards
        // zero by an unfilled window.
        for (int k = 0; k < 3; ++k)
            degrees[k] = sums[k] / double(entries.size()) * 180 / pi;
        // Kept in radians and not folded into 0 to 2 pi, because the next jump is measured against
        // the shifted entries.
        last = sums[0] / double(entries.size());
    }
    // Each entry is bearing, pitch and roll in radians, oldest first.
    std::deque<std::array<double, 3>> entries;
    double last = 0;
    double degrees[3] = {}; // bearing, pitch, roll
};

class SpatialTest : public PhidgetsTest {
protected:
    // Probes are added in output order, so the probe for output n is probes[n - 1]. Each takes the
    // type that the output itself reports.
    void SetUp() override {
        PhidgetsTest::SetUp();
        board = Attached(kSpatial, 127);
        for (int out = 1; out <= 15; ++out)
            probes.push_back(Probe(board, out, board->GetOutput(out)->GetType()));
    }
    // Sends a single record and a count of 1 that agrees with it.
    void Deliver(const Reading& r) { Fire(kSpatialData, 1, 0, Bytes({r})); }
    void Clear() {
        for (CPushProbe* p : probes)
            p->m_pushes.clear();
    }
    float Out(int out) { return board->R2L_GetFloat(NextId(), out); }
    // Bearing, pitch and roll as the model has them.
    void ExpectOrientation(const Model& m, const std::string& what) {
        // The model's order is bearing, pitch, roll, while the outputs are pitch 13, roll 14 and
        // bearing 15. The tolerance in degrees allows for the outputs being floats and the model
        // doubles.
        EXPECT_NEAR(Out(15), m.degrees[0], 1e-3) << what << " bearing";
        EXPECT_NEAR(Out(13), m.degrees[1], 1e-3) << what << " pitch";
        EXPECT_NEAR(Out(14), m.degrees[2], 1e-3) << what << " roll";
    }

    CInst* board = nullptr;
    std::vector<CPushProbe*> probes; // outputs 1..15
};

// The rate goes to the nearest multiple of 8, halves upwards, and never below 8: 20 is 2.5 steps
// and becomes 24, 19 becomes 16. INT_MAX would round up past the range of int, so the expected
// value is the multiple below it, 2147483640.
TEST_F(SpatialTest, DataRateAndZeroReachTheBoardAttachedOrNot) {
    struct Case {
        int ms, rate;
    };
    CInst* idle = Add(kSpatial);
    CValueSource* rate = Source(idle, 2, ctInt);
    Start(idle); // never attached
    for (const Case& k :
         {Case{20, 24}, Case{19, 16}, Case{3, 8}, Case{0, 8}, Case{-100, 8}, Case{1000, 1000},
          Case{1003, 1000}, Case{1004, 1008}, Case{INT_MAX, INT_MAX / 8 * 8}, Case{INT_MIN, 8}}) {
        rate->m_int = k.ms;
        reset();
        idle->L2R_TriggerId(NextId(), 2);
        // The whole list is compared, so a trigger must lead to exactly one library call.
        EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetSpatial_setDataRate(H," + std::to_string(k.rate) + ")"}))
            << k.ms;
    }
    idle->L2R_TriggerId(NextId(), 3);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetSpatial_zeroGyro(H)"}));
}

// Counts from 0 to 3 are taken as they are, while 4 and -1 become 0. When the call itself fails
// (result 5) the answer of 1 is ignored and the earlier 3 stays.
TEST_F(SpatialTest, AxisCountsAfterAnAttach) {
    struct Case {
        double answer;
        int result;
        int want;
    };
    // Each case follows the one before: the counts start at 3.
    setAnswer("CPhidgetSpatial_getGyroAxisCount", 3);
    Attach(51);
    for (const Case& k :
         {Case{2, 0, 2}, Case{0, 0, 0}, Case{4, 0, 0}, Case{-1, 0, 0}, Case{3, 0, 3}, Case{1, 5, 3}}) {
        reset();
        setAnswer("CPhidgetSpatial_getGyroAxisCount", k.answer);
        setResult("CPhidgetSpatial_getGyroAxisCount", k.result);
        Clear();
        Attach(51);
        // Output 2 is pushed once for each attach, even when the count is the same as before, as
        // in the cases that stay at 0.
        EXPECT_EQ(probes[1]->m_pushes.size(), 1u);
        EXPECT_EQ(board->R2L_GetInt(NextId(), 2), k.want) << k.answer << " " << k.result;
    }
}

// A level board has no pitch or roll, and a field along x gives s = 0 and u = -1, hence a bearing
// of pi / 2.
TEST_F(SpatialTest, FlatBoardFacingTheFieldReadsNinetyDegrees) {
    Clear();
    Deliver({{0, 0, 1}, {1, 2, 3}, {1, 0, 0}});
    std::vector<std::pair<int, int>> sent; // (id, output)
    for (int out = 1; out <= 15; ++out)
        for (const auto& push : probes[size_t(out - 1)]->m_pushes)
            sent.emplace_back(push.first, out);
    // Sorting by trigger id recovers the order of sending across the separate probes, given that
    // ids are handed out in rising order. Outputs 1 to 3 must not appear at all.
    std::sort(sent.begin(), sent.end());
    std::vector<int> outs, ids;
    for (const auto& s : sent)
        outs.push_back(s.second), ids.push_back(s.first);
    EXPECT_EQ(outs, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // The ids are sorted by now, so two equal ones would stand side by side.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end()) << "each with its own trigger id";
    EXPECT_NEAR(Out(15), 90.0f, 1e-4);
    EXPECT_EQ(Out(13), 0.0f);
    EXPECT_EQ(Out(14), 0.0f);
    const std::vector<float> raw = {0, 0, 1, 1, 2, 3, 1, 0, 0};
    for (int out = 4; out <= 12; ++out)
        EXPECT_EQ(Out(out), raw[size_t(out - 4)]) << out;

    // The same reading again: nothing changes, everything is sent.
    Clear();
    Deliver({{0, 0, 1}, {1, 2, 3}, {1, 0, 0}});
    for (int out = 4; out <= 15; ++out)
        EXPECT_EQ(probes[size_t(out - 1)]->m_pushes.size(), 1u) << out;
    EXPECT_NEAR(Out(15), 90.0f, 1e-4);
}

// With 26 readings the last six each push out the oldest entry, so both the growing and the full
// window are compared. The four readings with i % 7 == 3 are upside down.
TEST_F(SpatialTest, OrientationAveragesUpToTwentyReadings) {
    Model model;
    for (int i = 0; i < 26; ++i) {
        // Tilted a little more each time, every way up, the field turning slowly.
        const double t = i * 0.13;
        const Reading r{
            {0.3 * std::sin(t), 0.2 * std::cos(1.7 * t), (i % 7 == 3 ? -1 : 1) * (0.9 + 0.01 * i)},
            {0, 0, 0},
            {0.2 + 0.05 * std::cos(t), 0.4 * std::sin(0.5 * t), -0.3 + 0.02 * i}};
        model.Feed(r.acc, r.field);
        Deliver(r);
        ExpectOrientation(model, "reading " + std::to_string(i + 1));
        // Looks at the model's own history, to confirm that the comparison above really ran over
        // the window intended.
        EXPECT_EQ(model.entries.size(), size_t(std::min(i + 1, 20)));
    }
}

// After 1, 5, 6.2, 6.2 and 6.2 the shifted bearings add up to 30.883. At 0.1 all five drop by a
// full turn, so the sum is -0.433 and the mean of six is -0.072 radians, about -4 degrees. The
// final 6.25 moves them up again, to a mean of about 6.24.
TEST_F(SpatialTest, BearingCrossingTwoPiDoesNotSwing) {
    Model model;
    const double flat[3] = {0, 0, 1};
    // Inverts the level-board formula with my fixed at 1, so s is positive and only bearings in
    // the first or the last quarter turn can be made. The values listed below keep to that.
    auto fieldFor = [](double h) {
        // Lying flat: S = my, U = -mx; near 2pi with U > 0, near 0 with U < 0.
        return h > 3 ? std::array<double, 3>{-std::tan(2 * Model::pi - h), 1, 0}
                     : std::array<double, 3>{std::tan(h), 1, 0};
    };
    for (double h : {1.0, 5.0, 6.2, 6.2, 6.2, 0.1, 0.15, 6.25}) {
        const auto f = fieldFor(h);
        model.Feed(flat, f.data());
        Deliver({{0, 0, 1}, {0, 0, 0}, {f[0], f[1], f[2]}});
        ExpectOrientation(model, "bearing " + std::to_string(h));
        if (h == 0.1) {
            // The earlier readings moved down by 2pi: just below 0 degrees, not near 180.
            EXPECT_LT(Out(15), 0.0f);
            EXPECT_GT(Out(15), -90.0f);
        }
    }
}

// A component of exactly 1000 is already refused. The rest of the reading still counts:
// acceleration and angular rate go out new, and the orientation uses the new tilt with the first
// field.
TEST_F(SpatialTest, FieldOfAThousandOrMoreKeepsThePreviousField) {
    Model model;
    const Reading first{{0.1, -0.2, 0.95}, {1, 1, 1}, {0.3, 0.1, -0.2}};
    model.Feed(first.acc, first.field);
    Deliver(first);
    for (const Reading& r : {Reading{{0.2, 0.1, 0.9}, {2, 2, 2}, {1000, 0, 0}},
                             Reading{{-0.3, 0.1, 0.9}, {3, 3, 3}, {0, 5000, 0}},
                             Reading{{0.0, 0.4, 0.8}, {4, 4, 4}, {0, 0, 999.5e3}}}) {
        Clear();
        model.Feed(r.acc, first.field);
        Deliver(r);
        for (int out = 4; out <= 15; ++out)
            EXPECT_EQ(probes[size_t(out - 1)]->m_pushes.size(), 1u) << out;
        EXPECT_EQ(Out(4), float(r.acc[0]));
        EXPECT_EQ(Out(7), float(r.gyro[0]));
        EXPECT_EQ(Out(10), float(first.field[0]));
        EXPECT_EQ(Out(11), float(first.field[1]));
        EXPECT_EQ(Out(12), float(first.field[2]));
        ExpectOrientation(model, "field " + std::to_string(r.field[0] + r.field[1] + r.field[2]));
    }
}

// Readings that give no orientation are passed on raw and leave the history alone: the next
// good reading averages as if they had never come.
TEST_F(SpatialTest, ReadingsWithoutOrientationDoNotReachTheHistory) {
    const Reading good{{0.1, 0.3, 0.9}, {0, 0, 0}, {0.2, -0.1, 0.4}};
    const Reading next{{-0.2, 0.1, 0.9}, {0, 0, 0}, {0.3, 0.1, 0.2}};
    struct Case {
        const char* what;
        Reading bad;
        // When set, the whole previous field stays in use. In the NaN case output 11 must show the
        // good reading's -0.1, although the bad reading's own y of 0.5 is finite.
        bool fieldKept; // the bad reading's field is not taken
    };
    for (const Case& k : {
             Case{"zero acceleration", {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}}, false},
             Case{"acceleration too small to square",
                  {{1e-300, 0, -1e-300}, {1, 1, 1}, {0.5, 0.5, 0.5}},
                  false},
             Case{"acceleration too large to square",
                  {{1e300, 1e300, 1e300}, {1, 1, 1}, {0.5, 0.5, 0.5}},
                  false},
             Case{"NaN acceleration", {{kNaN, 0, 1}, {1, 1, 1}, {0.5, 0.5, 0.5}}, false},
             Case{"infinite angular rate", {{0, 0, 1}, {kInf, 1, 1}, {0.5, 0.5, 0.5}}, false},
             Case{"NaN field", {{0, 0, 1}, {1, 1, 1}, {kNaN, 0.5, 0.5}}, true},
             Case{"minus infinite field", {{0, 0, 1}, {1, 1, 1}, {0.5, -kInf, 0.5}}, true},
         }) {
        Model model;
        // Each case needs an empty history. The new board is swapped into the member because Out
        // reads from there, and swapped back at the end of the round.
        CInst* fresh = Attached(kSpatial, 51);
        std::swap(board, fresh);
        model.Feed(good.acc, good.field);
        Deliver(good);
        const float before[3] = {Out(13), Out(14), Out(15)};
        // The fixture's probes hang on the board from SetUp, so this one needs its own.
        CPushProbe* yaw = Probe(board, 15, ctFloat);
        Deliver(k.bad);
        // The orientation is sent again even though its value must not change.
        EXPECT_EQ(yaw->m_pushes.size(), 1u) << k.what;
        EXPECT_EQ(Out(13), before[0]) << k.what;
        EXPECT_EQ(Out(14), before[1]) << k.what;
        EXPECT_EQ(Out(15), before[2]) << k.what;
        const float acc0 = Out(4), gyro0 = Out(7);
        // NaN compares unequal to itself, so that case is accepted by testing both sides for NaN.
        EXPECT_TRUE(acc0 == float(k.bad.acc[0]) || (std::isnan(acc0) && std::isnan(k.bad.acc[0]))) << k.what;
        EXPECT_TRUE(gyro0 == float(k.bad.gyro[0]) || std::isinf(gyro0)) << k.what;
        EXPECT_EQ(Out(11), float(k.fieldKept ? good.field[1] : k.bad.field[1])) << k.what;

        model.Feed(next.acc, next.field);
        Deliver(next);
        ExpectOrientation(model, k.what);
        // Two entries are the good readings; a third would mean that the bad one had been stored.
        EXPECT_EQ(static_cast<CInstPhidgetsSpatial*>(board)->m_history.size(), 2u) << k.what;
        std::swap(board, fresh);
    }
}

// The two records differ in angular rate, so output 7 tells which was used: 7 for the first, 8 for
// the second.
TEST_F(SpatialTest, OnlyTheFirstRecordOfADeliveryIsUsed) {
    const Reading a{{0, 0, 1}, {7, 0, 0}, {1, 0, 0}};
    const Reading b{{0, 0, 1}, {8, 0, 0}, {0, 1, 0}};
    Fire(kSpatialData, 2, 0, Bytes({a, b}));
    EXPECT_EQ(Out(7), 7.0f);
    EXPECT_EQ(static_cast<CInstPhidgetsSpatial*>(board)->m_history.size(), 1u);
    Clear();
    // The count decides, not the bytes: a record is present here but the count is 0, so nothing
    // may be pushed.
    Fire(kSpatialData, 0, 0, Bytes({b})); // told there are none
    Fire(kSpatialData, 0, 0, {});         // no array
    Fire(kSpatialData, 3, 0, {});         // an array of nulls
    for (CPushProbe* p : probes)
        EXPECT_TRUE(p->m_pushes.empty());
    EXPECT_EQ(Out(7), 7.0f);
}

// As the fuzz target, in every build: records of awkward numbers and raw bit patterns.
TEST_F(SpatialTest, ArbitraryRecordsKeepTheOrientationFinite) {
    auto* spatial = static_cast<CInstPhidgetsSpatial*>(board);
    // A fixed seed makes the generator's sequence the same on each run, so the record number in a
    // failure message can be found again.
    std::mt19937_64 random(68);
    // The squares of 1e160 overflow and those of 1e-160 fall among the subnormal numbers, while
    // 999.999 and 1000 lie on either side of the field limit.
    const double awkward[] = {0,    -0.0, 1e-300, -1e-300, 1e300, -1e300,
                              kNaN, kInf, -kInf,  999.999, 1000,  -1000,
                              1,    -1,   0.5,    1e-160,  1e160, std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 20000; ++i) {
        SyncSpatialData record{};
        for (double& v : record.values) {
            // One value in four is a raw bit pattern, one in four comes from the table and the
            // rest are ordinary numbers, so usable readings occur among the bad ones.
            const uint64_t pick = random();
            if (pick % 4 == 0) {
                uint64_t bits = random();
                memcpy(&v, &bits, sizeof v);
            } else if (pick % 4 == 1) {
                // The low two bits have already chosen this branch, so the index is taken from
                // higher ones.
                v = awkward[(pick >> 8) % (sizeof awkward / sizeof awkward[0])];
            } else {
                v = std::normal_distribution<double>(0.0, 1.0)(random);
            }
        }
        SyncEventSpatial event(record, 4);
        // Handled directly rather than through the queue, one record after another on the same
        // board, so a non-finite value that slipped into the history would show in the records
        // that follow.
        spatial->OnSyncEvent(&event);
        ASSERT_TRUE(std::isfinite(spatial->m_pitch) && std::isfinite(spatial->m_roll) &&
                    std::isfinite(spatial->m_bearing) && std::isfinite(spatial->m_lastBearing))
            << "record " << i;
        ASSERT_LE(spatial->m_history.size(), 20u);
    }
}

} // namespace
} // namespace phidgettest

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "components/samples/wave_table_custom.h"
#include "model/connector_types.h"
#include "samples_test_kit.h"

namespace {

using namespace samplestest;

// Table t of the set by the definition: a direct transform of the n points (scaled by 1/n), every
// bin but firstBin..t and n-t..n-1 cleared, and the unscaled inverse, in long double.
std::vector<std::vector<double>> ReferenceSet(const std::vector<float>& points, int n, int count,
                                              bool keepDc) {
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> bins(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (int j = 0; j < n; ++j)
            sum += (long double)points[size_t(j)] * std::polar(1.0L, -2 * pi * k * j / n);
        bins[size_t(k)] = sum / (long double)n;
    }
    // What each bin adds to each sample, then the sums over the bins each table keeps.
    std::vector<std::vector<long double>> parts(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        for (int s = 0; s < n; ++s)
            parts[size_t(k)].push_back((bins[size_t(k)] * std::polar(1.0L, 2 * pi * k * s / n)).real());
    std::vector<std::vector<double>> set;
    for (int t = 0; t < count; ++t) {
        std::vector<double> table(static_cast<size_t>(n));
        for (int s = 0; s < n; ++s) {
            long double sum = 0;
            for (int k = 0; k < n; ++k) {
                const bool kept = (k >= (keepDc ? 0 : 1) && k <= t) || (t > 0 && k >= n - t);
                if (kept)
                    sum += parts[size_t(k)][size_t(s)];
            }
            table[size_t(s)] = double(sum);
        }
        set.push_back(table);
    }
    return set;
}

// Every table of the Mem against the reference, within float rounding of the running sums.
void ExpectSetMatches(const Mem* mem, const std::vector<float>& points, int n, int count, bool keepDc,
                      const std::string& what) {
    ASSERT_NE(mem, nullptr) << what;
    ASSERT_EQ(mem->m_nBytes, n * count * 4) << what;
    const auto* set = reinterpret_cast<const float*>(mem->m_pData);
    const auto reference = ReferenceSet(points, n, count, keepDc);
    for (int t = 0; t < count; ++t)
        for (int s = 0; s < n; ++s)
            ASSERT_NEAR(set[t * n + s], reference[size_t(t)][size_t(s)], 2e-6)
                << what << ": table " << t << " sample " << s;
}

std::vector<float> Sine(int n, int harmonic = 1) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(std::sin(2 * M_PI * harmonic * i / n));
    return v;
}

// Gives its values only as a float list.
class CListSource : public CValueSource {
public:
    using CValueSource::CValueSource;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return nullptr; }
};

class WaveTableTest : public SamplesTest {
protected:
    struct Rig {
        CInst* table = nullptr;
        CValueSource* points = nullptr;
        CValueSource* dc = nullptr;
        CPushProbe* probe = nullptr;
    };
    // A Wave Table (or Wave Table 256) with a points source, a DC source (527) and a probe on
    // both outputs.
    Rig Make(bool is256) {
        Rig r;
        if (is256)
            r.table = AddDirect<CInstTableCustom256>({ctFloatArray, ctTrigger}, {ctMem, ctTrigger});
        else
            r.table = Add(527);
        r.points = AddSource({ctFloatArray});
        Link(r.points, 0, r.table, 0);
        if (!is256) {
            r.dc = AddSource({ctBoolean});
            Link(r.dc, 0, r.table, 2);
        }
        r.probe = Probe(r.table, {ctMem, ctTrigger});
        return r;
    }
    void Create(const Rig& r) {
        r.probe->m_pushes.clear();
        r.table->L2R_TriggerId(NextId(), 1);
    }
    std::vector<int> PushedInputs(const Rig& r) {
        std::vector<int> ins;
        for (const auto& p : r.probe->m_pushes)
            ins.push_back(p.second);
        return ins;
    }
};

TEST_F(WaveTableTest, SizeFollowsTheLargestPowerOfTwoNotAboveThePointCount) {
    struct Case {
        int points;
        int n;
    };
    for (const Case c : {Case{256, 256}, Case{300, 256}, Case{2, 2}, Case{3, 2}, Case{1, 0}, Case{0, 0},
                         Case{16384, 16384}, Case{40000, 16384}})
        EXPECT_EQ(WaveTableLength(c.points), c.n) << c.points << " points";

    Rig r = Make(false);
    r.points->m_floats = Sine(256);
    Create(r);
    Mem* mem = MemOf(r.table);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->m_nBytes, 131072); // 128 tables of 256 floats
    EXPECT_EQ(mem->m_nChannels, 1);
    EXPECT_EQ(PushedInputs(r), (std::vector<int>{0, 1}));

    // 300 points: the last 44 are left out.
    r.points->m_floats.resize(300, 5.0f);
    Create(r);
    ExpectSetMatches(MemOf(r.table), Sine(256), 256, 128, false, "300 points");
}

TEST_F(WaveTableTest, TablesAreTheBandLimitedInverseTransforms) {
    std::vector<float> square = {1, 1, 1, 1, -1, -1, -1, -1};
    std::vector<float> offset = Sine(32);
    for (float& v : offset)
        v += 0.5f;
    std::vector<float> noise(128);
    unsigned seed = 12345;
    for (float& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = float(int(seed >> 16) % 2001 - 1000) / 1000.0f;
    }
    struct Case {
        const char* name;
        std::vector<float> points;
        bool dc;
    };
    const Case cases[] = {{"sine", Sine(64), false},        {"square", square, false},
                          {"offset with DC", offset, true}, {"noise", noise, false},
                          {"noise with DC", noise, true},   {"two points", {1.0f, -0.25f}, true}};
    Rig r = Make(false);
    for (const Case& c : cases) {
        r.points->m_floats = c.points;
        r.dc->m_bool = c.dc;
        Create(r);
        const int n = int(c.points.size());
        ExpectSetMatches(MemOf(r.table), c.points, n, n / 2, c.dc, c.name);
    }
}

TEST_F(WaveTableTest, PartialsLandInTheTablesTheyBelongTo) {
    Rig r = Make(false);
    // A sine of 64 points: table 0 silent, every later table the sine itself.
    r.points->m_floats = Sine(64);
    Create(r);
    const auto* set = reinterpret_cast<const float*>(MemOf(r.table)->m_pData);
    for (int t = 0; t < 32; ++t)
        for (int s = 0; s < 64; ++s)
            ASSERT_NEAR(set[t * 64 + s], t == 0 ? 0.0f : r.points->m_floats[size_t(s)], 1e-6)
                << t << "/" << s;

    // A square of 8: table 1 the fundamental, table 3 adds the third harmonic.
    r.points->m_floats = {1, 1, 1, 1, -1, -1, -1, -1};
    Create(r);
    set = reinterpret_cast<const float*>(MemOf(r.table)->m_pData);
    // X1 = (1/8)(2 sum of w^j, j < 4) = 0.5 / (1 - w) with w = e^(-i pi/4); table 1 = 2 Re(X1 e^(i pi s/4)).
    const std::complex<double> x1 = 0.5 / (1.0 - std::polar(1.0, -M_PI / 4));
    for (int s = 0; s < 8; ++s)
        EXPECT_NEAR(set[8 + s], 2 * (x1 * std::polar(1.0, M_PI * s / 4)).real(), 1e-6) << s;
    EXPECT_NE(set[3 * 8 + 0], set[1 * 8 + 0]);
    EXPECT_EQ(set[2 * 8 + 0], set[1 * 8 + 0]); // the square has no second harmonic

    // An offset of 0.5 with DC kept: table 0 is the offset, every table keeps it.
    r.points->m_floats = Sine(16);
    for (float& v : r.points->m_floats)
        v += 0.5f;
    r.dc->m_bool = true;
    Create(r);
    set = reinterpret_cast<const float*>(MemOf(r.table)->m_pData);
    for (int s = 0; s < 16; ++s) {
        EXPECT_NEAR(set[s], 0.5f, 1e-6);
        EXPECT_NEAR(set[5 * 16 + s], r.points->m_floats[size_t(s)], 1e-6);
    }
}

TEST_F(WaveTableTest, SameSizeRewritesInPlaceAndNewSizeHandsOver) {
    Rig r = Make(false);
    EventLog log;
    r.probe->m_onPush = [&](int, int in) { log.Add("out " + std::to_string(in)); };
    r.points->m_floats = Sine(64);
    Create(r);
    Mem* first = MemOf(r.table);
    ASSERT_NE(first, nullptr);
    CRecordingReader* reader = AddReader();
    reader->m_log = &log;
    reader->Hold(first);

    // Same count: same Mem and buffer, new tables, only "done".
    BYTE* data = first->m_pData;
    r.points->m_floats = Sine(64, 3);
    log.events.clear();
    Create(r);
    EXPECT_EQ(MemOf(r.table), first);
    EXPECT_EQ(first->m_pData, data);
    EXPECT_EQ(log.events, (std::vector<std::string>{"out 1"}));
    ExpectSetMatches(first, Sine(64, 3), 64, 32, false, "rewritten");

    // A count giving another N: the new Mem is sent, then the old one deleted, then "done".
    r.points->m_floats = Sine(128);
    log.events.clear();
    Create(r);
    EXPECT_EQ(log.events, (std::vector<std::string>{"out 0", "reader told", "out 1"}));
    EXPECT_EQ(reader->m_told, (std::vector<Mem*>{first}));
    ExpectSetMatches(MemOf(r.table), Sine(128), 128, 64, false, "new size");

    // Too few points withdraw the set: output 0 sends, readers pull null, "done" still comes.
    reader->Hold(MemOf(r.table));
    r.points->m_floats = {1.0f};
    log.events.clear();
    Create(r);
    EXPECT_EQ(MemOf(r.table), nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"out 0", "reader told", "out 1"}));

    // A trigger on the points input computes nothing.
    r.points->m_floats = Sine(64);
    r.probe->m_pushes.clear();
    r.table->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(MemOf(r.table), nullptr);
    EXPECT_TRUE(r.probe->m_pushes.empty());
    // The DC input does.
    r.table->L2R_TriggerId(NextId(), 2);
    EXPECT_NE(MemOf(r.table), nullptr);
}

TEST_F(WaveTableTest, NoRoomGivesAnEmptySet) {
    Rig r = Make(false);
    r.points->m_floats = Sine(64);
    Create(r);
    ASSERT_NE(MemOf(r.table), nullptr);
    // Another size while the arena is full: the old set is withdrawn, nothing crashes.
    std::vector<void*> blocks;
    for (std::size_t size = std::size_t(1) << 30; size >= 16;) {
        if (void* p = ArenaAlloc(size))
            blocks.push_back(p);
        else
            size /= 2;
    }
    r.points->m_floats = Sine(4096);
    Create(r);
    for (void* p : blocks)
        ArenaFree(p);
    EXPECT_EQ(MemOf(r.table), nullptr);
    EXPECT_EQ(PushedInputs(r), (std::vector<int>{0, 1}));

    // Sizes beyond the bound are refused before any allocation.
    EXPECT_EQ(WaveSetBytes(16384, 8192), kMaxWaveSetBytes);
    EXPECT_EQ(WaveSetBytes(16384, 8193), 0u);
    EXPECT_EQ(WaveSetBytes(1 << 30, 1 << 30), 0u);
    EXPECT_EQ(AllocWaveSet(16384, 16384), nullptr);
}

TEST_F(WaveTableTest, WaveTable256PadsCutsAndRewritesItsOwnStorage) {
    Rig r = Make(true);
    auto* table = static_cast<CInstTableCustom256*>(r.table);
    Mem* mem = MemOf(table);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->m_nBytes, 262144);
    EXPECT_EQ(mem->m_nChannels, 0);
    EXPECT_EQ(mem->m_pData, reinterpret_cast<BYTE*>(table->m_table));

    std::vector<float> ten = {1, 2, 3, 4, 5, -5, -4, -3, -2, -1};
    std::vector<float> padded = ten;
    padded.resize(256, 0.0f);
    r.points->m_floats = ten;
    Create(r);
    EXPECT_EQ(PushedInputs(r), (std::vector<int>{1})); // only "done"
    EXPECT_EQ(MemOf(table), mem);
    ExpectSetMatches(mem, padded, 256, 256, false, "10 points");
    // Tables 128 to 255 are equal; 127 lacks bin 128 only.
    for (int t = 129; t < 256; ++t)
        ASSERT_EQ(std::memcmp(table->m_table + t * 256, table->m_table + 128 * 256, 1024), 0) << t;

    std::vector<float> long300 = Sine(256, 5);
    long300.resize(300, 7.0f);
    r.points->m_floats = long300;
    Create(r);
    EXPECT_EQ(MemOf(table), mem);
    ExpectSetMatches(mem, Sine(256, 5), 256, 256, false, "300 points");
}

// A point that is no number counts as a zero, as the missing points of Wave Table 256 do: the
// set is that of the other points, with no NaN or infinity for a reader to play.
TEST_F(WaveTableTest, NonFinitePointsCountAsZeros) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> bad = Sine(64, 3);
    bad[0] = nan;
    bad[17] = inf;
    bad[40] = -inf;
    std::vector<float> zeroed = bad;
    zeroed[0] = zeroed[17] = zeroed[40] = 0.0f;
    for (bool is256 : {false, true}) {
        SCOPED_TRACE(is256 ? "Wave Table 256" : "Wave Table");
        Rig r = Make(is256);
        r.points->m_floats = bad;
        Create(r);
        std::vector<float> expected = zeroed;
        const int n = is256 ? 256 : 64;
        expected.resize(size_t(n), 0.0f);
        ExpectSetMatches(MemOf(r.table), expected, n, is256 ? 256 : 32, false, "non-finite points");
        const std::vector<int> pushed = is256 ? std::vector<int>{1} : std::vector<int>{0, 1};
        EXPECT_EQ(PushedInputs(r), pushed);
    }
}

// Points near the float limit are finite, but the band-limited sums overshoot them (the Gibbs
// peaks of a square pass 1.09 times its height): no set holds an infinity or a NaN, a sum past
// the float range is stored as the largest float of its sign, and the samples within the range
// are the reference's.
TEST_F(WaveTableTest, PointsNearTheFloatLimitGiveFiniteSets) {
    const float big = 3.3e38f;
    const float top = std::numeric_limits<float>::max();
    auto square = [](int n, float height) {
        std::vector<float> v(size_t(n), height);
        std::fill(v.begin() + n / 2, v.end(), -height);
        return v;
    };
    std::vector<float> alternating(64);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 ? -top : top;
    std::vector<float> spike(128, -big);
    spike[5] = top;
    struct Case {
        const char* name;
        std::vector<float> points;
        bool dc;
        bool also256; // Wave Table 256 too (its reference takes longest)
    };
    const Case cases[] = {
        {"square of 8", square(8, big), false, true},
        {"square of 256", square(256, big), false, false},
        {"square of 128 with DC", square(128, big), true, false},
        {"negative square", square(64, -big), false, false},
        {"Nyquist at the limit", alternating, false, false},
        {"spike on a floor", spike, true, false},
        {"constant at the limit with DC", std::vector<float>(32, top), true, false},
    };
    for (bool is256 : {false, true}) {
        for (const Case& c : cases) {
            if (is256 && !c.also256)
                continue;
            SCOPED_TRACE(std::string(is256 ? "Wave Table 256, " : "Wave Table, ") + c.name);
            Rig r = Make(is256);
            r.points->m_floats = c.points;
            if (r.dc)
                r.dc->m_bool = c.dc;
            Create(r);
            const Mem* mem = MemOf(r.table);
            ASSERT_NE(mem, nullptr);
            const int n = is256 ? 256 : int(c.points.size());
            const int count = is256 ? 256 : n / 2;
            ASSERT_EQ(mem->m_nBytes, n * count * 4);
            std::vector<float> points = c.points;
            points.resize(size_t(n), 0.0f);
            const auto reference = ReferenceSet(points, n, count, c.dc && !is256);
            const auto* set = reinterpret_cast<const float*>(mem->m_pData);
            int clipped = 0;
            for (int t = 0; t < count; ++t)
                for (int s = 0; s < n; ++s) {
                    const float v = set[t * n + s];
                    ASSERT_TRUE(std::isfinite(v)) << "table " << t << " sample " << s;
                    const double want = reference[size_t(t)][size_t(s)];
                    if (std::fabs(want) > double(top) * (1 + 1e-6)) {
                        ASSERT_EQ(v, want > 0 ? top : -top) << "table " << t << " sample " << s;
                        ++clipped;
                    } else {
                        ASSERT_NEAR(v, want, 1e-6 * double(top)) << "table " << t << " sample " << s;
                    }
                }
            if (std::string(c.name).find("square") != std::string::npos) {
                EXPECT_GT(clipped, 0) << "the square's overshoot passes the float range";
            }
        }
    }
}

// Points that come only as a float list are taken; loading builds the set with a fresh id.
TEST_F(WaveTableTest, FloatListPointsAndAfterLoad) {
    CInst* table = Add(527);
    auto* list = AddDirect<CListSource>({}, {ctGraph});
    Link(list, 0, table, 0);
    list->SetGraph({1, 1, 1, 1, -1, -1, -1, -1});
    CPushProbe* probe = Probe(table, {ctMem, ctTrigger});
    table->AfterLoad();
    EXPECT_EQ(probe->m_pushes.size(), 2u);
    ExpectSetMatches(MemOf(table), {1, 1, 1, 1, -1, -1, -1, -1}, 8, 4, false, "list");
}

} // namespace

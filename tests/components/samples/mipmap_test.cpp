#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "components/samples/mipmap.h"
#include "model/connector_types.h"
#include "samples_test_kit.h"

namespace {

using namespace samplestest;

class MipmapTest : public SamplesTest {
protected:
    void SetUp() override {
        SamplesTest::SetUp();
        m_map = Add<CInstMemToMipmap>(448);
        m_source = AddMemSource({ctMem});
        m_link = Link(m_source, 0, m_map, 0);
        for (int in = 1; in <= 5; ++in) {
            const int type = in == 1 || in == 4 ? ctInt : in == 5 ? ctBoolean : ctFloat;
            m_settings[in] = AddSource({type});
            Link(m_settings[in], 0, m_map, in);
        }
        m_probe = Probe(m_map, {ctMemArray});
    }
    void TearDown() override {
        delete m_pMem;
        if (m_pBuffer)
            FreeMemBuffer(m_pBuffer);
        SamplesTest::TearDown();
    }
    // A source Mem of the floats, replacing the previous one (its readers are told).
    void SetSource(const std::vector<float>& floats) {
        delete m_pMem;
        if (m_pBuffer)
            FreeMemBuffer(m_pBuffer);
        m_pBuffer = AllocMemBuffer(int(floats.size() * 4));
        std::memcpy(m_pBuffer, floats.data(), floats.size() * 4);
        m_pMem = new Mem(m_pBuffer, int(floats.size() * 4), 0);
        m_source->m_pMem = m_pMem;
    }
    void Settings(int size, float maxc, float mmpo, int stack, bool temp) {
        m_settings[1]->m_int = size;
        m_settings[2]->m_float = maxc;
        m_settings[3]->m_float = mmpo;
        m_settings[4]->m_int = stack;
        m_settings[5]->m_bool = temp;
    }
    void Rebuild() {
        m_probe->m_pushes.clear();
        m_map->L2R_TriggerId(NextId(), 1);
    }
    const float* Wave(int entry) {
        return reinterpret_cast<const float*>(m_map->m_current[size_t(entry)]->m_pData);
    }

    CInstMemToMipmap* m_map = nullptr;
    CMemSource* m_source = nullptr;
    CLink* m_link = nullptr;
    CValueSource* m_settings[6] = {};
    CPushProbe* m_probe = nullptr;
    Mem* m_pMem = nullptr;
    BYTE* m_pBuffer = nullptr;
};

std::vector<float> Noise(int count, unsigned seed) {
    std::vector<float> v(static_cast<size_t>(count));
    for (float& x : v) {
        seed = seed * 1103515245u + 12345u;
        x = float(int(seed >> 16) % 2001 - 1000) / 1000.0f;
    }
    return v;
}

TEST_F(MipmapTest, LevelCountsAndLevelMajorOrder) {
    struct Case {
        int size;
        float mmpo;
        int floats;
        int entries;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {2048, 1.0f, 2048, 10},     // f0 21, h 1050
        {256, 2.0f, 256, 14},       // f0 172, h about 128.2
        {2048, 1.0f, 3 * 2048, 30}, // three waves per level
        {2048, 0.0f, 2048, 0},      // mmpo 0
        {0, 1.0f, 2048, 0},         // no size
        {50000, 1.0f, 50000, 0},    // above the design rate: f0 0
        {2048, 1.0f, 2000, 0},      // not one whole wave
        {2048, 1e9f, 2048, 0},      // absurd mmpo: bounded, empty
        {2048, nan, 2048, 0},       {2048, -2.0f, 2048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " mmpo " << c.mmpo << " floats " << c.floats);
        SetSource(Noise(c.floats, 7));
        Settings(c.size, 10000.0f, c.mmpo, 0, false);
        Rebuild();
        EXPECT_EQ(m_probe->m_pushes.size(), 1u);
        ASSERT_EQ(int(m_map->m_current.size()), c.entries);
        if (c.entries == 0) {
            EXPECT_EQ(m_map->R2L_GetMemArray(0, 0), nullptr);
            continue;
        }
        // Entry i * W + w is wave w of level i, each over its S floats of one level buffer.
        const int waves = c.floats / c.size;
        const float* base = Wave(0);
        for (int e = 0; e < c.entries; ++e) {
            EXPECT_EQ(Wave(e), base + e * c.size);
            EXPECT_EQ(m_map->m_current[size_t(e)]->m_nBytes, c.size * 4);
            EXPECT_EQ(m_map->m_current[size_t(e)]->m_nChannels, 0);
        }
        // Stack 0 and the filter method: every level a plain copy of the source.
        for (int w = 0; w < waves; ++w)
            EXPECT_EQ(std::memcmp(Wave((c.entries / waves - 1) * waves + w), m_pBuffer + w * c.size * 4,
                                  c.size * 4),
                      0);
    }
    EXPECT_EQ(CInstMemToMipmap::LevelCount(2048, 1.0f), 10);
    EXPECT_EQ(CInstMemToMipmap::LevelCount(256, 2.0f), 14);
}

// The filter method against the filter written out here: stack stages of two poles per level,
// cutoff maxc / 2^(i / mmpo), states carried from wave to wave within a level.
TEST_F(MipmapTest, FilterMethodMatchesTheStackedPoles) {
    const int size = 64;
    const std::vector<float> source = Noise(2 * size, 99);
    struct Case {
        int stack;
        int used;
    };
    for (const Case c : {Case{2, 2}, Case{9, 5}, Case{-3, 0}}) {
        SCOPED_TRACE(c.stack);
        SetSource(source);
        Settings(size, 8000.0f, 1.5f, c.stack, false);
        Rebuild();
        const int levels = int(m_map->m_current.size()) / 2;
        ASSERT_GT(levels, 3);
        const float inv = 1.0f / 1.5f;
        for (int i = 0; i < levels; ++i) {
            const float fc = 8000.0f / std::pow(2.0f, float(i) * inv);
            const double a = 1.0 - std::exp(double(fc) * -6.28318 / 44100.0);
            double s1[5] = {}, s2[5] = {};
            for (int v = 0; v < 2 * size; ++v) {
                double x = source[size_t(v)];
                for (int k = 0; k < c.used; ++k) {
                    s1[k] += (x - s1[k]) * a;
                    s2[k] += (s1[k] - s2[k]) * a;
                    x = s2[k];
                }
                ASSERT_NEAR(Wave(i * 2 + v / size)[v % size], float(x), 1e-6)
                    << "level " << i << " value " << v;
            }
        }
    }
}

// The band cut against a direct transform: the wave padded to a power of two, bins B..E-1 cleared.
TEST_F(MipmapTest, BandCutClearsTheLevelsBins) {
    const int size = 48; // transforms of 64 points
    const std::vector<float> source = Noise(size, 5);
    SetSource(source);
    Settings(size, 1000.0f, 2.0f, 3, true);
    Rebuild();
    const int levels = int(m_map->m_current.size());
    ASSERT_GT(levels, 4);
    const int n = 64;
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> bins(n);
    for (int k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (int j = 0; j < size; ++j)
            sum += (long double)source[size_t(j)] * std::polar(1.0L, -2 * pi * k * j / n);
        bins[size_t(k)] = sum / (long double)n;
    }
    for (int i = 0; i < levels; ++i) {
        const float exponent = float(i) * 0.5f;
        const int e = int((1.0 - 1.0 / std::pow(2.0, double(exponent + 1.0f))) * size - 1);
        const int b = int((size - e + 1) * 0.5);
        for (int j = 0; j < size; ++j) {
            long double value = 0;
            for (int k = 0; k < n; ++k)
                if (k < b || k >= e)
                    value += (bins[size_t(k)] * std::polar(1.0L, 2 * pi * k * j / n)).real();
            ASSERT_NEAR(Wave(i)[j], double(value), 1e-5) << "level " << i << " sample " << j;
        }
    }
}

// No level holds a sample that is not finite: a square near the float limit, whose band-limited
// copies overshoot it, and a negative cutoff, whose filter grows without end, give levels held
// within the float range.
TEST_F(MipmapTest, LevelsStayFinite) {
    const int size = 64;
    std::vector<float> square(size, 3.3e38f);
    std::fill(square.begin() + size / 2, square.end(), -3.3e38f);
    const struct {
        const char* name;
        std::vector<float> source;
        float maxc;
        int stack;
        bool bandCut;
    } cases[] = {
        {"square at the limit, band cut", square, 10000.0f, 0, true},
        {"square at the limit, filtered", square, 10000.0f, 3, false},
        {"negative cutoff", Noise(4 * size, 3), -20000.0f, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSource(c.source);
        Settings(size, c.maxc, 2.0f, c.stack, c.bandCut);
        Rebuild();
        ASSERT_GT(m_map->m_current.size(), 0u);
        for (size_t e = 0; e < m_map->m_current.size(); ++e)
            for (int j = 0; j < size; ++j)
                ASSERT_TRUE(std::isfinite(Wave(int(e))[j])) << "entry " << e << " sample " << j;
    }
}

TEST_F(MipmapTest, SourceLinkAndDeletion) {
    SetSource(Noise(2048, 3));
    Settings(2048, 10000.0f, 1.0f, 1, false);
    Rebuild();
    ASSERT_EQ(m_map->m_current.size(), 10u);
    EXPECT_EQ(std::string(m_map->R2L_GetString(0, 0, 0).GetString()).substr(0, 43),
              "n waves=10\r\nindex\tsize in bytes\r\n0\t\t8192\t\r\n");

    // Deleting the source takes the mipmaps with it; nothing is sent.
    CRecordingReader* reader = AddReader();
    reader->Hold(m_map->m_current[3]);
    Mem* entry = m_map->m_current[3];
    m_probe->m_pushes.clear();
    delete m_pMem;
    m_pMem = nullptr;
    m_source->m_pMem = nullptr;
    EXPECT_EQ(reader->m_told, (std::vector<Mem*>{entry}));
    EXPECT_TRUE(m_map->m_current.empty());
    EXPECT_TRUE(m_probe->m_pushes.empty());

    // Removing the last link from input 0 empties the array and sends output 0.
    SetSource(Noise(2048, 4));
    Rebuild();
    ASSERT_EQ(m_map->m_current.size(), 10u);
    m_probe->m_pushes.clear();
    Unlink(m_link);
    EXPECT_TRUE(m_map->m_current.empty());
    EXPECT_EQ(m_probe->m_pushes.size(), 1u);
    EXPECT_EQ(m_map->R2L_GetMemArray(0, 0), nullptr);
}

} // namespace

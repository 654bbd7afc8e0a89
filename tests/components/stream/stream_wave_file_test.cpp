#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "components/stream/stream_taps.h"
#include "components/stream/stream_wave_file.h"
#include "platform/base/archive.h"
#include "platform/wave/wave_reader.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

// Little-endian bytes of a RIFF file, written out field by field.
struct Bytes {
    std::vector<BYTE> b;
    Bytes& Tag(const char* t) {
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    Bytes& U32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b.push_back(BYTE(v >> (8 * k)));
        return *this;
    }
    Bytes& U16(std::uint16_t v) {
        b.push_back(BYTE(v));
        b.push_back(BYTE(v >> 8));
        return *this;
    }
    Bytes& Samples(const std::vector<std::int16_t>& s) {
        for (std::int16_t v : s)
            U16(std::uint16_t(v));
        return *this;
    }
    Bytes& Raw(std::initializer_list<BYTE> raw) {
        b.insert(b.end(), raw);
        return *this;
    }
};

// A RIFF wave file of 16-bit samples; dataSize overrides the data chunk's stated size.
std::vector<BYTE> WaveBytes(const std::vector<std::int16_t>& samples, int channels = 2,
                            std::int64_t dataSize = -1, bool oddChunkFirst = false) {
    const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
    Bytes body;
    body.Tag("WAVE");
    if (oddChunkFirst)
        body.Tag("LIST").U32(3).Raw({'a', 'b', 'c', 0});
    body.Tag("fmt ")
        .U32(16)
        .U16(1)
        .U16(std::uint16_t(channels))
        .U32(44100)
        .U32(44100u * 2u * unsigned(channels));
    body.U16(std::uint16_t(2 * channels)).U16(16);
    body.Tag("data").U32(dataSize >= 0 ? std::uint32_t(dataSize) : bytes).Samples(samples);
    Bytes file;
    file.Tag("RIFF").U32(std::uint32_t(body.b.size()));
    file.b.insert(file.b.end(), body.b.begin(), body.b.end());
    return file.b;
}

// Interleaved test frames: left j * 7 - 3000, right -j * 5 + 100, with the extremes at the start.
std::vector<std::int16_t> Frames(int n) {
    std::vector<std::int16_t> s;
    for (int j = 0; j < n; ++j) {
        s.push_back(j == 0 ? std::int16_t(-32768) : std::int16_t(j * 7 % 60000 - 30000));
        s.push_back(j == 0 ? std::int16_t(32767) : std::int16_t(-j * 5 % 30000 + 100));
    }
    return s;
}

class StreamWaveFileTest : public StreamDspTest {
protected:
    void SetUp() override {
        StreamDspTest::SetUp();
        m_dir = std::filesystem::temp_directory_path() /
                ("wave_file_test_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        StreamDspTest::TearDown();
    }
    std::string Write(const char* name, const std::vector<BYTE>& bytes) {
        const std::string path = (m_dir / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    // A Wave File with a string source on its input and taps on both outputs.
    CInstWaveFile* MakePlayer() {
        m_name = Source();
        auto* wave = Add<CInstWaveFile>(156);
        EXPECT_NE(wave, nullptr);
        Link(m_name, 3, wave, 0);
        Link(wave, 0, Add(227), 0);
        Link(wave, 1, Add(227), 0);
        return wave;
    }
    void Load(CInstWaveFile* wave, const std::string& path) {
        m_name->m_string = path.c_str();
        wave->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    }

    std::filesystem::path m_dir;
    CValueSource* m_name = nullptr;
};

// A 1000-frame file plays its frames (scaled by 1/32767), then 64536 samples of silence, then
// starts over; only lane 0 is written.
TEST_F(StreamWaveFileTest, PlaysA1000FrameFileThenSilence) {
    const std::vector<std::int16_t> s = Frames(1000);
    CInstWaveFile* wave = MakePlayer();
    Load(wave, Write("a.wav", WaveBytes(s)));
    EXPECT_EQ(wave->m_frameCount, 1000);
    EXPECT_EQ(wave->m_dataBytes, 4000);
    EXPECT_EQ(wave->m_fileName, (m_dir / "a.wav").string().c_str());
    EXPECT_EQ(wave->m_left[0], -32768.0f / 32767.0f);
    EXPECT_LT(wave->m_left[0], -1.0f);
    Build();
    int wrong = 0;
    for (int n = 0; n < 65536 + 1000; ++n) {
        Step();
        const int j = n % 65536;
        const float left = j < 1000 ? float(s[size_t(2 * j)]) / 32767.0f : 0.0f;
        const float right = j < 1000 ? float(s[size_t(2 * j + 1)]) / 32767.0f : 0.0f;
        if ((Lane(wave, 0, 0) != left || Lane(wave, 1, 0) != right) && ++wrong < 5)
            ADD_FAILURE() << "sample " << n << ": " << Lane(wave, 0, 0) << " " << Lane(wave, 1, 0);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wave->m_playPos, 65536 + 1000);
}

// What the loader takes from files of various shapes; a file that cannot be read leaves the
// previous sound, count and name alone.
TEST_F(StreamWaveFileTest, LoadsWhatTheFileHolds) {
    CInstWaveFile* wave = MakePlayer();
    const std::vector<std::int16_t> ten = Frames(10);
    const std::string good = Write("good.wav", WaveBytes(ten));
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        bool loads;
        int frames;
    };
    std::vector<BYTE> truncated = WaveBytes(Frames(100), 2, 40000); // claims 10000 frames, has 100
    std::vector<BYTE> cut = WaveBytes(Frames(100));
    cut.resize(cut.size() - 2); // the last frame is half there
    std::vector<BYTE> odd = WaveBytes(ten, 2, -1, true);
    std::vector<BYTE> notRiff = WaveBytes(ten);
    notRiff[0] = 'X';
    std::vector<BYTE> noData = Bytes().Tag("RIFF").U32(16).Tag("WAVE").Tag("JUNK").U32(4).U32(0).b;
    const Case cases[] = {
        {"mono.wav", WaveBytes(Frames(10), 1), true, 10}, // 20 mono samples read as 10 pairs
        {"truncated.wav", truncated, true, 100},
        {"cut.wav", cut, true, 99},
        {"odd.wav", odd, true, 10},
        {"long.wav", WaveBytes(Frames(70000)), true, 65536},
        {"empty.wav", WaveBytes({}), true, 0},
        {"notriff.wav", notRiff, false, 0},
        {"nodata.wav", noData, false, 0},
        {"short.wav", {'R', 'I', 'F', 'F'}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(wave, good);
        ASSERT_EQ(wave->m_frameCount, 10);
        const std::string path = Write(c.name, c.bytes);
        Load(wave, path);
        if (!c.loads) {
            EXPECT_EQ(wave->m_frameCount, 10);
            EXPECT_EQ(wave->m_fileName, good.c_str());
            EXPECT_EQ(wave->m_left[1], float(ten[2]) / 32767.0f);
            continue;
        }
        EXPECT_EQ(wave->m_frameCount, c.frames);
        EXPECT_EQ(wave->m_fileName, path.c_str());
        for (int j = 0; j < 12; ++j) {
            const float want = j < c.frames ? float(Frames(12)[size_t(2 * j)]) / 32767.0f : 0.0f;
            EXPECT_EQ(wave->m_left[j], want) << j;
        }
        EXPECT_EQ(wave->m_left[65535], c.frames == 65536 ? float(Frames(65536)[2 * 65535]) / 32767.0f : 0.0f);
    }
    Load(wave, (m_dir / "missing.wav").string());
    EXPECT_EQ(wave->m_frameCount, 10); // the good file was the last one loaded
}

// The saved record is the count and the pairs; loading it into a fresh component restores them.
TEST_F(StreamWaveFileTest, RecordRoundTrips) {
    CInstWaveFile* wave = MakePlayer();
    Load(wave, Write("a.wav", WaveBytes(Frames(1000))));
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        wave->SaveData(ar);
    }
    ASSERT_EQ(file.Data().size(), 4u + 1000u * 8u);
    Bytes head;
    head.U32(1000);
    EXPECT_TRUE(std::equal(head.b.begin(), head.b.end(), file.Data().begin()));
    float first[2];
    std::memcpy(first, file.Data().data() + 4, 8);
    EXPECT_EQ(first[0], wave->m_left[0]);
    EXPECT_EQ(first[1], wave->m_right[0]);

    auto* copy = Add<CInstWaveFile>(156);
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    copy->LoadData(ar, 0);
    EXPECT_EQ(copy->m_frameCount, 1000);
    EXPECT_EQ(std::memcmp(copy->m_left, wave->m_left, sizeof copy->m_left), 0);
    EXPECT_EQ(std::memcmp(copy->m_right, wave->m_right, sizeof copy->m_right), 0);
    EXPECT_EQ(copy->m_fileName, "");
}

// Counts the component never writes: below 0 reads nothing, above 65536 keeps 65536 and reads
// the rest so that what follows the record is read in step; a count beyond the bytes left throws
// before anything changes.
TEST_F(StreamWaveFileTest, DamagedRecords) {
    CInstWaveFile* wave = MakePlayer();
    const std::string path = Write("a.wav", WaveBytes(Frames(10)));
    Load(wave, path);
    const float kept = wave->m_left[3];
    struct Case {
        const char* name;
        std::int32_t count;
        int pairs;
        bool throws;
        int frames;
    };
    const Case cases[] = {
        {"negative", -5, 0, false, 0},
        {"above the arrays", 65536 + 3, 65536 + 3, false, 65536},
        {"beyond the bytes", 20, 19, true, 10},
        {"huge", 0x7FFFFFFF, 4, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record;
        record.U32(std::uint32_t(c.count));
        for (int j = 0; j < c.pairs; ++j) {
            const float pair[2] = {float(j) * 1e-5f, -float(j) * 1e-5f};
            const auto* p = reinterpret_cast<const BYTE*>(pair);
            record.b.insert(record.b.end(), p, p + 8);
        }
        record.U32(0xC0FFEE);
        CMemFile in(record.b);
        CArchive ar(&in, CArchive::load);
        if (c.throws) {
            Load(wave, path);
            EXPECT_THROW(wave->LoadData(ar, 0), CArchiveException);
            EXPECT_EQ(wave->m_frameCount, c.frames);
            EXPECT_EQ(wave->m_left[3], kept);
            continue;
        }
        wave->LoadData(ar, 0);
        EXPECT_EQ(wave->m_frameCount, c.frames);
        int after = 0;
        ar >> after;
        EXPECT_EQ(after, 0xC0FFEE);
        if (c.frames == 65536) {
            EXPECT_EQ(wave->m_left[65535], float(65535) * 1e-5f);
            EXPECT_EQ(wave->m_right[1], -1e-5f);
        }
    }
}

// Samples that are no number or infinite in a record play as 0 or the edge of the sample range of
// their sign (a NaN would stay in a filter after the wave for good, an infinity would make it
// infinite); finite samples play as they were kept; frames past the record's play silence,
// whatever sound the component held before.
TEST_F(StreamWaveFileTest, RecordSamplesPlayFinite) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> read = {{kNan, kInf}, {-kInf, -kNan}, {1.5f, -FLT_MAX}};
    const std::vector<std::pair<float, float>> kept = {{0.0f, 1.0f}, {-1.0f, 0.0f}, {1.5f, -FLT_MAX}};
    CInstWaveFile* wave = MakePlayer();
    Load(wave, Write("a.wav", WaveBytes(Frames(10))));
    Bytes record;
    record.U32(std::uint32_t(read.size()));
    for (const auto& [l, r] : read) {
        const float pair[2] = {l, r};
        const auto* p = reinterpret_cast<const BYTE*>(pair);
        record.b.insert(record.b.end(), p, p + 8);
    }
    CMemFile in(record.b);
    CArchive ar(&in, CArchive::load);
    wave->LoadData(ar, 0);
    ASSERT_EQ(wave->m_frameCount, 3);
    Build();
    for (int j = 0; j < 10; ++j) {
        Step();
        const auto want = j < 3 ? kept[size_t(j)] : std::pair<float, float>{0.0f, 0.0f};
        EXPECT_EQ(BitsOf(Lane(wave, 0, 0)), BitsOf(want.first)) << j;
        EXPECT_EQ(BitsOf(Lane(wave, 1, 0)), BitsOf(want.second)) << j;
    }
}

// The reader on its own: the format chunk, rewinding, and reads that stop at the data's end.
TEST_F(StreamWaveFileTest, ReaderReadsTheDataChunk) {
    const std::vector<BYTE> bytes = WaveBytes(Frames(4), 2, -1, true);
    CWaveFileReader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes.data(), bytes.size()));
    ASSERT_TRUE(reader.HasFormat());
    EXPECT_EQ(reader.GetFormat().channels, 2);
    EXPECT_EQ(reader.GetFormat().bitsPerSample, 16);
    EXPECT_EQ(reader.GetFormat().samplesPerSec, 44100u);
    EXPECT_EQ(reader.GetDataSize(), 16u);
    std::int16_t s[16] = {};
    EXPECT_EQ(reader.Read(s, 6), 6u);
    EXPECT_EQ(reader.Read(s + 3, 100), 10u);
    EXPECT_EQ(reader.Read(s, 4), 0u);
    EXPECT_EQ(s[0], -32768);
    EXPECT_EQ(s[7], Frames(4)[7]);
    ASSERT_TRUE(reader.ResetFile());
    EXPECT_EQ(reader.Read(s, 2), 2u);
    EXPECT_EQ(s[0], -32768);
    EXPECT_FALSE(reader.Open((m_dir / "none.wav").string().c_str()));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.Read(s, 2), 0u);
}

// The text, with the component's own addresses as signed decimals.
TEST_F(StreamWaveFileTest, Text) {
    auto* wave = Add<CInstWaveFile>(156);
    const std::string pos = std::to_string(int(Addr32(&wave->m_playPos)));
    const std::string want =
        "mov eax," + pos + ";\r\nmov eax,[eax];\r\nand eax,65535;\r\nshl eax,2;\r\npush eax;\r\n" +
        "add eax," + std::to_string(int(Addr32(wave->m_left))) +
        ";\r\nfld [eax];\r\nfstp out0[0];\r\npop eax;\r\npush eax;\r\nadd eax," +
        std::to_string(int(Addr32(wave->m_right))) +
        ";\r\nfld [eax];\r\nfstp out1[0];\r\npop eax;\r\nmov eax," + pos + ";\r\ninc [eax];\r\n";
    EXPECT_EQ(std::string(wave->MakeText().GetString()), want);
    EXPECT_EQ(wave->GetTypeName(), "Wave File");
    EXPECT_NE(wave->GetCode(), nullptr);
}

} // namespace
} // namespace streamtest

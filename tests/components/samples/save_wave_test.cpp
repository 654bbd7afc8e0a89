// Save Wave: the file equals a header and samples written out here, and reads back through the
// wave reader; paths with either separator, other extensions, missing folders and refused paths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "components/samples/save_wave.h"
#include "platform/wave/riff_wave.h"
#include "support/scratch_mount.h"
#include "wave_test_kit.h"

namespace samplestest {
namespace {

constexpr int kSaveWave = 539;

class SaveWaveTest : public WaveTest {
protected:
    struct Rig {
        CInstWriteWave* c;
        CMemSource* mem;
        CValueSource *path, *rate, *mono;
    };
    Rig MakeRig() {
        Rig r{Add<CInstWriteWave>(kSaveWave), AddMemSource({ctMem}), nullptr, nullptr, nullptr};
        Link(r.mem, 0, r.c, 0);
        r.path = Text(r.c, 2, "");
        r.rate = Int(r.c, 3, 44100);
        r.mono = Int(r.c, 4, 0, ctBoolean);
        return r;
    }
    // A Mem over the floats, freed at the end.
    Mem* MakeMem(const std::vector<float>& values, int channels = 2) {
        BYTE* data = AllocMemBuffer(int(values.size() * 4));
        std::memcpy(data, values.data(), values.size() * 4);
        m_owned.push_back(std::make_unique<Mem>(data, int(values.size() * 4), channels));
        return m_owned.back().get();
    }
    void TearDown() override {
        for (auto& mem : m_owned) {
            BYTE* data = mem->m_pData;
            mem.reset();
            FreeMemBuffer(data);
        }
        WaveTest::TearDown();
    }
    void Save(Rig& r, Mem* mem, const std::string& path, bool mono = false, int rate = 44100) {
        r.mem->m_pMem = mem;
        r.path->m_text = path.c_str();
        r.mono->m_bool = mono;
        r.rate->m_int = rate;
        r.c->L2R_TriggerId(NextId(), 1);
    }
    std::vector<std::unique_ptr<Mem>> m_owned;
};

// The whole file as the format lays it out.
Bytes ExpectedFile(int channels, int rate, const std::vector<int>& samples) {
    Bytes data = Samples16(samples);
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, std::uint32_t(48 + data.size()));
    PutId(b, "WAVE");
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, unsigned(channels));
    Put32(b, std::uint32_t(rate));
    Put32(b, std::uint32_t(rate * channels * 2));
    Put16(b, unsigned(channels * 2));
    Put16(b, 16);
    PutId(b, "fact");
    Put32(b, 4);
    Put32(b, 0);
    PutId(b, "data");
    Put32(b, std::uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(SaveWaveTest, FileIsExactAndReadsBack) {
    Rig r = MakeRig();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values beyond +-1 are clipped, not wrapped.
    Mem* mem = MakeMem({1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -1.5f, 0.0f, nan});
    Save(r, mem, m_dir + "/out.wav");
    const Bytes expected = ExpectedFile(2, 44100, {32767, -32766, 16384, -16383, 32767, -32767, 0, 0});
    ASSERT_EQ(expected.size(), 72u);
    EXPECT_EQ(ReadFileBytes(m_dir + "/out.wav"), expected);

    CRiffWave wave;
    WaveFormat format;
    ASSERT_EQ(wave.Open(CString((m_dir + "/out.wav").c_str()), &format, CRiffWave::modeRead), 0);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(wave.DataSize(), 16u);
    BYTE samples[16];
    std::uint32_t got = 0;
    wave.Read(samples, 16, &got);
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(Bytes(samples, samples + 16), Bytes(expected.begin() + 56, expected.end()));

    // Mono: a mono header over the same values.
    Save(r, mem, m_dir + "/mono.wav", true, 8000);
    EXPECT_EQ(ReadFileBytes(m_dir + "/mono.wav"),
              ExpectedFile(1, 8000, {32767, -32766, 16384, -16383, 32767, -32767, 0, 0}));
}

TEST_F(SaveWaveTest, PathsFoldersAndRefusals) {
    Rig r = MakeRig();
    Mem* mem = MakeMem({0.25f, -0.25f});
    const Bytes expected = ExpectedFile(2, 44100, {8192, -8191});
    struct Case {
        std::string text;    // the path input
        std::string written; // the file written, relative to the folder; empty: nothing
    };
    const std::vector<Case> cases = {
        {m_dir + "/a.wav", "a.wav"},
        {m_dir + "\\b.txt", "b.wav"},                      // either separator, the extension replaced
        {m_dir + "/c", "c.wav"},                           // no extension
        {m_dir + "/d.x.y", "d.x.wav"},                     // only the last extension goes
        {m_dir + "/new/deeper/e.wav", "new/deeper/e.wav"}, // folders made, written at once
        {m_dir + "/.wav", ""},                             // no name
        {m_dir + "/", ""},
        {"noseparator.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto before = std::distance(std::filesystem::recursive_directory_iterator(m_dir),
                                          std::filesystem::recursive_directory_iterator());
        Save(r, mem, c.text);
        const auto after = std::distance(std::filesystem::recursive_directory_iterator(m_dir),
                                         std::filesystem::recursive_directory_iterator());
        if (c.written.empty()) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(ReadFileBytes(m_dir + "/" + c.written), expected);
    }
    EXPECT_FALSE(std::filesystem::exists("noseparator.wav"));

    // Without a Mem nothing is written.
    r.mem->m_pMem = nullptr;
    r.path->m_text = (m_dir + "/none.wav").c_str();
    r.c->L2R_TriggerId(NextId(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/none.wav"));
    // Other inputs do nothing.
    r.mem->m_pMem = mem;
    r.c->L2R_TriggerId(NextId(), 2);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/none.wav"));
}

// A full disk at any point of the write keeps the old file byte for byte.
TEST_F(SaveWaveTest, FullDiskKeepsTheOldFile) {
    Rig r = MakeRig();
    Mem* mem = MakeMem(std::vector<float>(6000, 0.5f));
    const size_t pages = (56 + 6000 * 2 + testenv::kPage - 1) / testenv::kPage;
    const Bytes old(testenv::kPage, 0x77);
    for (size_t room = 0; room <= pages; ++room) {
        SCOPED_TRACE("pages free: " + std::to_string(room));
        testenv::ScratchMount disk((1 + room) * testenv::kPage);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string target = disk / "out.wav";
        ASSERT_TRUE(testenv::WriteBytes(target, old));
        Save(r, mem, target);
        const Bytes file = ReadFileBytes(target);
        if (room >= pages) {
            EXPECT_EQ(file.size(), 56u + 12000u);
        } else {
            EXPECT_EQ(file, old);
        }
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"out.wav"}), std::vector<std::string>{});
    }
}

// The writer on its own: an odd data chunk gets its pad byte, outside the stated data size, and
// the file reads back through the same class.
TEST_F(SaveWaveTest, WriterPadsAnOddDataChunk) {
    WaveFormat format;
    format.formatTag = 1;
    format.channels = 1;
    format.samplesPerSec = 8000;
    format.avgBytesPerSec = 8000;
    format.blockAlign = 1;
    format.bitsPerSample = 8;
    const std::string path = m_dir + "/odd.wav";
    {
        CRiffWave wave;
        ASSERT_EQ(wave.Open(CString(path.c_str()), &format, CRiffWave::modeWrite), 0);
        const BYTE bytes[3] = {1, 2, 3};
        std::uint32_t written = 0;
        EXPECT_EQ(wave.Write(bytes, 3, &written), 0);
        EXPECT_EQ(written, 3u);
    } // closed by the destructor
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 60u);
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), (Bytes{52, 0, 0, 0}));
    EXPECT_EQ(Bytes(file.begin() + 52, file.end()), (Bytes{3, 0, 0, 0, 1, 2, 3, 0}));
    CRiffWave wave;
    WaveFormat read;
    ASSERT_EQ(wave.Open(CString(path.c_str()), &read, CRiffWave::modeRead), 0);
    EXPECT_EQ(read.bitsPerSample, 8);
    EXPECT_EQ(wave.DataSize(), 3u);
    // A folder is no file to write.
    EXPECT_NE(CRiffWave().Open(CString(m_dir.c_str()), &format, CRiffWave::modeWrite), 0);
}

} // namespace
} // namespace samplestest

// Wave Array Set and Wave File Array: resizing, adding and loading with down- and up-mixing,
// deleting, switching mono and stereo, the description, and records of versions 84, 85 and 88.
#include <gtest/gtest.h>

#include "components/samples/wave_arrays.h"
#include "components/value/state_record_util.h"
#include "platform/base/archive.h"
#include "wave_test_kit.h"

namespace samplestest {
namespace {

constexpr int kSetArray = 537, kFileArray = 364;

class WaveArraysTest : public WaveTest {
protected:
    struct Rig {
        CInstWaveArrayBase* c;
        CValueSource *n, *index, *mono, *path;
        CMemSource* mem;
        CPushProbe* probe; // on every output
    };
    Rig MakeRig(int type) {
        Rig r{};
        r.c = Add<CInstWaveArrayBase>(type);
        r.n = Int(r.c, 0, 0);
        r.index = Int(r.c, 3, 0);
        r.mono = Int(r.c, 6, 0, ctBoolean);
        if (type == kSetArray) {
            r.mem = AddMemSource({ctMem});
            Link(r.mem, 0, r.c, 4);
            r.probe = Probe(r.c, {ctMemArray, ctIntArray, ctInt});
        } else {
            r.path = Text(r.c, 4, "");
            r.probe = Probe(r.c, {ctMemArray, ctIntArray, ctIntArray, ctInt});
        }
        return r;
    }
    Mem* MakeMem(const std::vector<float>& values, int channels) {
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
    void Resize(Rig& r, int n) {
        r.n->m_int = n;
        r.c->L2R_TriggerId(NextId(), 1);
    }
    void SetMono(Rig& r, bool mono) {
        r.mono->m_bool = mono;
        r.c->L2R_TriggerId(NextId(), 6);
    }
    void AddWave(Rig& r, Mem* mem, int index) {
        r.mem->m_pMem = mem;
        r.index->m_int = index;
        r.c->L2R_TriggerId(NextId(), 5);
    }
    void LoadFile(Rig& r, const std::string& path, int index) {
        r.path->m_text = path.c_str();
        r.index->m_int = index;
        r.c->L2R_TriggerId(NextId(), 5);
    }
    std::vector<std::unique_ptr<Mem>> m_owned;
};

TEST_F(WaveArraysTest, ResizeAddDeleteAndMono) {
    Rig r = MakeRig(kSetArray);
    EXPECT_EQ(r.c->R2L_GetString(0, 0, 0), CString("Empty wave array"));
    Resize(r, 3);
    EXPECT_EQ(*r.c->R2L_GetMemArray(0, 0), MemArray(3, nullptr));
    EXPECT_EQ(r.c->R2L_GetInt(0, 2), 2);

    struct Step {
        std::vector<float> source;
        int channels, index;
        bool arrayMono;
        std::vector<float> stored; // empty: nothing changes and nothing is sent
        int perChannel;
    };
    const std::vector<Step> steps = {
        // stereo into mono: each frame's mean
        {{1, 3, -2, 2, 0.5f, 0.25f}, 2, 0, true, {2, 0, 0.375f}, 3},
        // mono into stereo: each value twice
        {{1, -1}, 1, 1, false, {1, 1, -1, -1}, 2},
        // channel count 0: copied as it is
        {{7, 8, 9}, 0, 2, false, {7, 8, 9}, 1},
        // an index equal to the count or below 0: nothing
        {{1}, 1, 3, false, {}, 0},
        {{1}, 1, -1, false, {}, 0},
    };
    for (const Step& s : steps) {
        SetMono(r, s.arrayMono);
        r.probe->m_pushes.clear();
        MemArray before = *r.c->R2L_GetMemArray(0, 0);
        AddWave(r, MakeMem(s.source, s.channels), s.index);
        if (s.stored.empty()) {
            EXPECT_TRUE(r.probe->m_pushes.empty());
            EXPECT_EQ(*r.c->R2L_GetMemArray(0, 0), before);
            continue;
        }
        const Mem* mem = (*r.c->R2L_GetMemArray(0, 0))[size_t(s.index)];
        ASSERT_NE(mem, nullptr);
        EXPECT_EQ(FloatsOf(mem), s.stored);
        EXPECT_EQ(mem->m_nChannels, s.arrayMono ? 1 : 2);
        EXPECT_EQ((*r.c->R2L_GetIntArray(0, 1))[size_t(s.index)], s.perChannel);
        EXPECT_EQ(r.probe->m_pushes.size(), 2u); // outputs 0 and 1
    }
    // Without a Mem nothing happens.
    r.probe->m_pushes.clear();
    AddWave(r, nullptr, 0);
    EXPECT_TRUE(r.probe->m_pushes.empty());

    // Switching to mono converts the filled slots and keeps empty ones empty.
    SetMono(r, false);
    Resize(r, 4);
    SetMono(r, true);
    const MemArray& mono = *r.c->R2L_GetMemArray(0, 0);
    EXPECT_EQ(FloatsOf(mono[1]), (std::vector<float>{1, -1}));
    EXPECT_EQ(mono[1]->m_nChannels, 1);
    EXPECT_EQ(mono[3], nullptr);
    EXPECT_EQ(r.c->R2L_GetInt(0, 2), 1);
    EXPECT_EQ(r.c->R2L_GetString(0, 0, 0),
              CString("4 Waves\r\nindex\tbytes\tsamples\tchannels\r\n0\t\t12\t3\t1\r\n1\t\t8\t2\t1\r\n"
                      "2\t\t4\t1\t1\r\n3\t\t<empty>\r\n"));

    // Del empties one slot and tells its readers.
    CRecordingReader* reader = AddReader();
    Mem* doomed = mono[1];
    reader->Hold(doomed);
    r.index->m_int = 1;
    r.c->L2R_TriggerId(NextId(), 2);
    EXPECT_EQ((*r.c->R2L_GetMemArray(0, 0))[1], nullptr);
    EXPECT_EQ((*r.c->R2L_GetIntArray(0, 1))[1], 0);
    EXPECT_EQ(reader->m_told, std::vector<Mem*>{doomed});

    // Shrinking deletes the slots cut off; a negative N acts as 0.
    reader->Hold((*r.c->R2L_GetMemArray(0, 0))[2]);
    Resize(r, 2);
    EXPECT_EQ(r.c->R2L_GetMemArray(0, 0)->size(), 2u);
    EXPECT_EQ(reader->m_told.size(), 2u);
    Resize(r, -5);
    EXPECT_TRUE(r.c->R2L_GetMemArray(0, 0)->empty());
    EXPECT_TRUE(r.c->R2L_GetIntArray(0, 1)->empty());
}

TEST_F(WaveArraysTest, FilesAreConvertedToTheArraysLayout) {
    Rig r = MakeRig(kFileArray);
    Resize(r, 2);
    std::vector<int> stereo;
    for (int i = 0; i < 20; ++i)
        stereo.push_back(i * 1000 - 9000);
    const std::string s16 = Write("s16.wav", WaveBytes({2, 22050, 16, 1, Samples16(stereo)}));
    const std::string m24 = Write("m24.wav", WaveBytes({1, 48000, 24, 1, Samples24({0x400000, -0x200000})}));
    const std::string b8 = Write("b8.wav", WaveBytes({1, 8000, 8, 1, Bytes(10, 1)}));
    const std::string c4 = Write("c4.wav", WaveBytes({4, 8000, 16, 1, Bytes(16, 1)}));
    const std::string c0 = Write("c0.wav", WaveBytes({0, 8000, 16, 1, Bytes(16, 1)}));

    // A 16-bit stereo file of 10 frames into a mono array: 10 floats, (left + right) / 65534.
    SetMono(r, true);
    LoadFile(r, s16, 0);
    std::vector<float> mixed;
    for (int i = 0; i < 10; ++i)
        mixed.push_back(float(double(stereo[2 * i] + stereo[2 * i + 1]) / 65534.0));
    EXPECT_EQ(FloatsOf((*r.c->R2L_GetMemArray(0, 0))[0]), mixed);
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 1), (std::vector<int>{22050, 0}));
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 2), (std::vector<int>{10, 0}));

    // A 24-bit mono file into a stereo array: each value twice.
    SetMono(r, false);
    LoadFile(r, m24, 1);
    EXPECT_EQ(FloatsOf((*r.c->R2L_GetMemArray(0, 0))[1]), (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f}));
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 1), (std::vector<int>{22050, 48000}));
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 2), (std::vector<int>{10, 2}));
    EXPECT_EQ(r.c->R2L_GetString(0, 0, 0),
              CString("2 Waves\r\nindex\tbytes\tsamples\tchannels\trate\r\n0\t\t80\t10\t2\t22050\r\n"
                      "1\t\t16\t2\t2\t48000\r\n"));

    // 8 bits, 4 channels, no channels, a missing file, an index out of range: nothing changes.
    const MemArray before = *r.c->R2L_GetMemArray(0, 0);
    for (const auto& [path, index] : std::vector<std::pair<std::string, int>>{
             {b8, 0}, {c4, 0}, {c0, 0}, {m_dir + "/none.wav", 0}, {s16, 2}}) {
        SCOPED_TRACE(path);
        r.probe->m_pushes.clear();
        LoadFile(r, path, index);
        EXPECT_TRUE(r.probe->m_pushes.empty());
        EXPECT_EQ(*r.c->R2L_GetMemArray(0, 0), before);
    }
}

TEST_F(WaveArraysTest, RecordsOfEveryVersion) {
    using valuetest::LoadRecord;
    using valuetest::SaveRecord;
    // Wave File Array at 88: channels, count, then per slot n, samples, rate, samples per channel.
    const Bytes v88 = valuetest::Bytes().I(1).I(2).I(2).F(0.5f).F(-0.5f).I(44100).I(2).I(0).I(0).I(0);
    Rig r = MakeRig(kFileArray);
    LoadRecord(r.c, v88, 88);
    EXPECT_EQ(r.c->R2L_GetInt(0, 3), 1);
    EXPECT_EQ(FloatsOf((*r.c->R2L_GetMemArray(0, 0))[0]), (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ((*r.c->R2L_GetMemArray(0, 0))[0]->m_nChannels, 1);
    EXPECT_EQ((*r.c->R2L_GetMemArray(0, 0))[1], nullptr);
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 1), (std::vector<int>{44100, 0}));
    EXPECT_EQ(*r.c->R2L_GetIntArray(0, 2), (std::vector<int>{2, 0}));
    EXPECT_EQ(SaveRecord(r.c), v88);

    // Wave Array Set at 88 has no rate; at 85 the samples per channel are n / channels; at 84
    // there is no channel count and the array is stereo.
    const struct {
        Bytes record;
        WORD version;
        int channels;
        std::vector<int> perChannel;
    } cases[] = {
        {valuetest::Bytes().I(1).I(1).I(3).F(1).F(2).F(3).I(3), 88, 1, {3}},
        {valuetest::Bytes().I(2).I(2).I(4).F(1).F(2).F(3).F(4).I(0), 85, 2, {2, 0}},
        {valuetest::Bytes().I(1).I(4).F(1).F(2).F(3).F(4), 84, 2, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Rig s = MakeRig(kSetArray);
        LoadRecord(s.c, c.record, c.version);
        EXPECT_EQ(s.c->R2L_GetInt(0, 2), c.channels);
        EXPECT_EQ(*s.c->R2L_GetIntArray(0, 1), c.perChannel);
        ASSERT_NE((*s.c->R2L_GetMemArray(0, 0))[0], nullptr);
        EXPECT_EQ((*s.c->R2L_GetMemArray(0, 0))[0]->m_nChannels, c.channels);
    }

    // Damage: a channel count other than 1 or 2, counts beyond the record.
    const Bytes damaged[] = {
        valuetest::Bytes().I(0).I(1).I(0).I(0),  valuetest::Bytes().I(3).I(0),
        valuetest::Bytes().I(-1).I(0),           valuetest::Bytes().I(1).I(1000000).I(0),
        valuetest::Bytes().I(1).I(-2),           valuetest::Bytes().I(1).I(1).I(1000).F(1).I(0),
        valuetest::Bytes().I(1).I(1).I(-4).I(0),
    };
    for (const Bytes& record : damaged) {
        Rig s = MakeRig(kSetArray);
        CMemFile file(record);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(s.c->LoadData(ar, 88), CArchiveException);
    }
}

} // namespace
} // namespace samplestest

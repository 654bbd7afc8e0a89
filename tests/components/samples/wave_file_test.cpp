// Wave File: fixture files of every accepted and refused kind give their statuses, counts and
// exact floats while a previous wave stays whole; Del; the data folder; the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "components/samples/wave_file.h"
#include "components/value/state_record_util.h"
#include "platform/base/archive.h"
#include "wave_test_kit.h"

namespace samplestest {
namespace {

constexpr int kWaveFile = 340;

class WaveFileTest : public WaveTest {
protected:
    // The probes made in MakeRig keep a raw pointer to this struct, so it must stay at one address
    // for as long as the component can send.
    struct Rig {
        CInstWaveFileMem* c;
        CValueSource* path;
        std::vector<int> statuses;              // output 4 as it is sent
        std::vector<std::pair<int, int>> sends; // (output, id) in order
        std::vector<std::string> log;           // sends and readers told, in order
    };
    // The rig lives on the heap because the callbacks below capture its address. Returning it by
    // value could leave them writing into a moved-from object.
    std::unique_ptr<Rig> MakeRig() {
        auto rig = std::make_unique<Rig>();
        rig->c = Add<CInstWaveFileMem>(kWaveFile);
        rig->path = Text(rig->c, 0, "");
        // Each of the five outputs gets its own probe, so a callback knows its output number from
        // the capture. Output 0 carries the Mem, the other four carry ints.
        for (int out = 0; out < 5; ++out) {
            CPushProbe* p = AddProbe({out == 0 ? ctMem : ctInt});
            Link(rig->c, out, p, 0);
            Rig* r = rig.get();
            p->m_onPush = [r, out, p](int id, int) {
                r->sends.emplace_back(out, id);
                r->log.push_back("out" + std::to_string(out));
                // The status is read while it is being sent. A load sends two of them on this
                // output, so reading after the load would show only the last.
                if (out == 4)
                    r->statuses.push_back(p->Int(id));
            };
        }
        return rig;
    }
    // Earlier recordings are dropped before the trigger on input 1, so the three lists describe
    // this load alone.
    void Load(Rig& rig, const std::string& path) {
        rig.path->m_text = path.c_str();
        rig.statuses.clear();
        rig.sends.clear();
        rig.log.clear();
        rig.c->L2R_TriggerId(NextId(), 1);
    }
};

TEST_F(WaveFileTest, FixturesGiveStatusesCountsAndExactFloats) {
    std::vector<int> mono16;
    // The first two values are the 16-bit limits. The rest run from -2986 to 3993, so every sample
    // fits.
    for (int i = 0; i < 1000; ++i)
        mono16.push_back(i == 0 ? 32767 : i == 1 ? -32768 : i * 7 - 3000);
    std::vector<int> stereo24;
    // The leading values become 0.5, -1 and 2^-23, the smallest step. The largest of the others is
    // 199 * 40000 = 7960000, still below the 24-bit limit of 8388608. The 200 values make 100
    // stereo frames.
    for (int i = 0; i < 200; ++i)
        stereo24.push_back(i == 0 ? 0x400000 : i == 1 ? -0x800000 : i == 2 ? 1 : (i % 2 ? -i : i) * 40000);
    // The floats are compared for equality, so the division is done in double and narrowed once.
    // 32767 gives exactly 1, and -32768 lands just below -1.
    auto expect16 = [](const std::vector<int>& v) {
        std::vector<float> f;
        for (int x : v)
            f.push_back(float(double(x) / 32767.0));
        return f;
    };
    // The divisor is 2^23, so -0x800000 gives exactly -1 and positive values stay below 1.
    auto expect24 = [](const std::vector<int>& v) {
        std::vector<float> f;
        for (int x : v)
            f.push_back(float(double(x) / 8388608.0));
        return f;
    };
    WaveSpec m16{1, 22050, 16, 1, Samples16(mono16)};
    WaveSpec s24{2, 48000, 24, 1, Samples24(stereo24)};
    // 0xfffe is the extensible format tag. Only the tag differs from s24, and the same floats are
    // expected.
    WaveSpec ext24 = s24;
    ext24.tag = 0xfffe;
    WaveSpec m8{1, 8000, 8, 1, Bytes(100, 0x80)};
    WaveSpec f32{1, 44100, 32, 3, Bytes(400, 0)};
    WaveSpec cut = m16; // states 2000 bytes, holds 100
    cut.data.resize(100);
    cut.dataSize = 2000;
    WaveSpec huge = m16; // states 4 GB, holds 6 bytes
    huge.data.resize(6);
    huge.dataSize = 0xfffffff0;
    // RIFF pads an odd chunk to an even length, so the reader has to step over 6 bytes for these 5
    // to find the data chunk.
    WaveSpec padded = s24; // an odd-sized chunk before the data
    padded.before = {{"LIST", Bytes(5, 'x')}};

    const Bytes notRiff = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0};
    // When floats is empty, rate, channels and perChannel are unused zeros, because the checks
    // then compare with the previous wave.
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> statuses;
        int rate, channels, perChannel;
        std::vector<float> floats; // empty: the previous wave stays
    };
    const std::vector<int> cutValues(mono16.begin(), mono16.begin() + 50);
    // Accepted files send 1 then 2, and unsupported sample formats send 1 then 4. A file that is
    // missing, empty or not RIFF sends only 3. A data size larger than the file is no error:
    // cut.wav yields 100 / 2 = 50 samples and huge.wav 6 / 2 = 3.
    const std::vector<Case> cases = {
        {"m16.wav", WaveBytes(m16), {1, 2}, 22050, 1, 1000, expect16(mono16)},
        {"s24.wav", WaveBytes(s24), {1, 2}, 48000, 2, 100, expect24(stereo24)},
        {"ext24.wav", WaveBytes(ext24), {1, 2}, 48000, 2, 100, expect24(stereo24)},
        {"pad24.wav", WaveBytes(padded), {1, 2}, 48000, 2, 100, expect24(stereo24)},
        {"m8.wav", WaveBytes(m8), {1, 4}, 0, 0, 0, {}},
        {"f32.wav", WaveBytes(f32), {1, 4}, 0, 0, 0, {}},
        {"cut.wav", WaveBytes(cut), {1, 2}, 22050, 1, 50, expect16(cutValues)},
        {"huge.wav", WaveBytes(huge), {1, 2}, 22050, 1, 3, expect16({32767, -32768, 14 - 3000})},
        {"text.wav", notRiff, {3}, 0, 0, 0, {}},
        {"empty.wav", Bytes(), {3}, 0, 0, 0, {}},
        {"missing.wav", Bytes(), {3}, 0, 0, 0, {}},
    };
    // Three samples in a stereo file are deliberately uneven: the Mem keeps all three floats,
    // while samples per channel is 3 / 2 = 1.
    const std::vector<int> before = {100, -200, 300};
    const std::string previous = Write("previous.wav", WaveBytes({2, 11025, 16, 1, Samples16(before)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = MakeRig();
        Load(*rig, previous);
        Mem* old = MemOf(rig->c);
        // The missing case gets a path but no file is written for it.
        const std::string path =
            c.name == std::string("missing.wav") ? m_dir + "/missing.wav" : Write(c.name, c.bytes);
        Load(*rig, path);
        EXPECT_EQ(rig->statuses, c.statuses);
        const bool loaded = !c.floats.empty();
        EXPECT_EQ(rig->c->R2L_GetInt(0, 4), loaded ? 2 : c.statuses.back());
        Mem* mem = MemOf(rig->c);
        ASSERT_NE(mem, nullptr);
        if (!loaded) { // nothing of the previous wave changed
            // The same pointer shows that the old Mem was kept, and the floats below show that its
            // content was not overwritten.
            EXPECT_EQ(mem, old);
            EXPECT_EQ(FloatsOf(mem), expect16(before));
            EXPECT_EQ(rig->c->R2L_GetInt(0, 1), 11025);
            EXPECT_EQ(rig->c->R2L_GetInt(0, 2), 2);
            EXPECT_EQ(rig->c->R2L_GetInt(0, 3), 1);
            continue;
        }
        // Samples are stored as 4-byte floats whatever the file's depth, so 1000 samples of 16
        // bits take 4000 bytes.
        EXPECT_EQ(mem->m_nBytes, int(c.floats.size()) * 4);
        EXPECT_EQ(mem->m_nChannels, c.channels);
        EXPECT_EQ(FloatsOf(mem), c.floats);
        EXPECT_EQ(rig->c->R2L_GetInt(0, 1), c.rate);
        EXPECT_EQ(rig->c->R2L_GetInt(0, 2), c.channels);
        EXPECT_EQ(rig->c->R2L_GetInt(0, 3), c.perChannel);
    }
}

// A file that really holds more samples than a buffer can (a sparse file of 1.2 GB): a bad file,
// refused before anything is allocated or read, and the previous wave stays.
TEST_F(WaveFileTest, MoreSamplesThanABufferHoldsIsABadFile) {
    auto rig = MakeRig();
    Load(*rig, Write("small.wav", WaveBytes({1, 1000, 16, 1, Samples16({5, 6})})));
    Mem* old = MemOf(rig->c);
    // 0x48000000 bytes are 603979776 samples of 16 bits. As floats they would need 2415919104
    // bytes, more than a signed 32-bit count can hold.
    const std::uint32_t dataBytes = 0x48000000;
    WaveSpec big{1, 44100, 16, 1, Bytes()};
    big.dataSize = dataBytes;
    Bytes header = WaveBytes(big);
    // The RIFF size at offset 4 counts everything after the first 8 bytes. The header was built
    // without data, so the size is patched to include it.
    const std::uint32_t riffSize = std::uint32_t(header.size()) - 8 + dataBytes;
    std::memcpy(header.data() + 4, &riffSize, 4);
    const std::string path = Write("big.wav", header);
    // The file must really have this length. With only the header's claim it would count as cut
    // short, like huge.wav, and load what is there.
    std::filesystem::resize_file(path, header.size() + dataBytes);
    Load(*rig, path);
    // Status 1 still goes out before the refusal, unlike for a file that is not RIFF.
    EXPECT_EQ(rig->statuses, (std::vector<int>{1, 3}));
    EXPECT_EQ(MemOf(rig->c), old);
    EXPECT_EQ(rig->c->R2L_GetInt(0, 3), 2);
    std::filesystem::remove(path);
}

TEST_F(WaveFileTest, LoadSendsInOrderAndDelEmpties) {
    auto rig = MakeRig();
    CRecordingReader* reader = AddReader();
    const std::string path = Write("a.wav", WaveBytes({1, 44100, 16, 1, Samples16({32767, 0})}));
    Load(*rig, path);
    Mem* first = MemOf(rig->c);
    reader->Hold(first);
    EXPECT_FLOAT_EQ(FloatsOf(first)[0], 1.0f);

    // A second load: the new wave goes out on 0 to 3 with the arriving id before the old is deleted.
    reader->m_onTold = [&](Mem*) { rig->log.push_back("told"); };
    rig->sends.clear();
    rig->log.clear();
    const int id = NextId();
    rig->c->L2R_TriggerId(id, 1);
    // Only log contains "told". In sends the first status is entry 0, outputs 0 to 3 are entries 1
    // to 4 and the last status is entry 5.
    EXPECT_EQ(rig->log, (std::vector<std::string>{"out4", "out0", "out1", "out2", "out3", "told", "out4"}));
    for (int out = 0; out < 4; ++out)
        EXPECT_EQ(rig->sends[size_t(out) + 1], std::make_pair(out, id));
    EXPECT_NE(rig->sends[0].second, id);
    EXPECT_NE(rig->sends[5].second, id);
    EXPECT_EQ(reader->m_told, std::vector<Mem*>{first});

    // Del: outputs 0 to 3 with the arriving id, then status 0 with a fresh one.
    reader->Hold(MemOf(rig->c));
    rig->sends.clear();
    rig->statuses.clear();
    const int del = NextId();
    rig->c->L2R_TriggerId(del, 2);
    ASSERT_EQ(rig->sends.size(), 5u);
    // Del sends no status first, so here entry and output number agree.
    for (int out = 0; out < 4; ++out)
        EXPECT_EQ(rig->sends[size_t(out)], std::make_pair(out, del));
    EXPECT_NE(rig->sends[4].second, del);
    EXPECT_EQ(rig->statuses, std::vector<int>{0});
    EXPECT_EQ(MemOf(rig->c), nullptr);
    EXPECT_EQ(reader->m_told.size(), 2u);
    for (int out = 1; out <= 3; ++out)
        EXPECT_EQ(rig->c->R2L_GetInt(0, out), 0);
}

// The files differ in sample count, so the count shows which one was opened. Backslashes and ".."
// must lead to the same file as the plain form, and -1 marks a name that must fail with status 3.
TEST_F(WaveFileTest, NamesResolveAgainstTheDataFolder) {
    std::filesystem::create_directories(m_dir + "/sub");
    Write("bare.wav", WaveBytes({1, 1000, 16, 1, Samples16({1, 2, 3})}));
    Write("sub/rel.wav", WaveBytes({1, 1000, 16, 1, Samples16({4, 5})}));
    const struct {
        std::string text;
        int perChannel;
    } cases[] = {
        {"bare.wav", 3},     {"sub/rel.wav", 2}, {"sub\\..\\sub\\rel.wav", 2}, {m_dir + "/sub/rel.wav", 2},
        {"nowhere.wav", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto rig = MakeRig();
        Load(*rig, c.text);
        EXPECT_EQ(rig->c->R2L_GetInt(0, 4), c.perChannel < 0 ? 3 : 2);
        if (c.perChannel >= 0) {
            EXPECT_EQ(rig->c->R2L_GetInt(0, 3), c.perChannel);
        }
    }
}

TEST_F(WaveFileTest, SavedWaveReadsBackWithoutTheFile) {
    auto rig = MakeRig();
    const std::string path =
        Write("keep.wav", WaveBytes({2, 32000, 24, 1, Samples24({0x123456, -0x10, 5, 0x7fffff})}));
    Load(*rig, path);
    const std::vector<float> floats = FloatsOf(MemOf(rig->c));
    const Bytes record = valuetest::SaveRecord(rig->c);
    // Three 4-byte numbers come first, then four floats: 12 + 16 = 28 bytes.
    EXPECT_EQ(record.size(), 12u + 4 * 4);
    // With the file gone, the copy can get its samples only from the record.
    std::filesystem::remove(path);

    auto* copy = Add<CInstWaveFileMem>(kWaveFile);
    CPushProbe* out = Probe(copy, {ctMem});
    valuetest::LoadRecord(copy, record, 120);
    EXPECT_EQ(copy->R2L_GetInt(0, 4), 2);
    EXPECT_EQ(FloatsOf(MemOf(copy)), floats);
    EXPECT_EQ(MemOf(copy)->m_nChannels, 2);
    EXPECT_EQ(copy->R2L_GetInt(0, 1), 32000);
    EXPECT_EQ(copy->R2L_GetInt(0, 3), 2);
    EXPECT_TRUE(out->m_pushes.empty()) << "nothing is sent while reading";
    // Sending waits for AfterLoad, which pushes the Mem once on output 0.
    copy->AfterLoad();
    EXPECT_EQ(out->m_pushes.size(), 1u);

    // An empty component writes three zeros and reads back empty.
    auto* empty = Add<CInstWaveFileMem>(kWaveFile);
    const Bytes none = valuetest::SaveRecord(empty);
    EXPECT_EQ(none, Bytes(12, 0));
    auto* again = Add<CInstWaveFileMem>(kWaveFile);
    valuetest::LoadRecord(again, none, 120);
    EXPECT_EQ(MemOf(again), nullptr);
    EXPECT_EQ(again->R2L_GetInt(0, 4), 0);

    // A count the record cannot hold is damage, found before anything is made.
    Bytes damaged = record;
    // Dropping the last 4 bytes leaves room for three floats while the record still states four.
    damaged.resize(record.size() - 4);
    auto* broken = Add<CInstWaveFileMem>(kWaveFile);
    EXPECT_THROW(valuetest::LoadRecord(broken, damaged, 120), CArchiveException);
    EXPECT_EQ(MemOf(broken), nullptr);
}

} // namespace
} // namespace samplestest

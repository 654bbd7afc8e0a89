// Wavetable File: a "vawt" file loads into one Mem and retypes output 0; other signatures and
// headers that promise no usable wavetable change nothing; the record keeps the samples.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "components/samples/wave_arrays.h"
#include "components/samples/wave_file.h"
#include "components/samples/wavetable_file.h"
#include "components/value/state_record_util.h"
#include "wave_test_kit.h"

namespace samplestest {
namespace {

constexpr int kWavetable = 445;

Bytes Vawt(int samplesPerWave, int waves, size_t floats, const char* signature = "vawt") {
    Bytes b;
    PutId(b, signature);
    Put32(b, std::uint32_t(samplesPerWave));
    Put16(b, unsigned(waves));
    Put16(b, 0);
    for (size_t i = 0; i < floats; ++i)
        PutFloat(b, float(i % 9) * 0.25f - 1.0f);
    return b;
}

class WavetableFileTest : public WaveTest {
protected:
    struct Rig {
        CInstWavetableFileMem* c;
        CValueSource* path;
        CPushProbe* probe;
    };
    Rig MakeRig() {
        Rig r{Add<CInstWavetableFileMem>(kWavetable), nullptr, nullptr};
        r.path = Text(r.c, 0, "");
        r.probe = Probe(r.c, {ctMemMono, ctInt, ctInt});
        return r;
    }
    void Load(Rig& r, const std::string& path) {
        r.path->m_text = path.c_str();
        r.c->L2R_TriggerId(NextId(), 1);
    }
};

TEST_F(WavetableFileTest, LoadsRetypesAndRefusesBadHeaders) {
    Rig r = MakeRig();
    EXPECT_EQ(r.c->GetOutput(0)->GetType(), int(ctMemStereo));
    Load(r, Write("three.vawt", Vawt(2048, 3, 2048 * 3)));
    const Mem* mem = MemOf(r.c);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->m_nBytes, 24576);
    EXPECT_EQ(mem->m_nChannels, 0);
    EXPECT_EQ(FloatsOf(mem)[5], 5 * 0.25f - 1.0f);
    EXPECT_EQ(FloatsOf(mem)[9], -1.0f);
    EXPECT_EQ(r.c->R2L_GetInt(0, 1), 2048);
    EXPECT_EQ(r.c->R2L_GetInt(0, 2), 3);
    EXPECT_EQ(r.c->GetOutput(0)->GetType(), int(ctMemMono));
    EXPECT_EQ(r.probe->m_pushes.size(), 3u);

    const struct {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"sig.vawt", Vawt(4, 1, 4, "wavt")},
        {"zero.vawt", Vawt(0, 3, 0)},
        {"nowaves.vawt", Vawt(16, 0, 0)},
        {"negwaves.vawt", Vawt(16, 0xfffe, 64)}, // -2 waves
        {"negsize.vawt", Vawt(-16, 0xfffe, 64)}, // a positive product of two negatives
        {"short.vawt", Vawt(16, 2, 31)},         // one float missing
        {"header.vawt", Bytes{'v', 'a', 'w', 't', 1, 0}},
        {"huge.vawt", Vawt(0x7fffffff, 0x7fff, 8)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        r.probe->m_pushes.clear();
        Load(r, Write(c.name, c.bytes));
        EXPECT_EQ(MemOf(r.c), mem);
        EXPECT_EQ(r.c->R2L_GetInt(0, 1), 2048);
        EXPECT_TRUE(r.probe->m_pushes.empty());
    }
    // Missing files and folders change nothing either.
    std::filesystem::create_directories(m_dir + "/folder.vawt");
    for (const std::string& path : {m_dir + "/none.vawt", m_dir + "/folder.vawt"}) {
        Load(r, path);
        EXPECT_EQ(MemOf(r.c), mem);
    }
}

TEST_F(WavetableFileTest, RecordKeepsTheSamples) {
    Rig r = MakeRig();
    // Never loaded: two zeros, read back empty.
    EXPECT_EQ(valuetest::SaveRecord(r.c), Bytes(8, 0));
    const std::string path = Write("t.vawt", Vawt(4, 2, 8));
    Load(r, path);
    const Bytes record = valuetest::SaveRecord(r.c);
    std::filesystem::remove(path);
    Rig copy = MakeRig();
    valuetest::LoadRecord(copy.c, record, 120);
    EXPECT_EQ(FloatsOf(MemOf(copy.c)), FloatsOf(MemOf(r.c)));
    EXPECT_EQ(copy.c->R2L_GetInt(0, 1), 4);
    EXPECT_EQ(copy.c->R2L_GetInt(0, 2), 2);
    EXPECT_EQ(copy.c->GetOutput(0)->GetType(), int(ctMemMono));
    EXPECT_TRUE(copy.probe->m_pushes.empty());

    Bytes cut = record;
    cut.pop_back();
    Rig broken = MakeRig();
    CMemFile file(cut);
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(broken.c->LoadData(ar, 120), CArchiveException);
    EXPECT_EQ(MemOf(broken.c), nullptr);
}

// A wavetable file's samples are held within the sample range (-1 to 1), a NaN as 0. A record's
// samples are the component's own data and kept as they are while finite; a NaN in a record is
// kept as 0 and an infinity as the edge of the sample range of its sign. Either way no sample
// that is not finite reaches the stream, where a filter after the wave would stay NaN for good.
TEST_F(WavetableFileTest, SamplesFromFilesAndRecordsAreKeptFinite) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> read = {1.5f, kNan, kInf, -kInf, -kNan, -0.25f, FLT_MAX, FLT_MIN};
    const std::vector<float> inRange = {1.0f, 0.0f, 1.0f, -1.0f, 0.0f, -0.25f, 1.0f, FLT_MIN};
    const std::vector<float> kept = {1.5f, 0.0f, 1.0f, -1.0f, 0.0f, -0.25f, FLT_MAX, FLT_MIN};
    const int n = int(read.size());
    auto samples = [&](valuetest::Bytes b) {
        for (float f : read)
            b.F(f);
        return b;
    };

    Bytes file = Vawt(4, 2, 0);
    for (float f : read)
        PutFloat(file, f);
    Rig r = MakeRig();
    Load(r, Write("nan.vawt", file));
    EXPECT_EQ(FloatsOf(MemOf(r.c)), inRange) << "wavetable file";

    constexpr int kWaveFile = 340, kFileArray = 364;
    auto single = [](CInst* c) -> const Mem* { return c->R2L_GetMem(0, 0); };
    auto firstOfArray = [](CInst* c) -> const Mem* { return (*c->R2L_GetMemArray(0, 0))[0]; };
    const struct {
        const char* name;
        int type;
        Bytes record;
        WORD version;
        std::function<const Mem*(CInst*)> mem;
    } records[] = {
        {"Wavetable File", kWavetable, samples(valuetest::Bytes().I(4).I(n)), 120, single},
        {"Wave File", kWaveFile, samples(valuetest::Bytes().I(44100).I(1).I(n)), 120, single},
        {"Wave File Array", kFileArray, samples(valuetest::Bytes().I(1).I(1).I(n)).I(44100).I(n), 88,
         firstOfArray},
    };
    for (const auto& c : records) {
        SCOPED_TRACE(c.name);
        CInst* component = Add<CInst>(c.type);
        valuetest::LoadRecord(component, c.record, c.version);
        const Mem* mem = c.mem(component);
        ASSERT_NE(mem, nullptr);
        EXPECT_EQ(FloatsOf(mem), kept);
    }
}

} // namespace
} // namespace samplestest

#include <cmath>

#include "components/samples/wave_array_read.h"
#include "wave_stream_fixture.h"

namespace wavetest {
namespace {

class WaveArrayTest : public WaveStreamTest {
protected:
    // A reader of the type on a list of waves; wave w holds 8 samples (or frames) 100 w + i.
    CInstMemArrayToStreamBase* ArrayReader(int type, std::vector<OwnedMem*> waves) {
        CMemOut* src = nullptr;
        auto* reader = Reader<CInstMemArrayToStreamBase>(type, &src, 1);
        m_list.clear();
        for (size_t w = 0; w < waves.size(); ++w)
            m_list.push_back(waves[w] ? waves[w]->mem : nullptr);
        src->m_pArray = &m_list;
        Trigger(reader, 0);
        return reader;
    }
    OwnedMem* Wave(int w, int channels = 1) {
        OwnedMem* m = NewMem(32 * channels, channels);
        for (int i = 0; i < 8; ++i) {
            if (channels == 2) {
                m->Floats()[2 * i] = float(100 * w + i);
                m->Floats()[2 * i + 1] = -float(100 * w + i);
            } else {
                m->Floats()[i] = float(100 * w + i);
            }
        }
        return m;
    }
    MemArray m_list;
};

// WIndex between waves, above the highest wave and negative: 363 clamps, 452 also zeroes lanes
// outside the list; a stereo list is read in frames.
TEST_F(WaveArrayTest, WaveIndexCases) {
    struct {
        int type;
        int channels;
        float out[4];
    } cases[] = {
        {363, 1, {102, 202, 202, 2}},
        {452, 1, {102, 202, 0, 0}},
        {452, 2, {102, 202, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " channels " << c.channels);
        auto* reader = ArrayReader(c.type, {Wave(0, c.channels), Wave(1, c.channels), Wave(2, c.channels)});
        EXPECT_EQ(reader->MaxWave(), 2.0f);
        Build();
        SetLanes(reader, 1, {1.4f, 1.6f, 2.4f, -0.2f});
        SetLanes(reader, 2, {2.0f, 2.0f, 2.0f, 2.0f});
        Step();
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(Lane(reader, 0, lane), c.out[lane]) << lane;
            if (c.type == 452) {
                EXPECT_EQ(Lane(reader, 1, lane), c.channels == 2 ? -c.out[lane] : c.out[lane]) << lane;
            }
        }
        // The sample index is clamped to the picked wave.
        SetLanes(reader, 1, {0.0f, 0.0f, 0.0f, 0.0f});
        SetLanes(reader, 2, {-4.0f, 3.5f, 100.0f, 6.5f});
        Step();
        const float clamped[4] = {0, 4, 7, 6};
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(reader, 0, lane), clamped[lane]) << lane;
        ClearRoot();
    }
}

// Lanes that pick a null entry or a deleted Mem keep their values; the other lanes go on.
TEST_F(WaveArrayTest, NullEntriesAndDeletedMemsFreezeTheirLanes) {
    for (int type : {363, 452}) {
        SCOPED_TRACE(type);
        OwnedMem* w0 = Wave(0);
        auto* reader = ArrayReader(type, {w0, nullptr, Wave(2)});
        Build();
        SetLanes(reader, 1, {0.0f, 0.0f, 0.0f, 0.0f});
        SetLanes(reader, 2, {3.0f, 3.0f, 3.0f, 3.0f});
        Step();
        SetLanes(reader, 1, {0.0f, 1.0f, 2.0f, 1.0f});
        SetLanes(reader, 2, {1.0f, 1.0f, 1.0f, 1.0f});
        Step();
        const float first[4] = {1, 3, 201, 3};
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(reader, 0, lane), first[lane]) << lane;
        m_list[0] = nullptr;
        DeleteMem(w0);
        EXPECT_EQ(reader->m_pWaveData[0], 0u);
        EXPECT_EQ((*reader->m_mems)[0], nullptr);
        SetLanes(reader, 2, {5.0f, 5.0f, 5.0f, 5.0f});
        Step();
        const float second[4] = {1, 3, 205, 3};
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(reader, 0, lane), second[lane]) << lane;
        ClearRoot();
    }
}

// One Mem twice in a list: its deletion clears both slots, and the reader is told once per
// entry without harm.
TEST_F(WaveArrayTest, OneMemTwiceIsClearedTwice) {
    OwnedMem* m = Wave(3);
    auto* reader = ArrayReader(452, {m, m});
    EXPECT_NE(reader->m_pWaveData[0], 0u);
    EXPECT_NE(reader->m_pWaveData[1], 0u);
    m_list.clear();
    DeleteMem(m);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reader->m_pWaveData[i], 0u) << i;
        EXPECT_EQ(reader->m_pWaveMax[i], 0.0f) << i;
        EXPECT_EQ((*reader->m_mems)[size_t(i)], nullptr) << i;
    }
}

// Before any list, 363 plays its rising line as wave 0 and its quarter sine as wave 1; an
// empty list leaves it without waves.
TEST_F(WaveArrayTest, MonoReaderBuiltInWaves) {
    CInst* reader = Add(363);
    Link(Source(), 0, reader, 1);
    Link(Source(), 0, reader, 2);
    Link(reader, 0, Add(227), 0);
    Build();
    SetLanes(reader, 1, {0.0f, 0.0f, 1.0f, 1.0f});
    SetLanes(reader, 2, {0.0f, 255.0f, 64.0f, 200.0f});
    Step();
    EXPECT_EQ(Lane(reader, 0, 0), 0.0f);
    EXPECT_EQ(Lane(reader, 0, 1), 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(Lane(reader, 0, 2), float(std::sin(64.0 / 256.0 * 3.1415)));
    EXPECT_FLOAT_EQ(Lane(reader, 0, 3), float(std::sin(128.0 / 256.0 * 3.1415)));

    CMemOut* src = MemOut();
    MemArray empty;
    src->m_pArray = &empty;
    Link(src, 1, reader, 0);
    Trigger(reader, 0);
    EXPECT_EQ(static_cast<CInstMemArrayToStreamBase*>(reader)->m_pWaveData, nullptr);
    SetLanes(reader, 2, {1.0f, 1.0f, 1.0f, 1.0f});
    Step();
    EXPECT_EQ(Lane(reader, 0, 1), 255.0f / 256.0f);
}

} // namespace
} // namespace wavetest

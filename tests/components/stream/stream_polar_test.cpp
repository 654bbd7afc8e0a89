#include <cmath>
#include <vector>

#include "components/stream/stream_polar.h"
#include "platform/base/archive.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class StreamPolarTest : public StreamDspTest {
protected:
    // A converter of the type with array sources on both inputs and a sink on each output.
    CInstPolarArrays* Make(int typeId) {
        m_a = Source();
        m_b = Source();
        auto* c = Add<CInstPolarArrays>(typeId);
        EXPECT_NE(c, nullptr);
        Link(m_a, 2, c, 0);
        Link(m_b, 2, c, 1);
        m_sink = Sink();
        Link(c, 0, m_sink, 1);
        Link(c, 1, m_sink, 1);
        return c;
    }
    CValueSource* m_a = nullptr;
    CValueSource* m_b = nullptr;
    CValueSink* m_sink = nullptr;
};

// Known points, the padding of the shorter input, and both outputs sent with the wave's id.
TEST_F(StreamPolarTest, RealImgToMagnitudePhase) {
    CInstPolarArrays* c = Make(503);
    m_a->m_array = {-1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    m_b->m_array = {0.0f, -1.0f, 0.0f};
    m_sink->m_pushes.clear(); // the links' own pushes
    c->L2R_TriggerId(4242, 0);
    ASSERT_EQ(c->m_first.size(), 5u);
    ASSERT_EQ(c->m_second.size(), 5u);
    const struct {
        float mag, phase;
    } want[] = {{1.0f, 3.1415926f}, {1.0f, float(1.5 * M_PI)}, {0.0f, NAN}, {1.0f, 0.0f}, {1.0f, 0.0f}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(c->m_first[i], want[i].mag);
        if (std::isnan(want[i].phase))
            EXPECT_TRUE(std::isnan(c->m_second[i]));
        else
            EXPECT_NEAR(c->m_second[i], want[i].phase, 1e-6);
    }
    ASSERT_EQ(m_sink->m_pushes.size(), 2u);
    EXPECT_EQ(m_sink->m_pushes[0].id, 4242);
    EXPECT_EQ(m_sink->m_pushes[1].id, 4242);
    EXPECT_EQ(c->R2L_GetFloatArray(0, 0), &c->m_first);
    EXPECT_EQ(c->R2L_GetFloatArray(0, 1), &c->m_second);
    EXPECT_EQ(c->R2L_GetFloatArray(0, 7), &c->m_second);

    // Every quadrant lands in [0, 2 pi) and converts back.
    CValueSource* re0 = m_a;
    CValueSource* im0 = m_b;
    CInstPolarArrays* back = Make(504);
    const std::vector<float> re = {1.0f, -2.0f, -0.5f, 3.0f}, im = {1.0f, 1.0f, -0.25f, -4.0f};
    re0->m_array = re;
    im0->m_array = im;
    c->L2R_TriggerId(1, 0);
    for (float p : c->m_second) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, float(2 * M_PI));
    }
    m_a->m_array = c->m_first;
    m_b->m_array = c->m_second;
    back->L2R_TriggerId(2, 1);
    for (size_t i = 0; i < re.size(); ++i) {
        EXPECT_NEAR(back->m_first[i], re[i], 1e-5) << i;
        EXPECT_NEAR(back->m_second[i], im[i], 1e-5) << i;
    }
}

// Missing input arrays count as empty.
TEST_F(StreamPolarTest, MissingArraysAreEmpty) {
    CInstPolarArrays* c = Make(504);
    m_a->m_hasArray = false;
    m_b->m_array = {0.5f, 1.0f};
    c->L2R_TriggerId(1, 1);
    EXPECT_EQ(c->m_first, std::vector<float>({0.0f, 0.0f}));
    m_b->m_hasArray = false;
    c->L2R_TriggerId(2, 0);
    EXPECT_TRUE(c->m_first.empty());
    EXPECT_TRUE(c->m_second.empty());
}

// The record (two counted float arrays) round-trips and the results stay until the next trigger;
// a damaged record throws.
TEST_F(StreamPolarTest, SavedResults) {
    CInstPolarArrays* c = Make(503);
    m_a->m_array = {3.0f, 0.0f};
    m_b->m_array = {4.0f, 2.0f};
    c->L2R_TriggerId(1, 0);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
    }
    ASSERT_EQ(file.Data().size(), 4u + 8u + 4u + 8u);
    auto* copy = Add<CInstPolarArrays>(503);
    copy->m_first = {9.0f, 9.0f, 9.0f};
    {
        CMemFile in(file.Data());
        CArchive ar(&in, CArchive::load);
        copy->LoadData(ar, 0);
    }
    EXPECT_EQ(copy->m_first, c->m_first);
    EXPECT_EQ(copy->m_second, c->m_second);
    EXPECT_EQ(copy->m_first[0], 5.0f);

    const std::vector<std::vector<BYTE>> damaged = {
        {0xFF, 0xFF, 0xFF, 0xFF},                   // negative count
        {2, 0, 0, 0, 0, 0, 0x80, 0x3F},             // two floats announced, one there
        {0, 0, 0, 0, 0x10, 0, 0, 0x10, 1, 2, 3, 4}, // a huge second count
        {1, 0, 0, 0},                               // the first array cut short
    };
    for (const auto& bytes : damaged) {
        CMemFile in(bytes);
        CArchive ar(&in, CArchive::load);
        EXPECT_THROW(copy->LoadData(ar, 0), CArchiveException);
    }
}

} // namespace
} // namespace streamtest

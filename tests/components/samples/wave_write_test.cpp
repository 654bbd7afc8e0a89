#include <cstring>

#include "components/samples/wave_write.h"
#include "wave_stream_fixture.h"

namespace wavetest {
namespace {

// Mono writer on 4 floats, stereo writer on 2 frames: lane 0 of In (or Left and Right) lands at
// the rounded index; beyond the end nothing is written, below 0 the first element.
TEST_F(WaveStreamTest, MonoAndStereoWritersStoreAtTheIndex) {
    struct {
        int type;
        float index;
        int written[2]; // float positions that change, -1 none
    } cases[] = {
        {355, 3.0f, {3, -1}}, {355, 4.0f, {-1, -1}}, {355, -2.0f, {0, -1}}, {355, 2.6f, {3, -1}},
        {345, 1.0f, {2, 3}},  {345, 2.0f, {-1, -1}}, {345, -1.0f, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " index " << c.index);
        CMemOut* src = nullptr;
        auto* writer = Reader<CInstWaveWriteBase>(c.type, &src);
        OwnedMem* m = Floats(4, c.type == 345 ? 2 : 1, -1.0f, 0.0f);
        src->m_pMem = m->mem;
        Trigger(writer, 0);
        EXPECT_TRUE(m->mem->HasReader(writer));
        Build();
        SetLanes(writer, 1, {c.index, 0.0f, 0.0f, 0.0f});
        SetLanes(writer, 2, {7.0f, 8.0f, 8.0f, 8.0f});
        if (c.type == 345)
            SetLanes(writer, 3, {9.0f, 8.0f, 8.0f, 8.0f});
        Step();
        for (int k = 0; k < 4; ++k) {
            const float expected = k == c.written[0] ? 7.0f : k == c.written[1] ? 9.0f : -1.0f;
            EXPECT_EQ(m->Floats()[k], expected) << k;
        }
        EXPECT_EQ(Lane(writer, 0, 1), 8.0f);
        ClearRoot();
    }
}

// Without a Mem (none linked, a deleted one, or one too small) nothing is written and the
// inputs pass through.
TEST_F(WaveStreamTest, WritersWithoutMemPassThrough) {
    for (int type : {355, 345, 377}) {
        SCOPED_TRACE(type);
        CMemOut* src = nullptr;
        auto* writer = Reader<CInstWaveWriteBase>(type, &src);
        OwnedMem* m = NewMem(16, 1);
        src->m_pMem = m->mem;
        Trigger(writer, 0);
        src->m_pMem = nullptr;
        DeleteMem(m);
        EXPECT_EQ(writer->m_pMem, nullptr);
        EXPECT_EQ(writer->m_pWaveData, nullptr);
        OwnedMem* tiny = NewMem(type == 345 ? 7 : type == 355 ? 3 : 0, 1);
        for (OwnedMem* held : {static_cast<OwnedMem*>(nullptr), tiny}) {
            src->m_pMem = held ? held->mem : nullptr;
            Trigger(writer, 0);
            EXPECT_EQ(writer->m_pWaveData, nullptr);
            Build();
            SetIntLanes(writer, 1, {0, 0, 0, 0});
            SetLanes(writer, 2, {3.0f, 4.0f, 5.0f, 6.0f});
            if (type == 345)
                SetLanes(writer, 3, {-3.0f, -4.0f, -5.0f, -6.0f});
            Step();
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(Lane(writer, 0, lane), 3.0f + float(lane));
                if (type == 345) {
                    EXPECT_EQ(Lane(writer, 1, lane), -3.0f - float(lane));
                }
            }
            for (int k = 0; k < tiny->mem->m_nBytes; ++k)
                EXPECT_EQ(tiny->buffer[k], 0) << k;
        }
        ClearRoot();
    }
}

// The byte writer changes exactly the indexed byte, at every index of the Mem, the last one
// included; an index past the end writes the last byte.
TEST_F(WaveStreamTest, ByteWriterChangesOneByte) {
    CMemOut* src = nullptr;
    auto* writer = Reader<CInstWaveWriteBase>(377, &src);
    OwnedMem* m = NewMem(8, 1);
    src->m_pMem = m->mem;
    Trigger(writer, 0);
    EXPECT_EQ(writer->R2L_GetInt(0, 0), 7);
    Build();
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 40}) {
        SCOPED_TRACE(index);
        BYTE before[8 + kMemBufferSlack];
        for (int k = 0; k < 8 + kMemBufferSlack; ++k)
            m->buffer[k] = before[k] = BYTE(0xC0 + k);
        SetIntLanes(writer, 1, {index, 0, 0, 0});
        SetIntLanes(writer, 2, {0x1234, 0, 0, 0});
        Step();
        const int target = index > 7 ? 7 : index;
        for (int k = 0; k < 8 + kMemBufferSlack; ++k)
            EXPECT_EQ(m->buffer[k], k == target ? 0x34 : before[k]) << k;
        EXPECT_EQ(LaneInt(writer, 0, 0), 0x1234);
    }
}

// A producer's hand-over (send, then delete) moves the writers to the new buffer from the next
// block on; the old buffer is freed and never written again.
TEST_F(WaveStreamTest, WritersFollowTheProducersNewMem) {
    for (int type : {355, 345, 377}) {
        SCOPED_TRACE(type);
        CMemOut* src = nullptr;
        auto* writer = Reader<CInstWaveWriteBase>(type, &src);
        BYTE* first = AllocMemBuffer(16);
        src->m_holder.HandOver(new Mem(first, 16, 1), first, src, 0, m_synth->NextTriggerId());
        EXPECT_EQ(writer->m_pWaveData, first);
        Build();
        BYTE* second = AllocMemBuffer(16);
        src->m_holder.HandOver(new Mem(second, 16, 1), second, src, 0, m_synth->NextTriggerId());
        EXPECT_EQ(writer->m_pWaveData, second);
        EXPECT_TRUE(src->m_holder.GetMem()->HasReader(writer));
        if (type == 377) {
            SetIntLanes(writer, 1, {1, 0, 0, 0});
            SetIntLanes(writer, 2, {0x5A, 0, 0, 0});
        } else {
            SetLanes(writer, 1, {1.0f, 0.0f, 0.0f, 0.0f});
            SetLanes(writer, 2, {0.5f, 0.0f, 0.0f, 0.0f});
        }
        if (type == 345)
            SetLanes(writer, 3, {0.25f, 0.0f, 0.0f, 0.0f});
        Step();
        if (type == 377) {
            EXPECT_EQ(second[1], 0x5A);
        } else {
            const float* f = reinterpret_cast<const float*>(second);
            EXPECT_EQ(f[type == 345 ? 2 : 1], 0.5f);
            if (type == 345) {
                EXPECT_EQ(f[3], 0.25f);
            }
        }
        ClearRoot();
    }
}

} // namespace
} // namespace wavetest

namespace wavetest {
namespace {

// Records the connector types its outputs are asked to take.
class CTypeAskedSource : public CValueSource {
public:
    using CValueSource::CValueSource;
    void R2L_SetInOutType(int, int type, int) override { m_types.push_back(type); }
    std::vector<int> m_types;
};

// After loading, the Poly readers ask their index source for Poly and the mono and stereo
// writers ask every stream source for Mono.
TEST_F(WaveStreamTest, AfterLoadAsksStreamSourcesForTheirType) {
    struct {
        int type;
        int asked;
        int inputs; // stream inputs asked, from 1
    } cases[] = {{342, 5, 1}, {349, 5, 1}, {355, 6, 2}, {345, 6, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CInst* comp = Add(c.type);
        std::vector<CTypeAskedSource*> sources;
        for (int in = 1; in < comp->GetInputCount(); ++in) {
            auto* s = new CTypeAskedSource(m_synth.get(), Root(), m_sourceSymbol, 0, 0);
            Root()->GetContents()->AddInst(s);
            Link(s, 0, comp, in);
            s->m_types.clear();
            sources.push_back(s);
        }
        comp->AfterLoad();
        for (int k = 0; k < int(sources.size()); ++k) {
            const std::vector<int> expected = k < c.inputs ? std::vector<int>{c.asked} : std::vector<int>{};
            EXPECT_EQ(sources[size_t(k)]->m_types, expected) << "input " << k + 1;
        }
        ClearRoot();
    }
}

} // namespace
} // namespace wavetest

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "asm/code.h"
#include "components/samples/wave_read.h"
#include "components/samples/wave_write.h"
#include "support/test_env.h"
#include "wave_stream_fixture.h"

namespace wavetest {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

DWORD At(const CCode* code, int offset) {
    DWORD v = 0;
    std::memcpy(&v, code->GetStage(1) + offset, 4);
    return v;
}

// The immediates written into each copy sit where the layout of the listing puts them, hold the
// field addresses, and the texts assemble to their last statement.
TEST_P(WaveStreamFormTest, AddressesLandAtTheListingOffsets) {
    const bool sse2 = GetParam();
    struct {
        int type;
        int channels;
        std::vector<int> offsets; // in order of the statements; the second is the vector
    } cases[] = {
        {451, 2, {3, 21, 109, 150, 191, 232}},
        {451, 1, {3, 21, 109, 143, 177, 211}},
        {532, 2,
         sse2 ? std::vector<int>{5, 21, 39, 83, 124, 165, 206}
              : std::vector<int>{5, 21, 39, 127, 168, 209, 250}},
        {532, 1, sse2 ? std::vector<int>{5, 21, 39, 72} : std::vector<int>{5, 21, 39, 116}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " channels " << c.channels);
        CMemOut* src = nullptr;
        auto* reader = Reader<CInstWaveReadBase>(c.type, &src);
        OwnedMem* m = Floats(8, c.channels);
        src->m_pMem = m->mem;
        Trigger(reader, 0);
        const CCode* code = reader->GetCode();
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(reader->m_patchOffsets, c.offsets);
        EXPECT_TRUE(EndsWith(code, {0x5B, 0x58}));
        const bool hop = c.type == 532;
        for (size_t k = 0; k < c.offsets.size(); ++k) {
            const size_t field = hop ? k - 1 : k;
            const DWORD expected = hop && k == 0 ? 0u
                                   : field == 1  ? Addr32(reader->m_pMaxIndex)
                                                 : Addr32(&reader->m_pData);
            EXPECT_EQ(At(code, c.offsets[k]), expected) << k;
        }
        ClearRoot();
    }
}

// Every per-instance text assembles to its end.
TEST_F(WaveStreamTest, EveryMemberTextAssemblesWhole) {
    for (int type : {342, 349, 379, 482, 491}) {
        SCOPED_TRACE(type);
        CMemOut* src = nullptr;
        auto* reader = Reader<CInstWaveReadBase>(type, &src);
        EXPECT_TRUE(EndsWith(reader->GetCode(), {0x5B, 0x58}));
        EXPECT_TRUE(reader->m_patchOffsets.empty());
    }
}

struct IndexCase {
    float index[4];
    int element[4];
};

// Clamps at both ends, ties to even, infinities and NaN, on a mono and a stereo Mem.
const IndexCase kIndexCases[] = {
    {{-1.0f, 2.5f, 3.5f, 100.0f}, {0, 2, 4, 7}},
    {{kInf, -kInf, kNaN, 6.6f}, {7, 0, 7, 7}},
};

TEST_P(WaveStreamFormTest, WaveReadAndHopReadTheClampedElement) {
    for (int type : {451, 532}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << type << " channels " << channels);
            CMemOut* src = nullptr;
            auto* reader = Reader<CInstWaveReadBase>(type, &src);
            // Mono: 8 samples 10 + i; stereo: 8 frames (10 + i, -10 - i).
            OwnedMem* m = NewMem(channels * 32, channels);
            for (int i = 0; i < 8; ++i) {
                if (channels == 2) {
                    m->Floats()[2 * i] = 10.0f + float(i);
                    m->Floats()[2 * i + 1] = -10.0f - float(i);
                } else {
                    m->Floats()[i] = 10.0f + float(i);
                }
            }
            src->m_pMem = m->mem;
            Trigger(reader, 0);
            Build();
            for (const IndexCase& c : kIndexCases) {
                SetLanes(reader, 1, {c.index[0], c.index[1], c.index[2], c.index[3]});
                Step();
                for (int lane = 0; lane < 4; ++lane) {
                    const float left = 10.0f + float(c.element[lane]);
                    EXPECT_EQ(Lane(reader, 0, lane), left) << lane;
                    EXPECT_EQ(Lane(reader, 1, lane), channels == 2 ? -left : left) << lane;
                }
            }
            ClearRoot();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, WaveStreamFormTest, testing::Bool(), FormName);

// The Poly members: 342 reads pairs whatever the channel count, 349 one float to its one output.
TEST_F(WaveStreamTest, PolyMembersReadPairsAndSingleFloats) {
    for (int type : {342, 349}) {
        SCOPED_TRACE(type);
        CMemOut* src = nullptr;
        auto* reader = Reader<CInstWaveReadBase>(type, &src);
        OwnedMem* m = Floats(16, 1, 10.0f); // 8 pairs or 16 floats
        src->m_pMem = m->mem;
        reader->AfterLoad();
        Build();
        SetLanes(reader, 1, {-3.0f, 2.5f, 3.5f, 100.0f});
        Step();
        const int last = type == 342 ? 7 : 15;
        const int element[4] = {0, 2, 4, last};
        for (int lane = 0; lane < 4; ++lane) {
            if (type == 342) {
                EXPECT_EQ(Lane(reader, 0, lane), 10.0f + float(2 * element[lane])) << lane;
                EXPECT_EQ(Lane(reader, 1, lane), 11.0f + float(2 * element[lane])) << lane;
            } else {
                EXPECT_EQ(Lane(reader, 0, lane), 10.0f + float(element[lane])) << lane;
            }
        }
        EXPECT_EQ(reader->R2L_GetFloat(0, 0), float(last));
        ClearRoot();
    }
}

// The engine's re-initialisation after an edit makes every reader and writer of the shown module
// take its Mem input again, as after loading: a Mem that changed without a trigger is picked up.
TEST_F(WaveStreamTest, ReinitialisationTakesTheMemAgain) {
    m_synth->m_pCurrentModule = Root();
    for (int type : {451, 342, 349, 379, 482, 491, 532, 345, 355, 377}) {
        SCOPED_TRACE(type);
        CMemOut* src = nullptr;
        CInst* c = Reader(type, &src);
        OwnedMem* first = Floats(8, 1);
        OwnedMem* second = Floats(16, 1);
        src->m_pMem = first->mem;
        Trigger(c, 0);
        const auto held = [&] {
            if (auto* reader = dynamic_cast<CInstWaveReadBase*>(c))
                return reader->m_pMem;
            auto* writer = dynamic_cast<CInstWaveWriteBase*>(c);
            return writer ? writer->m_pMem : nullptr;
        };
        ASSERT_EQ(held(), first->mem);
        src->m_pMem = second->mem;
        EXPECT_EQ(held(), first->mem) << "nothing told it yet";
        m_synth->Reinitialise(false, false, true);
        EXPECT_EQ(held(), second->mem);
        // Without the refresh asked for, nothing is taken again.
        src->m_pMem = first->mem;
        m_synth->Reinitialise(false, false, false);
        EXPECT_EQ(held(), second->mem);
        ClearRoot();
    }
}

// Bytes as floats 0 to 255, bytes as two nibbles, ints of a stereo Mem; the last byte of a Mem
// is read within its allocation.
TEST_F(WaveStreamTest, ByteNibbleAndIntReaders) {
    CMemOut* byteSrc = nullptr;
    CMemOut* nibbleSrc = nullptr;
    CMemOut* intSrc = nullptr;
    auto* bytes = Reader<CInstWaveReadBase>(379, &byteSrc);
    auto* nibbles = Reader<CInstWaveReadBase>(482, &nibbleSrc);
    auto* ints = Reader<CInstWaveReadBase>(491, &intSrc);
    OwnedMem* b = NewMem(4, 1);
    const BYTE pattern[4] = {0xA7, 0x12, 0x34, 0xF0};
    std::memcpy(b->buffer, pattern, 4);
    OwnedMem* i = NewMem(16, 2);
    for (int k = 0; k < 4; ++k)
        i->Ints()[k] = 5 + k;
    byteSrc->m_pMem = b->mem;
    nibbleSrc->m_pMem = b->mem;
    intSrc->m_pMem = i->mem;
    for (CInst* c : {static_cast<CInst*>(bytes), static_cast<CInst*>(nibbles), static_cast<CInst*>(ints)})
        Trigger(c, 0);
    Build();
    SetLanes(bytes, 1, {0.0f, 3.0f, 10.0f, -2.0f});
    SetIntLanes(nibbles, 1, {0, 1, 3, -5});
    SetIntLanes(ints, 1, {0, 1, 2, -1});
    Step();
    const float byteOut[4] = {167.0f, 240.0f, 240.0f, 167.0f};
    const int high[4] = {10, 1, 15, 10}, low[4] = {7, 2, 0, 7};
    const int intOut[4] = {5, 6, 6, 5}; // a stereo Mem of 16 bytes reaches ints 0 and 1
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(Lane(bytes, 0, lane), byteOut[lane]) << lane;
        EXPECT_EQ(LaneInt(nibbles, 0, lane), high[lane]) << lane;
        EXPECT_EQ(LaneInt(nibbles, 1, lane), low[lane]) << lane;
        EXPECT_EQ(LaneInt(ints, 0, lane), intOut[lane]) << lane;
    }
    EXPECT_EQ(ints->R2L_GetInt(0, 0), 1);
    EXPECT_EQ(nibbles->R2L_GetFloat(0, 1), 3.0f);
}

// A Mem of 400 bytes gives 99; a Mem without one whole element is no data: nothing is written
// and the outputs hold; a deleted Mem freezes the outputs and a new one resumes.
TEST_F(WaveStreamTest, TooSmallAndDeletedMemsWriteNothing) {
    CMemOut* src = nullptr;
    auto* reader = Reader<CInstWaveReadBase>(451, &src);
    OwnedMem* big = Floats(100, 1, 1.0f);
    src->m_pMem = big->mem;
    Trigger(reader, 0);
    EXPECT_EQ(reader->R2L_GetFloat(0, 1), 99.0f);
    Build();
    SetLanes(reader, 1, {5.0f, 5.0f, 5.0f, 5.0f});
    Step();
    EXPECT_EQ(Lane(reader, 0, 0), 6.0f);

    OwnedMem* tiny = NewMem(3, 1);
    tiny->buffer[0] = 0xFF;
    src->m_pMem = tiny->mem;
    Trigger(reader, 0);
    EXPECT_EQ(reader->m_pData, nullptr);
    EXPECT_TRUE(tiny->mem->HasReader(reader));
    Step();
    EXPECT_EQ(Lane(reader, 0, 0), 6.0f);
    EXPECT_EQ(Lane(reader, 1, 3), 6.0f);

    src->m_pMem = big->mem;
    Trigger(reader, 0);
    EXPECT_FALSE(tiny->mem->HasReader(reader));
    SetLanes(reader, 1, {7.0f, 7.0f, 7.0f, 7.0f});
    Step();
    EXPECT_EQ(Lane(reader, 0, 0), 8.0f);
    src->m_pMem = nullptr;
    DeleteMem(big);
    EXPECT_EQ(reader->m_pMem, nullptr);
    EXPECT_EQ(reader->m_pData, nullptr);
    SetLanes(reader, 1, {2.0f, 2.0f, 2.0f, 2.0f});
    Step();
    EXPECT_EQ(Lane(reader, 0, 0), 8.0f);
    OwnedMem* next = Floats(10, 1, 50.0f);
    src->m_pMem = next->mem;
    Trigger(reader, 0);
    Step();
    EXPECT_EQ(Lane(reader, 0, 0), 52.0f);
    EXPECT_EQ(Lane(reader, 1, 2), 52.0f);
}

// A Mem of the same channel count is taken without a build; a change of channel count rebuilds
// once and sends one stream relink through each output.
TEST_F(WaveStreamTest, SameChannelsSwapWithoutBuildChannelChangeRebuildsOnce) {
    for (int type : {451, 482}) {
        SCOPED_TRACE(type);
        CInst* reader = Add(type);
        CMemOut* src = MemOut();
        Link(src, 0, reader, 0);
        Link(Source(), 0, reader, 1);
        CCountingStream* counters[2] = {Counter(), Counter()};
        for (int out = 0; out < 2; ++out) {
            Link(reader, out, counters[out], 0);
            Link(counters[out], 0, Add(227), 0);
        }
        OwnedMem* a = Floats(4, 1, 1.0f);
        OwnedMem* b = Floats(4, 1, 2.0f);
        OwnedMem* s = Floats(8, 2, 3.0f);
        src->m_pMem = a->mem;
        Trigger(reader, 0);
        Build();
        const int builds = counters[0]->m_builds;
        src->m_pMem = b->mem;
        Trigger(reader, 0);
        EXPECT_EQ(counters[0]->m_builds, builds);
        EXPECT_EQ(counters[0]->m_relinks, 0);
        if (type == 451) {
            Step();
            EXPECT_EQ(Lane(reader, 0, 0), 2.0f);
        }
        src->m_pMem = s->mem;
        Trigger(reader, 0);
        EXPECT_EQ(counters[0]->m_builds, builds + 1);
        EXPECT_EQ(counters[0]->m_relinks, 1);
        EXPECT_EQ(counters[1]->m_relinks, 1);
        ClearRoot();
    }
}

// Hop 3 looks up on the samples whose counter is a multiple of 8; -5 and 40 act as 0 and 12;
// an unchanged hop rebuilds nothing.
TEST_P(WaveStreamFormTest, HopStepsAndLimits) {
    auto* hop = Add<CInstPolyWaveReadHop>(532);
    CMemOut* src = MemOut();
    CValueSource* hopSource = Source();
    Link(src, 0, hop, 0);
    Link(Source(), 0, hop, 1);
    Link(hopSource, 1, hop, 2);
    Link(hop, 0, Add(227), 0);
    Link(hop, 1, Add(227), 0);
    OwnedMem* m = Floats(64, 1);
    src->m_pMem = m->mem;
    Trigger(hop, 0);
    struct {
        int hop;
        DWORD mask;
    } limits[] = {{-5, 0}, {40, 4095}, {3, 7}};
    for (const auto& c : limits) {
        hopSource->m_int = c.hop;
        Trigger(hop, 2);
        EXPECT_EQ(hop->HopMask(), c.mask) << c.hop;
        EXPECT_EQ(At(hop->GetCode(), 5), c.mask) << c.hop;
    }
    const CCode* code = hop->GetCode();
    Trigger(hop, 2);
    EXPECT_EQ(hop->GetCode(), code);

    Build();
    for (int sample = 0; sample < 20; ++sample) {
        const float index = float(sample);
        SetLanes(hop, 1, {index, index, index, index});
        Step();
        const float expected = float(sample / 8 * 8);
        EXPECT_EQ(Lane(hop, 0, 2), expected) << sample;
        EXPECT_EQ(Lane(hop, 1, 2), expected) << sample;
    }
}

} // namespace
} // namespace wavetest

namespace wavetest {
namespace {

// Taken out of the schematic, a reader or writer leaves its Mem's reader list and holds no data;
// put back, it takes the Mem at its input again.
TEST_F(WaveStreamTest, RemovedComponentsLetGoOfTheirMem) {
    for (int type : {451, 349, 491, 532, 355, 377, 452}) {
        SCOPED_TRACE(type);
        CMemOut* src = nullptr;
        const bool array = type == 452;
        CInst* c = Reader(type, &src, array ? 1 : 0);
        OwnedMem* m = Floats(8, 1);
        MemArray list = {m->mem};
        src->m_pMem = m->mem;
        src->m_pArray = &list;
        Trigger(c, 0);
        EXPECT_TRUE(m->mem->HasReader(dynamic_cast<CMemReader*>(c)));
        c->Disconnect();
        EXPECT_FALSE(m->mem->HasReader(dynamic_cast<CMemReader*>(c)));
        c->Reconnect();
        EXPECT_TRUE(m->mem->HasReader(dynamic_cast<CMemReader*>(c)));
        ClearRoot();
    }
}

} // namespace
} // namespace wavetest

namespace wavetest {
namespace {

// A wavetable file holding infinities, a NaN and floats far past full scale, read by a Wave Read
// into a Biquad: the file's samples come in held within the sample range, so the filter after
// them plays finite samples only.
TEST_F(WaveStreamTest, AWavetableFileBeyondTheSampleRangeKeepsAFilterAfterItFinite) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float samples[8] = {0.5f, kInf, -0.25f, FLT_MAX, -kInf, std::nanf(""), 1e30f, -3.0f};
    const std::string path = testenv::MakeTempSubdir("vawt") + "/beyond.vawt";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::int32_t perWave = 8;
        const std::int16_t waves = 1, unused = 0;
        std::fwrite("vawt", 1, 4, f);
        std::fwrite(&perWave, 4, 1, f);
        std::fwrite(&waves, 2, 1, f);
        std::fwrite(&unused, 2, 1, f);
        std::fwrite(samples, 4, 8, f);
        std::fclose(f);
    }
    CInst* table = Add(445);
    CSymbol* text = NewSymbol();
    text->AddOutput(kString, 6, 1, "");
    auto* name = new CValueSource(m_synth.get(), Root(), text, 0, 0);
    Root()->GetContents()->AddInst(name);
    name->m_string = path.c_str();
    Link(name, 0, table, 0);
    CInst* reader = Add(451);
    Link(table, 0, reader, 0);
    for (int in = 1; in < reader->GetInputCount(); ++in)
        Link(Source(), 0, reader, in);
    CInst* lp = Add(47);
    Link(reader, 0, lp, 0);
    Link(Source(0.2f), 0, lp, 1);
    Link(Source(0.7071f), 0, lp, 2);
    Link(lp, 0, Add(227), 0);
    Trigger(table, 1);
    ASSERT_NE(table->R2L_GetMem(0, 0), nullptr);
    Build();
    for (int n = 0; n < 200; ++n) {
        SetLanes(reader, 1, {float(n % 8), float((n + 3) % 8), float((n + 5) % 8), float((n + 6) % 8)});
        Step();
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_TRUE(std::isfinite(Lane(lp, 0, lane))) << "sample " << n << " lane " << lane;
    }
}

} // namespace
} // namespace wavetest

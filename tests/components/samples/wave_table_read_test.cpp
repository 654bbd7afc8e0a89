#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "components/samples/wave_table_custom.h"
#include "components/samples/wave_table_read.h"
#include "wave_stream_fixture.h"

namespace wavetest {
namespace {

// Answers true to a Boolean pull.
class CTrueSource : public CValueSource {
public:
    using CValueSource::CValueSource;
    bool R2L_GetBoolean(int, int) override { return true; }
};

class TableReadTest : public WaveStreamFormTest {
protected:
    // A reader of the type with its table from a new Mem source (none without source), its stream
    // inputs fed by value sources and its output reaching the program through a counting
    // pass-through and a tap.
    CInstTableReadUser* MakeReader(int type, CMemOut** source) {
        auto* c = Add<CInstTableReadUser>(type);
        if (source) {
            *source = MemOut();
            Link(*source, 0, c, 2);
        }
        for (int in : {0, 1, 3})
            Link(Source(), 0, c, in);
        m_counter = Counter();
        Link(c, 0, m_counter, 0);
        Link(m_counter, 0, Add(227), 0);
        return c;
    }
    // count tables of length floats; sample s of table t is 1000 t + s.
    OwnedMem* RampSet(int length, int count) {
        OwnedMem* m = NewMem(length * count * 4, 1);
        for (int t = 0; t < count; ++t)
            for (int s = 0; s < length; ++s)
                m->Floats()[t * length + s] = float(1000 * t + s);
        return m;
    }
    void Take(CInstTableReadUser* c, CMemOut* source, OwnedMem* m) {
        source->m_pMem = m ? m->mem : nullptr;
        Trigger(c, 2);
    }
    void Sync(CInstTableReadUser* c, std::initializer_list<int> lanes) { SetIntLanes(c, 3, lanes); }

    CCountingStream* m_counter = nullptr;
};

// Table t of a ramp set read at the position p gives 1000 t + p + 0.5 inside the cycle.
int TableOf(float out) {
    return int(std::floor((out + 0.25f) / 1000.0f));
}

TEST_P(TableReadTest, FrequencyChoosesTheTable) {
    CMemOut* source = nullptr;
    CInstTableReadUser* c = MakeReader(528, &source);
    Take(c, source, RampSet(256, 128)); // as Wave Table makes from 256 points
    EXPECT_EQ(c->m_nTableSize, 256);
    EXPECT_EQ(c->m_nTableBits, 8);
    Build();
    struct Case {
        float freq;
        int table;
    };
    // About 1/f - 0.5, rounded; above 1 the silent table 0. At 0 the reciprocal is limited to the
    // highest table, and the half taken off rounds to even: 126.5 gives 126. A negative frequency
    // takes the low bits of the negative index (-4 & 127).
    const Case cases[] = {{0.3f, 3}, {2.0f, 0},  {0.0f, 126},  {0.045f, 22},
                          {1.5f, 0}, {0.19f, 5}, {-0.3f, 124}, {0.0001f, 126}};
    for (size_t k = 0; k < std::size(cases); k += 4) {
        SetLanes(c, 0, {cases[k].freq, cases[k + 1].freq, cases[k + 2].freq, cases[k + 3].freq});
        Step();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(TableOf(Lane(c, 0, lane)), cases[k + size_t(lane)].table)
                << "f " << cases[k + size_t(lane)].freq;
    }
}

TEST_P(TableReadTest, PhaseAdvancesWrapsAndShifts) {
    CMemOut* source = nullptr;
    CInstTableReadUser* c = MakeReader(528, &source);
    Take(c, source, RampSet(256, 128));
    Build();
    SetLanes(c, 0, {0.3f, 0.3f, 0.05f, 1.9f});
    SetLanes(c, 1, {0.0f, 0.25f, 0.5f, 0.0f});
    const float freq[4] = {0.3f, 0.3f, 0.05f, 1.9f};
    const float phase[4] = {0.0f, 0.25f, 0.5f, 0.0f};
    float acc[4] = {};
    for (int step = 0; step < 40; ++step) {
        Step();
        for (int lane = 0; lane < 4; ++lane) {
            acc[lane] += freq[lane] * 0.5f;
            if (acc[lane] >= 1.0f)
                acc[lane] -= 1.0f;
            const float position = std::fmod((acc[lane] + phase[lane]) * 256.0f + 0.5f, 256.0f);
            if (position < 0.75f || position > 254.75f)
                continue; // the step from the last sample back to the first
            const float out = Lane(c, 0, lane);
            EXPECT_NEAR(out - 1000.0f * float(TableOf(out)), position, 2e-3)
                << "step " << step << " lane " << lane;
        }
    }
}

TEST_P(TableReadTest, SyncRestartsOnlyTheLanesWhoseSyncRose) {
    CMemOut* source = nullptr;
    CInstTableReadUser* c = MakeReader(528, &source);
    Take(c, source, RampSet(256, 128));
    Build();
    SetLanes(c, 0, {0.3f, 0.3f, 0.3f, 0.3f});
    auto positions = [&] {
        std::vector<float> p;
        for (int lane = 0; lane < 4; ++lane) {
            const float out = Lane(c, 0, lane);
            p.push_back((out - 1000.0f * float(TableOf(out)) - 0.5f) / 256.0f);
        }
        return p;
    };
    auto expectAccumulators = [&](std::initializer_list<float> expected) {
        const std::vector<float> p = positions();
        int lane = 0;
        for (float e : expected) {
            EXPECT_NEAR(p[size_t(lane)], e, 1e-4) << "lane " << lane;
            ++lane;
        }
    };
    Sync(c, {0, 0, 0, 0});
    Step();
    Step();
    Step();
    expectAccumulators({0.45f, 0.45f, 0.45f, 0.45f});
    Sync(c, {-1, 0, 0, -1});
    Step(); // lanes 0 and 3 rose: their accumulators are half the frequency
    expectAccumulators({0.15f, 0.6f, 0.6f, 0.15f});
    Step(); // still true: no restart
    expectAccumulators({0.3f, 0.75f, 0.75f, 0.3f});
    Sync(c, {0, -1, 0, 0});
    Step();
    expectAccumulators({0.45f, 0.15f, 0.9f, 0.45f});
}

TEST_P(TableReadTest, SameGeometrySwapsWithoutCompileNewGeometryCompiles) {
    CMemOut* source = nullptr;
    CInstTableReadUser* c = MakeReader(528, &source);
    OwnedMem* a = RampSet(256, 128);
    OwnedMem* b = RampSet(256, 128);
    for (int i = 0; i < 256 * 128; ++i)
        b->Floats()[i] += 500000.0f;
    Take(c, source, a);
    Build();
    SetLanes(c, 0, {0.3f, 0.3f, 0.3f, 0.3f});
    const int builds = m_counter->m_builds;
    Take(c, source, b);
    EXPECT_EQ(m_counter->m_builds, builds);
    Step();
    EXPECT_GT(Lane(c, 0, 0), 500000.0f);

    Take(c, source, RampSet(64, 32));
    EXPECT_EQ(m_counter->m_builds, builds + 1);
    EXPECT_EQ(c->m_nTableSize, 64);
    SetLanes(c, 0, {0.3f, 0.3f, 0.3f, 0.3f}); // the new program's data area
    Step();
    EXPECT_EQ(TableOf(Lane(c, 0, 0)), 3);

    // Taken out of the schematic it lets go of the set; put back, it takes it again (and the
    // program, built without it meanwhile, with it again).
    OwnedMem* current = m_mems.back().get();
    c->Disconnect();
    EXPECT_EQ(c->m_pMem, nullptr);
    EXPECT_FALSE(current->mem->HasReader(c));
    c->Reconnect();
    EXPECT_EQ(c->m_pMem, current->mem);
    EXPECT_EQ(c->m_pData, current->buffer);
    SetLanes(c, 0, {0.3f, 0.3f, 0.3f, 0.3f});
    Step();
    const float before = Lane(c, 0, 0);
    EXPECT_NE(before, 0.0f);

    // Deleted: nothing is read, the output holds.
    DeleteMem(m_mems.back().get());
    EXPECT_EQ(c->m_pData, nullptr);
    Step();
    EXPECT_EQ(Lane(c, 0, 0), before);
    OwnedMem* tiny = NewMem(4, 1);
    tiny->Floats()[0] = 77.0f;
    // Under 8 bytes there is no whole table: nothing is read (the new program's output stays 0).
    Take(c, source, tiny);
    EXPECT_EQ(c->m_pData, nullptr);
    SetLanes(c, 0, {0.3f, 0.3f, 0.3f, 0.3f});
    Step();
    EXPECT_EQ(Lane(c, 0, 0), 0.0f);
    // 8 bytes: one table of 2 samples.
    OwnedMem* two = NewMem(8, 1);
    two->Floats()[0] = 5.0f;
    two->Floats()[1] = 5.0f;
    Take(c, source, two);
    SetLanes(c, 0, {0.3f, 0.3f, 0.3f, 0.3f});
    Step();
    EXPECT_EQ(Lane(c, 0, 0), 5.0f);
}

TEST_P(TableReadTest, Type608ReadsTheSetOfWaveTable256) {
    CMemOut* source = nullptr;
    CInstTableReadUser* reader608 = MakeReader(608, &source);
    OwnedMem* set = RampSet(256, 256);
    Take(reader608, source, set);
    CMemOut* source528 = nullptr;
    CInstTableReadUser* reader528 = MakeReader(528, &source528);
    Take(reader528, source528, set);
    EXPECT_EQ(reader528->m_nTableSize, 362); // the size rule: not 256 tables
    Build();
    SetLanes(reader608, 0, {0.3f, 0.0041f, 0.0f, 2.0f});
    SetLanes(reader608, 1, {0.25f, 0.0f, 0.0f, 0.0f});
    Step();
    EXPECT_EQ(TableOf(Lane(reader608, 0, 0)), 3);
    EXPECT_NEAR(Lane(reader608, 0, 0) - 3000.0f, (0.15f + 0.25f) * 256.0f + 0.5f, 2e-3);
    EXPECT_EQ(TableOf(Lane(reader608, 0, 1)), 243); // 1/0.0041 - 0.5 = 243.4
    EXPECT_EQ(TableOf(Lane(reader608, 0, 2)), 254);
    EXPECT_EQ(TableOf(Lane(reader608, 0, 3)), 0);

    // A real Wave Table 256 set: a sine read slowly comes back, half a sample ahead.
    CSymbol* symbol = NewSymbol();
    symbol->AddInput(23, 0, 1, "");
    symbol->AddInput(9, 0, 2, "");
    symbol->AddOutput(kMem, 6, 1, "");
    symbol->AddOutput(9, 6, 2, "");
    auto* table = new CInstTableCustom256(m_synth.get(), Root(), symbol, 0, 0);
    Root()->GetContents()->AddInst(table);
    CValueSource* points = Source();
    for (int i = 0; i < 256; ++i)
        points->m_array.push_back(float(std::sin(2 * M_PI * i / 256)));
    Link(points, 2, table, 0);
    Trigger(table, 1);
    source->m_pMem = table->m_pMem;
    Trigger(reader608, 2);
    Build();
    const float f = 1.0f / 64.0f; // 1/128 cycle per sample
    SetLanes(reader608, 0, {f, f, f, f});
    SetLanes(reader608, 1, {0.0f, 0.25f, 0.5f, 0.75f});
    for (int step = 1; step <= 200; ++step) {
        Step();
        for (int lane = 0; lane < 4; ++lane) {
            const double cycle = std::fmod(step * 0.5 * f + 0.25 * lane + 0.5 / 256, 1.0);
            EXPECT_NEAR(Lane(reader608, 0, lane), std::sin(2 * M_PI * cycle), 2e-4) << step << "/" << lane;
        }
    }
}

// The audio side runs blocks on its own thread while the set is rewritten in place again and
// again: every block reads one whole set, the old or the new.
TEST_P(TableReadTest, ReaderNeverSeesAHalfWrittenSet) {
    CInst* table = Add(527);
    CValueSource* points = Source();
    auto* dc = new CTrueSource(m_synth.get(), Root(), m_sourceSymbol, 0, 0);
    Root()->GetContents()->AddInst(dc);
    dc->m_float = 1.0f; // the link may convert the Float output
    Link(points, 2, table, 0);
    Link(dc, 0, table, 2);
    CInstTableReadUser* c = MakeReader(528, nullptr);
    Link(table, 0, c, 2);
    points->m_array.assign(1024, 1.0f);
    Trigger(table, 1);
    ASSERT_NE(c->m_pData, nullptr);
    Build();
    SetLanes(c, 0, {0.3f, 0.01f, 0.002f, 0.05f});

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, mixed{0};
    std::thread audio([&] {
        while (!stop) {
            m_synth->Lock();
            float lowest = 1e9f, highest = -1e9f;
            for (int s = 0; s < 32; ++s) {
                Step();
                for (int lane = 0; lane < 4; ++lane) {
                    lowest = std::min(lowest, Lane(c, 0, lane));
                    highest = std::max(highest, Lane(c, 0, lane));
                }
            }
            m_synth->Unlock();
            const bool whole = (std::fabs(lowest - 1.0f) < 1e-4f && std::fabs(highest - 1.0f) < 1e-4f) ||
                               (std::fabs(lowest - 2.0f) < 1e-4f && std::fabs(highest - 2.0f) < 1e-4f);
            if (!whole)
                ++mixed;
            ++blocks;
        }
    });
    for (int k = 0; k < 60; ++k) {
        points->m_array.assign(1024, k % 2 ? 1.0f : 2.0f);
        Trigger(table, 1);
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

// A Wave Table made from a square at the float limit plays only finite samples at every
// frequency: its band-limited tables overshoot the square, and the overshoot is held within the
// float range instead of reaching the reader as infinities.
TEST_P(TableReadTest, TablesFromPointsAtTheFloatLimitPlayFinite) {
    CInst* table = Add(527);
    CValueSource* points = Source();
    Link(points, 2, table, 0);
    CInstTableReadUser* c = MakeReader(528, nullptr);
    Link(table, 0, c, 2);
    for (float height : {3.3e38f, -3.3e38f}) {
        SCOPED_TRACE(height);
        points->m_array.assign(256, height);
        std::fill(points->m_array.begin() + 128, points->m_array.end(), -height);
        Trigger(table, 1);
        ASSERT_NE(c->m_pData, nullptr);
        Build();
        // The highest tables (low frequencies) overshoot most; 0.3 and 0.05 take lower ones.
        SetLanes(c, 0, {0.0001f, 0.002f, 0.05f, 0.3f});
        for (int step = 0; step < 600; ++step) {
            Step();
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_TRUE(std::isfinite(Lane(c, 0, lane))) << "sample " << step << " lane " << lane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, TableReadTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "Sse2" : "X87";
});

} // namespace
} // namespace wavetest

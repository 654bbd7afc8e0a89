// Mono to Graph in the engine's Mono to Graph list: built as a plug-in engine builds and run
// through the trampoline.
#include <cstring>
#include <vector>

#include "components/gui/displays/mono_to_graph.h"
#include "components/stream/stream_dsp_fixture.h"

namespace streamtest {
namespace {

class MonoToGraphTest : public StreamDspTest {
protected:
    static constexpr int kRamp = 32;
    static constexpr int kMonoToGraph = 159;
    static constexpr float kStep = 1.0f / 4096;

    // A Ramp whose samples are 0, kStep, 2 kStep, ... feeding the graph's input.
    CInstMonoToGraph* Tapped() {
        CInst* ramp = Add(kRamp);
        Link(Source(2.0f * kStep), 0, ramp, 0);
        auto* graph = Add<CInstMonoToGraph>(kMonoToGraph);
        Link(ramp, 0, graph, 0);
        m_ramp = ramp;
        return graph;
    }
    std::vector<float> Pull(CInst* c) {
        std::vector<float>* a = c->R2L_GetFloatArray(m_synth->NextTriggerId(), 1);
        return a ? *a : std::vector<float>{};
    }
    CInst* m_ramp = nullptr;
};

TEST_F(MonoToGraphTest, JoinsTheEngineListAndLeavesIt) {
    auto* graph = Add<CInstMonoToGraph>(kMonoToGraph);
    ASSERT_EQ(m_synth->m_monoToGraphs.GetSize(), 1);
    EXPECT_EQ(m_synth->m_monoToGraphs.GetAt(0), graph);
    EXPECT_TRUE(ArenaContains(graph));
    EXPECT_EQ(graph->GetHelpText(), "Creates a graph from a mono signal. Use this to look at a signal on a display");
    graph->Disconnect();
    EXPECT_EQ(m_synth->m_monoToGraphs.GetSize(), 0);
    graph->Reconnect();
    EXPECT_EQ(m_synth->m_monoToGraphs.GetSize(), 1);
    ClearRoot();
    EXPECT_EQ(m_synth->m_monoToGraphs.GetSize(), 0);
}

// The array is the first half of the ring by position: before the ring wraps it is samples 0
// to 511; after 1100 samples positions 0 to 75 hold samples 1024 to 1099.
TEST_F(MonoToGraphTest, ArrayIsTheFirstHalfOfTheRing) {
    CInstMonoToGraph* graph = Tapped();
    Build();
    struct Case {
        int samples;
        int newerBelow; // positions below this hold the second lap
    } cases[] = {{600, 0}, {1100, 76}};
    int done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        for (; done < c.samples; ++done) {
            Step();
            // Output 0 is the input, all four lanes, bit for bit.
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(LaneBits(graph, 0, lane), LaneBits(m_ramp, 0, lane)) << done << " " << lane;
        }
        EXPECT_EQ(graph->m_writeIndex, c.samples % 1024);
        const std::vector<float> a = Pull(graph);
        ASSERT_EQ(a.size(), 512u);
        EXPECT_EQ(0, std::memcmp(a.data(), graph->m_samples, sizeof(float) * 512));
        for (int i = 0; i < 512; ++i) {
            const int sample = i < c.newerBelow ? 1024 + i : i;
            ASSERT_NEAR(a[size_t(i)], float(sample) * kStep, 1e-5f) << i;
        }
        EXPECT_EQ(Pull(graph), a); // no audio in between: the same copy
    }
}

} // namespace
} // namespace streamtest

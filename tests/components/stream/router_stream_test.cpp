// Multiplexer and Selector on a compiled stream path, run through the trampoline.
#include "components/routing/multiplexer.h"
#include "components/routing/selector.h"
#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class RouterStreamTest : public StreamDspTest {
protected:
    // A Float value made a stream by Add (15) with a zero second operand.
    CInst* StreamOf(float value) {
        CInst* add = Add(15);
        Link(Source(value), 0, add, 0);
        Link(Source(0.0f), 0, add, 1);
        return add;
    }
};

TEST_F(RouterStreamTest, MultiplexerCarriesTheSourceOnTheSelectedOutputAndZerosElsewhere) {
    CInst* stream = StreamOf(2.5f);
    auto* mux = Add<CInstMultiplexer>(149);
    Link(stream, 0, mux, 1);
    std::vector<CInstMonoToFloat*> taps;
    for (int o = 0; o < 3; ++o) {
        taps.push_back(Add<CInstMonoToFloat>(227));
        Link(mux, o, taps.back(), 0);
    }
    ASSERT_EQ(mux->GetOutputCount(), 4);
    CValueSource* index = Source(0.0f, 1);
    Link(index, 1, mux, 0);
    Build();
    Step();
    EXPECT_EQ(taps[1]->GetSample(), 2.5f);
    EXPECT_EQ(taps[0]->GetSample(), 0.0f);
    EXPECT_EQ(taps[2]->GetSample(), 0.0f);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(Lane(mux, 1, lane), 2.5f) << lane;
        EXPECT_EQ(Lane(mux, 0, lane), 0.0f) << lane;
    }

    // A new index after allocation: the relink wave rebuilds the program over the same slots.
    // Readers placed before the selected path's code see the cleared slot one sample later.
    index->m_int = 2;
    index->GetOutput(1)->L2R_TriggerId(m_synth->NextTriggerId());
    Step();
    Step();
    EXPECT_EQ(taps[2]->GetSample(), 2.5f);
    EXPECT_EQ(taps[1]->GetSample(), 0.0f);
}

TEST_F(RouterStreamTest, SelectorCarriesTheSelectedInput) {
    auto* sel = Add<CInstNSelIn>(137);
    Link(StreamOf(1.0f), 0, sel, 1);
    Link(StreamOf(-7.0f), 0, sel, 2);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(sel, 0, tap, 0);
    CValueSource* index = Source(0.0f, 1);
    Link(index, 1, sel, 0);
    Build();
    Step();
    EXPECT_EQ(tap->GetSample(), -7.0f);
    index->m_int = 0;
    index->GetOutput(1)->L2R_TriggerId(m_synth->NextTriggerId());
    Step();
    EXPECT_EQ(tap->GetSample(), 1.0f);
}

} // namespace
} // namespace streamtest

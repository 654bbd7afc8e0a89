// Multiplexer and Selector on a compiled stream path, run through the trampoline.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "asm/code.h"
#include "components/routing/bus_create.h"
#include "components/routing/bus_extract.h"
#include "components/routing/multiplexer.h"
#include "components/routing/selector.h"
#include "components/stream/stream_taps.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class RouterStreamTest : public StreamDspTest {
protected:
    // How often the main program lists the envelope's stage among each lane's releases.
    std::vector<int> LaneStageCounts(CInstDynBase2* env) {
        std::vector<int> counts(4, 0);
        CSoundProcess* g = m_synth->m_pSoundProcess;
        if (!g || !env->GetCode())
            return counts;
        const int stage = env->GetCode()->FindVar("stage")->m_nAddress;
        for (int lane = 0; lane < 4; ++lane)
            for (const auto* list : {&g->m_releaseAddresses[lane], &g->m_releaseAddresses2[lane]})
                for (const CReleaseAddress& r : *list)
                    counts[size_t(lane)] +=
                        reinterpret_cast<BYTE*>(r.m_pStage) == g->GetData() + stage + 4 * lane;
        return counts;
    }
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

// Only the selected input of a Selector is compiled: an envelope behind another one never runs,
// so it must not register its stage among the lane releases, which would hold the lane for good.
// The envelopes come straight in, or each as channel "a" of a Bus Create that Bus Extract takes
// apart after the Selector.
TEST_F(RouterStreamTest, OnlyTheSelectedEnvelopeOfASelectorRegistersItsLaneStage) {
    constexpr int kAdsr = 217, kBusCreate = 134, kBusExtract = 200;
    for (bool bus : {false, true}) {
        for (int index : {0, 1}) {
            SCOPED_TRACE(std::string(bus ? "bus" : "stream") + " index " + std::to_string(index));
            ClearRoot();
            auto* sel = Add<CInstNSelIn>(137);
            CValueSource* names = Source();
            names->m_string = "a";
            CInstDynBase2* env[2] = {Add<CInstDynBase2>(kAdsr), Add<CInstDynBase2>(kAdsr)};
            for (int k = 0; k < 2; ++k) {
                if (!bus) {
                    Link(env[k], 0, sel, k + 1);
                    continue;
                }
                auto* create = Add<CInstBusGroup>(kBusCreate);
                Link(names, 3, create, 0);
                Link(env[k], 0, create, 1);
                Link(create, 0, sel, k + 1);
            }
            CInst* last = sel;
            if (bus) {
                last = Add<CInstBusEnd>(kBusExtract);
                Link(names, 3, last, 0);
                Link(sel, 0, last, 1);
            }
            Link(last, 0, Add(kTapType), 0);
            Link(Source(0.0f, index), 1, sel, 0);
            Build();
            EXPECT_EQ(LaneStageCounts(env[index]), (std::vector<int>{1, 1, 1, 1})) << "selected";
            EXPECT_EQ(LaneStageCounts(env[1 - index]), (std::vector<int>{0, 0, 0, 0})) << "not selected";
            // The pass of a poly section: both envelopes join it, the selected one alone its
            // release list.
            CPolySection section;
            last->R2L_InitData(m_synth->NextTriggerId(), &section, 0);
            std::vector<CInst*> starts, releases;
            for (int k = 0; k < section.GetStartInstCount(); ++k)
                starts.push_back(section.GetStartInst(k));
            for (int k = 0; k < section.GetReleaseInstCount(); ++k)
                releases.push_back(section.GetReleaseInst(k));
            EXPECT_THAT(starts, testing::UnorderedElementsAre(env[0], env[1]));
            EXPECT_THAT(releases, testing::ElementsAre(env[index]));
        }
    }
}

// One envelope behind both inputs (through a shared Add): whichever input is selected, the
// unselected one met in the same pass keeps neither path from registering the stage.
TEST_F(RouterStreamTest, SelectorKeepsTheReleaseOfAnEnvelopeSharedWithTheSelectedInput) {
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        ClearRoot();
        auto* sel = Add<CInstNSelIn>(137);
        CInstDynBase2* env = EnvelopeIntoTwoInputs(sel);
        Link(Source(0.0f, index), 1, sel, 0);
        Build();
        ExpectStageRegisteredOncePerLane(env);
    }
}

// Every link made here rebuilds code before any layout: Bus Extract must not ask the Ramp
// behind Bus Create for a slot it does not have yet. After the build the channel arrives.
TEST_F(RouterStreamTest, BusExtractLinkedBeforeAnyLayoutAsksNoSlotThenCarriesTheChannel) {
    CInst* ramp = Add(32);
    Link(Source(0.25f), 0, ramp, 0);
    auto* create = Add<CInstBusGroup>(134);
    CValueSource* names = Source();
    names->m_string = "a";
    Link(names, 3, create, 0);
    Link(ramp, 0, create, 1);
    auto* extract = Add<CInstBusEnd>(200);
    Link(names, 3, extract, 0);
    Link(create, 0, extract, 1);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(extract, 0, tap, 0);
    EXPECT_EQ(m_messages.Count(), 0);
    for (const CString& t : m_messages.Texts())
        ADD_FAILURE() << t.GetString();
    m_messages.Clear();

    Build();
    for (int n = 0; n < 3; ++n)
        Step();
    EXPECT_NE(Lane(ramp, 0, 0), 0.0f);
    EXPECT_EQ(tap->GetSample(), Lane(ramp, 0, 0));
    EXPECT_EQ(Lane(extract, 0, 0), Lane(ramp, 0, 0));
}

} // namespace
} // namespace streamtest

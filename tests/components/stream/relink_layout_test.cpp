// Links made after the last layout, in the plug-in engine where every link rebuilds the program at
// once: the new sources get slots before anything reads them, and the program they join runs.
#include "components/routing/bus_create.h"
#include "components/routing/bus_extract.h"
#include "components/stream/stream_taps.h"
#include "poly_fixture.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr int kBusCreateType = 134;
constexpr int kBusExtractType = 200;

class RelinkLayoutTest : public StreamDspTest {
protected:
    CInst* Ramp(float step) {
        CInst* ramp = Add(kRampType);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
    CInstMonoToFloat* Tap() { return Add<CInstMonoToFloat>(kTapType); }
    // A names string as the GUI sends it: the link first, then the push.
    CValueSource* Names(const char* text) {
        CValueSource* s = Source();
        s->m_string = text;
        return s;
    }
    void Rename(CValueSource* names, const char* text) {
        names->m_string = text;
        names->GetOutput(3)->L2R_TriggerId(m_synth->NextTriggerId());
    }
    void Run(int n) {
        for (int k = 0; k < n; ++k)
            Step();
    }
    void ExpectNoMessages() {
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
        m_messages.Clear();
    }
};

TEST_F(RelinkLayoutTest, SecondRampIntoAMonoToFloatInput) {
    CInst* a = Ramp(1.0f / 64.0f);
    CInstMonoToFloat* tap = Tap();
    Link(a, 0, tap, 0);
    Build();
    Run(3);
    CInst* b = Ramp(1.0f / 16.0f);
    Link(b, 0, tap, 0);
    ExpectNoMessages();
    Run(5);
    EXPECT_NE(Lane(b, 0, 0), 0.0f);
    EXPECT_EQ(tap->GetSample(), Lane(a, 0, 0) + Lane(b, 0, 0));
}

TEST_F(RelinkLayoutTest, NewRampOnABusCreateChannel) {
    auto* create = Add<CInstBusGroup>(kBusCreateType);
    auto* extract = Add<CInstBusEnd>(kBusExtractType);
    CValueSource* names = Names("a,b");
    Link(names, 3, create, 0);
    Link(names, 3, extract, 0);
    CInst* a = Ramp(1.0f / 64.0f);
    Link(a, 0, create, 1);
    Link(create, 0, extract, 1);
    CInstMonoToFloat* taps[2] = {Tap(), Tap()};
    Link(extract, 0, taps[0], 0);
    Link(extract, 1, taps[1], 0);
    Build();
    Run(3);
    ExpectNoMessages();
    CInst* b = Ramp(1.0f / 16.0f);
    Link(b, 0, create, 2);
    ExpectNoMessages();
    Run(5);
    EXPECT_NE(Lane(b, 0, 0), 0.0f);
    EXPECT_EQ(taps[1]->GetSample(), Lane(b, 0, 0));
    EXPECT_EQ(taps[0]->GetSample(), Lane(a, 0, 0));
}

TEST_F(RelinkLayoutTest, ChannelAndOutputAddedToBusExtract) {
    auto* create = Add<CInstBusGroup>(kBusCreateType);
    auto* extract = Add<CInstBusEnd>(kBusExtractType);
    CValueSource* createNames = Names("a");
    CValueSource* extractNames = Names("a");
    Link(createNames, 3, create, 0);
    Link(extractNames, 3, extract, 0);
    CInst* a = Ramp(1.0f / 64.0f);
    Link(a, 0, create, 1);
    Link(create, 0, extract, 1);
    CInstMonoToFloat* taps[2] = {Tap(), Tap()};
    Link(extract, 0, taps[0], 0);
    Build();
    Run(3);
    ExpectNoMessages();
    Rename(createNames, "a,b");
    Rename(extractNames, "a,b");
    CInst* b = Ramp(1.0f / 16.0f);
    Link(b, 0, create, 2);
    Link(extract, 1, taps[1], 0);
    ExpectNoMessages();
    Run(5);
    EXPECT_NE(Lane(b, 0, 0), 0.0f);
    EXPECT_EQ(taps[1]->GetSample(), Lane(b, 0, 0));
}

// The poly path: a new Add linked into the section's Add after the layout is laid out before the
// section runs again.
class RelinkPolyTest : public polytest::PolyTest {};

TEST_F(RelinkPolyTest, NewSourceInAPolySection) {
    using polytest::kAddType, polytest::kMonoToFloatType, polytest::kVelocityOut;
    m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    CInst* add = Add(kAddType);
    Link(m_v2p, kVelocityOut, add, 0);
    m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    Link(add, 0, m_p2m, 0);
    m_tap = Add(kMonoToFloatType);
    Link(m_p2m, 0, m_tap, 0);
    Build();
    NoteOn(1, 60, 127);
    EXPECT_NEAR(Mono(), 1.0f, 1e-6);
    CInst* extra = Add(kAddType);
    Link(m_v2p, kVelocityOut, extra, 0);
    Link(m_v2p, kVelocityOut, extra, 1);
    Link(extra, 0, add, 1);
    for (const CString& t : m_messages.Texts())
        ADD_FAILURE() << "message: " << t.GetString();
    m_messages.Clear();
    // The voice of the old layout has too small a data area for the new one and leaves the
    // section; a new voice carries both sources.
    NoteOn(2, 60, 127);
    EXPECT_NEAR(Mono(), 3.0f, 1e-6);
}

} // namespace
} // namespace streamtest

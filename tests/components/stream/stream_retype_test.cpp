#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kMono4 = 28;

class StreamRetypeTest : public StreamDspTest {};

// A relink (as a new link sends it) makes the component push a fixed type to the adaptive
// stream outputs that feed the given input.
TEST_F(StreamRetypeTest, RelinkPushesTheTypeUpstream) {
    struct {
        int typeId, input, type;
    } cases[] = {
        {227, 0, kMono},  // Mono to Float
        {233, 0, kMono},  // Mono to Graph
        {554, 2, kMono},  // Mono to Graph, 4 channels: every channel input
        {177, 0, kPoly},  // Poly to Graph
        {205, 3, kMono},  // Pack: each of its four inputs
        {206, 0, kMono4}, // Unpack
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInst* tap = Add(c.typeId);
        CInst* feed = Add(15); // Stream Add: adaptive type-39 connectors
        ASSERT_EQ(feed->GetOutput(0)->GetType(), 39);
        auto* link = new CLink(Root());
        link->SetInput(tap->GetInput(c.input));
        link->SetOutput(feed->GetOutput(0));
        Root()->GetContents()->AddLink(link);
        tap->L2R_ReLink(m_synth->NextTriggerId(), c.input);
        EXPECT_EQ(feed->GetOutput(0)->GetType(), c.type);
        EXPECT_EQ(feed->GetInput(0)->GetType(), c.type);
        ClearRoot();
    }
}

// Poly to PolyInt passes a retyping on through input 0, Float Array to Poly through input 1.
TEST_F(StreamRetypeTest, RetypingPassesThrough) {
    struct {
        int typeId, input;
    } cases[] = {{185, 0}, {184, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInst* conv = Add(c.typeId);
        CInst* feed = Add(15);
        auto* link = new CLink(Root());
        link->SetInput(conv->GetInput(c.input));
        link->SetOutput(feed->GetOutput(0));
        Root()->GetContents()->AddLink(link);
        const int id = m_synth->NextTriggerId();
        conv->R2L_SetInOutType(id, kMono, 0);
        EXPECT_EQ(feed->GetOutput(0)->GetType(), kMono);
        // Once per wave id.
        feed->GetOutput(0)->SetType(39);
        conv->R2L_SetInOutType(id, kMono, 0);
        EXPECT_EQ(feed->GetOutput(0)->GetType(), 39);
        ClearRoot();
    }
}

} // namespace
} // namespace streamtest

#include <cstring>
#include <vector>

#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

class StreamTapTest : public StreamDspTest {
protected:
    // A Ramp of frequency 2 x step feeding the tap's input in: samples 0, step, 2 step, ...
    CInst* Ramp(float step) {
        CInst* ramp = Add(32);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
    std::vector<float> Pull(CInst* c, int out) {
        std::vector<float>* a = c->R2L_GetFloatArray(m_synth->NextTriggerId(), out);
        return a ? *a : std::vector<float>{};
    }
};

// Mono to Float sends on a trigger only when the sample changed since its last send.
TEST_F(StreamTapTest, MonoToFloatSendsOnlyChanges) {
    CValueSource* v = Source(2.5f);
    auto* tap = Add<CInstMonoToFloat>(227);
    CValueSink* sink = Sink();
    Link(v, 0, tap, 0);
    Link(tap, 0, sink, 0);
    Build();
    sink->m_pushes.clear();
    Step();
    tap->L2R_TriggerId(77, 1);
    ASSERT_EQ(sink->m_pushes.size(), 1u);
    EXPECT_EQ(sink->m_pushes[0].id, 77);
    EXPECT_EQ(tap->R2L_GetFloat(0, 0), 2.5f);
    Step();
    tap->L2R_TriggerId(78, 1);
    EXPECT_EQ(sink->m_pushes.size(), 1u);
    v->Send(-1.0f);
    Step();
    tap->L2R_TriggerId(79, 1);
    ASSERT_EQ(sink->m_pushes.size(), 2u);
    EXPECT_EQ(tap->R2L_GetFloat(0, 0), -1.0f);
}

TEST_F(StreamTapTest, MonoToFloatListMembership) {
    auto* tap = Add<CInstMonoToFloat>(227);
    EXPECT_EQ(m_synth->m_monoToFloats.GetSize(), 1);
    tap->Disconnect();
    EXPECT_EQ(m_synth->m_monoToFloats.GetSize(), 0);
    tap->Reconnect();
    EXPECT_EQ(m_synth->m_monoToFloats.GetSize(), 1);
    ClearRoot();
    EXPECT_EQ(m_synth->m_monoToFloats.GetSize(), 0);
}

// With N = 4, after s1 .. s6 the array is s3 .. s6, oldest first.
TEST_F(StreamTapTest, MonoToGraphKeepsTheLastN) {
    auto* graph = Add<CInstMonoToGraph2>(233);
    CValueSource* ns = Source(0.0f, 4);
    Link(Ramp(0.125f), 0, graph, 0);
    Link(ns, 1, graph, 1);
    graph->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    Build();
    for (int i = 0; i < 6; ++i)
        Step();
    graph->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    EXPECT_EQ(Pull(graph, 0), (std::vector<float>{0.25f, 0.375f, 0.5f, 0.625f}));
}

TEST_F(StreamTapTest, MonoToGraphSizeIsLimited) {
    struct {
        int ns, size;
    } cases[] = {{0, 1}, {-5, 1}, {100000, 44100}, {44100, 44100}, {7, 7}};
    for (const auto& c : cases) {
        auto* graph = Add<CInstMonoToGraph2>(233);
        Link(Source(0.0f, c.ns), 1, graph, 1);
        graph->L2R_TriggerId(m_synth->NextTriggerId(), 1);
        EXPECT_EQ(graph->m_size, c.size) << c.ns;
        EXPECT_EQ(Pull(graph, 0).size(), size_t(c.size)) << c.ns;
        ClearRoot();
    }
}

// Eight channels: each channel's samples on the output of the same index.
TEST_F(StreamTapTest, MonoToGraphEightChannels) {
    auto* graph = Add<CInstMonoToGraph2>(555);
    ASSERT_EQ(graph->m_channels, 8);
    EXPECT_EQ(
        graph->GetHelpText(),
        "Takes a snapshot of samples from up to 8 mono signals. Use this to look at signals on a display");
    for (int c = 0; c < 8; ++c)
        Link(Ramp(0.01f * float(c + 1)), 0, graph, c);
    Link(Source(0.0f, 3), 1, graph, 8);
    graph->L2R_TriggerId(m_synth->NextTriggerId(), 8);
    Build();
    for (int i = 0; i < 5; ++i)
        Step();
    CValueSink* sink = Sink();
    Link(graph, 7, sink, 1);
    sink->m_pushes.clear();
    graph->L2R_TriggerId(55, 9);
    ASSERT_EQ(sink->m_pushes.size(), 1u);
    EXPECT_EQ(sink->m_pushes[0].id, 55);
    for (int c = 0; c < 8; ++c) {
        const float step = 0.01f * float(c + 1);
        const std::vector<float> got = Pull(graph, c);
        ASSERT_EQ(got.size(), 3u) << c;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[size_t(i)], step * float(i + 2), 1e-6f) << c << " " << i;
    }
}

// Poly to Graph: the first 2048 samples of lane 0; pulled early, the samples so far and zeros.
TEST_F(StreamTapTest, PolyToGraphRecordsTheFirstSamples) {
    CInst* graph = Add(177);
    Link(Ramp(0.0001f), 0, graph, 0);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(graph, 0, tap, 0);
    Build();
    for (int i = 0; i < 10; ++i)
        Step();
    std::vector<float> got = Pull(graph, 1);
    ASSERT_EQ(got.size(), 2048u);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(got[size_t(i)], 0.0001f * float(i), 1e-7f) << i;
    for (int i = 10; i < 2048; ++i)
        ASSERT_EQ(got[size_t(i)], 0.0f) << i;
    EXPECT_NEAR(tap->GetSample(), 0.0009f, 1e-7f); // out0 copies in0
    for (int i = 10; i < 3000; ++i)
        Step();
    got = Pull(graph, 1);
    EXPECT_NEAR(got[2047], 0.0001f * 2047.0f, 1e-4f); // the ramp's float steps add up
}

} // namespace
} // namespace streamtest

namespace streamtest {
namespace {

// A value component deleted after it fed a stream leaves the voice group's list of mirrored
// outputs: the next rebuild resets the group without reaching the deleted output.
TEST_F(StreamDspTest, DeletedValueSourceLeavesTheVoiceGroup) {
    CValueSource* v = Source(3.0f);
    CInst* add = Add(15);
    auto* tap = Add<CInstMonoToFloat>(227);
    Link(v, 0, add, 0);
    Link(v, 0, add, 1);
    Link(add, 0, tap, 0);
    Build();
    Step();
    EXPECT_EQ(tap->GetSample(), 6.0f);
    CSoundProcess* group = m_synth->m_pSoundProcess;
    ASSERT_GE(group->m_valueOutputs.Find(v->GetOutput(0)), 0);
    Root()->GetContents()->DeleteInst(v);
    EXPECT_EQ(group->m_valueOutputs.GetSize(), 0);
    Build();
    Step();
    EXPECT_EQ(tap->GetSample(), 0.0f); // unlinked inputs read offset 0
}

} // namespace
} // namespace streamtest

namespace streamtest {
namespace {

// Stands in for a host output: writes down the relinks it is sent.
class CRelinkProbe : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_ReLink;
    void L2R_ReLink(unsigned id, int) override { m_ids.push_back(int(id)); }
    std::vector<int> m_ids;
};

// A relink that reaches a tap goes to the host output when there is one, else (in plug-in mode)
// the engine re-emits its functions for that wave, once per wave.
TEST_F(StreamDspTest, TapRelinkGoesToTheHostOutputOrRebuilds) {
    for (int typeId : {227, 233}) {
        SCOPED_TRACE(typeId);
        CInst* tap = Add(typeId);
        auto* host = new CRelinkProbe(m_synth.get(), Root(), nullptr, 0, 0);
        Root()->GetContents()->AddInst(host);
        m_synth->m_pHostOut = host;
        const int first = m_synth->NextTriggerId();
        tap->L2R_ReLink(first, 0);
        EXPECT_EQ(host->m_ids, std::vector<int>{first});
        m_synth->m_pHostOut = nullptr;
        const int second = m_synth->NextTriggerId();
        tap->L2R_ReLink(second, 0);
        EXPECT_EQ(host->m_ids.size(), 1u);
        EXPECT_EQ(m_synth->m_builtCodeVersion, second);
        ClearRoot();
    }
}

} // namespace
} // namespace streamtest

namespace streamtest {
namespace {

bool CodeHolds(const BYTE* code, int length, std::uint32_t value) {
    for (int i = 0; i + 4 <= length; ++i)
        if (std::memcmp(code + i, &value, 4) == 0)
            return true;
    return false;
}

// The engine's program holds the addresses of a tap's fields. A tap deleted without a relink
// reaching it (here with the module that holds it) has the program emitted again without it,
// so no block writes into the freed component.
TEST_F(StreamDspTest, DeletedTapLeavesTheProgram) {
    auto* module = Add<CInstCustom>(1);
    ASSERT_NE(module, nullptr);
    auto* m2f = static_cast<CInstMonoToFloat*>(module->CreateInstance(m_synth.get(), module, 227, 0, 0));
    module->GetContents()->AddInst(m2f);
    auto* v = new CValueSource(m_synth.get(), module, m_sourceSymbol, 0, 0);
    v->m_float = 1.0f;
    module->GetContents()->AddInst(v);
    auto* link = new CLink(module);
    link->SetInput(m2f->GetInput(0));
    link->SetOutput(v->GetOutput(0));
    module->GetContents()->AddLink(link);
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
    Build();
    Step();
    EXPECT_EQ(m2f->GetSample(), 1.0f);
    const std::uint32_t sample = Addr32(&m2f->m_sample);
    EXPECT_TRUE(CodeHolds(m_synth->m_pCode, m_synth->m_codeCapacity, sample));
    Root()->GetContents()->DeleteInst(module);
    EXPECT_FALSE(CodeHolds(m_synth->m_pCode, m_synth->m_codeCapacity, sample));
    Step();
}

} // namespace
} // namespace streamtest

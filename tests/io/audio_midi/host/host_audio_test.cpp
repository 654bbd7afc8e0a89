// The host audio and MIDI components through the engine's host entry points.
#include <gtest/gtest.h>

#include <vector>

#include "../audio_component_fixture.h"
#include "engine/host_wrapper.h"
#include "engine/midi_message.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "io/audio_midi/host/host_audio.h"
#include "io/audio_midi/host/tp_out.h"
#include "support/plugin_mode.h"

namespace {

using audiotest::AudioComponentTest;

constexpr int kTpInId = 500;
constexpr int kTpOutId = 487;
constexpr int kVstInId = 207;
constexpr int kMonoOutId = 332;
constexpr int kMidiExtInId = 6;

using testenv::ScopedPluginMode;

// Writes down the MIDI messages that reach its input 0.
class CMidiProbe : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, CMidiMessage* m, int) override { m_messages.push_back(*m); }
    void L2R_MidiAllNotesOff(int, int) override { ++m_allNotesOff; }
    std::vector<CMidiMessage> m_messages;
    int m_allNotesOff = 0;
};

class HostAudioTest : public AudioComponentTest {
protected:
    CMidiProbe* MidiProbe() {
        m_midiSymbol = std::make_unique<CSymbol>();
        m_midiSymbol->m_typeId = 9001;
        m_midiSymbol->m_name = "Midi";
        m_midiSymbol->SetBounds(-1, 0, 8, 4);
        m_midiSymbol->AddInput(4, 0, 1, "");
        auto* p = new CMidiProbe(m_synth.get(), Root(), m_midiSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(p);
        return p;
    }
    std::unique_ptr<CSymbol> m_midiSymbol;
};

// 20000 stereo frames: the TP In keeps 16384 and its stream starts again at 0; the TP Out renders
// the block in pieces of 8192 and the host hears 13 before and 14 after each copy.
TEST_F(HostAudioTest, LongStereoBlockThroughTpInAndTpOut) {
    auto* in = Add<CInstTPIn>(kTpInId);
    auto* out = Add<CInstTPOut>(kTpOutId);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(m_synth->m_pHostIn, in);
    EXPECT_EQ(m_synth->m_pHostOut, out);
    Link(in, 0, out, 0);
    Link(in, 1, out, 1);
    m_synth->Recompile(true); // the TP Out's section compiles without a driver
    ASSERT_TRUE(out->m_compiled);

    constexpr int kFrames = 20000;
    std::vector<float> input(2 * kFrames), output(2 * kFrames, -1.0f);
    for (int i = 0; i < kFrames; ++i) {
        input[2 * i] = float(i);
        input[2 * i + 1] = -float(i);
    }
    CTestHostWrapper host(*m_synth);
    std::vector<float> seen; // the first left sample of each piece, at each callback
    int piece = 0;
    host.m_onCall = [&](int code, void*) -> intptr_t {
        seen.push_back(output[2 * size_t(piece) * kTpOutFrames]);
        if (code == kHostTpOutAfter)
            ++piece;
        return 0;
    };
    host.Stereo(input, output, kFrames, true);

    EXPECT_EQ(host.Codes(), (std::vector<int>{13, 14, 13, 14, 13, 14}));
    EXPECT_EQ(seen, (std::vector<float>{-1, 0, -1, 8192, -1, 16384 - 16384}));
    for (int i : {0, 1, 8191, 8192, 16383, 16384, 16385, 19999}) {
        SCOPED_TRACE(i);
        const float expected = float(i % 16384);
        EXPECT_EQ(output[2 * size_t(i)], expected);
        EXPECT_EQ(output[2 * size_t(i) + 1], -expected);
    }
    EXPECT_EQ(m_synth->m_samplePosition, kFrames);
}

// A Mono to Graph beside the TP Out is run by the TP Out's program, with what it reads: a Ramp's
// samples step on, whichever program took the graph first when the build was scheduled.
TEST_F(HostAudioTest, GraphTapInTheTpOutProgramRunsItsSource) {
    constexpr int kRampId = 32;
    constexpr int kGraphId = 554;
    constexpr int kGraphSnapshotIn = 5;
    constexpr float kStep = 1.0f / 256.0f;
    auto* in = Add<CInstTPIn>(kTpInId);
    auto* out = Add<CInstTPOut>(kTpOutId);
    CInst* ramp = Add(kRampId);
    CInst* graph = Add(kGraphId);
    ASSERT_TRUE(in && out && ramp && graph);
    Link(in, 0, out, 0);
    Link(Source(2.0f * kStep), 0, ramp, 0);
    Link(ramp, 0, graph, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(out->m_compiled);

    constexpr int kFrames = 2048;
    std::vector<float> input(2 * kFrames, 0.0f), output(2 * kFrames, 0.0f);
    CTestHostWrapper host(*m_synth);
    host.Stereo(input, output, kFrames, true);
    graph->L2R_TriggerId(m_synth->NextTriggerId(), kGraphSnapshotIn);
    const std::vector<float> seen = *graph->R2L_GetFloatArray(m_synth->NextTriggerId(), 0);
    ASSERT_GT(seen.size(), 2u);
    for (size_t k = 1; k < seen.size(); ++k) {
        const float step = seen[k - 1] + kStep;
        ASSERT_EQ(seen[k], step >= 1.0f ? step - 1.0f : step) << "sample " << k;
    }
}

// A plug-in counts the samples of the path it plays through: the section code takes a voice's age
// from the count its note began at, which must run with the program's own.
TEST_F(HostAudioTest, PluginRunningCountFollowsThePathItPlaysThrough) {
    ScopedPluginMode plugin;
    auto* mono = Add<CInst>(kMonoOutId);
    ASSERT_TRUE(mono);
    m_synth->Recompile(true);
    CTestHostWrapper host(*m_synth);
    std::vector<std::vector<float>> none, outs(1, std::vector<float>(100, 0.0f));
    host.MonoBlock(none, outs, 100, 0, true, true);
    EXPECT_EQ(m_synth->GetRunningSampleCount(), 100);

    auto* in = Add<CInstTPIn>(kTpInId);
    auto* out = Add<CInstTPOut>(kTpOutId);
    ASSERT_TRUE(in && out);
    Link(in, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(out->m_compiled);
    std::vector<float> input(2 * 300, 0.0f), output(2 * 300, 0.0f);
    host.Stereo(input, output, 300, true);
    EXPECT_EQ(m_synth->GetRunningSampleCount(), out->GetRunningSampleCount());
    EXPECT_EQ(out->GetRunningSampleCount(), 300);
}

// Without a TP Out (or with recompiles held) the input is copied to the output.
TEST_F(HostAudioTest, StereoBlockWithoutTpOutCopiesTheInput) {
    CTestHostWrapper host(*m_synth);
    std::vector<float> input = {1, 2, 3, 4, 5, 6}, output(6, 0.0f);
    host.Stereo(input, output, 3, true);
    EXPECT_EQ(output, input);
    // A TP Out never compiled leaves the host's buffer alone.
    Add<CInstTPOut>(kTpOutId);
    std::vector<float> untouched(6, 9.0f);
    host.Output(untouched, 3, true);
    EXPECT_EQ(untouched, std::vector<float>(6, 9.0f));
    EXPECT_TRUE(host.m_calls.empty());
}

// TP In and VST In take at most 16384 frames; the VST In's stream repeats after 8192 samples.
TEST_F(HostAudioTest, VstInCapsAndRepeatsThroughMonoOut) {
    ScopedPluginMode plugin;
    auto* in = Add<CInstVstIn>(kVstInId);
    auto* out = Add<CInst>(kMonoOutId);
    ASSERT_TRUE(in && out);
    ASSERT_EQ(m_synth->m_hostInputs, std::vector<CInst*>{in});
    ASSERT_EQ(m_synth->m_hostOutputs, std::vector<CInst*>{out});
    Link(in, 0, out, 0);
    m_synth->Recompile(true);

    constexpr int kFrames = 9000;
    std::vector<std::vector<float>> inputs(1, std::vector<float>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        inputs[0][size_t(i)] = float(i + 1);
    std::vector<std::vector<float>> outputs(1, std::vector<float>(kFrames, 0.0f));
    CTestHostWrapper host(*m_synth);
    host.MonoBlock(inputs, outputs, kFrames, 0, true, true);
    for (int i : {0, 8191, 8192, 8999})
        EXPECT_EQ(outputs[0][size_t(i)], float(i % 8192 + 1)) << i;

    // Counts above 16384 are cut; a null pointer or a count of 0 only rewinds.
    std::vector<float> big(20000, 7.0f);
    in->SetInput(big.data(), 20000);
    EXPECT_EQ(in->m_cells->buffer[kHostInputFrames - 1], 7.0f);
    in->m_cells->readPos = 5;
    in->SetInput(nullptr, 10);
    EXPECT_EQ(in->m_cells->readPos, 0);
    auto* tp = Add<CInstTPIn>(kTpInId);
    std::vector<float> pairs(2 * 20000, 3.0f);
    tp->SetInput(pairs.data(), 20000);
    EXPECT_EQ(tp->m_cells->left[kHostInputFrames - 1], 3.0f);
    EXPECT_EQ(tp->m_cells->right[kHostInputFrames - 1], 3.0f);
}

// A Voices to Poly section (velocity through Poly to Mono) renders through a Mono Out into the
// host's buffer: the sum of the voices' velocities / 127.
TEST_F(HostAudioTest, PolySectionRendersThroughMonoOut) {
    ScopedPluginMode plugin;
    auto* voices = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    CInst* section = Add(kPolyToMonoTypeId);
    CInst* out = Add(kMonoOutId);
    ASSERT_TRUE(voices && section && out);
    Link(voices, 2, section, 0);
    Link(section, 0, out, 0);
    m_synth->Recompile(true);
    for (int v = 1; v <= 3; ++v)
        voices->L2R_VoiceNew(m_synth->NextTriggerId(), v, BYTE(60 + v), 127, nullptr, nullptr, 0);
    CTestHostWrapper host(*m_synth);
    std::vector<std::vector<float>> none, outputs(1, std::vector<float>(64, 0.0f));
    host.MonoBlock(none, outputs, 64, 0, true, true);
    EXPECT_FLOAT_EQ(outputs[0][63], 3.0f);
}

// One XMIDI In per engine; it passes the PC keyboard's notes, the host's MIDI and all-notes-off.
TEST_F(HostAudioTest, XMidiInOnePerEngineKeyboardAndHostMidi) {
    auto* xmidi = Add<CInstMidiExtIn>(kMidiExtInId);
    ASSERT_NE(xmidi, nullptr);
    EXPECT_EQ(m_synth->m_pMidiExtIn, xmidi);
    CInst* second = Root()->CreateInstance(m_synth.get(), Root(), WORD(kMidiExtInId), 0, 0);
    EXPECT_EQ(second, nullptr);
    CMidiProbe* probe = MidiProbe();
    Link(xmidi, 0, probe, 0);

    m_synth->OnKeyDown('Z', 1, 0);
    ASSERT_EQ(probe->m_messages.size(), 1u);
    EXPECT_EQ(probe->m_messages[0].status, 144);
    EXPECT_EQ(probe->m_messages[0].data2, 127);

    CTestHostWrapper host(*m_synth);
    host.Midi(0x90, 2, 60, 90);
    ASSERT_EQ(probe->m_messages.size(), 2u);
    EXPECT_EQ(probe->m_messages[1].data1, 60);
    EXPECT_EQ(probe->m_messages[1].data2, 90);
    host.AllNotesOff();
    EXPECT_EQ(probe->m_allNotesOff, 1);

    Root()->GetContents()->DeleteInst(xmidi);
    EXPECT_EQ(m_synth->m_pMidiExtIn, nullptr);
    host.Midi(0x90, 1, 61, 90); // no XMIDI In: nothing happens
    EXPECT_EQ(probe->m_messages.size(), 2u);
}

} // namespace

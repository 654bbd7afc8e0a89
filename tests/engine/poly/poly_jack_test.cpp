// A poly section played by ASIO Out on a JACK server of the test's own and read by a JACK client
// of the test: voices sent to Voices to Poly, summed by Poly to Mono.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/sound_process.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/jack_audio_fixture.h"
#include "io/audio_midi/jack_probe.h"

namespace {

using audiotest::WaitFor;
using testenv::JackProbe;

// How long a test waits for what must come: the client threads run without real-time priority,
// beside other work, and may be slow to get their turn.
constexpr int kPatienceMs = 20000;

// The voice allocator of the test; voices end on the audio thread.
class CVoiceOwner : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CVoiceOwner"; }
    void VoiceEnded(int voice) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended.push_back(voice);
    }
    bool Ended(int voice) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_ended.begin(), m_ended.end(), voice) != m_ended.end();
    }
    std::mutex m_mutex;
    std::vector<int> m_ended;
};

class PolyJackTest : public audiotest::JackAudioTest {
protected:
    static void SetUpTestSuite() {
        StartQt();
        JackAudioTest::SetUpTestSuite();
    }
    void NoteOn(int voice) {
        m_v2p->L2R_VoiceNew(m_synth->NextTriggerId(), voice, 60, 127, nullptr, m_owner, 0);
    }
    void NoteOff(int voice) {
        m_synth->Lock();
        m_v2p->L2R_VoiceRelease(m_synth->NextTriggerId(), voice, 0, 0, 0, 0);
        m_synth->Unlock();
    }
    int Groups() {
        m_synth->Lock();
        const int n = m_v2p->GetGroupCount();
        m_synth->Unlock();
        return n;
    }
    std::vector<BYTE> Program(CInstAsioOut* out) {
        m_synth->Lock();
        std::vector<BYTE> code(out->m_code, out->m_code + out->m_codeSize);
        m_synth->Unlock();
        return code;
    }

    CVoiceOwner* m_owner = nullptr;
    CInstVoicesToPoly* m_v2p = nullptr;
};

TEST_F(PolyJackTest, VoicesArriveAsTheMaskedSumOfTheLanes) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    out->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    m_owner = new CVoiceOwner(m_synth.get(), Root(), m_sourceSymbol.get(), 0, 0);
    Root()->GetContents()->AddInst(m_owner);
    m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    auto* p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    Link(m_v2p, 2, p2m, 0); // velocity
    Link(p2m, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_EQ(m_v2p->GetSectionCount(), 1);

    JackProbe left(s_server->Name());
    ASSERT_TRUE(left.Ok());
    ASSERT_TRUE(left.Listen(std::string(AsioGetClientName()) + ":out_1"));
    ASSERT_TRUE(WaitFor([&] { return left.Periods() > 2 && left.Last() == 0.0f; }, kPatienceMs))
        << left.Last();
    const std::vector<BYTE> program = Program(out);

    // Five voices at full velocity: two groups, a sum of 5.
    for (int v = 1; v <= 5; ++v)
        NoteOn(v);
    EXPECT_EQ(Groups(), 2);
    ASSERT_TRUE(WaitFor([&] { return left.Last() == 5.0f; }, kPatienceMs)) << left.Last();

    // A voice that ends adds nothing; its lane is the next voice's.
    NoteOff(2);
    ASSERT_TRUE(WaitFor([&] { return m_owner->Ended(2); }, kPatienceMs));
    ASSERT_TRUE(WaitFor([&] { return left.Last() == 4.0f; }, kPatienceMs)) << left.Last();
    NoteOn(6);
    m_synth->Lock();
    EXPECT_EQ(m_v2p->GetGroup(0)->m_voiceId[1], 6);
    m_synth->Unlock();
    ASSERT_TRUE(WaitFor([&] { return left.Last() == 5.0f; }, kPatienceMs)) << left.Last();

    // The second group goes with its voice; the program played is the same bytes throughout.
    NoteOff(5);
    ASSERT_TRUE(WaitFor([&] { return Groups() == 1; }, kPatienceMs));
    ASSERT_TRUE(WaitFor([&] { return left.Last() == 4.0f; }, kPatienceMs)) << left.Last();
    EXPECT_EQ(Program(out), program);
}

} // namespace

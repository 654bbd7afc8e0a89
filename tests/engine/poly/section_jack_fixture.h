// A poly section played by ASIO Out on a JACK server of the suite's own, for tests that delete
// components while it plays: a component that runs a check when deleted (between its
// neighbours in a module's contents), a marker over a freed area, and a wait for samples the
// running program has played.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/jack_audio_fixture.h"
#include "support/freed_marker.h"

namespace polyjack {

// An area a component's compiled code addresses (none: nothing to mark).
struct CodeArea {
    void* block = nullptr;
    std::size_t bytes = 0;
};

// How long a test waits for what must come: the client threads run without real-time priority,
// beside other work, and may be slow to get their turn.
inline constexpr int kPatienceMs = 20000;
inline constexpr int kModuleId = 1;
inline constexpr int kMonoToFloatId = 227;
inline constexpr int kStreamAddId = 15;
inline constexpr int kVelocityOut = 2;
// Enough samples for several periods of the test server.
inline constexpr int kSomeBlocks = 4 * 256;

using testenv::MarkFreed;
using testenv::SpoiledBytes;

// The voice allocator of the test; voices end on the audio thread.
class CVoiceOwner : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CVoiceOwner"; }
    void VoiceEnded(int) override {}
};

// Runs its check when deleted: stands for the blocks that play between two deletions.
class CDeletionProbe : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CDeletionProbe"; }
    ~CDeletionProbe() override {
        if (onDelete)
            onDelete();
    }
    std::function<void()> onDelete;
};

class SectionJackTest : public audiotest::JackAudioTest {
protected:
    static void SetUpTestSuite() {
        StartQt();
        JackAudioTest::SetUpTestSuite();
    }

    // ASIO Out on the test server, playing.
    CInstAsioOut* StartOutput() {
        auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
        if (out)
            out->ToggleOption(0);
        EXPECT_EQ(g_driverState, 2);
        return out;
    }
    // A component of the catalogue type in module m, after what it holds.
    CInst* AddIn(CInstCustom* m, int typeId) {
        CInst* c = m->CreateInstance(m_synth.get(), m, WORD(typeId), 0, 0);
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            m->GetContents()->AddInst(c);
        return c;
    }
    CInstCustom* AddModule() { return static_cast<CInstCustom*>(AddIn(Root(), kModuleId)); }
    CDeletionProbe* AddProbe(CInstCustom* m) {
        auto* p = new CDeletionProbe(m_synth.get(), m, m_sourceSymbol.get(), 0, 0);
        m->GetContents()->AddInst(p);
        return p;
    }
    // As the editor links inside module m.
    void LinkIn(CInstCustom* m, CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(m);
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        m->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }
    // Voices to Poly -> recorder -> Add -> Poly to Mono -> Mono to Float in module m, in this
    // order apart from the voice source, which goes last so that the voice plays until the end;
    // a probe after the recorder can check its area while the rest of the module still plays.
    // Built and compiled, or with a null recorder.
    struct RecordingSection {
        CInst* recorder = nullptr;
        CDeletionProbe* probe = nullptr;
        CInst* tap = nullptr;
        CInstVoicesToPoly* v2p = nullptr;
    };
    RecordingSection AddRecordingSection(CInstCustom* m, int recorderType) {
        RecordingSection s;
        CInst* recorder = AddIn(m, recorderType);
        s.probe = AddProbe(m);
        CInst* add = AddIn(m, kStreamAddId);
        CInst* p2m = AddIn(m, kPolyToMonoTypeId);
        s.tap = AddIn(m, kMonoToFloatId);
        s.v2p = static_cast<CInstVoicesToPoly*>(AddIn(m, kVoicesToPolyTypeId));
        if (!recorder || !add || !p2m || !s.tap || !s.v2p)
            return s;
        LinkIn(m, s.v2p, kVelocityOut, recorder, 0);
        LinkIn(m, recorder, 0, add, 0);
        LinkIn(m, add, 0, p2m, 0);
        LinkIn(m, p2m, 0, s.tap, 0);
        m_synth->Recompile(true);
        s.recorder = recorder;
        return s;
    }
    void VoiceOn(CInstVoicesToPoly* v2p, int voice) {
        if (!m_owner) {
            m_owner = new CVoiceOwner(m_synth.get(), Root(), m_sourceSymbol.get(), 0, 0);
            Root()->GetContents()->AddInst(m_owner);
        }
        m_synth->Lock();
        v2p->L2R_VoiceNew(m_synth->NextTriggerId(), voice, 60, 127, nullptr, m_owner, 0);
        m_synth->Unlock();
    }
    int SamplesPlayed() {
        m_synth->Lock();
        const int n = m_synth->GetRunningSampleCount();
        m_synth->Unlock();
        return n;
    }
    // Waits until the running program has played this many more samples (a block that meets a
    // held lock plays none); false when it did not within the patience.
    bool Play(int samples) {
        int played = 0;
        int last = SamplesPlayed();
        return audiotest::WaitFor(
            [&] {
                const int now = SamplesPlayed();
                played += now >= last ? now - last : now; // a new section counts from 0
                last = now;
                return played >= samples;
            },
            kPatienceMs);
    }
    // The freed block stays as marked while the program plays a few blocks.
    void ExpectUntouchedAfterFree(void* block, std::size_t bytes) {
        MarkFreed(block, bytes);
        ASSERT_TRUE(Play(kSomeBlocks)) << "the program did not play";
        EXPECT_EQ(SpoiledBytes(block, bytes), 0u) << "the running program wrote into a freed area";
    }

    CVoiceOwner* m_owner = nullptr;
};

} // namespace polyjack

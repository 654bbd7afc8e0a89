// A poly section played by ASIO Out on a JACK server of the suite's own, for tests that delete
// components while it plays: a component that runs a check when deleted (between its
// neighbours in a module's contents), a marker over a freed area, and a wait for samples the
// running program has played.
#pragma once
#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "platform/ui/application.h"
#include "support/jack_server.h"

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

// A freed arena block keeps the allocator's list links in its first 16 bytes: the marker goes
// after them. The address sanitizer poisons freed blocks; the marker's bytes are let through.
inline constexpr unsigned char kMarker = 0xA5;
inline constexpr std::size_t kLinkBytes = 16;
inline void MarkFreed(void* block, std::size_t bytes) {
    auto* from = static_cast<unsigned char*>(block) + kLinkBytes;
    ASAN_UNPOISON_MEMORY_REGION(from, bytes - kLinkBytes);
    std::memset(from, kMarker, bytes - kLinkBytes);
}
inline std::size_t SpoiledBytes(const void* block, std::size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(block);
    std::size_t spoiled = 0;
    for (std::size_t i = kLinkBytes; i < bytes; ++i)
        spoiled += b[i] != kMarker ? 1 : 0;
    return spoiled;
}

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

class SectionJackTest : public audiotest::AudioComponentTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "section_jack_tests";
        static char* argv[] = {name, nullptr};
        if (!CQtApplication::Instance())
            s_app = new CQtApplication(argc, argv);
        s_server = new testenv::JackServer;
        ASSERT_TRUE(s_server->Start()) << s_server->Error();
        setenv("JACK_DEFAULT_SERVER", s_server->Name().c_str(), 1);
        AsioRescanDrivers();
        InstallAudioLayers();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void TearDown() override {
        m_synth->StopAsio(false);
        CDXLMain::SetActiveSynth(nullptr);
        AsioStopAll();
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
        audiotest::AudioComponentTest::TearDown();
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
    static inline testenv::JackServer* s_server = nullptr;
    static inline CQtApplication* s_app = nullptr;
};

} // namespace polyjack

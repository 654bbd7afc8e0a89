// Plug-in-mode engine with Voices to Poly feeding a poly section closed by Poly to Mono, whose
// Mono output a Mono to Float root reads; voices are sent the way an allocator sends them.
#pragma once
#include "components/stream/stream_dsp_fixture.h"
#include "engine/poly/poly_adsr_base.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/poly_section.h"

namespace polytest {

inline constexpr int kMonoToFloatType = 227;
inline constexpr int kAddType = 15;
inline constexpr int kVelocityOut = 2;

// Stands in for the voice allocator: owns the voices and hears when they end.
class CVoiceOwner : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CVoiceOwner"; }
    void VoiceEnded(int voice) override { m_ended.push_back(voice); }
    std::vector<int> m_ended;
};

class PolyTest : public streamtest::StreamDspTest {
protected:
    void SetUp() override {
        StreamDspTest::SetUp();
        m_owner = new CVoiceOwner(m_synth.get(), Root(), m_sourceSymbol, 0, 0);
        Root()->GetContents()->AddInst(m_owner);
    }

    // Voices to Poly's output out -> Poly to Mono -> Mono to Float.
    void MakeSection(int out = kVelocityOut) {
        m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        m_tap = Add(kMonoToFloatType);
        Link(m_v2p, out, m_p2m, 0);
        Link(m_p2m, 0, m_tap, 0);
    }

    void NoteOn(int voice, int note, int velocity) {
        m_v2p->L2R_VoiceNew(m_synth->NextTriggerId(), voice, BYTE(note), BYTE(velocity),
                            reinterpret_cast<void*>(std::intptr_t(voice)), m_owner, 0);
    }
    void NoteOff(int voice) { m_v2p->L2R_VoiceRelease(m_synth->NextTriggerId(), voice, 0, 0, 0, 0); }

    // The Mono output after one sample (every lane carries the sum).
    float Mono() {
        Step();
        return Lane(m_p2m, 0, 0);
    }
    CSoundProcess* Group(int i) { return m_v2p->GetGroup(i); }

    CVoiceOwner* m_owner = nullptr;
    CInstVoicesToPoly* m_v2p = nullptr;
    CInstPolyToMono* m_p2m = nullptr;
    CInst* m_tap = nullptr;
};

} // namespace polytest

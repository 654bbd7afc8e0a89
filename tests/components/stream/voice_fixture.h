// A poly section with one envelope-like component in it, driven through Voices to Poly: values
// for its value inputs, per-lane masks for its stream inputs written straight into the group,
// and its variables and outputs read back lane by lane from the group's data area.
#pragma once
#include "asm/code.h"
#include "asm/code_var.h"
#include "poly_fixture.h"

namespace voicetest {

using namespace polytest;
using streamtest::Bits;
using streamtest::BitsOf;

inline constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// Answers its Int output as a boolean too (Hold inputs).
class CBoolSource : public streamtest::CValueSource {
public:
    using CValueSource::CValueSource;
    const char* GetRuntimeClassName() const override { return "CBoolSource"; }
    bool R2L_GetBoolean(int, int) override { return m_int != 0; }
};

class VoiceSectionTest : public PolyTest {
protected:
    // Voices to Poly (velocity) and the component's output 0 summed into Poly to Mono.
    CInstDynBase2* MakeSection(int typeId) {
        m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
        m_comp = Add<CInstDynBase2>(typeId);
        CInst* add = Add(kAddType);
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        m_tap = Add(kMonoToFloatType);
        Link(m_v2p, kVelocityOut, add, 0);
        Link(m_comp, 0, add, 1);
        Link(add, 0, m_p2m, 0);
        Link(m_p2m, 0, m_tap, 0);
        return m_comp;
    }
    CBoolSource* ValueInto(int in, float f, int i, bool floatOut = false) {
        auto* s = new CBoolSource(m_synth.get(), Root(), m_sourceSymbol, 0, 0);
        s->m_float = f;
        s->m_int = i;
        Root()->GetContents()->AddInst(s);
        const int type = m_comp->GetInput(in)->GetType();
        Link(s, floatOut || type == streamtest::kFloat ? 0 : 1, m_comp, in);
        return s;
    }
    // A stream input fed by a Float source: its mirror slot is where the test writes lane masks.
    void StreamInto(int in) {
        ValueInto(in, 0.0f, 0, true);
        m_streamInputs.push_back(in);
    }
    // Each stream input has a slot of its own, away from the fixed slots.
    void ExpectStreamSlots() {
        std::vector<int> offsets;
        for (int in : m_streamInputs) {
            CVar* v = m_comp->GetCode()->FindVar(CString::Formatted("in%d", in).GetString());
            ASSERT_NE(v, nullptr);
            ASSERT_GE(v->m_nAddress, kFirstFreeOffset);
            ASSERT_EQ(std::count(offsets.begin(), offsets.end(), v->m_nAddress), 0);
            offsets.push_back(v->m_nAddress);
        }
    }
    std::vector<int> m_streamInputs;

    // An empty root with a fresh voice owner, for the next row of a table.
    void ClearAll() {
        ClearRoot();
        m_owner = new CVoiceOwner(m_synth.get(), Root(), m_sourceSymbol, 0, 0);
        Root()->GetContents()->AddInst(m_owner);
    }

    CSoundProcess* G() { return m_v2p->GetGroupCount() > 0 ? Group(0) : nullptr; }
    float* Var(const char* name, int lane) {
        CVar* v = m_comp->GetCode() ? m_comp->GetCode()->FindVar(name) : nullptr;
        if (!v || !G())
            return nullptr;
        return reinterpret_cast<float*>(G()->GetData() + v->m_nAddress + 4 * lane);
    }
    float Out(int out, int lane) {
        return *reinterpret_cast<float*>(G()->GetData() + m_comp->R2L_GetOffset(out) + 4 * lane);
    }
    void SetMask(int in, int lane, bool on) {
        if (float* p = Var(CString::Formatted("in%d", in).GetString(), lane))
            *p = Bits(on ? kAll : 0u);
    }
    void Attack(int voice, int note = 60, int velocity = 100) {
        m_v2p->L2R_VoiceAttack(m_synth->NextTriggerId(), voice, BYTE(note), BYTE(velocity),
                               reinterpret_cast<void*>(std::intptr_t(voice)), 0);
    }
    // Velocity 0: the voice machinery asks for a fast release.
    void FastRelease(int voice) {
        m_v2p->L2R_VoiceUpdate(m_synth->NextTriggerId(), voice, 60, 0,
                               reinterpret_cast<void*>(std::intptr_t(voice)), 0);
    }
    bool Ended(int voice) const {
        return std::find(m_owner->m_ended.begin(), m_owner->m_ended.end(), voice) != m_owner->m_ended.end();
    }

    CInstDynBase2* m_comp = nullptr;
};

} // namespace voicetest

// The W1 schematic: held voices, each a naive saw (Ramp scaled to -1..1 with stream arithmetic)
// into one low-pass section (Filter Coefficients into Biquad Filter Coeff), times 0.01, summed
// to mono by Poly to Mono. Shared by its benchmark and its test; plug-in mode, no driver.
#pragma once
#include <cmath>
#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/engine_env.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "registry/component_registry.h"

namespace w1 {

inline constexpr float kCutoffHz = 2000.0f;
inline constexpr float kResonance = 0.707f;
inline constexpr float kGain = 0.01f;

// A Float output holding a fixed value; linked into a stream input it is a constant stream.
class CConstant : public CInst {
public:
    CConstant(CSynth* synth, CInstCustom* parent, CSymbol* symbol, float value)
        : CInst(synth, parent, symbol, 0, 0), m_value(value) {}
    const char* GetRuntimeClassName() const override { return "CConstant"; }
    float R2L_GetFloat(int, int) override { return m_value; }

private:
    float m_value;
};

class CSchematic {
public:
    // Parts of the chain, for finding where the time goes: the whole of it, the filter with
    // its five coefficients as constants (no Filter Coefficients), or the saw alone.
    enum Variant { kFull, kFixedCoefficients, kSawOnly };

    // The catalogue and factory must be set up (InitCatalogue, InitSymbolTables,
    // RegisterAllComponentClasses) and the engine hooks set for plug-in mode.
    explicit CSchematic(Variant variant = kFull) {
        m_constantSymbol.m_typeId = 9001;
        m_constantSymbol.m_name = "Constant";
        m_constantSymbol.SetBounds(-1, 0, 8, 4);
        m_constantSymbol.AddOutput(2, 6, 1, "");
        m_synth = std::make_unique<CSynth>();
        const float cutoff = float(kCutoffHz / (m_synth->GetSampleRate() * 0.5));
        m_voices = static_cast<CInstVoicesToPoly*>(Add(kVoicesToPolyTypeId));
        CInst* ramp = Add(32);
        CInst* twice = Add(20);
        CInst* shift = Add(15);
        CInst* gain = Add(20);
        m_mono = Add(kPolyToMonoTypeId);
        m_tap = Add(227);
        Link(m_voices, 0, ramp, 0);
        Link(ramp, 0, twice, 0);
        Link(Constant(2.0f), 0, twice, 1);
        Link(twice, 0, shift, 0);
        Link(Constant(-1.0f), 0, shift, 1);
        CInst* voice = shift;
        if (variant != kSawOnly) {
            m_filter = Add(40);
            Link(shift, 0, m_filter, 0);
            if (variant == kFull) {
                m_coefs = Add(41);
                Link(Constant(cutoff), 0, m_coefs, 0);
                Link(Constant(kResonance), 0, m_coefs, 1);
                for (int k = 0; k < 5; ++k)
                    Link(m_coefs, k, m_filter, k + 1);
            } else {
                // The cookbook values in double, rounded once.
                const double w0 = 3.141592653589793 * cutoff, c = std::cos(w0);
                const double alpha = std::sin(w0) / (2.0 * kResonance), n = 1.0 + alpha;
                const double values[5] = {(1.0 - c) / 2.0 / n, (1.0 - c) / n, (1.0 - c) / 2.0 / n,
                                          -2.0 * c / n, (1.0 - alpha) / n};
                for (int k = 0; k < 5; ++k)
                    Link(Constant(float(values[k])), 0, m_filter, k + 1);
            }
            voice = m_filter;
        }
        Link(voice, 0, gain, 0);
        Link(Constant(kGain), 0, gain, 1);
        Link(gain, 0, m_mono, 0);
        Link(m_mono, 0, m_tap, 0);
        m_synth->Recompile(true);
    }
    ~CSchematic() { m_synth.reset(); }

    // Voices 1.. with the given notes, held.
    void Hold(const std::vector<int>& notes) {
        int voice = 1;
        for (int note : notes)
            m_voices->L2R_VoiceNew(m_synth->NextTriggerId(), voice++, BYTE(note), 100, nullptr, nullptr, 0);
    }

    // One call of the engine's per-sample program.
    void Step() {
        CallRegs regs;
        regs.edi = Addr32(m_synth->m_pSoundProcess->GetData());
        regs.ecx = m_count++;
        CallCompiled(m_synth->m_pCode, regs);
    }
    // n samples from a plain loop, as an offline render would (and the engine's block loops do,
    // with the x87 control word held for the block).
    void Render(int n) {
        CallRegs regs;
        regs.edi = Addr32(m_synth->m_pSoundProcess->GetData());
        const BYTE* code = m_synth->m_pCode;
        const CCompiledFpuScope fpu;
        for (int i = 0; i < n; ++i) {
            regs.ecx = m_count++;
            CallCompiled(code, regs);
        }
    }
    // The mono sum the last sample left.
    float Output() {
        return *reinterpret_cast<const float*>(m_synth->m_pSoundProcess->GetData() +
                                               m_mono->R2L_GetOffset(0));
    }

    CSynth* Synth() { return m_synth.get(); }
    CInstVoicesToPoly* Voices() { return m_voices; }
    int GroupCount() const { return m_voices->GetGroupCount(); }

private:
    CInstCustom* Root() { return m_synth->m_pRootModule; }
    CInst* Add(int typeId) {
        CInst* c = Root()->CreateInstance(m_synth.get(), Root(), WORD(typeId), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    CInst* Constant(float value) {
        auto* c = new CConstant(m_synth.get(), Root(), &m_constantSymbol, value);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    void Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }

    CSymbol m_constantSymbol;
    std::unique_ptr<CSynth> m_synth;
    CInstVoicesToPoly* m_voices = nullptr;
    CInst* m_coefs = nullptr;
    CInst* m_filter = nullptr;
    CInst* m_mono = nullptr;
    CInst* m_tap = nullptr;
    std::uint32_t m_count = 0;
};

} // namespace w1

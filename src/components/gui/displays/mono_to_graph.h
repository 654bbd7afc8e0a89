// Mono to Graph: the compiled code writes every sample of a mono stream into a ring inside the
// component (which lives in the low arena, so the field addresses fit the code); the float
// array output is a copy of the ring's first 512 positions taken under the audio lock.
#pragma once
#include <vector>

#include "engine/inst_dyn_base2.h"

class CInstMonoToGraph : public CInstDynBase2 {
public:
    static constexpr int kRingFloats = 16384;
    static constexpr int kWrapAt = 1024;
    static constexpr int kArrayFloats = 512;

    CInstMonoToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoToGraph() override;
    const char* GetRuntimeClassName() const override { return "CInstMonoToGraph"; }
    CString GetTypeName() override { return "Mono to Graph"; }
    CString GetHelpText() override {
        return "Creates a graph from a mono signal. Use this to look at a signal on a display";
    }

    using CInstDynBase2::L2R_TriggerId;
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void L2R_ReLink(int id, int in) override;
    void AfterLoad() override;
    void Disconnect() override;
    void Reconnect() override;
    bool L2R_AmIRunning(int, int) override { return true; }
    bool KeepsStateInComponent() const override { return true; }
    bool PassesThrough() const override { return true; }
    bool SaveState(std::vector<BYTE>* state) const override;
    void RestoreState(const std::vector<BYTE>& state) override;

    float m_samples[kRingFloats] = {}; // written by the compiled code
    int m_writeIndex = 0;              // written by the compiled code
    int m_wrapAt = kWrapAt;            // read by the compiled code
    std::vector<float> m_array = std::vector<float>(kArrayFloats, 0.0f);
    int m_lastRetypeId = -1;
};

void RegisterMonoToGraph();

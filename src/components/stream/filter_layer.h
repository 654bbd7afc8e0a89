// Filter Layer: passes voice messages on, each tagged with the first key/velocity layer its
// note and velocity fall into (or -1), so a poly section can tell layered sounds apart.
#pragma once
#include <vector>

#include "model/inst.h"

class CInstVoiceFilterLayer : public CInst {
public:
    CInstVoiceFilterLayer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstVoiceFilterLayer"; }
    CString GetTypeName() override { return "Filter Layer"; }
    CString GetHelpText() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) override;
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) override;
    void L2R_VoiceNewLayer(int id, void* layer, float pitch, float pan, int tag, BYTE velocity, void* owner,
                           int in) override;
    void L2R_VoiceKill(int id, int* voices, int in) override;

    // The tag of the first layer that holds the key and velocity; -1 when none does.
    int FindLayer(float key, float velocity) const;

    std::vector<int> m_highKeys;
    std::vector<int> m_lowKeys;
    std::vector<int> m_highVelocities;
    std::vector<int> m_lowVelocities;
    std::vector<int> m_tags;
    int m_layerCount = 0;
};

void RegisterFilterLayerComponent();

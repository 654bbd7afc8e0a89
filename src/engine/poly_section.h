// The record of one poly section, owned by its Poly to Mono component: what the passes over the
// section gather (resettable code variables, value outputs, envelope components) and the
// voice-data offsets its voice source fills in. The passes themselves belong to Poly to Mono.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/base/containers.h"

class CInst;
class CInstPolyADSRBase;
class CVar;

class CPolySection {
public:
    CPolySection() { Reset(); }

    // Empties the lists; offsets -1; ready for a full pass.
    void Reset() {
        m_floatVars.RemoveAll();
        m_doubleVars.RemoveAll();
        m_mirrorOutputs.RemoveAll();
        m_releaseInsts.clear();
        m_startInsts.clear();
        m_freqOffset = m_pitchOffset = m_velocityOffset = m_gateOffset = m_tagOffset = m_panOffset = -1;
        m_fullPass = 1;
        m_passId = -1;
        m_collectReleases = 1;
        m_pVoiceSource = nullptr;
    }

    // Registers an envelope for the pass: true the first time in the start list. While releases
    // are collected it also enters the release list, once.
    bool AddEnvelope(CInstPolyADSRBase* c);
    // Registers a component told of every lane start (PolyVoiceStart); true the first time.
    bool AddStartInst(CInst* c) {
        if (!c || std::find(m_startInsts.begin(), m_startInsts.end(), c) != m_startInsts.end())
            return false;
        m_startInsts.push_back(c);
        return true;
    }
    int GetStartInstCount() const { return int(m_startInsts.size()); }
    CInst* GetStartInst(int i) const { return i >= 0 && i < GetStartInstCount() ? m_startInsts[size_t(i)] : nullptr; }
    int GetReleaseInstCount() const { return int(m_releaseInsts.size()); }
    CInst* GetReleaseInst(int i) const {
        return i >= 0 && i < GetReleaseInstCount() ? m_releaseInsts[size_t(i)] : nullptr;
    }

    CInst* m_pVoiceSource = nullptr;
    int m_freqOffset = -1;
    int m_pitchOffset = -1;
    int m_velocityOffset = -1;
    int m_gateOffset = -1;
    int m_tagOffset = -1;
    int m_panOffset = -1;
    CObArray m_floatVars;     // CVar*, not owned: reset to their initial value per voice
    CObArray m_doubleVars;    // CVar* of double variables, not owned
    CObArray m_mirrorOutputs; // CInstOutput*
    int m_fullPass = 1;
    int m_passId = -1;
    std::vector<CInst*> m_releaseInsts;
    std::vector<CInst*> m_startInsts;
    int m_collectReleases = 1;

    // ---- Other names ----
    // A variable reset to its initial value per voice: double ones on their own list.
    void AddLaneVariable(CVar* v);
};

using CPolySectionCode = CPolySection;

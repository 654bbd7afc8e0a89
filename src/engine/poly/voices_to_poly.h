// Voices to Poly: the voice source that places the voices of a voice allocator into the lanes of
// voice groups and tells every poly section it feeds. Its outputs carry, per lane, the voice's
// frequency, pitch, velocity, gate, trigger count, tag and pan.
#pragma once
#include "model/inst.h"

class CInstPolyToMono;
class CSoundProcess;

inline constexpr int kVoicesToPolyTypeId = 366;

class CInstVoicesToPoly : public CInst {
public:
    CInstVoicesToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVoicesToPoly() override;
    const char* GetRuntimeClassName() const override { return "CInstVoicesToPoly"; }

    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    void RemoveRegistered(CSoundProcess* g) override;
    void vCompile(int id, BYTE* mainData) override;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* length, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    int R2L_GetOffset(int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    CString GetTypeName() override;
    CString GetHelpText() override;
    void ReleaseVoices() override;
    void Register() override;
    void Unregister() override;
    void Reconnect() override;
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) override;
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) override;
    // The layer forms carry the voice id in the object slot, pitch, pan, tag and velocity after it.
    void L2R_VoiceNewLayer(int id, void* voice, float pitch, float pan, int tag, BYTE velocity, void* owner,
                           int in) override;
    // Note release: the voice id travels in the pointer slot.
    void L2R_VoiceKill(int id, int* voice, int in) override;
    void L2R_VoiceNote(int id, void* voice, float pitch, float pan, int tag, BYTE velocity, int in) override;
    // Note update.
    void L2R_VoiceNoteOff(int id, void* voice, float pitch, float pan, int tag, BYTE velocity, int in) override;

    void Relink(int id, BYTE* mainData);
    bool HasProcess(CSoundProcess* g) const;
    void SetFloatAtOffset(int offset, float value);
    // A section that goes away leaves the list.
    void ForgetSection(CInstPolyToMono* section);

    int GetGroupCount() const { return m_groups.GetSize(); }
    CSoundProcess* GetGroup(int i) const;
    int GetSectionCount() const { return m_sections.GetSize(); }
    CInstPolyToMono* GetSection(int i) const;
    const BYTE* GetTemplate() const { return m_pTemplate; }
    int GetTemplateSize() const { return m_templateSize; }

private:
    void CollectSections();
    int LargestSectionDataSize();
    void StartVoice(int voice, int note, int velocity, float tag, float finePitch, float pan, CInst* owner,
                    bool layer);
    void UpdateVoices(int voice, int note, int velocity, int tag, float finePitch, float pan, bool attack,
                      bool updateWhenSilent);
    void ReleaseVoice(int voice, bool keepNote);
    void DeleteTemplate();
    // Every group drops its release addresses and the sections' envelopes register the live
    // lanes again (the first section with passId when it is not -1), then releases reapply.
    void RebuildReleases(int passId);
    // Releases the groups whose data area is smaller than size.
    void ReleaseSmallGroups(int size);

public:
    BYTE* m_pTemplateBuffer = nullptr;
    BYTE* m_pTemplate = nullptr;
    int m_templateSize = 0;
    int m_lastAllocId = -1;
    int m_lastRelinkId = -1;
    CObArray m_groups;   // CSoundProcess*
    CObArray m_sections; // CInstPolyToMono*
    CArray<int> m_outOffsets;
};

// Installs the model's voice-section services and the voice-source relink of type 366.
void InstallVoiceSectionServices();

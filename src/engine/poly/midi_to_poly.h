// MIDI to Poly: the voice source that turns MIDI notes straight into poly streams. Every note
// gets a lane of a voice group; a new group opens when every lane is taken, so no voice is ever
// stolen. The sustain pedal holds note-offs back.
#pragma once
#include "model/inst.h"

class CInstPolyToMono;
class CSoundProcess;

inline constexpr int kMidiToPolyTypeId = 13;

class CInstMidiToPoly : public CInst {
public:
    CInstMidiToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMidiToPoly() override;
    const char* GetRuntimeClassName() const override { return "CInstMidiToPoly"; }

    using CInst::L2R_TriggerId;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    void RemoveRegistered(CSoundProcess* g) override;
    void vCompile(int id, BYTE* mainData) override;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* length, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_InitData(int id, CSoundProcess* g, int lane, int out) override;
    int R2L_GetOffset(int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    CString GetTypeName() override;
    CString GetHelpText() override;
    void ReleaseVoices() override;
    void Register() override;
    void Unregister() override;
    void Reconnect() override;

    void NoteOn(int channel, int note, int velocity);
    void NoteOff(int channel, int note, int velocity);
    void Relink(int id, BYTE* mainData);
    void SetFloatAtOffset(int offset, float value);
    void ForgetSection(CInstPolyToMono* section);

    int GetGroupCount() const { return m_groups.GetSize(); }
    CSoundProcess* GetGroup(int i) const;
    int GetSectionCount() const { return m_sections.GetSize(); }
    CInstPolyToMono* GetSection(int i) const;
    int PendingNoteOffCount() const { return m_pendingNoteOffs.GetSize(); }
    bool IsSustained() const { return m_sustain; }

private:
    void CollectSections();
    int LargestSectionDataSize();
    void DeleteTemplate();
    void DeletePending();
    // The group and lane whose held key plays note (-1 lane when none).
    CSoundProcess* FindHeldLane(int note, short* lane) const;
    void ReleaseHeld(int note);

public:
    BYTE* m_pTemplateBuffer = nullptr;
    BYTE* m_pTemplate = nullptr;
    int m_templateSize = 0;
    int m_lastAllocId = -1;
    int m_lastCompileId = -1;
    CArray<int> m_outOffsets;
    CObArray m_groups;          // CSoundProcess*
    CObArray m_sections;        // CInstPolyToMono*
    CObArray m_pendingNoteOffs; // CMidiEvent*
    bool m_sustain = false;
};

// MIDI to Multi Voice: a voice allocator that starts one voice per layer whose key and velocity
// ranges contain the note, steals the oldest voices at its limit and gives voices back to held
// notes that lost theirs. The layer index travels as the voice messages' tag.
#pragma once
#include <vector>

#include "engine/poly/midi_voice_allocator.h"

inline constexpr int kMidiToMultiVoiceTypeId = 492;

class CInstMidiToMultiVoice : public CMidiVoiceAllocator {
public:
    CInstMidiToMultiVoice(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiToMultiVoice"; }

    using CMidiVoiceAllocator::L2R_TriggerId;
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override;
    CString GetHelpText() override;

    void NoteOn(int note, int velocity) override;
    void NoteOff(int note, int velocity) override;
    // The layers (in increasing order) whose bounds contain the note and velocity.
    std::vector<int> MatchLayers(int note, int velocity) const;
    int GetLayerCount() const { return m_layerCount; }

protected:
    void PedalNoteOff(int note, int velocity) override { NoteOff(note, velocity); }
    bool SecondPressLifts() override { return true; }
    int NextVoiceId() override { return g_nextMultiVoiceId++; }

private:
    bool Input(int in);

    std::vector<int> m_hiKey, m_loKey, m_hiVel, m_loVel;
    int m_layerCount = 0;
};

// MIDI to Voices: a voice allocator with a voice limit. At the limit it steals the oldest voice,
// can remember the stolen note while its key is held and give it a voice back on a release.
#pragma once
#include "engine/poly/midi_voice_allocator.h"

inline constexpr int kMidiToVoicesTypeId = 365;

class CInstMidiToVoices : public CMidiVoiceAllocator {
public:
    CInstMidiToVoices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiToVoices"; }

    CString GetTypeName() override;
    CString GetHelpText() override;

    void NoteOn(int note, int velocity) override;
    void NoteOff(int note, int velocity) override;
    void PedalRelease(int note, int velocity);

protected:
    void PedalNoteOff(int note, int velocity) override { PedalRelease(note, velocity); }
    bool KeepsPendingOnRepeat() override;
    int NextVoiceId() override { return g_nextVoiceId++; }

private:
    // Gives the voice back to the most recently stolen note.
    void GiveBack(VoiceRecord* r);
    bool Input(int in);
};

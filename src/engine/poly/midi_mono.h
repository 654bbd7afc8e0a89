// Midi Mono: the control values of a simple monophonic instrument from MIDI notes, with
// last-note priority. Each key change triggers the three outputs, which receivers then pull.
#pragma once
#include <vector>

#include "model/inst.h"

inline constexpr int kMidiMonoTypeId = 239;

class CInstMidiMono : public CInst {
public:
    CInstMidiMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiMono"; }

    using CInst::L2R_TriggerId;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    void L2R_TriggerId(int, int) override {}
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    CString GetTypeName() override;
    CString GetHelpText() override;

    bool IsHeld(int note) const;
    void AddHeld(int note);
    void RemoveHeld(int note);
    int GetCurrentNote() const { return m_currentNote; }
    int GetHeldCount() const { return int(m_heldNotes.size()); }

private:
    double NormalisedFrequency();

    int m_currentNote = 0;
    // Ints, not words: a Midi Event can send any note, and a held note is released by the same int.
    std::vector<int> m_heldNotes;
};

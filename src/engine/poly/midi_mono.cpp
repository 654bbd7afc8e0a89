/*
 * Turns MIDI note messages into one playing note, kept as a list of held keys in press order plus
 * the current note. L2R_TriggerId updates both and only then triggers the outputs. Receivers
 * answer by pulling through the R2L getters, which read that same state, so the order matters.
 */
#include "engine/poly/midi_mono.h"

#include <algorithm>

#include "engine/midi_message.h"
#include "engine/synth.h"
#include "engine/wave_tables.h"
#include "model/inst_output.h"

CInstMidiMono::CInstMidiMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CString CInstMidiMono::GetTypeName() {
    return "Midi Mono";
}

CString CInstMidiMono::GetHelpText() {
    return "Generates data that can be used to control a simple mono synth.\nA more flexible voice "
           "management "
           "scheme is available through the Midi To Poly voice management module";
}

bool CInstMidiMono::IsHeld(int note) const {
    return std::find(m_heldNotes.begin(), m_heldNotes.end(), note) != m_heldNotes.end();
}

void CInstMidiMono::AddHeld(int note) {
    m_heldNotes.push_back(note);
}

void CInstMidiMono::RemoveHeld(int note) {
    auto it = std::find(m_heldNotes.begin(), m_heldNotes.end(), note);
    if (it != m_heldNotes.end())
        m_heldNotes.erase(it);
}

double CInstMidiMono::NormalisedFrequency() {
    CSynth* synth = GetSynth();
    // The unit is half the sample rate, so a note at a quarter of the rate gives 0.5; without an
    // engine or a rate, 44100 Hz is assumed.
    const double half = synth && synth->GetSampleRate() > 0 ? synth->GetSampleRate() * 0.5 : 22050.0;
    const int index = std::clamp(m_currentNote, 0, 127);
    return g_noteFrequencies[index] / half;
}

float CInstMidiMono::R2L_GetFloat(int, int out) {
    switch (out) {
    case 0:
        return float(m_currentNote);
    case 1:
        return float(m_heldNotes.size());
    case 2:
        return float(NormalisedFrequency());
    default:
        return 0.0f;
    }
}

int CInstMidiMono::R2L_GetInt(int, int out) {
    switch (out) {
    case 0:
        return m_currentNote;
    case 1:
        return int(m_heldNotes.size());
    case 2:
        return int(NormalisedFrequency());
    default:
        return 0;
    }
}

void CInstMidiMono::L2R_TriggerId(int, CMidiMessage* m, int) {
    if (!m)
        return;
    const int status = int(m->status) & ~0x0F;
    const int note = m->data1;
    if (status == 0x80 || (status == 0x90 && m->data2 == 0)) {
        if (!IsHeld(note))
            return;
        RemoveHeld(note);
        // Pressing 60, 64, 67 and lifting 67 returns to 64. Once the list is empty the last note
        // stays current, so its pitch outlives the key.
        if (!m_heldNotes.empty())
            m_currentNote = m_heldNotes.back();
    } else if (status == 0x90) {
        // A repeated note-on stops here, so the list holds a note once and a single removal frees
        // it.
        if (IsHeld(note))
            return;
        AddHeld(note);
        m_currentNote = note;
    } else {
        return;
    }
    for (int out = 0; out < 3 && out < GetOutputCount(); ++out)
        GetOutput(out)->L2R_TriggerId(NextTriggerId());
}

/*
 * Shares a limited set of voices among the notes played, with m_voices ordered from the first to
 * be stolen to the last. NoteOn adds a record at the back or reuses the front one under its old
 * id; NoteOff and PedalRelease release a voice, or pass it to GiveBack when stolen notes wait. A
 * released record stays listed, and counts toward the limit, until its voice is reported ended.
 */
#include "engine/poly/midi_to_voices.h"

#include "engine/audio_lock.h"
#include "model/inst_input.h"

namespace {

constexpr int kMaxInput = 1;
constexpr int kHoldInput = 2;
constexpr int kRetriggerNewInput = 3;
constexpr int kRetriggerOldInput = 4;
constexpr int kNewVoiceInput = 5;
constexpr int kUnlimited = 1000000;

} // namespace

CInstMidiToVoices::CInstMidiToVoices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CMidiVoiceAllocator(synth, parent, symbol, x, y) {}

CString CInstMidiToVoices::GetTypeName() {
    return "Midi to Voices";
}

CString CInstMidiToVoices::GetHelpText() {
    return "Pairs with the Voices to Poly primitive to provide voice managed data";
}

bool CInstMidiToVoices::Input(int in) {
    return in < GetInputCount() && GetInput(in)->R2L_GetBoolean(NextTriggerId());
}

// With separate voices for repeated notes, each held-back note-off must survive to end one of them
// at pedal-up.
bool CInstMidiToVoices::KeepsPendingOnRepeat() {
    return Input(kNewVoiceInput);
}

void CInstMidiToVoices::NoteOn(int note, int velocity) {
    CAudioLock lock(GetSynth());
    DropEndedVoices();
    SetKeyDown(note, true);
    int max = kUnlimited;
    if (kMaxInput < GetInputCount() && GetInput(kMaxInput)->GetLinkCount() > 0)
        max = GetInput(kMaxInput)->R2L_GetInt(NextTriggerId());
    const bool newVoice = Input(kNewVoiceInput);
    std::vector<int> same;
    for (const VoiceRecord* r : m_voices)
        if (SameNote(r->note, note))
            same.push_back(r->id);
    // Unsigned: a negative Max is no limit, Max 0 admits no voice.
    const bool full = unsigned(m_voices.size()) >= unsigned(max);
    if (newVoice && !same.empty()) {
        // The front voice is the one stolen below. When it already plays this note, no
        // zero-velocity updates go out first.
        const bool reuseOldest = full && !m_voices.empty() && SameNote(m_voices.front()->note, note);
        if (!reuseOldest)
            for (int id : same)
                SendUpdate(id, note, 0, 0);
    }
    if (!newVoice && !same.empty()) {
        SendAttack(same.front(), note, velocity, 0);
        return;
    }
    if (!full) {
        auto* r = new VoiceRecord;
        r->id = NextVoiceId();
        r->note = note;
        r->velocity = float(velocity);
        m_voices.push_back(r);
        SendNew(r->id, note, velocity, 0);
        RefreshReport();
        return;
    }
    // Max 0 counts as full with no voices, and front() needs at least one.
    if (m_voices.empty())
        return;
    VoiceRecord* r = m_voices.front();
    // With Max 2, voice 1 on note 60 and voice 2 on note 64, note 67 takes voice 1 and the order
    // becomes 2, 1. If 60 is held and may wait, releasing 67 gives voice 1 note 60 again and moves
    // it to the front.
    MoveToBack(r);
    const int oldNote = r->note;
    const int oldVelocity = int(r->velocity);
    r->note = note;
    if (KeyDown(oldNote) && Input(kHoldInput))
        m_stolen.push_back({oldNote, oldVelocity, 0});
    if (Input(kRetriggerNewInput))
        SendAttack(r->id, note, velocity, 0);
    else
        SendUpdate(r->id, note, velocity, 0);
    RefreshReport();
}

void CInstMidiToVoices::GiveBack(VoiceRecord* r) {
    const StolenNote s = m_stolen.back();
    m_stolen.pop_back();
    MoveToFront(r);
    r->note = s.note;
    if (Input(kRetriggerOldInput))
        SendAttack(r->id, s.note, s.velocity, 0);
    else
        SendUpdate(r->id, s.note, s.velocity, 0);
}

void CInstMidiToVoices::NoteOff(int note, int velocity) {
    CAudioLock lock(GetSynth());
    SetKeyDown(note, false);
    DropEndedVoices();
    // Done before any voice is handed on, or GiveBack could revive the note whose key has just
    // gone up.
    ForgetStolen(note);
    // Collected first because GiveBack reorders m_voices.
    std::vector<VoiceRecord*> same;
    for (VoiceRecord* r : m_voices)
        if (SameNote(r->note, note))
            same.push_back(r);
    for (VoiceRecord* r : same) {
        if (!m_stolen.empty())
            GiveBack(r);
        else
            SendRelease(r->id, note, velocity, 0);
    }
    RefreshReport();
}

void CInstMidiToVoices::PedalRelease(int note, int velocity) {
    CAudioLock lock(GetSynth());
    DropEndedVoices();
    std::vector<VoiceRecord*> active;
    for (VoiceRecord* r : m_voices)
        if (SameNote(r->note, note) && r->flag)
            active.push_back(r);
    // Each call ends one voice. With two on note 60, the first held-back note-off leaves the key
    // marked down; the second finds one active and marks it up.
    if (active.size() == 1)
        SetKeyDown(note, false);
    if (!active.empty()) {
        VoiceRecord* r = active.front();
        if (!m_stolen.empty()) {
            GiveBack(r);
        } else {
            SendRelease(r->id, note, velocity, 0);
            r->flag = 0;
        }
    }
    RefreshReport();
}

// The common part of the MIDI voice allocators (MIDI to Voices and MIDI to Multi Voice): the
// voice records, the held keys, the stolen notes, the note-offs the sustain pedal holds back and
// the voice report. The allocators send voice messages through output 0 to a Voices to Poly.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "model/inst.h"

class CMidiEvent;

// One voice an allocator holds. `ended` is set when the voice's group reports it over; the record
// is dropped by the allocator's next handler, never on the audio thread.
struct VoiceRecord {
    int id = 0;
    int note = 0;
    float velocity = 0.0f;
    float second = 0.0f;
    int layer = 0;
    int flag = 1; // cleared when the voice is released through the sustain pedal
    bool ended = false;
};

struct StolenNote {
    int note = 0;
    int velocity = 0;
    int layer = 0;
};

// Process-wide voice id counters, 1 at start and never reset (0 is "no voice" to a group).
extern std::atomic<int> g_nextVoiceId;
extern std::atomic<int> g_nextMultiVoiceId;

class CMidiVoiceAllocator : public CInst {
public:
    CMidiVoiceAllocator(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CMidiVoiceAllocator() override;

    using CInst::L2R_TriggerId;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void Register() override;
    void Unregister() override;
    // From a voice group, on the audio thread or under the audio lock: only marks the record.
    void VoiceEnded(int voiceId) override;

    // Forgets every voice, stolen note and held key; sends nothing.
    void ResetVoices();

    // Inspection (take the engine lock while the engine runs).
    const std::vector<VoiceRecord*>& Voices() const { return m_voices; }
    const std::vector<StolenNote>& Stolen() const { return m_stolen; }
    bool IsKeyDown(int note) const;
    bool IsSustained() const { return m_sustain; }
    int PendingNoteOffCount() const { return m_pendingNoteOffs.GetSize(); }

protected:
    // A note is known by its low byte, the note the voices play: the held keys, the voices and
    // the stolen notes all match by it, so a note-off takes away exactly what its note-on added.
    static int KeyIndex(int note) { return BYTE(note); }
    static bool SameNote(int a, int b) { return BYTE(a) == BYTE(b); }

    virtual void NoteOn(int note, int velocity) = 0;
    virtual void NoteOff(int note, int velocity) = 0;
    // A held-back note-off carried out when the pedal goes up.
    virtual void PedalNoteOff(int note, int velocity) = 0;
    // True when a note-on leaves the held-back note-offs of its note alone.
    virtual bool KeepsPendingOnRepeat() { return false; }
    // True when a second 127 of the pedal controller lifts the pedal.
    virtual bool SecondPressLifts() { return false; }
    virtual int NextVoiceId() = 0;

    void SetKeyDown(int note, bool down) { m_keyDown[KeyIndex(note)] = down; }
    bool KeyDown(int note) const { return IsKeyDown(note); }
    // A released key waits for no voice.
    void ForgetStolen(int note);
    VoiceRecord* FindVoice(int id) const;
    void MoveToFront(VoiceRecord* r);
    void MoveToBack(VoiceRecord* r);
    void DropEndedVoices();
    // Builds the report now; stores it and sends the report trigger on the GUI thread.
    void RefreshReport();
    CString BuildReport() const;

    void SendNew(int voice, int note, int velocity, int tag);
    void SendAttack(int voice, int note, int velocity, int tag);
    void SendUpdate(int voice, int note, int velocity, int tag);
    void SendRelease(int voice, int note, int velocity, int tag);

    CSynth* LockEngine();
    void UnlockEngine(CSynth* synth);

    std::vector<VoiceRecord*> m_voices;
    std::map<int, bool> m_keyDown;
    std::vector<StolenNote> m_stolen;
    CObArray m_pendingNoteOffs; // CMidiEvent*
    CString m_debugText;
    bool m_sustain = false;

private:
    void DeletePending();
    void HeldNoteOffsFirst(int note);
    // Releases the lanes of voices still sounding and clears the groups' owner.
    void LetGoOfGroups();

    std::atomic<bool> m_anyEnded{false};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};


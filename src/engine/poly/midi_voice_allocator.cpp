/*
 * Turns raw MIDI into the NoteOn, NoteOff and PedalNoteOff calls of a derived allocator and
 * carries its answers out as voice messages. L2R_TriggerId is the way in: under the engine lock it
 * drops ended voices, reads the message and either acts on a note-off or queues it while the pedal
 * is down. Voices end in two steps, VoiceEnded marking a record and DropEndedVoices freeing it in
 * a later handler. The report takes a similar detour, built where the voices change and published
 * on the GUI thread.
 */
#include "engine/poly/midi_voice_allocator.h"

#include <algorithm>
#include <cstdint>

#include "engine/audio_lock.h"
#include "engine/midi_event.h"
#include "engine/midi_message.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_output.h"
#include "platform/ui/application.h"

std::atomic<int> g_nextVoiceId{1};
std::atomic<int> g_nextMultiVoiceId{1};

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kControlChange = 0xB0;
constexpr int kSustainController = 64;

// The pointer only carries the number; no object stands behind it, so it must not be dereferenced.
void* TagPointer(int tag) {
    return reinterpret_cast<void*>(std::intptr_t(tag));
}

} // namespace

CMidiVoiceAllocator::CMidiVoiceAllocator(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    // Every key a low byte can name, so that the MIDI thread never adds an entry.
    for (int n = 0; n < 256; ++n)
        m_keyDown[n] = false;
    if (CSynth* s = GetSynth())
        s->AddMidiVoiceComponent(this);
    RegisterWithModule();
}

// The order matters: the alive flag goes down first so that report tasks already posted do
// nothing, and the groups are let go while the records still exist, because the releases read
// them.
CMidiVoiceAllocator::~CMidiVoiceAllocator() {
    *m_alive = false;
    LetGoOfGroups();
    if (CSynth* s = GetSynth())
        s->RemoveMidiVoiceComponent(this);
    UnregisterFromModule();
    for (VoiceRecord* r : m_voices)
        delete r;
    m_voices.clear();
    DeletePending();
}

void CMidiVoiceAllocator::LetGoOfGroups() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    CAudioLock lock(synth);
    // The voices still sounding are released through the Voices to Poly that plays them, then
    // no group may report to this component again.
    if (!IsEngineClosing() && GetOutputCount() > 0)
        for (VoiceRecord* r : m_voices)
            if (!r->ended)
                SendRelease(r->id, r->note, 0, r->layer);
    for (CSoundProcess* g : synth->m_soundProcesses)
        if (g->m_pOwner == this)
            g->m_pOwner = nullptr;
}

void CMidiVoiceAllocator::DeletePending() {
    for (CObject* e : m_pendingNoteOffs)
        delete e;
    m_pendingNoteOffs.RemoveAll();
}

// Looks up without adding an entry, as operator[] would. Note 316 asks for key 60, its low byte
// (316 - 256).
bool CMidiVoiceAllocator::IsKeyDown(int note) const {
    auto it = m_keyDown.find(KeyIndex(note));
    return it != m_keyDown.end() && it->second;
}

// Returns the synth it locked, to be handed to UnlockEngine, or null when there is none, which
// UnlockEngine accepts.
CSynth* CMidiVoiceAllocator::LockEngine() {
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    return synth;
}

void CMidiVoiceAllocator::UnlockEngine(CSynth* synth) {
    if (synth)
        synth->Unlock();
}

CString CMidiVoiceAllocator::R2L_GetString(int, int, int) {
    return m_debugText;
}

// ---- MIDI -----------------------------------------------------------------------------------

void CMidiVoiceAllocator::HeldNoteOffsFirst(int note) {
    // The index moves on only past an event that stays. With 60, 64, 60 pending and note 60 struck
    // again, both 60s are carried out and 64 remains, so pedal-up will not cut the new note short.
    for (int i = 0; i < m_pendingNoteOffs.GetSize();) {
        auto* e = static_cast<CMidiEvent*>(m_pendingNoteOffs[i]);
        // The held-back note is kept as a short: matched, as everywhere here, by its low byte.
        if (!SameNote(e->m_data1, note)) {
            ++i;
            continue;
        }
        m_pendingNoteOffs.RemoveAt(i);
        // The event is already off the list but still owned here, and is deleted only after its
        // data has been used.
        NoteOff(e->m_data1, e->m_data2);
        delete e;
    }
}

void CMidiVoiceAllocator::L2R_TriggerId(int, CMidiMessage* m, int) {
    if (!m)
        return;
    // MIDI arrives from the MIDI threads, the GUI thread and Note Event threads: the pedal and
    // the held-back note-offs change under the engine lock, with the voices.
    CAudioLock lock(GetSynth());
    DropEndedVoices();
    // The low four bits are the channel: 0x93 becomes 0x90, a note-on.
    const int status = int(m->status) & ~0x0F;
    const int note = m->data1;
    const int value = m->data2;
    // By MIDI convention a note-on with velocity 0 is a note-off.
    if (status == kNoteOff || (status == kNoteOn && value == 0)) {
        if (m_sustain)
            m_pendingNoteOffs.Add(new CMidiEvent(kNoteOff, m->channel, short(note), short(value)));
        else
            NoteOff(note, value);
    } else if (status == kNoteOn) {
        if (m_sustain && !KeepsPendingOnRepeat())
            HeldNoteOffsFirst(note);
        NoteOn(note, value);
    } else if (status == kControlChange && note == kSustainController) {
        // Only 127 presses the pedal, and while it is down any other value lifts it: 100 does
        // nothing to a raised pedal but lifts a pressed one.
        if (value == 127 && !m_sustain) {
            m_sustain = true;
        } else if (m_sustain && (value != 127 || SecondPressLifts())) {
            m_sustain = false;
            CObArray pending;
            // The member list is emptied before the handlers run, so the loop walks a list they
            // cannot change. The events go out in the order they arrived.
            pending.vec().swap(m_pendingNoteOffs.vec());
            for (CObject* o : pending) {
                auto* e = static_cast<CMidiEvent*>(o);
                PedalNoteOff(e->m_data1, e->m_data2);
                delete e;
            }
        }
    }
}

void CMidiVoiceAllocator::L2R_MidiAllNotesOff(int, int) {
    CAudioLock lock(GetSynth());
    DropEndedVoices();
    // Walks a copy, so a reordering during a send cannot upset the loop. The records stay until
    // their voices are reported ended.
    for (VoiceRecord* r : std::vector<VoiceRecord*>(m_voices))
        SendRelease(r->id, r->note, 0, r->layer);
    m_stolen.clear();
    for (auto& k : m_keyDown)
        k.second = false;
    RefreshReport();
}

// ---- Voices ---------------------------------------------------------------------------------

void CMidiVoiceAllocator::VoiceEnded(int voiceId) {
    // The audio thread: no freeing, no text, no posting. The next handler drops the record.
    for (VoiceRecord* r : m_voices) {
        if (r->id == voiceId && !r->ended) {
            r->ended = true;
            // Raised after the mark, with release order, so that the handler that sees this flag
            // also sees the record's mark.
            m_anyEnded.store(true, std::memory_order_release);
            return;
        }
    }
}

void CMidiVoiceAllocator::DropEndedVoices() {
    // Tests and clears in one step, before the scan: a voice that ends later raises the flag
    // again.
    if (!m_anyEnded.exchange(false, std::memory_order_acq_rel))
        return;
    // Survivors keep their order, which voice stealing relies on, and the ended records gather at
    // the tail with their pointers intact for deletion. Voices 1, 2 (ended), 3 become 1, 3, then
    // 2.
    auto keep =
        std::stable_partition(m_voices.begin(), m_voices.end(), [](VoiceRecord* r) { return !r->ended; });
    for (auto it = keep; it != m_voices.end(); ++it)
        delete *it;
    m_voices.erase(keep, m_voices.end());
    RefreshReport();
}

void CMidiVoiceAllocator::ResetVoices() {
    CAudioLock lock(GetSynth());
    for (VoiceRecord* r : m_voices)
        delete r;
    m_voices.clear();
    m_anyEnded = false;
    m_stolen.clear();
    // Keys are set to false rather than erased, which keeps every entry the constructor made.
    for (auto& k : m_keyDown)
        k.second = false;
}

void CMidiVoiceAllocator::Register() {
    if (CSynth* synth = GetSynth())
        synth->AddMidiVoiceComponent(this);
}

// Taken out of the schematic: its voices end and MIDI no longer reaches it until it is put back.
void CMidiVoiceAllocator::Unregister() {
    if (CSynth* synth = GetSynth()) {
        ResetVoices();
        synth->RemoveMidiVoiceComponent(this);
    }
}

void CMidiVoiceAllocator::ForgetStolen(int note) {
    std::erase_if(m_stolen, [note](const StolenNote& s) { return SameNote(s.note, note); });
}

VoiceRecord* CMidiVoiceAllocator::FindVoice(int id) const {
    for (VoiceRecord* r : m_voices)
        if (r->id == id)
            return r;
    return nullptr;
}

// The other voices keep their order: moving 3 in 1, 2, 3 gives 3, 1, 2. A record not in the list
// changes nothing.
void CMidiVoiceAllocator::MoveToFront(VoiceRecord* r) {
    auto it = std::find(m_voices.begin(), m_voices.end(), r);
    if (it != m_voices.end())
        std::rotate(m_voices.begin(), it, it + 1);
}

void CMidiVoiceAllocator::MoveToBack(VoiceRecord* r) {
    auto it = std::find(m_voices.begin(), m_voices.end(), r);
    if (it != m_voices.end())
        std::rotate(it, it + 1, m_voices.end());
}

// ---- Report ---------------------------------------------------------------------------------

CString CMidiVoiceAllocator::BuildReport() const {
    CString text;
    if (!m_stolen.empty()) {
        text += "***** Stolen ***** \r\n";
        for (const StolenNote& s : m_stolen)
            text += CString::Formatted("note=%d\r\n", s.note);
    }
    text += "***** Voices ***** \r\n";
    for (const VoiceRecord* r : m_voices)
        text += CString::Formatted("id=%d note=%d\r\n", r->id, r->note);
    return text;
}

void CMidiVoiceAllocator::RefreshReport() {
    // Built now, while the caller's view of the voices holds; the posted task gets its own copy of
    // the text and of the shared alive flag, which therefore outlives the component.
    const CString text = BuildReport();
    std::shared_ptr<bool> alive = m_alive;
    // The report belongs to the GUI thread, and so does the trigger that announces it.
    PostToGuiThread([this, alive, text] {
        // The flag is tested before any member is touched, since the component may be gone by now.
        // An unchanged text sends no trigger.
        if (!*alive || text == m_debugText)
            return;
        m_debugText = text;
        if (GetOutputCount() > 0)
            GetOutput(0)->L2R_TriggerId(NextTriggerId());
    });
}

// ---- Messages -------------------------------------------------------------------------------

void CMidiVoiceAllocator::SendNew(int voice, int note, int velocity, int tag) {
    // Only a new voice carries this component along; the later messages name the voice by its id.
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceNew(NextTriggerId(), voice, BYTE(note), BYTE(velocity), TagPointer(tag), this);
}

void CMidiVoiceAllocator::SendAttack(int voice, int note, int velocity, int tag) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceAttack(NextTriggerId(), voice, BYTE(note), BYTE(velocity), TagPointer(tag));
}

void CMidiVoiceAllocator::SendUpdate(int voice, int note, int velocity, int tag) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceUpdate(NextTriggerId(), voice, BYTE(note), BYTE(velocity), TagPointer(tag));
}

void CMidiVoiceAllocator::SendRelease(int voice, int note, int velocity, int tag) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceRelease(NextTriggerId(), voice, BYTE(note), BYTE(velocity), tag);
}

/*
 * Gives a MIDI note one voice for each layer whose bounds contain it. The bounds are copied from
 * the inputs on load and when one of them triggers, so MatchLayers works on its own arrays. NoteOn
 * fills the voices still free, then takes over those at the front of m_voices and may put their
 * old notes on m_stolen, from which NoteOff hands voices back. Notes and changes of bounds run
 * under the same audio lock.
 */
#include "engine/poly/midi_to_multi_voice.h"

#include <algorithm>

#include "engine/audio_lock.h"
#include "model/inst_input.h"

namespace {

constexpr int kMaxInput = 1;
constexpr int kHoldInput = 2;
constexpr int kRetriggerNewInput = 3;
constexpr int kRetriggerOldInput = 4;
constexpr int kLoKeyInput = 5;
constexpr int kHiKeyInput = 6;
constexpr int kLoVelInput = 7;
constexpr int kHiVelInput = 8;

} // namespace

CInstMidiToMultiVoice::CInstMidiToMultiVoice(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CMidiVoiceAllocator(synth, parent, symbol, x, y) {
    if (GetSynth())
        RegisterWithSynth();
}

CString CInstMidiToMultiVoice::GetTypeName() {
    return "Midi to Multi Voice";
}

CString CInstMidiToMultiVoice::GetHelpText() {
    return "Allows you to define overlapping key or velocity layers and so create potentially multiple "
           "voices per "
           "MIDI note";
}

bool CInstMidiToMultiVoice::Input(int in) {
    return in < GetInputCount() && GetInput(in)->R2L_GetBoolean(NextTriggerId());
}

void CInstMidiToMultiVoice::AfterLoad() {
    const int id = NextTriggerId();
    for (int in = kLoKeyInput; in <= kHiVelInput; ++in)
        L2R_TriggerId(id, in);
}

void CInstMidiToMultiVoice::L2R_TriggerId(int id, int in) {
    std::vector<int>* bounds = in == kLoKeyInput   ? &m_loKey
                               : in == kHiKeyInput ? &m_hiKey
                               : in == kLoVelInput ? &m_loVel
                               : in == kHiVelInput ? &m_hiVel
                                                   : nullptr;
    if (!bounds || in >= GetInputCount())
        return;
    // Pulled before the lock is taken and then copied under it, as NoteOn reads the bounds while
    // holding the same lock.
    std::vector<int>* array = GetInput(in)->R2L_GetIntArray(id);
    CAudioLock lock(GetSynth());
    if (array)
        *bounds = *array;
    else
        bounds->clear();
    // The longest array sets the count: low keys {0, 60} with high keys {59} make two layers, the
    // second open at the top.
    m_layerCount = int(std::max({m_hiKey.size(), m_loKey.size(), m_hiVel.size(), m_loVel.size()}));
}

// With low keys {0, 48} and high keys {60, 127}, note 50 lies in both layers and gives {0, 1},
// while note 70 gives {1}. With no bounds at all a note gets layer 0.
std::vector<int> CInstMidiToMultiVoice::MatchLayers(int note, int velocity) const {
    if (m_layerCount == 0)
        return {0};
    const double n = note;
    const double v = velocity;
    auto within = [](const std::vector<int>& bound, int i, auto test) {
        return size_t(i) >= bound.size() || test(double(bound[size_t(i)]));
    };
    std::vector<int> layers;
    for (int i = 0; i < m_layerCount; ++i)
        if (within(m_loKey, i, [n](double b) { return n >= b; }) &&
            within(m_hiKey, i, [n](double b) { return n <= b; }) &&
            within(m_loVel, i, [v](double b) { return v >= b; }) &&
            within(m_hiVel, i, [v](double b) { return v <= b; }))
            layers.push_back(i);
    return layers;
}

void CInstMidiToMultiVoice::NoteOn(int note, int velocity) {
    if (velocity == 0) {
        NoteOff(note, 0);
        return;
    }
    CAudioLock lock(GetSynth());
    DropEndedVoices();
    SetKeyDown(note, true);
    const int max = kMaxInput < GetInputCount() ? GetInput(kMaxInput)->R2L_GetInt(NextTriggerId()) : 0;
    std::vector<int> layers = MatchLayers(note, velocity);
    std::vector<VoiceRecord*> same;
    for (VoiceRecord* r : m_voices)
        if (SameNote(r->note, note))
            same.push_back(r);
    if (!same.empty()) {
        // No fast release when every voice the new note is about to steal plays this note.
        const long long count = (long long)m_voices.size();
        const long long free = (long long)max - count;
        const long long wanted = (long long)layers.size();
        bool reuse = false;
        // At a limit of 4 with 4 voices and 2 layers, free is 0 and k is 2, so the two front
        // voices decide. If both play this note they are simply taken over below; otherwise the
        // voices on this note first get an update with velocity 0.
        if (max >= count && wanted > free) {
            const long long k = std::min(wanted - free, count);
            reuse = true;
            for (long long i = 0; i < k; ++i)
                reuse = reuse && SameNote(m_voices[size_t(i)]->note, note);
        }
        if (!reuse)
            for (VoiceRecord* r : same)
                SendUpdate(r->id, note, 0, r->layer);
    }
    size_t next = 0;
    // Compared as unsigned, a negative limit becomes a huge number and puts no practical bound on
    // new voices.
    while (unsigned(m_voices.size()) < unsigned(max) && next < layers.size()) {
        auto* r = new VoiceRecord;
        r->id = NextVoiceId();
        r->note = note;
        r->velocity = float(velocity);
        r->layer = layers[next++];
        m_voices.push_back(r);
        SendNew(r->id, note, velocity, r->layer);
    }
    while (next < layers.size() && !m_voices.empty()) {
        VoiceRecord* r = m_voices.front();
        // The taken voice goes to the back, so the next layer takes the next oldest.
        MoveToBack(r);
        const StolenNote old{r->note, int(r->velocity), r->layer};
        r->note = note;
        r->velocity = float(velocity);
        r->layer = layers[next++];
        const bool hold = Input(kHoldInput);
        const bool retrigger = Input(kRetriggerNewInput);
        // Only a note whose key is still down can claim a voice later; old was copied before the
        // record was overwritten.
        if (KeyDown(old.note) && hold)
            m_stolen.push_back(old);
        if (retrigger)
            SendAttack(r->id, note, velocity, r->layer);
        else
            SendUpdate(r->id, note, velocity, r->layer);
    }
    RefreshReport();
}

void CInstMidiToMultiVoice::NoteOff(int note, int velocity) {
    CAudioLock lock(GetSynth());
    DropEndedVoices();
    SetKeyDown(note, false);
    ForgetStolen(note);
    std::vector<int> same;
    for (VoiceRecord* r : m_voices)
        if (SameNote(r->note, note))
            same.push_back(r->id);
    size_t i = 0;
    for (; !m_stolen.empty() && i < same.size(); ++i) {
        const StolenNote s = m_stolen.back();
        m_stolen.pop_back();
        if (VoiceRecord* r = FindVoice(same[i])) {
            // NoteOn steals from the front, so a voice given back to an older note is among the
            // first to be taken again.
            MoveToFront(r);
            r->note = s.note;
        }
        if (Input(kRetriggerOldInput))
            SendAttack(same[i], s.note, s.velocity, s.layer);
        else
            SendUpdate(same[i], s.note, s.velocity, s.layer);
    }
    // With two voices on the lifted note and one stolen note waiting, the first voice goes to that
    // note and the second is released here.
    for (; i < same.size(); ++i)
        if (const VoiceRecord* r = FindVoice(same[i]))
            SendRelease(r->id, note, velocity, r->layer);
    RefreshReport();
}

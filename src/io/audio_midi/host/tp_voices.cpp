/*
 * Plays the host's notes as engine voices and keeps one record for each host voice. NewVoice
 * starts a layer through output 0 or hands an already sounding lane to the new record; BindVoice
 * is the engine's answer that ties a record to its group and lane. Records that lost their lane to
 * the voice limit can wait in m_heldVoices until ReleaseVoice gives them one back. UpdateVoices
 * copies changed host parameters to the lanes, and Finish tells the host that a voice is done.
 * Both lists are shared with the engine's groups, so the methods that start, release or update
 * voices hold the audio lock.
 */
#include "io/audio_midi/host/tp_voices.h"

#include <algorithm>
#include <cstring>

#include "engine/poly/poly_to_mono.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"

namespace {

enum { kNote, kNoteOff, kNewLayer };

// Input indexes. Each read first compares the index with GetInputCount, so a missing input counts
// as 0 or false.
constexpr int kInMax = 1;
constexpr int kInHold = 2;
constexpr int kInRetriggerNew = 3;
constexpr int kInRetriggerOld = 4;
constexpr int kInNewForSame = 5;

// The offset is in bytes. A null block reads as 0, and the copy makes no demand on the alignment
// of the host's memory.
float ParamAt(const void* params, int offset) {
    float v = 0.0f;
    if (params)
        std::memcpy(&v, static_cast<const BYTE*>(params) + offset, sizeof v);
    return v;
}

// Holds the audio lock for a scope, so that each early return releases it. A null engine is
// accepted and locks nothing.
class CLockGuard {
public:
    explicit CLockGuard(CSynth* s) : m_synth(s) {
        if (m_synth)
            m_synth->Lock();
    }
    ~CLockGuard() {
        if (m_synth)
            m_synth->Unlock();
    }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CSynth* m_synth;
};

} // namespace

CInstTPVoices::CInstTPVoices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Attach();
}

CInstTPVoices::~CInstTPVoices() {
    CSynth* s = GetSynth();
    if (s && !s->m_closing)
        Detach();
    // The groups that play our voices must not call back into a deleted component.
    if (s)
        s->Lock();
    // Several records can sit on one group, so this component may already have been removed from
    // it by an earlier turn of the loop.
    for (TPVoice* v : m_voices) {
        if (CSoundProcess* g = v->m_pProcess) {
            const int i = g->m_components.Find(this);
            if (i >= 0)
                g->m_components.RemoveAt(i);
            if (g->m_pOwner == this)
                g->m_pOwner = nullptr;
        }
    }
    // Nor may a group report its ended lanes to it (a closing engine deletes them all).
    if (s && !s->m_closing)
        for (CSoundProcess* g : s->m_soundProcesses)
            if (g->m_pOwner == this)
                g->m_pOwner = nullptr;
    if (s)
        s->Unlock();
    for (TPVoice* v : m_voices)
        delete v;
    for (TPVoice* v : m_heldVoices)
        delete v;
}

void CInstTPVoices::Attach() {
    if (CSynth* s = GetSynth()) {
        CLockGuard lock(s);
        s->m_pHostVoices = this;
        // Removing first keeps a single entry in the list when Register or Reconnect follows the
        // constructor's own Attach.
        s->RemoveMidiVoiceComponent(this);
        s->AddMidiVoiceComponent(this);
    }
}

void CInstTPVoices::Detach() {
    CSynth* s = GetSynth();
    if (!s || s->m_pHostVoices != this)
        return;
    CLockGuard lock(s);
    s->m_pHostVoices = nullptr;
    s->RemoveMidiVoiceComponent(this);
}

void CInstTPVoices::Register() { Attach(); }
void CInstTPVoices::Unregister() { Detach(); }

void CInstTPVoices::Disconnect() {
    CInst::Disconnect();
    Detach();
}

void CInstTPVoices::Reconnect() {
    CInst::Reconnect();
    Attach();
}

void CInstTPVoices::AfterLoad() {
    if (CSynth* s = GetSynth())
        s->m_pHostVoices = this;
}

float CInstTPVoices::Key(const void* params) { return ParamAt(params, kVoiceKeyOffset); }

// Cents count from note 72: -1200 gives 60, and 0 gives 72. Velocity is scaled to 127 and rounded:
// 0.5 becomes 64 and 1.0 becomes 127. A null block yields note 72 with level and velocity 0.
CInstTPVoices::NoteData CInstTPVoices::ReadParams(const void* params) {
    NoteData d;
    d.note = ParamAt(params, kVoiceCentsOffset) / 100.0f + 72.0f;
    d.level = ParamAt(params, kVoiceLevelOffset);
    d.velocity = BYTE(int(ParamAt(params, kVoiceVelocityOffset) * 127.0f + 0.5f));
    return d;
}

// The flag is 1 only when KillReleasedVoices reports a record; the other callers pass 0. Without a
// host handler nothing is reported.
void CInstTPVoices::Finish(const TPVoice* voice, int flag) {
    if (m_pHostHandler && voice)
        m_pHostHandler->FinishVoice(voice->m_hostHandle, flag);
}

bool CInstTPVoices::InVoices(const TPVoice* voice) const {
    return std::find(m_voices.begin(), m_voices.end(), voice) != m_voices.end();
}

// The target must be the record that owns the lane at the time of the call, so callers send before
// TakeOver. Without output 0 nothing goes out, and a new layer then stays unbound.
void CInstTPVoices::Send(int kind, TPVoice* target, const NoteData& d) {
    CInstOutput* out = GetOutput(0);
    if (!out)
        return;
    const int id = NextTriggerId();
    if (kind == kNote)
        out->L2R_VoiceNote(id, target, d.note, d.level, 0, d.velocity);
    else if (kind == kNoteOff)
        out->L2R_VoiceNoteOff(id, target, d.note, d.level, 0, d.velocity);
    else
        out->L2R_VoiceNewLayer(id, target, d.note, d.level, 0, d.velocity, this);
}

// The lane of from now plays to; the lane's id follows the record.
void CInstTPVoices::TakeOver(TPVoice* to, TPVoice* from) {
    to->m_pProcess = from->m_pProcess;
    to->m_lane = from->m_lane;
    if (CSoundProcess* g = to->m_pProcess; g && to->m_lane >= 0 && to->m_lane < kLaneCount)
        g->m_voiceId[to->m_lane] = int(Addr32(to));
}

// Returns the record now playing, or null when allocation fails or no group takes the new layer.
// The record keeps the params pointer and not a copy, so the host's block must stay valid as long
// as the record does.
TPVoice* CInstTPVoices::NewVoice(const void* params, int hostHandle) {
    CSynth* synth = GetSynth();
    CLockGuard lock(synth);
    const int max = GetInputCount() > kInMax ? GetInput(kInMax)->R2L_GetInt(NextTriggerId()) : 0;
    auto* voice = new (std::nothrow) TPVoice;
    if (!voice)
        return nullptr;
    voice->m_hostHandle = hostHandle;
    voice->m_pParams = params;
    const NoteData d = ReadParams(params);
    const float key = Key(params);
    TPVoice* existing = nullptr;
    for (TPVoice* v : m_voices) {
        if (Key(v->m_pParams) == key) {
            existing = v;
            break;
        }
    }
    const bool newForSame =
        GetInputCount() > kInNewForSame && GetInput(kInNewForSame)->R2L_GetBoolean(NextTriggerId());
    // The old note is only told to end; its record stays in the list and still counts towards the
    // limit below.
    if (existing && newForSame) {
        NoteData off = d;
        off.velocity = 0;
        Send(kNoteOff, existing, off);
    }
    // Same key without a new layer: the sounding lane gets the new note and passes to the new
    // record. The old record stays listed with state -2 until it is reported and freed.
    if (existing && !newForSame) {
        Send(kNote, existing, d);
        TakeOver(voice, existing);
        existing->m_state = -2;
        m_voices.push_back(voice);
        return voice;
    }
    // A limit of 0 means no limit. With a limit of 2 and A and B sounding, a new C takes the lane
    // of A, the front of the list, which leaves B and C.
    if (max > 0 && int(m_voices.size()) >= max) {
        TPVoice* oldest = m_voices.front();
        // The oldest has no lane to hand over, so it is dropped and the new voice goes on to ask
        // for a layer of its own.
        if (!oldest->m_pProcess) {
            Finish(oldest, 0);
            m_voices.pop_front();
            delete oldest;
        } else {
            const bool hold = GetInputCount() > kInHold && GetInput(kInHold)->R2L_GetBoolean(NextTriggerId());
            const bool retrigger =
                GetInputCount() > kInRetriggerNew && GetInput(kInRetriggerNew)->R2L_GetBoolean(NextTriggerId());
            Send(retrigger ? kNote : kNoteOff, oldest, d);
            TakeOver(voice, oldest);
            m_voices.pop_front();
            // A record the host has already released (state -1) is not parked, since it would
            // otherwise return later as a sounding note.
            if (hold && oldest->m_state != -1) {
                oldest->m_pProcess = nullptr;
                oldest->m_lane = 0;
                oldest->m_state = 1;
                m_heldVoices.push_back(oldest);
            } else {
                Finish(oldest, 0);
                delete oldest;
            }
            m_voices.push_back(voice);
            return voice;
        }
    }
    // The record must be listed before the layer is requested, because BindVoice refuses records
    // it cannot find in m_voices. An unset group after the call means that nobody bound it.
    m_voices.push_back(voice);
    Send(kNewLayer, voice, d);
    if (!voice->m_pProcess) {
        m_voices.remove(voice);
        delete voice;
        return nullptr;
    }
    return voice;
}

void CInstTPVoices::ReleaseVoice(TPVoice* voice) {
    if (!voice)
        return;
    CLockGuard lock(GetSynth());
    // A held voice has no lane, so its release needs no message to the engine.
    auto held = std::find(m_heldVoices.begin(), m_heldVoices.end(), voice);
    if (held != m_heldVoices.end()) {
        m_heldVoices.erase(held);
        Finish(voice, 0);
        delete voice;
        return;
    }
    if (!InVoices(voice)) {
        // Not ours (or already gone): the host hears of it, nothing is freed. The message box
        // belongs to the GUI thread.
        PostToGuiThread([] { AfxMessageBox("Releasing a free voice"); });
        Finish(voice, 0);
        return;
    }
    // With nobody waiting, the lane is told to stop and the record stays listed, so it can still
    // be found when the lane ends.
    if (m_heldVoices.empty()) {
        voice->m_state = -1;
        if (CInstOutput* out = GetOutput(0))
            out->L2R_VoiceKill(NextTriggerId(), reinterpret_cast<int*>(voice));
        return;
    }
    // The voice held last returns first. Its parameters are read now, so changes the host made
    // while it waited are heard.
    TPVoice* back = m_heldVoices.back();
    m_heldVoices.pop_back();
    const bool retrigger =
        GetInputCount() > kInRetriggerOld && GetInput(kInRetriggerOld)->R2L_GetBoolean(NextTriggerId());
    Send(retrigger ? kNote : kNoteOff, voice, ReadParams(back->m_pParams));
    TakeOver(back, voice);
    Finish(voice, 0);
    m_voices.remove(voice);
    delete voice;
    m_voices.push_back(back);
}

// Deletes without calling Finish. Null and records outside m_voices, held ones included, are
// ignored.
void CInstTPVoices::FreeVoice(TPVoice* voice) {
    if (!voice || !InVoices(voice))
        return;
    m_voices.remove(voice);
    delete voice;
}

// Only unlinks the record; unlike FreeVoice it does not delete it.
void CInstTPVoices::RemoveHeld(TPVoice* voice) {
    auto held = std::find(m_heldVoices.begin(), m_heldVoices.end(), voice);
    if (held != m_heldVoices.end())
        m_heldVoices.erase(held);
}

void CInstTPVoices::KillReleasedVoices() {
    CLockGuard lock(GetSynth());
    for (TPVoice* v : m_voices) {
        if (v->m_state == -2)
            Finish(v, 1);
    }
}

void CInstTPVoices::UpdateVoices() {
    CSynth* synth = GetSynth();
    CLockGuard lock(synth);
    for (TPVoice* v : m_voices) {
        CSoundProcess* g = v->m_pProcess;
        const short lane = v->m_lane;
        // Only records in state 1 with a valid lane follow the host; released and replaced ones
        // keep their last values.
        if (v->m_state != 1 || !g || lane < 0 || lane >= kLaneCount)
            continue;
        const NoteData d = ReadParams(v->m_pParams);
        // Unchanged values end the work here, which spares the search through the sections below.
        if (g->m_finePitch[lane] == d.note && g->m_pan[lane] == d.level && g->m_velocity[lane] == d.velocity)
            continue;
        g->m_finePitch[lane] = d.note;
        g->m_pan[lane] = d.level;
        g->m_velocity[lane] = d.velocity;
        if (!synth)
            continue;
        for (int i = 0; i < synth->m_polyToMonos.GetSize(); ++i) {
            auto* section = static_cast<CInstPolyToMono*>(synth->m_polyToMonos[i]);
            for (int k = 0; k < section->GetGroupCount(); ++k) {
                if (section->GetGroup(k) == g) {
                    section->SetVoiceNoteData(g, lane);
                    // Leaves only the group loop: another section may contain the same group and
                    // must be told too.
                    break;
                }
            }
        }
    }
}

// A closing engine gets its records reported and deleted at once. Otherwise they are just marked,
// and KillReleasedVoices reports them later.
void CInstTPVoices::ReleaseAllVoices() {
    CSynth* synth = GetSynth();
    const bool closing = synth && synth->m_closing;
    for (TPVoice* v : m_voices) {
        if (closing)
            Finish(v, 0);
        else
            GetVoiceManager(v);
    }
    if (closing) {
        for (TPVoice* v : m_voices)
            delete v;
        m_voices.clear();
    }
}

// Called back while NewVoice waits in Send. Joining the group's components is what the destructor
// undoes.
bool CInstTPVoices::BindVoice(CSoundProcess* process, short lane, void* record) {
    auto* voice = static_cast<TPVoice*>(record);
    if (!process || !InVoices(voice))
        return false;
    voice->m_pProcess = process;
    voice->m_lane = lane;
    process->AddComponent(this);
    return true;
}

// Marks the record with state -2, so that the next KillReleasedVoices reports it to the host with
// flag 1.
void CInstTPVoices::GetVoiceManager(void* record) {
    if (record)
        static_cast<TPVoice*>(record)->m_state = -2;
}

void CInstTPVoices::RemoveRegistered(CSoundProcess* process) {
    CLockGuard lock(GetSynth());
    // Every record on the group's lanes, not only the first: the group is going away.
    for (TPVoice* v : m_voices) {
        if (v->m_pProcess == process) {
            v->m_pProcess = nullptr;
            v->m_lane = 0;
        }
    }
}

// Called by the group under the audio lock (audio thread included): nothing is allocated.
void CInstTPVoices::VoiceEnded(int voiceId) {
    for (TPVoice* v : m_voices) {
        if (int(Addr32(v)) != voiceId || !v->m_pProcess)
            continue;
        // The record stays in m_voices without a lane; NewVoice can drop it once the limit is
        // reached and it is the oldest.
        v->m_pProcess = nullptr;
        v->m_lane = 0;
    }
}

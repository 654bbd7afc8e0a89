/*
 * Runs a four-lane voice group from its first note to its deletion. The note calls write masks and
 * trigger counts into the data area and set envelope stages through registered pointers;
 * ProcessBlock later reads those stages back to decide when a lane has ended. A lane goes from
 * free to held, then to releasing (neither flag set), then back to free. Once all four are free
 * the group unhooks itself from the engine, components and outputs under the engine lock and
 * deletes itself, so a pointer to it must not be used after that.
 */
#include "engine/sound_process.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/data_area_guard.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_output.h"
#include "model/model_services.h"

void* CSamplePosition::operator new(std::size_t bytes) {
    void* p = ArenaAlloc(bytes);
    // A throwing operator new must not return null: the constructor would still run on it.
    if (!p)
        throw std::bad_alloc();
    return p;
}

void CSamplePosition::operator delete(void* p) noexcept {
    ArenaFree(p);
}

namespace {

constexpr DWORD kAllBits = 0xFFFFFFFFu;

constexpr BYTE kGuardByte = 0x5C;
std::atomic<int> g_guardBytes{0};
std::atomic<int> g_guardBreaches{0};

// The guard is the rest of the block after the area.
void FreeArea(BYTE* data, int size) {
    if (data && g_guardBytes.load(std::memory_order_relaxed) > 0) {
        const BYTE* from = data + size;
        const BYTE* end = data + ArenaBlockSize(data);
        // A damaged area counts as one breach, however many of its bytes changed.
        if (std::any_of(from, end, [](BYTE b) { return b != kGuardByte; }))
            g_guardBreaches.fetch_add(1);
    }
    ArenaFree(data);
}

// The component model lists value outputs with the group they mirror into.
void InstallModelServices() {
    static std::once_flag once;
    std::call_once(once, [] {
        GetModelServices().processAddValueOutput = [](CSoundProcess* p, CInstOutput* o) {
            p->AddValueOutput(o);
        };
        GetModelServices().processRemoveValueOutput = [](CSoundProcess* p, CInstOutput* o) {
            // AddValueOutput accepts duplicates, so the search repeats until no entry for this
            // output is left.
            for (int i = p->m_valueOutputs.Find(o); i >= 0; i = p->m_valueOutputs.Find(o))
                p->m_valueOutputs.RemoveAt(i);
        };
    });
}

} // namespace

CSoundProcess::CSoundProcess(CSynth* synth, int dataSize) : m_pSynth(synth) {
    static std::atomic<std::uint64_t> made{0};
    m_serial = ++made;
    InstallModelServices();
    SetDataSize(dataSize);
    for (int lane = 0; lane < kLaneCount; ++lane) {
        if (DWORD* gate = LaneSlot<DWORD>(kGateOffset, lane))
            *gate = 0;
        if (float* count = LaneSlot<float>(kTriggerCountOffset, lane))
            *count = 0.0f;
    }
}

CSoundProcess::~CSoundProcess() {
    // A group deleted while still listed must not be walked by the next block.
    if (m_pSynth && !m_pSynth->m_closing)
        m_pSynth->RemoveSoundProcess(this);
    // A group deleted without a reset (the engine closing) is still named by the outputs that
    // mirror into it: they let go of it, or their own end would reach into the freed group.
    CArray<CInstOutput*> outputs;
    // Taking the list first keeps a removal made from DetachProcess from shifting entries under
    // the loop. After DetachAll it is already empty.
    outputs.vec().swap(m_valueOutputs.vec());
    for (CInstOutput* o : outputs)
        o->DetachProcess(this);
    // The size must still be the allocated one, because the guard check starts right behind it.
    FreeArea(m_pData, m_dataSize);
    m_pData = nullptr;
}

// Zero or less turns the guard off. Set it before areas are allocated: FreeArea goes by the
// current value, and the tail of an area made while it was 0 was never filled, so it can count as
// a breach.
void SetDataAreaGuardBytes(int bytes) {
    g_guardBytes.store(bytes > 0 ? bytes : 0);
}

int DataAreaGuardBreaches() {
    return g_guardBreaches.load();
}

// The old contents are dropped, not copied, and pointers into them, such as registered release
// addresses, become invalid. Size the area before anything registers. A request for 1000 bytes
// gives 4192.
bool CSoundProcess::SetDataSize(int n) {
    FreeArea(m_pData, m_dataSize);
    m_pData = nullptr;
    m_dataSize = 0;
    // Every lane operation writes into the fixed slots: never smaller than they need.
    if (n < kFirstFreeOffset)
        n = kFirstFreeOffset;
    const int guard = g_guardBytes.load(std::memory_order_relaxed);
    m_pData = static_cast<BYTE*>(ArenaAlloc(std::size_t(n) + std::size_t(guard)));
    if (!m_pData)
        return false;
    // Fills up to the real end of the block, which can lie beyond n + guard, since FreeArea checks
    // the same span.
    if (guard > 0)
        std::memset(m_pData + n, kGuardByte, ArenaBlockSize(m_pData) - std::size_t(n));
    m_dataSize = n;
    return true;
}

// Duplicates are refused so that a reset calls RemoveRegistered once per component.
void CSoundProcess::AddComponent(CInst* c) {
    if (c && m_components.Find(c) < 0)
        m_components.Add(c);
}

void CSoundProcess::AddValueOutput(CInstOutput* o) {
    if (o)
        m_valueOutputs.Add(o);
}

// Envelopes in this list keep a lane alive in ProcessBlock; those added by AddReleaseAddress2
// follow attack and release but have no say in the end.
void CSoundProcess::AddReleaseAddress(float* stage, int lane, bool holdWhileHeld, int* fastRelease) {
    if (ValidLane(lane) && stage && m_bAllowRelease && m_bInit)
        m_releaseAddresses[lane].Add({stage, BYTE(holdWhileHeld ? 1 : 0), fastRelease});
}

void CSoundProcess::AddReleaseAddress2(float* stage, int lane, bool holdWhileHeld, int* fastRelease) {
    if (ValidLane(lane) && stage && m_bAllowRelease && m_bInit)
        m_releaseAddresses2[lane].Add({stage, BYTE(holdWhileHeld ? 1 : 0), fastRelease});
}

// A match does not mean the lane is in use: untouched lanes hold note 1 and released ones note 0.
short CSoundProcess::FindLaneByNote(int note) const {
    for (short lane = 0; lane < kLaneCount; ++lane)
        if (m_note[lane] == WORD(note))
            return lane;
    return -1;
}

short CSoundProcess::FindLaneByVoice(int voiceId) const {
    for (short lane = 0; lane < kLaneCount; ++lane)
        if (m_voiceId[lane] == voiceId)
            return lane;
    return -1;
}

short CSoundProcess::FindFreeLane() const {
    for (short lane = 0; lane < kLaneCount; ++lane)
        if (m_free[lane])
            return lane;
    return -1;
}

void CSoundProcess::SetLaneMasks(int lane, DWORD active, DWORD gate) {
    if (DWORD* a = LaneSlot<DWORD>(kActiveOffset, lane))
        *a = active;
    if (DWORD* g = LaneSlot<DWORD>(kGateOffset, lane))
        *g = gate;
}

// The count runs on through a lane's life: StartLane sets 1, a following AttackLane makes it 2, a
// restrike during release 3, and the lane's end puts it back to 0.
void CSoundProcess::AddToTriggerCount(int lane, float amount) {
    if (float* count = LaneSlot<float>(kTriggerCountOffset, lane))
        *count += amount;
}

void CSoundProcess::SetStageAll(int lane, float stage) {
    for (CReleaseAddress& r : m_releaseAddresses[lane])
        *r.m_pStage = stage;
    for (CReleaseAddress& r : m_releaseAddresses2[lane])
        *r.m_pStage = stage;
}

void CSoundProcess::StartLane(short lane, bool addToEngine) {
    if (!ValidLane(lane))
        return;
    // The lane must be taken before the group joins the engine's list: ProcessBlock deletes a
    // group whose four lanes are all free.
    m_held[lane] = 1;
    m_free[lane] = 0;
    SetLaneMasks(lane, kAllBits, kAllBits);
    if (float* count = LaneSlot<float>(kTriggerCountOffset, lane))
        *count = 1.0f;
    if (m_pSynth && addToEngine) {
        m_pSynth->Lock();
        m_pSynth->AddSoundProcess(this);
        m_pSynth->Unlock();
    }
}

void CSoundProcess::AttackLane(short lane, int note, int velocity, int tag, float finePitch, float pan) {
    if (!ValidLane(lane))
        return;
    m_finePitch[lane] = finePitch;
    m_pan[lane] = pan;
    m_tag[lane] = float(tag);
    m_velocity[lane] = BYTE(velocity);
    m_note[lane] = BYTE(note);
    m_held[lane] = 1;
    m_free[lane] = 0;
    SetLaneMasks(lane, kAllBits, kAllBits);
    AddToTriggerCount(lane, 1.0f);
    SetStageAll(lane, kStageAttack);
}

void CSoundProcess::UpdateLane(short lane, int note, int velocity, int tag, float finePitch, float pan) {
    if (!ValidLane(lane))
        return;
    if (BYTE(velocity) == 0) {
        // A velocity of 0 asks the envelopes for a fast release; the lane itself stays as it is.
        for (auto* list : {&m_releaseAddresses[lane], &m_releaseAddresses2[lane]})
            for (CReleaseAddress& r : *list)
                if (r.m_pFastRelease)
                    *r.m_pFastRelease = int(kAllBits);
        return;
    }
    // Read before the flags below are overwritten. Only a lane in release is triggered again; a
    // held one takes the new note and values while its envelopes run on.
    const bool releasing = !m_free[lane] && !m_held[lane];
    m_finePitch[lane] = finePitch;
    m_pan[lane] = pan;
    m_tag[lane] = float(tag);
    m_velocity[lane] = BYTE(velocity);
    m_note[lane] = BYTE(note);
    m_held[lane] = 1;
    m_free[lane] = 0;
    SetLaneMasks(lane, kAllBits, kAllBits);
    if (releasing) {
        AddToTriggerCount(lane, 1.0f);
        SetStageAll(lane, kStageAttack);
    }
}

// Only the gate drops; the active mask stays set until ProcessBlock ends the lane. The free flag
// is cleared even on a lane that was free, so the next block ends that one too.
void CSoundProcess::ReleaseLane(short lane) {
    if (!ValidLane(lane))
        return;
    if (DWORD* gate = LaneSlot<DWORD>(kGateOffset, lane))
        *gate = 0;
    m_note[lane] = 0;
    m_finePitch[lane] = 0.0f;
    m_pan[lane] = 0.0f;
    m_tag[lane] = 0.0f;
    m_held[lane] = 0;
    m_free[lane] = 0;
    // Stage 3.0 moves to 4.0, while 4.3 is left where it is. The comparison is in double, so a
    // stored 4.2f, slightly below 4.2, still moves back to 4.0.
    for (auto* list : {&m_releaseAddresses[lane], &m_releaseAddresses2[lane]})
        for (CReleaseAddress& r : *list)
            if (double(*r.m_pStage) < kStageReleaseLimit)
                *r.m_pStage = kStageRelease;
}

void CSoundProcess::ReleaseAllLanes() {
    for (short lane = 0; lane < kLaneCount; ++lane)
        ReleaseLane(lane);
}

// Acts only on a lane in release. Stages below 4.0 are raised to it and later ones kept, so unlike
// ReleaseLane it never moves an envelope back.
void CSoundProcess::ReapplyRelease(short lane) {
    if (!ValidLane(lane) || m_held[lane] || m_free[lane])
        return;
    for (auto* list : {&m_releaseAddresses[lane], &m_releaseAddresses2[lane]})
        for (CReleaseAddress& r : *list)
            *r.m_pStage = std::max(*r.m_pStage, kStageRelease);
}

void CSoundProcess::ProcessBlock(int /*frames*/) {
    for (int lane = 0; lane < kLaneCount; ++lane) {
        if (m_free[lane])
            continue;
        const bool held = m_held[lane] != 0;
        CArray<CReleaseAddress>& holding = m_releaseAddresses[lane];
        bool ended;
        // Without holding envelopes a lane ends as soon as it is not held. Otherwise all of them
        // must have reached 4.5: stages 4.6 and 4.0 keep it running. A finished envelope with the
        // hold flag also keeps it while the note is held; without that flag a held lane can end.
        if (holding.IsEmpty()) {
            ended = !held;
        } else {
            ended = true;
            for (int i = 0; i < holding.GetSize() && ended; ++i) {
                const CReleaseAddress& r = holding[i];
                if (double(*r.m_pStage) < kStageFinished)
                    ended = false;
                else if (r.m_bHoldWhileHeld)
                    ended = !held;
            }
        }
        if (!ended)
            continue;
        if (DWORD* active = LaneSlot<DWORD>(kActiveOffset, lane))
            *active = 0;
        if (float* count = LaneSlot<float>(kTriggerCountOffset, lane))
            *count = 0.0f;
        // Reported before the lane is marked free, which is what stops DetachAll from reporting
        // the same voice again.
        if (m_pOwner && m_voiceId[lane] != 0) {
            m_pOwner->VoiceEnded(m_voiceId[lane]);
            if (g_hostMode)
                m_voiceId[lane] = 0;
        }
        m_free[lane] = 1;
        // Clearing keeps the list's storage: nothing is freed on the audio thread here.
        holding.RemoveAll();
    }
    // This deletes the group, so no member may be touched afterwards, here or in the caller.
    if (m_free[0] && m_free[1] && m_free[2] && m_free[3])
        DetachAll(nullptr);
}

void CSoundProcess::ClearReleaseAddresses() {
    for (int lane = 0; lane < kLaneCount; ++lane) {
        m_releaseAddresses[lane].RemoveAll();
        m_releaseAddresses2[lane].RemoveAll();
    }
}

// Returns with the engine lock held when there is an engine; the caller must unlock. Leaving the
// engine's list comes first, so no block runs a half-detached group. The excepted component is not
// called, but is dropped from the list like the others.
void CSoundProcess::ResetLocked(CInst* except) {
    if (m_pSynth) {
        m_pSynth->Lock();
        m_pSynth->RemoveSoundProcess(this);
    }
    // The lists are taken first: a component told may call back into the group.
    CArray<CInst*> components;
    components.vec().swap(m_components.vec());
    for (CInst* c : components)
        if (c != except)
            c->RemoveRegistered(this);
    CArray<CInstOutput*> outputs;
    outputs.vec().swap(m_valueOutputs.vec());
    for (CInstOutput* o : outputs)
        o->DetachProcess(this);
    ClearReleaseAddresses();
}

// The group survives with its data area and lane state, and its owner is not told of any voice.
void CSoundProcess::Reset(CInst* except) {
    ResetLocked(except);
    if (m_pSynth)
        m_pSynth->Unlock();
}

void CSoundProcess::DetachAll(CInst* except) {
    ResetLocked(except);
    // A free lane's voice has ended and was reported then (its id stays outside host mode):
    // one end per voice.
    if (m_pOwner)
        for (int lane = 0; lane < kLaneCount; ++lane)
            if (m_voiceId[lane] != 0 && !m_free[lane])
                m_pOwner->VoiceEnded(m_voiceId[lane]);
    // The member is gone after the delete, so the pointer is copied to release the lock, which
    // stays held while the destructor runs.
    CSynth* synth = m_pSynth;
    delete this;
    if (synth)
        synth->Unlock();
}

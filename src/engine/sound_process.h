// A voice group: one instance of the data the compiled audio program works on, four voices
// wide (one per SSE lane), with the per-lane state of the voices that play in it.
#pragma once
#include <cstddef>

#include "platform/arena/arena.h"
#include "platform/base/containers.h"
#include "platform/base/win_types.h"

class CInst;
class CInstOutput;
class CSynth;

// Fixed four-lane slots of every data area; component slots follow from kFirstFreeOffset.
inline constexpr int kGateOffset = 4112;
inline constexpr int kTriggerCountOffset = 4128;
inline constexpr int kVoiceStartOffset = 4144;
inline constexpr int kSamplePositionOffset = 4160;
inline constexpr int kActiveOffset = 4176;
inline constexpr int kFirstFreeOffset = 4192;
inline constexpr int kDefaultDataSize = 120000;
inline constexpr int kLaneCount = 4;

// Envelope stages shared with the poly envelopes.
inline constexpr float kStageAttack = 1.0f;
inline constexpr float kStageRelease = 4.0f;
inline constexpr double kStageReleaseLimit = 4.2; // below it a release moves the stage to 4.0
inline constexpr double kStageFinished = 4.5;

// The engine's running sample position; compiled code loads the float copy from its address,
// so the record lives in the low arena.
class CSamplePosition {
public:
    CSamplePosition() { Clear(); }
    static void* operator new(std::size_t bytes);
    static void operator delete(void* p) noexcept;

    void Clear() {
        m_position = 0.0f;
        m_samples = 0.0;
    }
    void Set(double samples) {
        m_samples = samples;
        m_position = float(samples);
    }
    void Advance(double samples) { Set(m_samples + samples); }

    float m_position;
    double m_samples;
    // PPQ Position components reading the record: a wrapper sets the song position when wanted.
    int m_users = 0;
};
// Compiled code loads the float from the record's own address.
static_assert(offsetof(CSamplePosition, m_position) == 0);

// One lane's element of an envelope's stage variable (and of its fast-release mask) in a
// group's data area. Kept by value in the group's lists, so ending a lane frees nothing.
class CReleaseAddress {
public:
    float* m_pStage = nullptr;
    BYTE m_bHoldWhileHeld = 0;
    int* m_pFastRelease = nullptr;
};

class CSoundProcess : public CObject, public CArenaObject {
public:
    explicit CSoundProcess(CSynth* synth, int dataSize = kDefaultDataSize);
    ~CSoundProcess() override;
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;
    const char* GetRuntimeClassName() const override { return "CSoundProcess"; }

    // Replaces the data area by n zero bytes (16-byte aligned, in the low arena). A size below
    // the fixed slots is raised to kFirstFreeOffset. False when the arena is full: the group
    // then has no data area and its lane operations write nothing.
    bool SetDataSize(int n);
    BYTE* GetData() const { return m_pData; }
    int GetDataSize() const { return m_dataSize; }

    void AddComponent(CInst* c);
    void AddValueOutput(CInstOutput* o);
    void AddReleaseAddress(float* stage, int lane, bool holdWhileHeld, int* fastRelease);
    void AddReleaseAddress2(float* stage, int lane, bool holdWhileHeld, int* fastRelease);

    // Lanes are 0 to 3 (others are ignored); -1 when none matches.
    short FindLaneByNote(int note) const;
    short FindLaneByVoice(int voiceId) const;
    short FindFreeLane() const;

    void StartLane(short lane, bool addToEngine);
    void AttackLane(short lane, int note, int velocity, int tag, float finePitch, float pan);
    void UpdateLane(short lane, int note, int velocity, int tag, float finePitch, float pan);
    void ReleaseLane(short lane);
    void ReleaseAllLanes();
    void ReapplyRelease(short lane);

    // Per-block housekeeping (audio thread, under the audio lock). Ends lanes whose holding
    // envelopes have finished; a group whose four lanes are free then deletes itself.
    void ProcessBlock(int frames);
    // Leaves the engine's list and every component, output and release address.
    void Reset(CInst* except);
    // Reset, tells the owner of every voice still stored, and deletes the group.
    void DetachAll(CInst* except);

    // The lane's element of a fixed slot (null without a data area or for a bad lane).
    template <class T> T* LaneSlot(int offset, int lane) const {
        if (!m_pData || lane < 0 || lane >= kLaneCount)
            return nullptr;
        return reinterpret_cast<T*>(m_pData + offset + 4 * lane);
    }

    CInst* m_pOwner = nullptr;
    CSynth* m_pSynth = nullptr;
    // Groups in the order they were made (of any engine): the oldest sorts first.
    std::uint64_t m_serial = 0;
    WORD m_note[kLaneCount] = {1, 1, 1, 1};
    int m_voiceId[kLaneCount] = {};
    WORD m_velocity[kLaneCount] = {100, 100, 100, 100};
    BYTE m_held[kLaneCount] = {};
    BYTE m_free[kLaneCount] = {1, 1, 1, 1};
    BYTE* m_pData = nullptr;
    CArray<CInst*> m_components;
    CArray<CInstOutput*> m_valueOutputs;
    // Holding release addresses, consulted by the end test; the second set only moves to release.
    CArray<CReleaseAddress> m_releaseAddresses[kLaneCount];
    CArray<CReleaseAddress> m_releaseAddresses2[kLaneCount];
    int m_dataSize = 0;
    float m_finePitch[kLaneCount] = {};
    float m_pan[kLaneCount] = {};
    float m_tag[kLaneCount] = {};
    // Release registrations are ignored while either flag is 0. The first is switched by
    // components that pick one of several inputs; the second rides along the per-lane
    // initialisation and is 0 behind inputs whose code is not run.
    BYTE m_bAllowRelease = 1;
    BYTE m_bInit = 1;

private:
    static bool ValidLane(int lane) { return lane >= 0 && lane < kLaneCount; }
    void SetLaneMasks(int lane, DWORD active, DWORD gate);
    void AddToTriggerCount(int lane, float amount);
    void SetStageAll(int lane, float stage);
    void ClearReleaseAddresses();
    // Steps 1 to 4 of Reset, the engine lock left held (when there is an engine).
    void ResetLocked(CInst* except);
};

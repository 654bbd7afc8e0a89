// A voice group: one instance of the data the compiled audio program works on, four voices
// wide (one per SSE lane). The lane operations are added with the voice components.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/win_types.h"

class CInst;
class CSynth;

// Fixed four-lane slots of every data area; component slots follow from kFirstFreeOffset.
inline constexpr int kGateOffset = 4112;
inline constexpr int kTriggerCountOffset = 4128;
inline constexpr int kVoiceStartOffset = 4144;
inline constexpr int kSamplePositionOffset = 4160;
inline constexpr int kActiveOffset = 4176;
inline constexpr int kFirstFreeOffset = 4192;
inline constexpr int kDefaultDataSize = 120000;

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
};

class CSoundProcess : public CObject {
public:
    explicit CSoundProcess(CSynth* synth, int dataSize = kDefaultDataSize);
    ~CSoundProcess() override;
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;
    const char* GetRuntimeClassName() const override { return "CSoundProcess"; }

    // Replaces the data area by n zero bytes (16-byte aligned, in the low arena); false when
    // the arena is full, the group then has no data area.
    bool SetDataSize(int n);
    BYTE* GetData() const { return m_pData; }
    int GetDataSize() const { return m_dataSize; }

    CInst* m_pOwner = nullptr;
    CSynth* m_pSynth = nullptr;
    WORD m_note[4] = {1, 1, 1, 1};
    int m_voiceId[4] = {};
    WORD m_velocity[4] = {100, 100, 100, 100};
    BYTE m_held[4] = {};
    BYTE m_free[4] = {1, 1, 1, 1};
    BYTE* m_pData = nullptr;
    CArray<CInst*> m_components;
    int m_dataSize = 0;
    float m_finePitch[4] = {};
    float m_pan[4] = {};
    float m_tag[4] = {};
};

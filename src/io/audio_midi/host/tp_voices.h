// Voices: the voices a host creates, changes and releases, turned into the voice messages of
// its Voices output with a voice limit, stealing, holding and retriggering.
#pragma once
#include <list>
#include <vector>

#include "engine/host_io.h"
#include "model/inst.h"
#include "platform/arena/arena.h"

class CSoundProcess;

// The host's side: told when the component has finished with a voice.
class CHostVoiceHandler {
public:
    virtual ~CHostVoiceHandler() = default;
    virtual void FinishVoice(int hostHandle, int flag) = 0;
};

// One host voice. Its address is the voice id that travels through Voices to Poly as a 32-bit
// value, so records live in the low arena.
struct TPVoice : public CArenaObject {
    int m_hostHandle = 0;
    const void* m_pParams = nullptr;
    int m_state = 1; // 1 playing, -1 released by the host, -2 released by the engine
    CSoundProcess* m_pProcess = nullptr;
    short m_lane = 0;
};

// Offsets of the values read from the host's voice parameter record (32-bit floats).
inline constexpr int kVoiceKeyOffset = 8;
inline constexpr int kVoiceLevelOffset = 20;
inline constexpr int kVoiceVelocityOffset = 24;
inline constexpr int kVoiceCentsOffset = 28;

class CInstTPVoices : public CInst, public CHostVoiceBinder {
public:
    CInstTPVoices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTPVoices() override;
    const char* GetRuntimeClassName() const override { return "CInstTPVoices"; }
    CString GetHelpText() override { return "Voice events received from Tessvan"; }

    // ---- Host voice operations ----
    TPVoice* NewVoice(const void* params, int hostHandle);
    void ReleaseVoice(TPVoice* voice);
    void FreeVoice(TPVoice* voice);
    void RemoveHeld(TPVoice* voice);
    void KillReleasedVoices();
    void UpdateVoices();

    // ---- Engine and Voices to Poly ----
    void ReleaseAllVoices();
    bool BindVoice(CSoundProcess* process, short lane, void* record) override;
    int VoiceCount() const override { return int(m_voices.size()); }
    int StolenCount() const override { return int(m_heldVoices.size()); }
    void GetVoiceManager(void* record) override;
    void RemoveRegistered(CSoundProcess* process) override;
    // A lane that ended is free for other voices: its record no longer plays there.
    void VoiceEnded(int voiceId) override;
    void AfterLoad() override;
    void Register() override;
    void Unregister() override;
    void Disconnect() override;
    void Reconnect() override;
    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;

    CHostVoiceHandler* m_pHostHandler = nullptr;
    std::list<TPVoice*> m_voices;
    std::vector<TPVoice*> m_heldVoices;

private:
    struct NoteData {
        float note;
        float level;
        BYTE velocity;
    };
    static NoteData ReadParams(const void* params);
    static float Key(const void* params);
    void Finish(const TPVoice* voice, int flag);
    bool InVoices(const TPVoice* voice) const;
    void Send(int kind, TPVoice* target, const NoteData& d);
    void TakeOver(TPVoice* to, TPVoice* from);
    void Attach();
    void Detach();
};

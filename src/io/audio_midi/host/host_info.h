// What a host knows and a schematic cannot (tempo, play state, time signature, positions,
// offline rendering, editor state, sample rate), and what a schematic passes back (latency, an
// internal controller, export defaults). The values are process-wide; a plug-in wrapper sets
// them through the setters below, the stand-alone player never does.
#pragma once
#include <cstdint>
#include <list>

#include "components/value/timers.h"
#include "engine/inst_dyn_base2.h"
#include "model/inst.h"
#include "platform/base/cstring.h"

// Read by compiled code, so kept in the low arena; one set per process.
struct HostValues {
    float tempo;
    float timeSigNumerator;
    float timeSigDenominator;
    float playing;
    float offline;
    float barStart;
    float sampleRate;
    float zero;
};
HostValues& GetHostValues();

// Listener lists, process-wide, in order of joining.
std::list<CInst*>& TempoListeners();
std::list<CInst*>& TimeSigListeners();
std::list<CInst*>& PlayingListeners();
std::list<CInst*>& OfflineListeners();
std::list<CInst*>& SampleRateValueListeners();
std::list<CInst*>& TimingInfoListeners();
std::list<CInst*>& EditorOpenListeners(CSynth* synth);
BYTE GetHostEditorOpen(CSynth* synth);

void SetHostTempo(float tempo);
void SetHostOffline(float offline);
void SetHostTimeSignature(float numerator, float denominator);
void SetHostPlaying(float playing);
void SetHostEditorOpen(CSynth* synth, BYTE open);
void SetHostTimingInfo(float sampleRate, float tempo, int playing, int unused);

// Stream components alive in the process, one count per value: they tell a wrapper which host
// values are wanted. The PPQ Position's count is its engine's song-position record's m_users.
struct HostStreamCounts {
    int tempo = 0;
    int playing = 0;
    int timeSignature = 0;
    int barStart = 0;
};
HostStreamCounts& GetHostStreamCounts();

// A stream component that loads one or two host values into all four lanes; while it lives it
// adds 1 to its user count (when it has one).
class CInstHostValueStream : public CInstDynBase2 {
public:
    CInstHostValueStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const float* first,
                         const float* second, int* users);
    ~CInstHostValueStream() override;

private:
    int* m_pUsers;
};

class CInstTempoFloat : public CInst {
public:
    CInstTempoFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTempoFloat() override;
    const char* GetRuntimeClassName() const override { return "CInstTempoFloat"; }
    CString GetHelpText() override;
    float R2L_GetFloat(int, int) override { return GetHostValues().tempo; }
    void Register() override;
    void Unregister() override;
};

class CInstTempo : public CInstHostValueStream {
public:
    CInstTempo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTempo"; }
    CString GetHelpText() override;
};

class CInstIsPlaying : public CInstHostValueStream {
public:
    CInstIsPlaying(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIsPlaying"; }
};

class CInstTimeSignature : public CInstHostValueStream {
public:
    CInstTimeSignature(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTimeSignature"; }
};

class CInstBarStartPos : public CInstHostValueStream {
public:
    CInstBarStartPos(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBarStartPos"; }
};

// The engine's song position (its float comes first in the record).
class CInstPPQPos : public CInstHostValueStream {
public:
    CInstPPQPos(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPPQPos"; }
};

// Sends at the next 10 ms tick after the host's play state changed.
class CInstIsPlayingBool : public CInstTicker100 {
public:
    CInstIsPlayingBool(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstIsPlayingBool() override;
    const char* GetRuntimeClassName() const override { return "CInstIsPlayingBool"; }
    bool R2L_GetBoolean(int, int) override { return GetHostValues().playing != 0.0f; }
    void SendTick() override;
    void Register() override;
    void Unregister() override;
    BYTE m_marked = 0;
};

// The active voice group's sample position minus the position at its last trigger.
class CInstSamplePos : public CInstDynBase2 {
public:
    CInstSamplePos(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstSamplePos() override;
    const char* GetRuntimeClassName() const override { return "CInstSamplePos"; }
    void UpdateSamplePosition() override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    void Disconnect() override;
    void Reconnect() override;

    // Read by the compiled program: the 32-bit address of the float it reads, and the offset.
    struct Cells {
        std::uint32_t source;
        float startOffset;
    };
    Cells* m_cells = nullptr;
};

class CInstTimeSignatureFloat : public CInst {
public:
    CInstTimeSignatureFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTimeSignatureFloat() override;
    const char* GetRuntimeClassName() const override { return "CInstTimeSignatureFloat"; }
    float R2L_GetFloat(int, int out) override {
        return out == 0 ? GetHostValues().timeSigNumerator : GetHostValues().timeSigDenominator;
    }
    void Register() override;
    void Unregister() override;
};

class CInstOfflineMode : public CInst {
public:
    CInstOfflineMode(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstOfflineMode() override;
    const char* GetRuntimeClassName() const override { return "CInstOfflineMode"; }
    bool R2L_GetBoolean(int, int) override { return GetHostValues().offline != 0.0f; }
    void Register() override;
    void Unregister() override;
};

class CInstVSTEditorOpen : public CInst {
public:
    CInstVSTEditorOpen(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVSTEditorOpen() override;
    const char* GetRuntimeClassName() const override { return "CInstVSTEditorOpen"; }
    bool R2L_GetBoolean(int, int) override { return GetHostEditorOpen(GetSynth()) != 0; }
    void Register() override;
    void Unregister() override;
};

class CInstSampleRate : public CInst {
public:
    CInstSampleRate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstSampleRate() override;
    const char* GetRuntimeClassName() const override { return "CInstSampleRate"; }
    float R2L_GetFloat(int, int) override { return GetHostValues().sampleRate; }
    void SampleRateChanged() override;
    void Register() override;
    void Unregister() override;
};

class CInstTimeInfo : public CInst {
public:
    CInstTimeInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTimeInfo() override;
    const char* GetRuntimeClassName() const override { return "CInstTimeInfo"; }
    float R2L_GetFloat(int, int out) override;
    bool R2L_GetBoolean(int, int out) override { return out == 2 && m_bInfoPlaying; }
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    void SampleRateChanged() override;
    void Register() override;
    void Unregister() override;
    // -1 leaves a value alone; each changed value sends its output.
    void Update(float rate, float tempo, int playing);

    float m_infoTempo = 120.0f;
    float m_infoSampleRate = 44100.0f;
    BYTE m_bInfoPlaying = 0;
};

class CInstVSTDelayCompensation : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstVSTDelayCompensation"; }
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int GetDelay();
    int m_delay = 0;
    BYTE m_bDelaySet = 0;
};

class CInstTPController : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstTPController"; }
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    void AfterLoad() override;
    void Register() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void Publish(const CString& newName, const CString& oldName);
    static constexpr int kHostControllerCode = 12;

    CString m_controllerName;
    float m_controllerValue = 0.0f;
    int m_controllerIndex = -1;
};

class CInstVSTPluginInfo : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstVSTPluginInfo"; }
    bool HasType();
    bool IsTypeZero();
    CString GetPluginName() { return Text(1); }
    CString GetVendorName() { return Text(2); }
    CString GetVersionText();
    CString GetFolder() { return Text(4); }
    CString GetPluginId() { return Text(5); }
    bool GetUseSse();
    bool HasUseSse();

private:
    CString Text(int in);
    bool Linked(int in);
};

// A marker for the host's toolbox; no behaviour of its own.
class CInstKvTP : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstKvTP"; }
};

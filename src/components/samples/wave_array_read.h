// Stream readers of a list of Mems: WIndex picks the wave, Index the sample within it. The
// compiled code reaches the waves through flat arrays (32-bit data pointers, float highest
// indices) read through the addresses of m_pWaveData and m_pWaveMax, so a new list of the same
// layout needs no compile.
#pragma once
#include "components/samples/mem.h"
#include "engine/inst_dyn_base2.h"

class CInstMemArrayToStreamBase : public CInstDynBase2, public CMemReader {
public:
    CInstMemArrayToStreamBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool mono);
    ~CInstMemArrayToStreamBase() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    void Disconnect() override;
    void Reconnect() override;
    void MemDeleted(Mem* mem) override;

    // Takes the list at input 0: registers with each Mem and replaces the per-wave arrays.
    void UpdateArray();
    int WaveCount() const { return m_nWaves; }
    float MaxWave() const { return static_cast<const float*>(m_pMaxWave)[0]; }

    MemArray* m_mems = nullptr;
    void* m_pVectorBlock = nullptr;
    void* m_pMaxWave = nullptr;   // four float lanes: the highest wave index
    float* m_pWaveMax = nullptr;  // per wave: highest sample index
    DWORD* m_pWaveData = nullptr; // per wave: 32-bit data address, 0 for none
    int m_nChannels = 2;

protected:
    // Highest sample index of a wave for this reader; below 0 when it has no whole element.
    int HighestIndex(const Mem* mem) const;
    // The code text for the current channel count.
    CString MakeText() const;
    // Empties the slot of each entry that is mem (all of them for null).
    void ClearSlots(Mem* mem);
    void SetMaxWave(float value);
    // Frees both per-wave arrays; the caller holds the lock when the code may run.
    void FreeArrays();

    bool m_mono;
    int m_nWaves = 0;
};

// Wave Array Read (452): mono or stereo waves to Left and Right; lanes outside the list give 0.
class CInstMemArrayToStream2 : public CInstMemArrayToStreamBase {
public:
    CInstMemArrayToStream2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMemArrayToStream2"; }
    CString GetTypeName() override { return "Wave Array Read"; }
    CString GetHelpText() override {
        return "Reads samples from a wave array. You can specify the index of the wave as well as the sample "
               "index within that wave.";
    }
};

// Wave Array Mono Read (363): mono waves to one output; starts with two waves of its own.
class CInstMemArrayToStream : public CInstMemArrayToStreamBase {
public:
    static constexpr int kBuiltInSize = 256;

    CInstMemArrayToStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMemArrayToStream() override;
    const char* GetRuntimeClassName() const override { return "CInstMemArrayToStream"; }
    CString GetTypeName() override { return "Wave Array Mono Read"; }
    CString GetHelpText() override { return "Reads samples from an array of mono waves."; }

    float* m_pRamp = nullptr; // i / 256
    float* m_pSine = nullptr; // sin(i / 256 x 3.1415)
};

void RegisterWaveArrayReadComponents();

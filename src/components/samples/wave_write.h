// Stream writers into a Mem: lane 0 of the value stream is stored at lane 0 of the index stream
// (a float, a stereo frame or a byte) while the inputs pass through to the outputs. The compiled
// code reads the buffer through the addresses of m_pWaveData, m_maxIndex and m_maxIndexVec.
#pragma once
#include "components/samples/mem.h"
#include "engine/inst_dyn_base2.h"

class CInstWaveWriteBase : public CInstDynBase2, public CMemReader {
public:
    // Writes into the wave it holds: once per sample.
    bool KeepsStateInComponent() const override { return true; }
    enum Kind { kMono, kStereo, kByte };

    CInstWaveWriteBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, Kind kind);
    ~CInstWaveWriteBase() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    // The engine's re-initialisation after edits: take the inputs again as after loading.
    void StopPlayback() override { AfterLoad(); }
    void Disconnect() override;
    void Reconnect() override;
    void MemDeleted(Mem* mem) override;

    // Takes the Mem at input 0 and registers with it (a Mem already held is not read again).
    void UpdateMem();
    // The code text for this writer's fields.
    CString MakeText() const;

    BYTE* m_pWaveData = nullptr;
    int m_nBytes = 0;
    int m_maxIndex = 0;
    void* m_pVectorBlock = nullptr;
    void* m_maxIndexVec = nullptr; // 16-byte aligned four lanes
    Mem* m_pMem = nullptr;

protected:
    void SetFields(BYTE* data, int bytes, int highest);
    int StreamInputs() const { return m_kind == kStereo ? 3 : 2; }

    Kind m_kind;
};

class CInstMonoWaveWrite1 : public CInstWaveWriteBase {
public:
    CInstMonoWaveWrite1(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveWriteBase(synth, parent, symbol, x, y, kMono) {}
    const char* GetRuntimeClassName() const override { return "CInstMonoWaveWrite1"; }
    CString GetTypeName() override { return "Wave Write Mono"; }
    CString GetHelpText() override { return "Writes mono data to memory in a specified location"; }
    using CInstDynBase2::L2R_ReLink;
    void L2R_ReLink(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
};

class CInstMonoWaveWrite : public CInstWaveWriteBase {
public:
    CInstMonoWaveWrite(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveWriteBase(synth, parent, symbol, x, y, kStereo) {}
    const char* GetRuntimeClassName() const override { return "CInstMonoWaveWrite"; }
    CString GetTypeName() override { return "Wave Write Stereo"; }
    CString GetHelpText() override { return "Writes stereo data to memory in a specified location"; }
    using CInstDynBase2::L2R_ReLink;
    void L2R_ReLink(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
};

class CInstMonoWaveWriteByte : public CInstWaveWriteBase {
public:
    CInstMonoWaveWriteByte(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveWriteBase(synth, parent, symbol, x, y, kByte) {}
    const char* GetRuntimeClassName() const override { return "CInstMonoWaveWriteByte"; }
    CString GetTypeName() override { return "Wave Write Byte"; }
    CString GetHelpText() override {
        return "Writes a float value as a byte (8 bit) value to memory in a specified location";
    }
    void InputLinksChanged(int in) override;
    int R2L_GetInt(int id, int out) override;
};

void RegisterWaveWriteComponents();

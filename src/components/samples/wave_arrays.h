// Wave arrays: a resizable array of waves, each in its own buffer, published as a MemArray.
// Wave Array Set fills a slot from a Mem, Wave File Array from a wave file; all waves share the
// array's channel count and are converted on the way in.
#pragma once
#include <vector>

#include "components/samples/mem.h"
#include "model/inst.h"

class CInstWaveArrayBase : public CInst {
public:
    CInstWaveArrayBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWaveArrayBase() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    MemArray* R2L_GetMemArray(int, int) override { return &m_mems; }
    int R2L_GetInt(int id, int out) override;
    // A description of the array on output 0.
    CString R2L_GetString(int id, int out, int flag) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    // A channel count other than 1 or 2, or counts the record cannot hold, are damage.
    void LoadData(CArchive& ar, WORD version) override;

    // A negative N acts as 0.
    void Resize(int id);
    void Delete(int id);
    void SetMono(int id);

    int m_nChannels = 2;
    MemArray m_mems;              // per slot; null for an empty slot
    std::vector<BYTE*> m_buffers; // per slot
    std::vector<int> m_samplesPerChannel;
    std::vector<int> m_rates; // Wave File Array only

protected:
    virtual bool HasRates() const = 0;
    virtual int ChannelOutput() const = 0;
    virtual void Fill(int id) = 0; // the Add or Load trigger at input 5
    void SendIntArrays(int id);
    // Puts the pair into the slot, runs send, then deletes the old Mem and frees its buffer.
    template <class Send> void ReplaceSlot(int index, Mem* mem, BYTE* buffer, Send&& send);
    void ReleaseAll();
};

class CInstMemArraySetAt : public CInstWaveArrayBase {
public:
    using CInstWaveArrayBase::CInstWaveArrayBase;
    const char* GetRuntimeClassName() const override { return "CInstMemArraySetAt"; }
    CString GetTypeName() override { return "Wave Array Set"; }
    CString GetHelpText() override {
        return "Allows you to create a wave array by setting the wave at a particular index";
    }
    std::vector<int>* R2L_GetIntArray(int id, int out) override;

protected:
    bool HasRates() const override { return false; }
    int ChannelOutput() const override { return 2; }
    void Fill(int id) override;
};

class CInstWaveFileMemArray : public CInstWaveArrayBase {
public:
    using CInstWaveArrayBase::CInstWaveArrayBase;
    const char* GetRuntimeClassName() const override { return "CInstWaveFileMemArray"; }
    CString GetTypeName() override { return "Wave File Array"; }
    CString GetHelpText() override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;

protected:
    bool HasRates() const override { return true; }
    int ChannelOutput() const override { return 3; }
    void Fill(int id) override;
};

// Stream components that carry values across samples: a one-sample delay, a mono delay line
// with its buffer inside the component, a pass-through stream delay and a sample counter.
#pragma once
#include "engine/inst_dyn_base2.h"

class CInstDynDelaySample : public CInstDynBase2 {
public:
    CInstDynDelaySample(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynDelaySample"; }
    CString GetTypeName() override { return "Delay by One Sample"; }
    CString GetHelpText() override { return "Delays a signal by one single sample"; }
    static const char* Text();
};

class CInstDynDelay : public CInstDynBase2 {
public:
    static constexpr int kBufferSize = 262144;
    static constexpr int kMaxLength = kBufferSize - 1;

    CInstDynDelay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstDynDelay"; }
    CString GetTypeName() override { return "Delay"; }
    CString GetHelpText() override { return "Delays a mono signal by a specified number of samples"; }
    CString MakeText() const;
    // The buffer and the position.
    bool KeepsStateInComponent() const override { return true; }
    bool SaveState(std::vector<BYTE>* state) const override;
    void RestoreState(const std::vector<BYTE>& state) override;

    using CInstDynBase2::R2L_InitData;
    void R2L_InitData(int id, CPolySection* collector, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_ReLink(int id, int in) override;
    void AfterLoad() override;
    // Takes the length from input 1 (limited to 1 .. 262143), clears the buffer, rewinds.
    void SetLength(int id);

    // Read and written by the compiled code through their absolute addresses.
    int m_position = 0;
    int m_length = 40000;
    float m_buffer[kBufferSize] = {};
};

class CInstStreamDelay : public CInstDynBase2 {
public:
    CInstStreamDelay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStreamDelay"; }
    CString GetTypeName() override { return "Stream Delay"; }
    CString GetHelpText() override { return "Delays a stream by a specified number of samples."; }
    void L2R_TriggerId(int id, int in) override;

    int m_maxDelay = 44100;
};

class CInstMonoCounter : public CInstDynBase2 {
public:
    CInstMonoCounter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoCounter() override;
    const char* GetRuntimeClassName() const override { return "CInstMonoCounter"; }
    CString GetTypeName() override { return "Mono Counter"; }
    CString GetHelpText() override { return "Counter running at sample rate"; }
    CString MakeText() const;
    // The count.
    bool KeepsStateInComponent() const override { return true; }
    bool SaveState(std::vector<BYTE>* state) const override;
    void RestoreState(const std::vector<BYTE>& state) override;
    void L2R_TriggerId(int id, int in) override;

    // Four lanes each, 16-byte aligned inside the low-arena allocations below.
    float* m_step = nullptr;
    float* m_count = nullptr;
    void* m_stepBlock = nullptr;
    void* m_countBlock = nullptr;
};

void RegisterStreamDelayComponents();

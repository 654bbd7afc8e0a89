// Taps that carry stream values back to the triggered world: Mono to Float, Mono to Graph and
// Poly to Graph. Their code writes into fields and buffers of the component (addresses in the
// text), so each instance compiles its own code object.
#pragma once
#include <vector>

#include "engine/inst_dyn_base2.h"

// Mono to Float: the latest sample of a mono stream as a float value.
class CInstMonoToFloat : public CInstDynBase2 {
public:
    CInstMonoToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoToFloat() override;
    const char* GetRuntimeClassName() const override { return "CInstMonoToFloat"; }
    CString GetTypeName() override { return "Mono to Float"; }
    CString GetHelpText() override {
        return "Allows you to take an instant sample of data from a Mono stream";
    }

    void Disconnect() override;
    void Reconnect() override;
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void L2R_ReLink(int id, int in) override;
    bool L2R_AmIRunning(int, int) override { return true; }

    // The sample the compiled code stored last (read without the lock, as one 4-byte load).
    float GetSample();

    float m_sample = 0.0f; // written by the compiled code every sample
    float m_lastSent = 0.0f;
};

// Mono to Graph: a ring of the last N samples of one to eight mono streams, handed out as
// float arrays with the oldest sample first.
class CInstMonoToGraph2 : public CInstDynBase2 {
public:
    static constexpr int kMaxSamples = 44100;
    static constexpr int kMaxChannels = 8;

    CInstMonoToGraph2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoToGraph2() override;
    const char* GetRuntimeClassName() const override { return "CInstMonoToGraph2"; }
    CString GetTypeName() override { return "Mono to Graph"; }
    CString GetHelpText() override;

    void Disconnect() override;
    void Reconnect() override;
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void L2R_ReLink(int id, int in) override;
    bool L2R_AmIRunning(int, int) override { return true; }
    bool KeepsStateInComponent() const override { return true; }
    bool PassesThrough() const override { return true; }
    bool SaveState(std::vector<BYTE>* state) const override;
    void RestoreState(const std::vector<BYTE>& state) override;
    std::size_t CaptureBytes() const { return m_capture ? sizeof(float) * std::size_t(m_channels) * kMaxSamples : 0; }

    int m_channels = 1;
    float* m_capture = nullptr; // channels x 44100 floats in the low arena, written by the code
    std::vector<float> m_copy;
    int m_position = 0; // written by the code
    int m_size = 1024;  // N, read by the code
    int m_lastRetypeId = -1;
    std::vector<float> m_arrays[kMaxChannels];

private:
    void ApplySize(int id);
    void TakeSnapshot(int id);
};

// Poly to Graph: the first 2048 samples of the voice in lane 0 of a poly stream.
class CInstPolyToGraph : public CInstDynBase2 {
public:
    static constexpr int kEntries = 2048;

    CInstPolyToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyToGraph() override;
    const char* GetRuntimeClassName() const override { return "CInstPolyToGraph"; }
    CString GetTypeName() override { return "Poly to Graph"; }
    CString GetHelpText() override {
        return "Takes only the first 2048 samples from a poly signal and puts them in a float array";
    }

    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void L2R_ReLink(int id, int in) override;

    float* m_table = nullptr; // 2049 entries of four lanes in the low arena, written by the code
    int m_count = kEntries;
    std::vector<float> m_array;
};

// Where a stream relink that reaches a tap goes: the host output, the running audio output, or
// a rebuild of the engine's own program.
void ForwardStreamRelink(CInst* tap, int id);

void RegisterStreamTapComponents();

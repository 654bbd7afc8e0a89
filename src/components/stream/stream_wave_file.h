// Wave File: up to 65536 frames of a 16-bit stereo wave file held in the component and played in
// an endless loop as two mono streams; the samples are saved with the schematic.
#pragma once
#include "engine/inst_dyn_base2.h"

class CWaveFileReader;

class CInstWaveFile : public CInstDynBase2 {
public:
    static constexpr int kMaxFrames = 65536;

    CInstWaveFile(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWaveFile() override;
    const char* GetRuntimeClassName() const override { return "CInstWaveFile"; }
    CString GetTypeName() override { return "Wave File"; }
    // The play position.
    bool KeepsStateInComponent() const override { return true; }
    bool SaveState(std::vector<BYTE>* state) const override;
    void RestoreState(const std::vector<BYTE>& state) override;
    CString MakeText() const;

    void L2R_TriggerId(int id, int in) override;
    void SaveData(CArchive& ar) override;
    // A count below 0 reads as 0; pairs past 65536 are read and dropped. A record shorter than
    // its count throws before anything changes.
    void LoadData(CArchive& ar, WORD version) override;
    // Loads the named file; false when it cannot be read (the previous sound stays).
    bool LoadFile(const CString& name);

    CWaveFileReader* m_pWaveFile = nullptr;
    int m_dataBytes = 0;
    int m_frameCount = 0;
    CString m_fileName;
    // Read by the compiled code through their absolute addresses.
    float m_left[kMaxFrames] = {};
    float m_right[kMaxFrames] = {};
    int m_playPos = 0;

private:
    // Replaces the samples, each one 32-bit store: the audio thread may be playing them.
    void StoreSamples(const float* left, const float* right, int frames);
};

void RegisterStreamWaveFileComponent();

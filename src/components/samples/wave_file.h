// Wave File: a PCM wave file loaded into a float buffer published as a Mem and kept with the
// schematic; and the PCM conversion the wave arrays share.
#pragma once
#include <cstdint>
#include <memory>

#include "components/samples/mem.h"
#include "model/inst.h"

class CRiffWave;

// 16 bits: the signed value / 32767 (so -32768 reads slightly below -1).
inline float Pcm16ToFloat(const BYTE* p) {
    return float(double(std::int16_t(std::uint16_t(p[0] | p[1] << 8))) / 32767.0);
}
inline int Pcm16Value(const BYTE* p) {
    return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
}
// 24 bits: the value / 2^23.
inline float Pcm24ToFloat(const BYTE* p) {
    const std::int32_t v =
        std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
    return float(double(v) * (1.0 / 256.0) * (1.0 / 8388608.0));
}
// The bytes of count values of the given width (16 or 24 bits) as floats.
void ConvertPcm(const BYTE* src, int bits, int count, float* dest);

// Reads the data chunk of an open wave file (16 or 24 bits) into a new Mem buffer: at most
// maxValues values, only those actually read. Null when the buffer cannot be made; values
// receives the count converted.
BYTE* ReadPcmValues(CRiffWave& wave, int bits, long long maxValues, int* values);

class CInstWaveFileMem : public CInst {
public:
    enum Status {
        statusEmpty = 0,
        statusLoading = 1,
        statusLoaded = 2,
        statusBadFile = 3,
        statusBadFormat = 4
    };

    CInstWaveFileMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWaveFileMem() override;
    const char* GetRuntimeClassName() const override { return "CInstWaveFileMem"; }
    CString GetTypeName() override { return "Wave File"; }
    CString GetHelpText() override { return "Loads and stores a wave file"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int, int) override { return m_buffer.GetMem(); }
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    // The value count is checked against the bytes left before anything is made.
    void LoadData(CArchive& ar, WORD version) override;

    // The text of input 0 resolved against the engine's data folder.
    CString ResolvePath(const CString& text);
    void LoadFile(int id);
    void DeleteWave(int id);

    std::unique_ptr<CRiffWave> m_pRiffWave;
    int m_dataSize = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_valueCount = 0;
    CString m_path;
    CMemHolder m_buffer;
    int m_status = statusEmpty;

private:
    void SetStatus(int status);
};

// Wavetable File: equally long single-cycle waves from a "vawt" file in one float buffer,
// published as a Mem and kept with the schematic.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "components/samples/mem.h"
#include "model/inst.h"

// The header of a "vawt" file; Parse accepts it only when the waves it promises are all there.
struct VawtHeader {
    static constexpr int kBytes = 12;
    std::int32_t samplesPerWave = 0;
    std::int16_t waveCount = 0;
    // The float count, or -1 for a file that is not a usable wavetable: another signature, a
    // product of 0 or below, or fewer sample bytes than promised (fileBytes: the whole file).
    static long long Parse(const BYTE* header, std::size_t headerBytes, std::uint64_t fileBytes,
                           VawtHeader* out);
    // Reads a whole file of fileBytes from its start: a new Mem buffer holding every sample, or
    // null (nothing read into any buffer that is kept); values receives the float count.
    static BYTE* Read(std::FILE* file, std::uint64_t fileBytes, VawtHeader* out, int* values);
};

class CInstWavetableFileMem : public CInst {
public:
    CInstWavetableFileMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstWavetableFileMem"; }
    CString GetTypeName() override { return "Wavetable File"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int, int) override { return m_buffer.GetMem(); }
    int R2L_GetInt(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    // Loads the file; false (nothing changed) when it is missing or no usable wavetable.
    bool LoadFile(const CString& path, int id);

    int m_samplesPerWave = 0;
    int m_waveCount = 0;
    int m_valueCount = 0;
    CMemHolder m_buffer;
    CString m_path;
};

/*
 * Loads a set of equally long waves from disk or from the schematic into one float buffer and
 * publishes it as a Mem. A trigger at input 1 leads through LoadFile, VawtHeader::Read and Parse;
 * the members change only after the whole file has been read, so a failed load keeps the previous
 * set. SaveData and LoadData agree on a record of wave length, float count and raw samples.
 */
#include "components/samples/wavetable_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "components/samples/wave_support.h"
#include "model/connector_types.h"
#include "platform/base/paths.h"

using namespace samples;

namespace {

// Built byte by byte, so neither alignment nor host byte order matters: 00 08 00 00 gives 2048.
std::int32_t Le32(const BYTE* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

} // namespace

long long VawtHeader::Parse(const BYTE* header, std::size_t headerBytes, std::uint64_t fileBytes,
                            VawtHeader* out) {
    if (headerBytes < std::size_t(kBytes) || std::memcmp(header, "vawt", 4) != 0)
        return -1;
    VawtHeader h;
    h.samplesPerWave = Le32(header + 4);
    h.waveCount = std::int16_t(std::uint16_t(header[8] | header[9] << 8));
    // The product is 64-bit because it can exceed an int. Both factors are tested as well, since
    // two negative ones give a positive product; the upper limit keeps the bytes plus the slack
    // within an int.
    const long long values = (long long)h.samplesPerWave * h.waveCount;
    if (h.samplesPerWave <= 0 || h.waveCount <= 0 || values > (INT_MAX - kMemBufferSlack) / 4)
        return -1;
    // 2048 samples by 64 waves are 131072 floats, so the file needs at least 12 + 524288 = 524300
    // bytes; a longer file is accepted.
    if (fileBytes < std::uint64_t(kBytes) + std::uint64_t(values) * 4)
        return -1;
    if (out)
        *out = h;
    return values;
}

BYTE* VawtHeader::Read(std::FILE* file, std::uint64_t fileBytes, VawtHeader* out, int* values) {
    *values = 0;
    BYTE header[kBytes];
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    const long long count = Parse(header, got, fileBytes, out);
    BYTE* data = count > 0 ? AllocMemBuffer(int(count * 4)) : nullptr;
    if (!data || std::fread(data, 4, size_t(count), file) != size_t(count)) {
        // Not a wavetable, no room, or the file shrank: no Mem over unread data.
        FreeMemBuffer(data);
        return nullptr;
    }
    KeepSamplesInRange(data, int(count));
    *values = int(count);
    return data;
}

bool CInstWavetableFileMem::LoadFile(const CString& path, int id) {
    const std::string native = paths::ToNative(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::FILE* file = std::fopen(native.c_str(), "rb");
    if (!file)
        return false;
    VawtHeader h;
    int values = 0;
    BYTE* data = VawtHeader::Read(file, std::uint64_t(st.st_size), &h, &values);
    if (!data) {
        std::fclose(file);
        return false;
    }
    std::fclose(file);
    m_path = path;
    // Set before HandOver, whose callback sends the outputs: a receiver that asks R2L_GetInt then
    // gets the new counts.
    m_samplesPerWave = h.samplesPerWave;
    m_waveCount = h.waveCount;
    m_valueCount = values;
    m_buffer.HandOver(GetSynth(), new Mem(data, int(values * 4), 0), data, [&] {
        if (CInstOutput* out = GetOutput(0))
            out->SetType(ctMemMono);
        SendOut(this, 0, id);
        SendOut(this, 1, id);
        SendOut(this, 2, id);
    });
    return true;
}

void CInstWavetableFileMem::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    LoadFile(InString(this, 0, NextTriggerId()), id);
}

int CInstWavetableFileMem::R2L_GetInt(int, int out) {
    return out == 1 ? m_samplesPerWave : out == 2 ? m_waveCount : 0;
}

void CInstWavetableFileMem::SaveData(CArchive& ar) {
    const Mem* mem = m_buffer.GetMem();
    if (!mem) {
        // Two zeros are the record of an empty component; LoadData stops after reading them.
        ar << 0 << 0;
        return;
    }
    ar << m_samplesPerWave << m_valueCount;
    ar.Write(mem->m_pData, UINT(m_valueCount) * 4);
}

void CInstWavetableFileMem::LoadData(CArchive& ar, WORD) {
    int samplesPerWave = 0, count = 0;
    ar >> samplesPerWave >> count;
    if (count <= 0)
        return;
    ar.CheckAvailable(ULONGLONG(count) * 4);
    BYTE* data = count <= (INT_MAX - kMemBufferSlack) / 4 ? AllocMemBuffer(count * 4) : nullptr;
    if (!data) { // a sound record: pass over it and go on without a wavetable
        SkipRecordBytes(ar, ULONGLONG(count) * 4);
        ReportMemBufferFailure(int(std::min<long long>(count * 4LL, INT_MAX)));
        return;
    }
    try {
        ar.ReadExact(data, size_t(count) * 4);
    } catch (...) {
        // No Mem owns the buffer yet, so it is freed here before the exception goes on.
        FreeMemBuffer(data);
        throw;
    }
    KeepSamplesFinite(data, count);
    m_samplesPerWave = samplesPerWave;
    m_valueCount = count;
    // The wave count is not in the record: 131072 floats at 2048 per wave give 64. The test avoids
    // a division by a zero wave length.
    m_waveCount = samplesPerWave > 0 ? count / samplesPerWave : 0;
    m_buffer.HandOver(new Mem(data, count * 4, 0), data, nullptr, 0, 0);
    if (CInstOutput* out = GetOutput(0))
        out->SetType(ctMemMono);
}

/*
 * Loads a PCM wave file into a float buffer, publishes it as a Mem and stores the samples with the
 * schematic. A load trigger opens the file, checks the bit width, converts the data chunk and
 * hands Mem and buffer to m_buffer, whose callback sends outputs 0 to 3. Rate, channels and value
 * count are set before that, since receivers pull them during the sends. Each stage reports itself
 * through the status on output 4, and a load that fails leaves the previous wave in place.
 */
#include "components/samples/wave_file.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "common/parse_path.h"
#include "components/samples/wave_support.h"
#include "engine/synth.h"
#include "platform/base/archive.h"
#include "platform/base/paths.h"
#include "platform/wave/riff_wave.h"

using namespace samples;

// Every width other than 16 is read as 24 bits, so callers must check the width first. count is in
// single values, not frames.
void ConvertPcm(const BYTE* src, int bits, int count, float* dest) {
    if (bits == 16)
        for (int i = 0; i < count; ++i)
            dest[i] = Pcm16ToFloat(src + 2 * i);
    else
        for (int i = 0; i < count; ++i)
            dest[i] = Pcm24ToFloat(src + 3 * i);
}

// The buffer has room for maxValues, yet *values may end up lower when the file is short; the Mem
// must be sized from *values. The caller takes over the buffer. bits must be 16 or 24, since the
// width is used as a divisor.
BYTE* ReadPcmValues(CRiffWave& wave, int bits, long long maxValues, int* values) {
    *values = 0;
    const int width = bits / 8;
    if (maxValues < 0 || maxValues > (INT_MAX - kMemBufferSlack) / 4)
        return nullptr;
    BYTE* data = AllocMemBuffer(int(maxValues * 4));
    if (!data)
        return nullptr;
    float* out = reinterpret_cast<float*>(data);
    wave.Rewind();
    // In pieces, so that nothing is sized from the header and only what was read is converted.
    std::vector<BYTE> piece(size_t(width) * 16384);
    long long done = 0;
    while (done < maxValues) {
        const long long want = std::min<long long>(maxValues - done, 16384);
        std::uint32_t got = 0;
        wave.Read(piece.data(), std::uint32_t(want * width), &got);
        const int n = int(got / std::uint32_t(width));
        ConvertPcm(piece.data(), bits, n, out + done);
        done += n;
        // A short read means the end of the data; a value cut off there was already dropped by the
        // division.
        if (got < std::uint32_t(want * width))
            break;
    }
    *values = int(done);
    return data;
}

CInstWaveFileMem::CInstWaveFileMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstWaveFileMem::~CInstWaveFileMem() = default;

// The status is stored before the send, so a receiver that pulls output 4 gets the new one.
void CInstWaveFileMem::SetStatus(int status) {
    m_status = status;
    SendOut(this, 4, NextTriggerId());
}

CString CInstWaveFileMem::ResolvePath(const CString& text) {
    CSynth* synth = GetSynth();
    const CString folder = synth ? synth->GetDataFolder() : CString();
    if (folder.IsEmpty()) // nothing to resolve against: the name is opened as it stands
        return text;
    return ResolveDataPath(text, folder);
}

void CInstWaveFileMem::LoadFile(int id) {
    m_pRiffWave = std::make_unique<CRiffWave>();
    const CString text = InString(this, 0, NextTriggerId());
    WaveFormat format;
    if (m_pRiffWave->Open(ResolvePath(text), &format, CRiffWave::modeRead) != 0) {
        SetStatus(statusBadFile);
        return;
    }
    SetStatus(statusLoading);
    m_path = text;
    const int bits = format.bitsPerSample;
    if (bits != 16 && bits != 24) {
        m_pRiffWave->Close();
        SetStatus(statusBadFormat);
        return;
    }
    const std::uint32_t dataSize = m_pRiffWave->DataSize();
    int values = 0;
    // A data chunk of 6000 bytes at 24 bits asks for at most 2000 values, which output 3 reports
    // as 1000 samples when there are two channels.
    BYTE* data = ReadPcmValues(*m_pRiffWave, bits, dataSize / std::uint32_t(bits / 8), &values);
    if (!data) { // more samples than the arena holds: the previous wave stays
        m_pRiffWave->Close();
        SetStatus(statusBadFile);
        return;
    }
    m_sampleRate = int(format.samplesPerSec);
    m_channels = format.channels;
    m_dataSize = int(std::min<std::uint32_t>(dataSize, INT_MAX));
    m_valueCount = values;
    m_buffer.HandOver(GetSynth(), new Mem(data, values * 4, m_channels), data, [&] {
        for (int out = 0; out < 4; ++out)
            SendOut(this, out, id);
    });
    SetStatus(statusLoaded);
    m_pRiffWave->Close();
}

void CInstWaveFileMem::DeleteWave(int id) {
    // Zeroed before HandOver, because its callback sends the outputs that read these members.
    m_valueCount = m_sampleRate = m_channels = 0;
    m_buffer.HandOver(GetSynth(), nullptr, nullptr, [&] {
        for (int out = 0; out < 4; ++out)
            SendOut(this, out, id);
    });
    SetStatus(statusEmpty);
}

void CInstWaveFileMem::L2R_TriggerId(int id, int in) {
    if (in == 1)
        LoadFile(id);
    else if (in == 2)
        DeleteWave(id);
}

int CInstWaveFileMem::R2L_GetInt(int, int out) {
    switch (out) {
    case 1:
        return m_sampleRate;
    case 2:
        return m_channels;
    case 3:
        return m_channels > 0 ? m_valueCount / m_channels : 0;
    case 4:
        return m_status;
    default:
        return 0;
    }
}

void CInstWaveFileMem::AfterLoad() {
    SendOut(this, 0, NextTriggerId());
}

void CInstWaveFileMem::SaveData(CArchive& ar) {
    Mem* mem = m_buffer.GetMem();
    const int count = mem ? m_valueCount : 0;
    ar << m_sampleRate << m_channels << count;
    if (count > 0)
        ar.Write(mem->m_pData, UINT(count) * 4);
}

// The status is set directly and not through SetStatus, so nothing is sent while the record is
// being read; AfterLoad sends output 0 later.
void CInstWaveFileMem::LoadData(CArchive& ar, WORD) {
    int rate = 0, channels = 0, count = 0;
    ar >> rate >> channels >> count;
    m_sampleRate = rate;
    m_channels = channels;
    if (count <= 0) {
        m_valueCount = 0;
        m_status = statusEmpty;
        return;
    }
    ar.CheckAvailable(ULONGLONG(count) * 4);
    // Keeps count * 4 plus the slack within an int for the allocation below.
    if (count > (INT_MAX - kMemBufferSlack) / 4)
        throw CArchiveException(CArchiveException::badSchema, "wave too large");
    BYTE* data = AllocMemBuffer(count * 4);
    if (!data) { // the record is sound: pass over it and go on without a wave
        SkipRecordBytes(ar, ULONGLONG(count) * 4);
        m_valueCount = 0;
        m_status = statusEmpty;
        m_buffer.HandOver(nullptr, nullptr, nullptr, 0, 0);
        ReportMemBufferFailure(count * 4);
        return;
    }
    try {
        ar.ReadExact(data, size_t(count) * 4);
    } catch (...) {
        // The buffer has not been handed to m_buffer yet, so it is freed here.
        FreeMemBuffer(data);
        throw;
    }
    KeepSamplesFinite(data, count);
    m_valueCount = count;
    m_status = statusLoaded;
    m_buffer.HandOver(new Mem(data, count * 4, channels), data, nullptr, 0, 0);
}

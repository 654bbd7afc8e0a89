/*
 * Finds the sample data of a RIFF wave file and hands it out piece by piece. Open and OpenMemory
 * both produce a stdio stream, so parsing and reading are the same for a file and for memory.
 * Parse runs the chunk walk, whose callback notes the format and the place of the data; Read then
 * works from those and its own position. An open that fails to parse closes the stream again.
 */
#include "platform/wave/wave_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int.
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// An offset too large for fseek's long fails here instead of being cut, and a short read counts as
// a failure.
bool ReadAt(std::FILE* f, std::uint64_t pos, void* dest, std::size_t bytes) {
    if (pos > std::uint64_t(LONG_MAX) || std::fseek(f, long(pos), SEEK_SET) != 0)
        return false;
    return std::fread(dest, 1, bytes, f) == bytes;
}

} // namespace

CWaveFileReader::~CWaveFileReader() {
    Close();
}

void CWaveFileReader::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileSize = m_dataStart = 0;
    m_dataSize = m_readPos = 0;
    m_hasFormat = false;
    m_format = WaveFormat();
}

bool CWaveFileReader::Open(const char* path) {
    Close();
    if (!path || !*path)
        return false;
    m_file = std::fopen(path, "rb");
    if (!m_file)
        return false;
    if (!Parse()) {
        Close();
        return false;
    }
    return true;
}

bool CWaveFileReader::OpenMemory(const void* data, std::size_t size) {
    Close();
    if (!data || size == 0)
        return false;
    // fmemopen wants a non-const pointer, but a stream in read mode does not write to the bytes.
    m_file = fmemopen(const_cast<void*>(data), size, "rb");
    if (!m_file)
        return false;
    if (!Parse()) {
        Close();
        return false;
    }
    return true;
}

bool WalkRiffWaveChunks(std::FILE* f, const std::function<bool(const RiffChunk&)>& visit) {
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(f);
    if (end < 12)
        return false;
    const std::uint64_t fileSize = std::uint64_t(end);
    unsigned char header[12];
    if (!ReadAt(f, 0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size may claim more than the file holds: only the bytes present count.
    const std::uint64_t riffEnd = std::min<std::uint64_t>(fileSize, 8 + std::uint64_t(Le32(header + 4)));
    std::uint64_t pos = 12;
    while (pos + 8 <= riffEnd) {
        unsigned char head[8];
        if (!ReadAt(f, pos, head, sizeof head))
            break;
        RiffChunk chunk;
        std::memcpy(chunk.id, head, 4);
        chunk.size = Le32(head + 4);
        chunk.body = pos + 8;
        // The loop condition keeps body within riffEnd, so the difference cannot wrap. With the
        // body at 44, riffEnd 1000 and a stated size of 2000, present is 956.
        chunk.present = std::uint32_t(std::min<std::uint64_t>(chunk.size, riffEnd - chunk.body));
        if (!visit(chunk))
            break;
        // The stated size is used, not the present one, so a chunk that was cut short ends the
        // walk. The 64-bit sum cannot wrap.
        pos = chunk.body + chunk.size + (chunk.size & 1); // chunks are padded to even sizes
    }
    return true;
}

bool ReadRiffBytes(std::FILE* f, std::uint64_t pos, void* dest, std::size_t bytes) {
    return f && ReadAt(f, pos, dest, bytes);
}

// Succeeds on a data chunk alone; a caller that needs the format must also ask HasFormat, as
// CRiffWave does.
bool CWaveFileReader::Parse() {
    bool hasData = false;
    const bool riff = WalkRiffWaveChunks(m_file, [&](const RiffChunk& chunk) {
        // A format chunk with fewer than 16 bytes present is passed over, and a later complete one
        // can still be taken.
        if (std::memcmp(chunk.id, "fmt ", 4) == 0 && chunk.present >= 16 && !m_hasFormat) {
            unsigned char f[16];
            if (!ReadAt(m_file, chunk.body, f, sizeof f))
                return false;
            m_format.formatTag = Le16(f);
            m_format.channels = Le16(f + 2);
            m_format.samplesPerSec = Le32(f + 4);
            m_format.avgBytesPerSec = Le32(f + 8);
            m_format.blockAlign = Le16(f + 12);
            m_format.bitsPerSample = Le16(f + 14);
            m_hasFormat = true;
        } else if (std::memcmp(chunk.id, "data", 4) == 0 && !hasData) {
            m_dataStart = chunk.body;
            m_dataSize = chunk.present;
            m_readPos = 0;
            hasData = true;
        }
        // A format after the data still counts.
        return !(hasData && m_hasFormat);
    });
    return riff && hasData;
}

bool CWaveFileReader::ResetFile() {
    if (!m_file)
        return false;
    m_readPos = 0;
    return true;
}

std::size_t CWaveFileReader::Read(void* dest, std::size_t bytes) {
    if (!m_file || !dest)
        return 0;
    // m_readPos moves only by bytes really read, so it cannot pass m_dataSize and the difference
    // cannot wrap; at the end it is 0.
    const std::size_t want = std::min<std::size_t>(bytes, m_dataSize - m_readPos);
    // Seeking before each read makes m_readPos the only position that matters, which is why
    // ResetFile just sets it to 0.
    if (want == 0 || std::fseek(m_file, long(m_dataStart + m_readPos), SEEK_SET) != 0)
        return 0;
    const std::size_t got = std::fread(dest, 1, want, m_file);
    m_readPos += std::uint32_t(got);
    return got;
}

/*
 * Handles one wave file at a time, either reading it through a CWaveFileReader or writing it
 * through a stdio stream over a replacement file. In write mode Open puts down a header with
 * provisional sizes, Write appends and counts data bytes, and Close goes back to fill in the sizes
 * before committing the replacement. A failed write is remembered in m_failed, and Close then
 * abandons the replacement. Both open calls close first, so one object can serve several files in
 * turn.
 */
#include "platform/wave/riff_wave.h"

#include <cstring>
#include <unistd.h>
#include <utility>

#include "platform/base/paths.h"

namespace {

// Low byte first whatever the machine's own order, and bits above the 16th are dropped: 0x12345
// gives 45 23.
void Put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Offsets in the written header.
constexpr long kRiffSizeAt = 4, kFactValueAt = 44, kDataSizeAt = 52;
// 12 bytes of RIFF and WAVE, 24 of the format chunk, 12 of the fact chunk and the 8-byte head of
// the data chunk.
constexpr int kHeaderBytes = 56;

} // namespace

CRiffWave::CRiffWave() = default;

CRiffWave::~CRiffWave() {
    Close();
}

bool CRiffWave::IsOpen() const {
    return m_out || (m_reader && m_reader->IsOpen());
}

int CRiffWave::Open(const CString& path, WaveFormat* format, int mode) {
    Close();
    if (mode == modeWrite) {
        if (!format)
            return cannotCreate;
        m_format = *format;
        if (!m_replacement.Begin(paths::ToNative(path)))
            return cannotCreate;
        // The stream gets a duplicate descriptor, so the fclose in Close leaves m_replacement's
        // own one open for Commit.
        const int fd = dup(m_replacement.Fd());
        m_out = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
        if (!m_out) {
            if (fd >= 0)
                close(fd);
            m_replacement.Abandon();
            return cannotCreate;
        }
        m_failed = false;
        unsigned char h[kHeaderBytes] = {};
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, kHeaderBytes - 8);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 16);
        Put16(h + 20, m_format.formatTag);
        Put16(h + 22, m_format.channels);
        Put32(h + 24, m_format.samplesPerSec);
        Put32(h + 28, m_format.avgBytesPerSec);
        Put16(h + 32, m_format.blockAlign);
        Put16(h + 34, m_format.bitsPerSample);
        std::memcpy(h + 36, "fact", 4);
        Put32(h + 40, 4);
        Put32(h + kFactValueAt, 0xffffffffu);
        std::memcpy(h + 48, "data", 4);
        if (std::fwrite(h, 1, sizeof h, m_out) != sizeof h) {
            // Makes the Close below abandon the replacement instead of committing a partial
            // header.
            m_failed = true;
            Close();
            return cannotCreate;
        }
        return ok;
    }
    // The reader answers false both for a file it cannot open and for one it cannot parse; this
    // probe tells the two results apart.
    std::FILE* probe = std::fopen(paths::ToNative(path).c_str(), "rb");
    if (!probe)
        return cannotOpen;
    std::fclose(probe);
    m_reader = std::make_unique<CWaveFileReader>();
    if (!m_reader->Open(paths::ToNative(path).c_str()) || !m_reader->HasFormat()) {
        m_reader.reset();
        return notRiffWave;
    }
    m_format = m_reader->GetFormat();
    if (format)
        *format = m_format;
    return ok;
}

int CRiffWave::OpenMemory(const void* data, std::size_t size, WaveFormat* format) {
    Close();
    m_reader = std::make_unique<CWaveFileReader>();
    if (!m_reader->OpenMemory(data, size) || !m_reader->HasFormat()) {
        m_reader.reset();
        return notRiffWave;
    }
    m_format = m_reader->GetFormat();
    if (format)
        *format = m_format;
    return ok;
}

bool CRiffWave::Close() {
    bool done = true;
    if (m_out) {
        // The data chunk is padded to an even size; then the sizes are filled in.
        bool ok = !m_failed;
        // The pad byte counts in the RIFF size but not in the data size: 5 data bytes give 48 + 6
        // = 54 and 5.
        if (m_written & 1)
            ok = std::fputc(0, m_out) != EOF && ok;
        const std::uint32_t padded = m_written + (m_written & 1);
        unsigned char v[4];
        const std::pair<long, std::uint32_t> sizes[] = {
            {kRiffSizeAt, kHeaderBytes - 8 + padded}, {kFactValueAt, 0}, {kDataSizeAt, m_written}};
        for (const auto& [at, value] : sizes) {
            Put32(v, value);
            ok = ok && std::fseek(m_out, at, SEEK_SET) == 0 && std::fwrite(v, 1, 4, m_out) == 4;
        }
        // The call stands before "&& ok" so that it runs after a failure too; buffered bytes may
        // fail to reach the disk only here.
        ok = std::fflush(m_out) == 0 && ok;
        ok = std::fclose(m_out) == 0 && ok;
        m_out = nullptr;
        if (ok)
            done = m_replacement.Commit();
        else
            m_replacement.Abandon();
        done = done && ok;
    }
    m_written = 0;
    m_reader.reset();
    return done;
}

std::uint32_t CRiffWave::DataSize() const {
    if (m_out)
        return m_written;
    return m_reader ? m_reader->GetDataSize() : 0;
}

bool CRiffWave::Rewind() {
    return m_reader && m_reader->ResetFile();
}

int CRiffWave::Read(void* buffer, std::uint32_t bytes, std::uint32_t* got) {
    std::uint32_t n = 0;
    if (m_reader && buffer)
        n = std::uint32_t(m_reader->Read(buffer, bytes));
    if (got)
        *got = n;
    // The end of the data is no error: the result is still 0 and got tells how little was read.
    return m_reader ? 0 : 1;
}

int CRiffWave::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) {
    std::uint32_t n = 0;
    // The sizes are 32 bits: the data stays below 4 GB.
    if (m_out && buffer && std::uint64_t(m_written) + bytes + kHeaderBytes <= 0xfffffffeu)
        n = std::uint32_t(std::fwrite(buffer, 1, bytes, m_out));
    m_written += n;
    // One short or refused write spoils the file for good, even when later writes succeed.
    if (m_out && n != bytes)
        m_failed = true;
    if (written)
        *written = n;
    return n == bytes ? 0 : 1;
}

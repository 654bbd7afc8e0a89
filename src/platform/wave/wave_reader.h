// A small RIFF wave reader: finds the sample data of a "RIFF"/"WAVE" file and reads its bytes.
// The format chunk is kept for callers that want it but not needed to find the data. Chunk sizes
// that run past the end of the file are cut to the bytes present.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// One chunk met by the walk: its id, where its body starts, the size it states and how many of
// those bytes the file holds.
struct RiffChunk {
    char id[4];
    std::uint64_t body;
    std::uint32_t size;
    std::uint32_t present;
};

// The one chunk walk over a "RIFF"/"WAVE" file: visits the chunks in order, bounded by the stated
// RIFF size and the file's end, skipping the pad byte after odd-sized chunks; visit returns false
// to stop. False when the file is not a RIFF wave file.
bool WalkRiffWaveChunks(std::FILE* file, const std::function<bool(const RiffChunk&)>& visit);
// Reads bytes at an offset of the file; false unless all of them were read.
bool ReadRiffBytes(std::FILE* file, std::uint64_t pos, void* dest, std::size_t bytes);

class CWaveFileReader {
public:
    CWaveFileReader() = default;
    ~CWaveFileReader();
    CWaveFileReader(const CWaveFileReader&) = delete;
    CWaveFileReader& operator=(const CWaveFileReader&) = delete;

    // Opens the file and finds its sample data; false (and nothing open) when the file cannot be
    // read or is not a RIFF wave file with a data chunk.
    bool Open(const char* path);
    // The same on bytes in memory (kept by the caller while the reader is open).
    bool OpenMemory(const void* data, std::size_t size);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Bytes of sample data present in the file.
    std::uint32_t GetDataSize() const { return m_dataSize; }
    bool HasFormat() const { return m_hasFormat; }
    const WaveFormat& GetFormat() const { return m_format; }

    // Back to the first byte of the sample data.
    bool ResetFile();
    // Up to bytes bytes of sample data from the current position; returns how many were read.
    std::size_t Read(void* dest, std::size_t bytes);

private:
    bool Parse();

    std::FILE* m_file = nullptr;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_dataStart = 0;
    std::uint32_t m_dataSize = 0;
    std::uint32_t m_readPos = 0;
    bool m_hasFormat = false;
    WaveFormat m_format;
};

// A wave file opened for reading (through the RIFF reader) or for writing 16-bit style PCM with
// "fmt ", "fact" and "data" chunks, whose sizes are filled in on Close.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/file_replace.h"
#include "platform/wave/wave_reader.h"

class CRiffWave {
public:
    enum Mode { modeRead = 1, modeWrite = 2 };
    // Results of Open.
    enum Result { ok = 0, cannotOpen = 1, notRiffWave = 2, cannotCreate = 3 };

    CRiffWave();
    ~CRiffWave();
    CRiffWave(const CRiffWave&) = delete;
    CRiffWave& operator=(const CRiffWave&) = delete;

    // Read mode: opens a RIFF "WAVE" file with a "fmt " and a "data" chunk (format, when given,
    // receives its format record). Write mode: starts a new file with format's header beside the
    // path; Close puts it in place once complete, so a failed write keeps any old file whole.
    // The path may use '\' or '/'. 0 on success.
    int Open(const CString& path, WaveFormat* format, int mode);
    // Read mode on bytes in memory, kept by the caller while open.
    int OpenMemory(const void* data, std::size_t size, WaveFormat* format);
    // Completes a written file (false when any write failed: the old file stays); closes a read one.
    bool Close();
    bool IsOpen() const;

    const WaveFormat& Format() const { return m_format; }
    // Bytes of sample data the file really holds (read mode) or written so far.
    std::uint32_t DataSize() const;
    // Back to the first sample byte.
    bool Rewind();
    // Reads up to bytes; got receives how many were read. 0 on success.
    int Read(void* buffer, std::uint32_t bytes, std::uint32_t* got);
    // Appends bytes to the data chunk; written receives how many. 0 when all were written.
    int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written);

private:
    std::unique_ptr<CWaveFileReader> m_reader;
    std::FILE* m_out = nullptr;
    CFileReplacement m_replacement;
    bool m_failed = false;
    std::uint32_t m_written = 0;
    WaveFormat m_format;
};

/*
 * Turns the floats of a Mem into a 16-bit PCM wave file when input 1 is triggered. The handler
 * pulls the Mem, path, sample rate and mono switch, makes the target folder and opens the file
 * that TargetPath names. Samples then pass through SampleValue into a small buffer, which is
 * written piece by piece until the data ends or a write fails.
 */
#include "components/samples/save_wave.h"

#include <cmath>

#include "common/program_folders.h"
#include "components/samples/wave_support.h"
#include "platform/wave/riff_wave.h"

using namespace samples;

int CInstWriteWave::SampleValue(float x) {
    const double v = double(x) * 32767.0 + 0.5;
    // NaN fails both comparisons below, and converting it to int is undefined, so it is caught
    // first. An x of 0.5 gives 16384, one of -0.5 gives -16383.
    if (std::isnan(v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32767.0)
        return -32767;
    return int(v);
}

CString CInstWriteWave::TargetPath(const CString& text) {
    const CString folder = GetFolderOfPath(text);
    if (folder.IsEmpty())
        return CString();
    CString name = GetFileNameOfPath(text);
    ReplaceFileExtension(name);
    if (name.IsEmpty())
        return CString();
    return folder + "\\" + name + ".wav";
}

void CInstWriteWave::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    Mem* mem = InMem(this, 0, id);
    if (!mem)
        return;
    const CString text = InString(this, 2, id);
    const CString folder = GetFolderOfPath(text);
    if (folder.IsEmpty())
        return;
    // A folder made now is written into on this same trigger.
    CreateFolderPath(folder);
    const CString target = TargetPath(text);
    if (target.IsEmpty())
        return;
    const int rate = InInt(this, 3, id);
    const int channels = InBoolean(this, 4, id) ? 1 : 2;
    // Whole 4-byte floats only: 10 bytes give 2 values.
    const int values = mem->m_nBytes > 0 ? mem->m_nBytes / 4 : 0;

    WaveFormat format;
    format.formatTag = 1;
    format.channels = std::uint16_t(channels);
    format.samplesPerSec = std::uint32_t(rate);
    format.blockAlign = std::uint16_t(channels * 2);
    format.avgBytesPerSec = std::uint32_t(format.blockAlign) * std::uint32_t(rate);
    format.bitsPerSample = 16;
    CRiffWave wave;
    if (wave.Open(target, &format, CRiffWave::modeWrite) != 0) {
        wave.Close();
        return;
    }
    const float* samples = reinterpret_cast<const float*>(mem->m_pData);
    BYTE piece[4096];
    for (int i = 0; i < values;) {
        int n = 0;
        for (; n < int(sizeof piece / 2) && i < values; ++n, ++i) {
            const int v = SampleValue(samples[i]);
            // Low byte first, as wave files store it.
            piece[2 * n] = BYTE(v);
            piece[2 * n + 1] = BYTE(v >> 8);
        }
        if (wave.Write(piece, std::uint32_t(n * 2), nullptr) != 0)
            break;
    }
    wave.Close();
}

/*
 * Keeps waves in parallel vectors of Mems, float buffers, sample counts and rates, where one index
 * means the same slot in each. Triggers resize the list, empty or fill a slot, or convert the
 * whole list between mono and stereo. New data is built first, put into the members and sent on
 * the outputs so that receivers pull it; the old Mems are deleted only after that. A trigger whose
 * buffer cannot be made therefore leaves the list as it was. Saving writes the samples themselves,
 * so loading needs no source file.
 */
#include "components/samples/wave_arrays.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "components/samples/wave_file.h"
#include "components/samples/wave_support.h"
#include "platform/wave/riff_wave.h"

using namespace samples;

namespace {

// A buffer for count floats, or null (count too large or the arena full).
BYTE* AllocFloats(long long count) {
    // The limit keeps count * 4 plus kMemBufferSlack within an int, so the cast below cannot
    // overflow. A count of 0 passes.
    if (count < 0 || count > (INT_MAX - kMemBufferSlack) / 4)
        return nullptr;
    return AllocMemBuffer(int(count * 4));
}

} // namespace

CInstWaveArrayBase::CInstWaveArrayBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstWaveArrayBase::~CInstWaveArrayBase() {
    ReleaseAll();
}

// The members are swapped out before anything is deleted, so code reached from a delete finds an
// empty list and not one with pointers to waves already gone. Nothing is sent on the outputs.
void CInstWaveArrayBase::ReleaseAll() {
    MemArray mems;
    mems.swap(m_mems);
    std::vector<BYTE*> buffers;
    buffers.swap(m_buffers);
    m_samplesPerChannel.clear();
    m_rates.clear();
    for (size_t i = 0; i < mems.size(); ++i) {
        delete mems[i];
        FreeMemBuffer(buffers[i]);
    }
}

// The caller must have checked the index. Receivers pull the list while send runs and may hold the
// old Mem until then, so it is deleted after the send. Its buffer goes last, because the old Mem
// points into it.
template <class Send> void CInstWaveArrayBase::ReplaceSlot(int index, Mem* mem, BYTE* buffer, Send&& send) {
    Mem* oldMem = m_mems[size_t(index)];
    BYTE* oldBuffer = m_buffers[size_t(index)];
    m_mems[size_t(index)] = mem;
    m_buffers[size_t(index)] = buffer;
    send();
    delete oldMem;
    FreeMemBufferAfterBlock(GetSynth(), oldBuffer);
}

void CInstWaveArrayBase::SendIntArrays(int id) {
    SendOut(this, 1, id);
    if (HasRates())
        SendOut(this, 2, id);
}

// Inputs 1, 2, 5 and 6 act. N at 0, the index at 3 and the source at 4 are pulled when one of
// those acts, so a trigger on them does nothing here.
void CInstWaveArrayBase::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 1:
        Resize(id);
        break;
    case 2:
        Delete(id);
        break;
    case 5:
        Fill(id);
        break;
    case 6:
        SetMono(id);
        break;
    default:
        break;
    }
}

void CInstWaveArrayBase::Resize(int id) {
    const int n = std::max(InInt(this, 0, id), 0);
    const int count = int(m_mems.size());
    if (n == count)
        return;
    // New slots are null with 0 samples and rate 0. All four vectors grow before the first send,
    // because a pull of the description reads m_rates up to the length of m_mems.
    if (n > count) {
        m_mems.resize(size_t(n), nullptr);
        m_buffers.resize(size_t(n), nullptr);
        m_samplesPerChannel.resize(size_t(n), 0);
        m_rates.resize(size_t(n), 0);
        SendOut(this, 0, NextTriggerId());
        SendIntArrays(id);
        return;
    }
    // Going from 5 slots to 3 puts slots 3 and 4 into removed; receivers pull the list of 3 before
    // those two Mems are deleted. The int arrays are cut afterwards, so in between they are longer
    // than m_mems but not shorter.
    MemArray removed(m_mems.begin() + n, m_mems.end());
    std::vector<BYTE*> removedBuffers(m_buffers.begin() + n, m_buffers.end());
    m_mems.resize(size_t(n));
    m_buffers.resize(size_t(n));
    SendOut(this, 0, NextTriggerId());
    for (size_t i = 0; i < removed.size(); ++i) {
        delete removed[i];
        FreeMemBufferAfterBlock(GetSynth(), removedBuffers[i]);
    }
    m_samplesPerChannel.resize(size_t(n));
    m_rates.resize(size_t(n));
    SendIntArrays(id);
}

// The slot is emptied but stays in the list, so the waves behind it keep their index.
void CInstWaveArrayBase::Delete(int id) {
    const int index = InInt(this, 3, id);
    if (index < 0 || index >= int(m_mems.size()))
        return;
    ReplaceSlot(index, nullptr, nullptr, [&] {
        SendOut(this, 0, NextTriggerId());
        m_samplesPerChannel[size_t(index)] = 0;
        m_rates[size_t(index)] = 0;
        SendIntArrays(id);
    });
}

// The converted waves are collected in local arrays and swapped in only when all are done, so
// m_nChannels and the Mems agree at each send. m_samplesPerChannel stays untouched, as folding or
// doubling channels keeps the number of frames.
void CInstWaveArrayBase::SetMono(int id) {
    const bool mono = InBoolean(this, 6, id);
    if (mono == (m_nChannels == 1))
        return;
    const int channels = mono ? 1 : 2;
    MemArray mems(m_mems.size(), nullptr);
    std::vector<BYTE*> buffers(m_mems.size(), nullptr);
    for (size_t i = 0; i < m_mems.size(); ++i) {
        const Mem* old = m_mems[i];
        if (!old)
            continue;
        const float* src = reinterpret_cast<const float*>(old->m_pData);
        // A stereo wave of 1024 bytes has 128 frames and gives 128 mono values; a mono wave of
        // 1024 bytes has 256 values and gives 512.
        const long long values = mono ? old->m_nBytes / 8 : 2LL * (old->m_nBytes / 4);
        BYTE* data = AllocFloats(values);
        if (!data) { // the array stays as it was
            for (size_t k = 0; k < i; ++k) {
                delete mems[k];
                FreeMemBuffer(buffers[k]);
            }
            ReportMemBufferFailure(int(std::min<long long>(values * 4, INT_MAX)));
            return;
        }
        float* dest = reinterpret_cast<float*>(data);
        for (long long k = 0; k < values; ++k)
            dest[k] = mono ? (src[2 * k] + src[2 * k + 1]) / 2 : src[k / 2];
        mems[i] = new Mem(data, int(values * 4), channels);
        buffers[i] = data;
    }
    m_nChannels = channels;
    mems.swap(m_mems);
    buffers.swap(m_buffers);
    SendOut(this, 0, id);
    SendOut(this, ChannelOutput(), id);
    for (size_t i = 0; i < mems.size(); ++i) {
        delete mems[i];
        FreeMemBuffer(buffers[i]);
    }
}

int CInstWaveArrayBase::R2L_GetInt(int, int out) {
    return out == ChannelOutput() ? m_nChannels : 0;
}

CString CInstWaveArrayBase::R2L_GetString(int, int out, int) {
    CString text;
    if (out != 0)
        return text;
    if (m_mems.empty())
        return "Empty wave array";
    text.Format("%d Waves\r\n", int(m_mems.size()));
    text += HasRates() ? "index\tbytes\tsamples\tchannels\trate\r\n" : "index\tbytes\tsamples\tchannels\r\n";
    for (size_t i = 0; i < m_mems.size(); ++i) {
        text.AppendFormat("%d\t\t", int(i));
        // The sample count is worked out from the bytes, not taken from m_samplesPerChannel: 4096
        // bytes in two channels are 4096 / 8 = 512 samples.
        if (const Mem* mem = m_mems[i]) {
            const int channels = mem->m_nChannels;
            const int samples = channels > 0 ? mem->m_nBytes / (channels * 4) : 0;
            text.AppendFormat("%d\t%d\t%d", mem->m_nBytes, samples, channels);
            if (HasRates())
                text.AppendFormat("\t%d", m_rates[i]);
        } else {
            text += "<empty>";
        }
        text += "\r\n";
    }
    return text;
}

void CInstWaveArrayBase::AfterLoad() {
    SendOut(this, 0, NextTriggerId());
}

// LoadData must read in this same order: channel count, slot count, then per slot the value count,
// the floats, the rate if the class has rates, and the samples per channel. An empty slot is a
// value count of 0, so a Mem without values comes back as an empty slot.
void CInstWaveArrayBase::SaveData(CArchive& ar) {
    ar << m_nChannels << int(m_mems.size());
    for (size_t i = 0; i < m_mems.size(); ++i) {
        const Mem* mem = m_mems[i];
        const int values = mem ? mem->m_nBytes / 4 : 0;
        ar << values;
        if (values > 0)
            ar.Write(mem->m_pData, UINT(values) * 4);
        if (HasRates())
            ar << m_rates[i];
        ar << m_samplesPerChannel[i];
    }
}

void CInstWaveArrayBase::LoadData(CArchive& ar, WORD version) {
    ReleaseAll();
    int channels = 2;
    // Records before version 85 carry no channel count and are taken as stereo.
    if (version >= 85)
        ar >> channels;
    if (channels != 1 && channels != 2)
        throw CArchiveException(CArchiveException::badSchema, "wave array: channel count out of range");
    m_nChannels = channels;
    int count = 0;
    ar >> count;
    // Each slot takes at least the 4 bytes of its value count, so 1000 slots need 4000 bytes left.
    if (count < 0 || ULONGLONG(count) * 4 > ar.Remaining())
        throw CArchiveException(CArchiveException::badIndex, "wave array: slot count out of range");
    for (int i = 0; i < count; ++i) {
        int values = 0;
        ar >> values;
        if (values < 0)
            throw CArchiveException(CArchiveException::badIndex, "wave array: value count out of range");
        Mem* mem = nullptr;
        BYTE* data = nullptr;
        if (values > 0) {
            ar.CheckAvailable(ULONGLONG(values) * 4);
            data = AllocFloats(values);
            if (data) {
                try {
                    ar.ReadExact(data, size_t(values) * 4);
                } catch (...) {
                    FreeMemBuffer(data);
                    throw;
                }
                KeepSamplesFinite(data, values);
                mem = new Mem(data, values * 4, m_nChannels);
            } else { // a sound record: the slot stays empty
                // The reading position must still move past the samples, or the fields behind them
                // would be read from sample data.
                SkipRecordBytes(ar, ULONGLONG(values) * 4);
                ReportMemBufferFailure(int(std::min<long long>(values * 4LL, INT_MAX)));
            }
        }
        int rate = 0;
        // Before version 88 neither rate nor sample count is stored: 2000 stereo values then count
        // as 1000 samples, and the rate is 0.
        int samples = values / m_nChannels;
        if (version >= 88) {
            if (HasRates())
                ar >> rate;
            ar >> samples;
        }
        m_mems.push_back(mem);
        m_buffers.push_back(data);
        m_rates.push_back(rate);
        m_samplesPerChannel.push_back(mem ? samples : 0);
    }
}

// ---- Wave Array Set ------------------------------------------------------------------------

std::vector<int>* CInstMemArraySetAt::R2L_GetIntArray(int, int out) {
    return out == 1 ? &m_samplesPerChannel : nullptr;
}

// Copies the Mem at input 4 into the slot, converted to the list's channel count: 2000 stereo
// values become 1000 in a mono list, 1000 mono values become 2000 in a stereo list, and both count
// as 1000 samples per channel. The copy is complete before ReplaceSlot deletes the old Mem, so the
// source may be the wave already in that slot.
void CInstMemArraySetAt::Fill(int id) {
    InInt(this, 0, id); // N is pulled but not used
    const Mem* source = InMem(this, 4, NextTriggerId());
    if (!source)
        return;
    const int index = InInt(this, 3, id);
    if (index < 0 || index >= int(m_mems.size()))
        return;
    const long long sourceValues = source->m_nBytes > 0 ? source->m_nBytes / 4 : 0;
    const bool down = source->m_nChannels == 2 && m_nChannels == 1;
    const bool up = source->m_nChannels == 1 && m_nChannels == 2;
    const long long values = down ? sourceValues / 2 : up ? sourceValues * 2 : sourceValues;
    BYTE* data = AllocFloats(values);
    if (!data) {
        ReportMemBufferFailure(int(std::min<long long>(values * 4, INT_MAX)));
        return;
    }
    const float* src = reinterpret_cast<const float*>(source->m_pData);
    float* dest = reinterpret_cast<float*>(data);
    if (down)
        for (long long i = 0; i < values; ++i)
            dest[i] = (src[2 * i] + src[2 * i + 1]) * 0.5f;
    else if (up)
        for (long long i = 0; i < values; ++i)
            std::memcpy(dest + i, src + i / 2, 4); // bit for bit
    else if (values > 0)
        std::memcpy(dest, src, size_t(values) * 4);
    m_samplesPerChannel[size_t(index)] = int(values / m_nChannels);
    ReplaceSlot(index, new Mem(data, int(values * 4), m_nChannels), data, [&] {
        SendOut(this, 0, id);
        SendOut(this, 1, id);
    });
}

// ---- Wave File Array -----------------------------------------------------------------------

CString CInstWaveFileMemArray::GetHelpText() {
    return "An array of wave files. Set the size of the array then load a wave into each of the slots.\n"
           "All waves in the array must have the same number of channels. You can specify mono or stereo as "
           "an input (default stereo). Files that are loaded which do not match the required number of "
           "channels will be converted.";
}

std::vector<int>* CInstWaveFileMemArray::R2L_GetIntArray(int, int out) {
    return out == 1 ? &m_rates : out == 2 ? &m_samplesPerChannel : nullptr;
}

// Takes PCM of 16 or 24 bits. The members are written only after the file has been read and
// converted, so each early return leaves the slot as it was.
void CInstWaveFileMemArray::Fill(int id) {
    InInt(this, 0, id); // N is pulled but not used
    const CString path = InString(this, 4, id);
    CRiffWave wave;
    WaveFormat format;
    if (wave.Open(path, &format, CRiffWave::modeRead) != 0)
        return;
    const int index = InInt(this, 3, id);
    if (index < 0 || index >= int(m_mems.size()))
        return;
    const int bits = format.bitsPerSample;
    const int fileChannels = format.channels;
    // No channels at all is damage as much as more than two.
    if (fileChannels < 1 || fileChannels > 2 || (bits != 16 && bits != 24))
        return;
    const int width = bits / 8;
    // The whole data chunk: its size is bounded by the file, and only what is read counts.
    std::vector<BYTE> raw;
    try {
        raw.resize(wave.DataSize());
    } catch (const std::bad_alloc&) {
        return;
    }
    std::uint32_t got = 0;
    wave.Rewind();
    wave.Read(raw.data(), std::uint32_t(raw.size()), &got);
    // Only whole values that were really read count: 1001 bytes at 16 bits give 500.
    const long long read = got / std::uint32_t(width);
    const bool down = fileChannels == 2 && m_nChannels == 1;
    const bool up = fileChannels == 1 && m_nChannels == 2;
    const long long values = down ? read / 2 : up ? read * 2 : read;
    BYTE* data = AllocFloats(values);
    if (!data) {
        ReportMemBufferFailure(int(std::min<long long>(values * 4, INT_MAX)));
        return;
    }
    float* dest = reinterpret_cast<float*>(data);
    const BYTE* src = raw.data();
    if (down) {
        // A 16 bit pair is added as integers and divided by 65534, twice 32767, so 32767 and 0
        // give 0.5.
        for (long long i = 0; i < values; ++i) {
            const BYTE* frame = src + 2 * width * i;
            dest[i] = bits == 16
                          ? float(double(Pcm16Value(frame) + Pcm16Value(frame + 2)) / 65534.0)
                          : float((double(Pcm24ToFloat(frame)) + double(Pcm24ToFloat(frame + 3))) / 2.0);
        }
    } else if (up) {
        for (long long i = 0; i < read; ++i) {
            float v = 0.0f;
            ConvertPcm(src + width * i, bits, 1, &v);
            dest[2 * i] = dest[2 * i + 1] = v;
        }
    } else {
        ConvertPcm(src, bits, int(values), dest);
    }
    // Rate and sample count go in first, because the sends in ReplaceSlot let receivers pull
    // outputs 1 and 2.
    m_rates[size_t(index)] = int(format.samplesPerSec);
    m_samplesPerChannel[size_t(index)] = int(values / m_nChannels);
    ReplaceSlot(index, new Mem(data, int(values * 4), m_nChannels), data, [&] {
        SendOut(this, 0, id);
        SendOut(this, 1, id);
        SendOut(this, 2, id);
    });
    wave.Close();
}

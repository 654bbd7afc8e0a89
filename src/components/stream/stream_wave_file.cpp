/*
 * Loads a wave file into two fixed sample arrays and generates the assembly text that plays them
 * on two mono outputs. The constructor builds the text with the addresses of m_left, m_right and
 * m_playPos written in as numbers, so a new sound only has to be stored into the same arrays and
 * the code stays as it is. Loading a file and loading a schematic both end in StoreSamples.
 */
#include "components/stream/stream_wave_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "platform/arena/arena.h"
#include "platform/base/archive.h"
#include "platform/wave/finite_samples.h"
#include "platform/wave/wave_reader.h"

namespace {

CInst* Create(const ComponentCreateArgs& a) {
    return new CInstWaveFile(a.synth, a.parent, a.symbol, a.x, a.y);
}

// A relaxed store keeps a float from being seen half written but sets no order between cells, so
// playback during a load can mix old and new samples.
void Store(float& cell, float value) {
    std::atomic_ref<float>(cell).store(value, std::memory_order_relaxed);
}

} // namespace

CInstWaveFile::CInstWaveFile(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = MakeText();
    BuildCode();
}

CInstWaveFile::~CInstWaveFile() {
    delete m_pWaveFile;
}

// The position counts up without a reset and is masked on use: 65537 becomes index 1, then byte
// offset 4. The loop is therefore 65536 frames long whatever the file's length.
CString CInstWaveFile::MakeText() const {
    const int playPos = int(Addr32(&m_playPos));
    CString t, s;
    auto add = [&](const char* statement) {
        t += statement;
        t += "\r\n";
    };
    auto addFormatted = [&](const char* format, int value) {
        s.Format(format, value);
        add(s.GetString());
    };
    addFormatted("mov eax,%d;", playPos);
    add("mov eax,[eax];");
    add("and eax,65535;");
    add("shl eax,2;");
    // The byte offset is saved because adding the array address overwrites eax. It is popped and
    // pushed again for the right channel, and the last pop leaves the stack balanced.
    add("push eax;");
    addFormatted("add eax,%d;", int(Addr32(m_left)));
    add("fld [eax];");
    addFormatted("fstp out%d[0];", 0);
    add("pop eax;");
    add("push eax;");
    addFormatted("add eax,%d;", int(Addr32(m_right)));
    add("fld [eax];");
    addFormatted("fstp out%d[0];", 1);
    add("pop eax;");
    addFormatted("mov eax,%d;", playPos);
    add("inc [eax];");
    return t;
}

// Slots from frames onward are set to zero, or the tail of a longer earlier sound would still
// play.
void CInstWaveFile::StoreSamples(const float* left, const float* right, int frames) {
    for (int j = 0; j < kMaxFrames; ++j) {
        Store(m_left[j], j < frames ? left[j] : 0.0f);
        Store(m_right[j], j < frames ? right[j] : 0.0f);
    }
}

bool CInstWaveFile::LoadFile(const CString& name) {
    delete m_pWaveFile;
    m_pWaveFile = new CWaveFileReader;
    if (!m_pWaveFile->Open(name.GetString()))
        return false;
    m_fileName = name;
    m_dataBytes = int(std::min<std::uint32_t>(m_pWaveFile->GetDataSize(), 0x7FFFFFFF));
    // A frame is 4 bytes, two 16-bit samples: 1000 bytes give 250 frames, and 400000 bytes give
    // 100000, cut to 65536.
    int frames = std::min(m_dataBytes / 4, kMaxFrames);
    std::vector<std::int16_t> buffer(size_t(frames) * 2);
    m_pWaveFile->ResetFile();
    // Fewer bytes than the reader promised (the file shrank since it was opened): keep those.
    frames = int(m_pWaveFile->Read(buffer.data(), buffer.size() * 2) / 4);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int j = 0; j < frames; ++j) {
        left[size_t(j)] = float(buffer[size_t(2 * j)]) / 32767.0f;
        right[size_t(j)] = float(buffer[size_t(2 * j + 1)]) / 32767.0f;
    }
    StoreSamples(left.data(), right.data(), frames);
    m_frameCount = frames;
    return true;
}

void CInstWaveFile::L2R_TriggerId(int, int in) {
    if (in != 0 || GetInputCount() < 1)
        return;
    LoadFile(GetInput(0)->R2L_GetString(NextTriggerId()));
}

void CInstWaveFile::SaveData(CArchive& ar) {
    ar << m_frameCount;
    for (int j = 0; j < m_frameCount; ++j)
        ar << m_left[j] << m_right[j];
}

// The samples go into local vectors first, so a throw while reading leaves the current sound
// alone. The size is computed in 64 bits because count times 8 can overflow an int.
void CInstWaveFile::LoadData(CArchive& ar, WORD) {
    int count = 0;
    ar >> count;
    count = std::max(count, 0);
    ar.CheckAvailable(std::uint64_t(count) * 8);
    const int kept = std::min(count, kMaxFrames);
    std::vector<float> left(static_cast<size_t>(kept)), right(static_cast<size_t>(kept));
    for (int j = 0; j < kept; ++j)
        ar >> left[size_t(j)] >> right[size_t(j)];
    // Surplus pairs are still read so that the archive ends up behind this record: a count of
    // 70000 keeps 65536 and discards 4464.
    for (int j = kept; j < count; ++j) {
        float discard[2];
        ar.ReadExact(discard, sizeof discard);
    }
    KeepSamplesFinite(left.data(), kept);
    KeepSamplesFinite(right.data(), kept);
    StoreSamples(left.data(), right.data(), kept);
    m_frameCount = kept;
}

bool CInstWaveFile::SaveState(std::vector<BYTE>* state) const {
    state->resize(sizeof m_playPos);
    std::memcpy(state->data(), &m_playPos, sizeof m_playPos);
    return true;
}

// State of another size is ignored and the position stays as it is.
void CInstWaveFile::RestoreState(const std::vector<BYTE>& state) {
    if (state.size() == sizeof m_playPos)
        std::memcpy(&m_playPos, state.data(), sizeof m_playPos);
}

void RegisterStreamWaveFileComponent() {
    RegisterComponentClass("CInstWaveFile", &Create);
}

#include "components/samples/mipmap.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "catalogue/component_factory.h"
#include "components/samples/pulls.h"
#include "components/value/fft.h"
#include "engine/wave_tables.h"

using namespace samples;

namespace {

// The rate the levels are designed for, whatever the engine runs at.
constexpr int kDesignRate = 44100;

float InFloat(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

// A level sample: a value past the float range (a band-limited wave overshoots points near the
// limit, an unstable filter grows without end) is kept as the largest float of its sign, and a
// NaN as 0, so no level holds a sample that is not finite.
float LevelSample(double v) {
    if (std::isnan(v))
        return 0.0f;
    return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

// Two-pole low-pass stages run over the whole level block, states carried from wave to wave.
void FilterLevel(float* block, long long values, int stack, double a) {
    double s1[5] = {}, s2[5] = {};
    for (long long v = 0; v < values; ++v) {
        double x = block[v];
        for (int k = 0; k < stack; ++k) {
            s1[k] = s1[k] + (x - s1[k]) * a;
            s2[k] = s2[k] + (s1[k] - s2[k]) * a;
            x = s2[k];
        }
        block[v] = LevelSample(x);
    }
}

// Clears bins b..e-1 of the wave's transform (length n, 2^m, padded with zeros).
void CutBand(float* wave, int size, int m, int b, int e, double* re, double* im) {
    const int n = 1 << m;
    std::fill(re, re + n, 0.0);
    std::fill(im, im + n, 0.0);
    for (int j = 0; j < size; ++j)
        re[j] = wave[j];
    if (!FFTComplex(1, m, re, im))
        return;
    for (int k = std::max(b, 0); k < std::min(e, n); ++k)
        re[k] = im[k] = 0.0;
    if (!FFTComplex(-1, m, re, im))
        return;
    for (int j = 0; j < size; ++j)
        wave[j] = LevelSample(re[j]);
}

} // namespace

CInstMemToMipmap::CInstMemToMipmap(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstMemToMipmap::~CInstMemToMipmap() {
    if (m_pSource)
        m_pSource->RemoveReader(this);
    m_pSource = nullptr;
    m_pending.insert(m_pending.end(), m_current.begin(), m_current.end());
    m_current.clear();
    float* pendingLevels = m_pPendingLevels;
    m_pPendingLevels = nullptr;
    ReleasePending();
    // The Mems over the buffers are gone and their readers let go under the engine's lock.
    FreeMemBuffer(reinterpret_cast<BYTE*>(pendingLevels));
    FreeMemBuffer(reinterpret_cast<BYTE*>(m_pLevels));
    m_pLevels = nullptr;
}

int CInstMemToMipmap::LevelCount(int size, float mmpo) {
    if (size <= 0)
        return 0;
    const int f0 = kDesignRate / size;
    if (f0 == 0)
        return 0;
    const float h = float(kDesignRate / 2) / float(f0);
    const double levels = std::log(double(h)) / std::log(2.0) * double(mmpo);
    if (!(levels >= 1.0))
        return 0; // also NaN
    return levels >= double(INT_MAX) ? INT_MAX : int(levels);
}

void CInstMemToMipmap::Rebuild(int id) {
    // The previous set waits until the new one has been sent.
    m_pending.insert(m_pending.end(), m_current.begin(), m_current.end());
    m_current.clear();
    if (m_pPendingLevels)
        FreeMemBufferAfterBlock(GetSynth(), reinterpret_cast<BYTE*>(m_pPendingLevels));
    m_pPendingLevels = m_pLevels;
    m_pLevels = nullptr;
    if (m_pSource)
        m_pSource->RemoveReader(this);
    m_pSource = InMem(this, 0, id);
    if (!m_pSource)
        return;

    const int size = InInt(this, 1, id);
    const float maxc = InFloat(this, 2, id);
    const int stack = std::clamp(InInt(this, 4, id), 0, 5);
    const bool temp = InBoolean(this, 5, id);
    const float mmpo = InFloat(this, 3, id);
    const float inv = 1.0f / mmpo;
    const int levels = LevelCount(size, mmpo);
    const long long waves = size > 0 ? m_pSource->m_nBytes / (4LL * size) : 0;
    const long long entries = (long long)levels * waves;
    const long long values = entries * size;
    // Absurd settings (a huge mmpo) give an empty array rather than a giant buffer.
    if (entries > 0 && entries <= kMaxMipmapEntries && values * 4 <= (long long)kMaxWaveSetBytes) {
        int m = 0;
        while ((1 << m) < size)
            ++m;
        float* buffer = reinterpret_cast<float*>(AllocMemBuffer(int(values * 4)));
        std::unique_ptr<double[]> re(temp ? new (std::nothrow) double[size_t(1) << m] : nullptr);
        std::unique_ptr<double[]> im(temp ? new (std::nothrow) double[size_t(1) << m] : nullptr);
        if (buffer && (!temp || (re && im))) {
            m_pLevels = buffer;
            const float* source = reinterpret_cast<const float*>(m_pSource->m_pData);
            const long long block = waves * size;
            for (int i = 0; i < levels; ++i) {
                float* level = buffer + i * block;
                std::memcpy(level, source, size_t(block) * 4);
                const float exponent = float(i) * inv;
                if (!temp) {
                    const float fc = maxc / std::pow(2.0f, exponent);
                    FilterLevel(level, block, stack, 1.0 - std::exp(double(fc) * -6.28318 / kDesignRate));
                }
                const int e = int((1.0 - 1.0 / std::pow(2.0, double(exponent + 1.0f))) * size - 1);
                const int b = int((size - e + 1) * 0.5);
                for (long long w = 0; w < waves; ++w) {
                    float* wave = level + w * size;
                    m_current.push_back(new Mem(reinterpret_cast<BYTE*>(wave), size * 4, 0));
                    if (temp)
                        CutBand(wave, size, m, b, e, re.get(), im.get());
                }
            }
        } else {
            FreeMemBuffer(reinterpret_cast<BYTE*>(buffer));
        }
    }
    m_pSource->AddReader(this);
}

void CInstMemToMipmap::ReleasePending() {
    // Readers told may trigger a rebuild that adds to the list: take it first.
    while (!m_pending.empty()) {
        MemArray doomed;
        doomed.swap(m_pending);
        for (Mem* mem : doomed)
            delete mem;
    }
    BYTE* levels = reinterpret_cast<BYTE*>(m_pPendingLevels);
    m_pPendingLevels = nullptr;
    FreeMemBufferAfterBlock(GetSynth(), levels);
}

void CInstMemToMipmap::RebuildAndSend(int id) {
    Rebuild(id);
    SendOut(this, 0, id);
    ReleasePending();
}

void CInstMemToMipmap::L2R_TriggerId(int id, int) {
    RebuildAndSend(id);
}

void CInstMemToMipmap::AfterLoad() {
    RebuildAndSend(NextTriggerId());
}

void CInstMemToMipmap::InputLinksChanged(int in) {
    CInstInput* input = GetInput(0);
    if (in == 0 && input && input->GetLinkCount() == 0)
        AfterLoad();
}

void CInstMemToMipmap::DropSource() {
    m_pSource = nullptr;
    m_pending.insert(m_pending.end(), m_current.begin(), m_current.end());
    m_current.clear();
    // The level buffer stays until the next rebuild: only the Mems over it go now.
    while (!m_pending.empty()) {
        MemArray doomed;
        doomed.swap(m_pending);
        for (Mem* mem : doomed)
            delete mem;
    }
}

void CInstMemToMipmap::MemDeleted(Mem* mem) {
    if (mem && mem == m_pSource)
        DropSource();
}

void CInstMemToMipmap::Disconnect() {
    CInst::Disconnect();
    if (m_pSource) {
        m_pSource->RemoveReader(this);
        DropSource();
    }
}

void CInstMemToMipmap::Reconnect() {
    CInst::Reconnect();
    AfterLoad();
}

CString CInstMemToMipmap::R2L_GetString(int, int out, int) {
    CString text;
    if (out != 0)
        return text;
    text.Format("n waves=%d\r\n", int(m_current.size()));
    text += "index\tsize in bytes\r\n";
    for (size_t i = 0; i < m_current.size(); ++i) {
        text.AppendFormat("%d\t\t", int(i));
        if (m_current[i])
            text.AppendFormat("%d\t", m_current[i]->m_nBytes);
        text += "\r\n";
    }
    return text;
}

void RegisterMipmapComponents() {
    RegisterComponentClass("CInstMemToMipmap", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstMemToMipmap(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

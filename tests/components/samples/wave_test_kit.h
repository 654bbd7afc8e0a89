// Wave files written by the tests: RIFF bytes built field by field, files in a private folder,
// and the samples test engine with the data folder pointing there.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_env.h"
#include "samples_test_kit.h"
#include "support/test_env.h"

namespace samplestest {

using Bytes = std::vector<BYTE>;

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
inline void Put24(Bytes& b, int v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
    b.push_back(BYTE(v >> 16));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
inline void PutId(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}
inline void PutFloat(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b, u);
}
// A chunk with its stated size (the body's by default) and the pad byte after an odd body.
inline void PutChunk(Bytes& b, const char* id, const Bytes& body, std::int64_t statedSize = -1) {
    PutId(b, id);
    Put32(b, std::uint32_t(statedSize < 0 ? std::int64_t(body.size()) : statedSize));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
}

struct WaveSpec {
    WaveSpec() = default;
    WaveSpec(int c, int r, int b, int t, Bytes d)
        : channels(c), rate(r), bits(b), tag(t), data(std::move(d)) {}

    int channels = 1;
    int rate = 44100;
    int bits = 16;
    int tag = 1;                                       // 0xfffe: the extensible form
    Bytes data;                                        // the sample bytes
    std::int64_t dataSize = -1;                        // the data chunk's stated size, when not its bytes
    std::vector<std::pair<std::string, Bytes>> before; // chunks between "fmt " and "data"
};

inline Bytes FmtBody(const WaveSpec& s) {
    Bytes f;
    const int align = s.channels * ((s.bits + 7) / 8);
    Put16(f, unsigned(s.tag));
    Put16(f, unsigned(s.channels));
    Put32(f, std::uint32_t(s.rate));
    Put32(f, std::uint32_t(s.rate * align));
    Put16(f, unsigned(align));
    Put16(f, unsigned(s.bits));
    if (s.tag == 0xfffe) { // extension: size, valid bits, channel mask, sub-format GUID (PCM)
        Put16(f, 22);
        Put16(f, unsigned(s.bits));
        Put32(f, s.channels == 2 ? 3 : 4);
        const BYTE guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        f.insert(f.end(), guid, guid + 16);
    }
    return f;
}

inline Bytes WaveBytes(const WaveSpec& s) {
    Bytes body;
    PutId(body, "WAVE");
    PutChunk(body, "fmt ", FmtBody(s));
    for (const auto& [id, chunk] : s.before)
        PutChunk(body, id.c_str(), chunk);
    PutChunk(body, "data", s.data, s.dataSize);
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, std::uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes Samples16(const std::vector<int>& values) {
    Bytes b;
    for (int v : values)
        Put16(b, unsigned(v));
    return b;
}
inline Bytes Samples24(const std::vector<int>& values) {
    Bytes b;
    for (int v : values)
        Put24(b, v);
    return b;
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<float> FloatsOf(const Mem* mem) {
    std::vector<float> f(mem ? size_t(mem->m_nBytes / 4) : 0);
    if (!f.empty())
        std::memcpy(f.data(), mem->m_pData, f.size() * 4);
    return f;
}

// The samples engine with the wave classes, a private folder that is also the data folder.
class WaveTest : public SamplesTest {
protected:
    void SetUp() override {
        SamplesTest::SetUp(); // registers the wave classes too
        m_dir = testenv::MakeTempSubdir("waves");
        s_dataFolder = CString(m_dir.c_str());
        m_savedHooks = GetEngineAppHooks();
        CEngineAppHooks hooks = m_savedHooks;
        hooks.modulesFolder = [] { return s_dataFolder; };
        hooks.isExported = [] { return false; };
        SetEngineAppHooks(hooks);
    }
    void TearDown() override {
        SetEngineAppHooks(m_savedHooks);
        SamplesTest::TearDown();
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // A source of a text on the component's input.
    CValueSource* Text(CInst* c, int in, const std::string& text) {
        CValueSource* s = AddSource({ctString});
        s->m_text = text.c_str();
        Link(s, 0, c, in);
        return s;
    }
    CValueSource* Int(CInst* c, int in, int value, int type = ctInt) {
        CValueSource* s = AddSource({type});
        s->m_int = value;
        s->m_bool = value != 0;
        Link(s, 0, c, in);
        return s;
    }

    std::string m_dir;
    CEngineAppHooks m_savedHooks;
    static inline CString s_dataFolder;
};

} // namespace samplestest

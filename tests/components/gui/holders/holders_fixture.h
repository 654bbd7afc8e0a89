// The value holders, Colour, Index Selector, Settings and Multi-line Edit on a real engine and
// catalogue: sources that answer every kind of pull, and byte helpers for records.
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "../controls_fixture.h"
#include "components/gui/index_selector.h"
#include "platform/base/archive.h"

namespace holderstest {

using namespace controlstest;

// Answers pulls of every kind with set values and counts them.
class CValueSource : public CInst {
public:
    using CInst::CInst;
    CString R2L_GetString(int, int, int) override { return ++pulls, text; }
    int R2L_GetInt(int, int) override { return ++pulls, integer; }
    float R2L_GetFloat(int, int) override { return ++pulls, real; }
    bool R2L_GetBoolean(int, int) override { return ++pulls, boolean; }
    CString text;
    int integer = 0;
    float real = 0.0f;
    bool boolean = false;
    int pulls = 0;
};

// Forgets what the probe got so far (a new link already sends to it).
inline void Reset(CProbeInst* p) {
    p->sends = 0;
    p->ids.clear();
    p->inputs.clear();
    p->texts.clear();
    p->booleans.clear();
}

inline std::vector<BYTE> Bytes(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

template <class T> std::vector<BYTE> Le(T v) {
    std::vector<BYTE> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

inline std::vector<BYTE> Save(CInst* c) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
        ar.Close();
    }
    return file.Data();
}

// Loads the bytes at the version; answers how many bytes were read.
inline size_t Load(CInst* c, const std::vector<BYTE>& bytes, WORD version) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
    return size_t(bytes.size() - ar.Remaining());
}

class HoldersTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        RegisterSelectorComponents();
    }
    CValueSource* AddValueSource(int type, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        auto* c = new CValueSource(m_synth.get(), module, MakeSymbol({}, {type}), 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    }
};

} // namespace holderstest

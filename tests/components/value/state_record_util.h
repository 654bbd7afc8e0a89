// Record helpers for the tests of value components that save state.
#pragma once
#include <cstring>
#include <vector>

#include "model/inst.h"
#include "platform/base/archive.h"

namespace valuetest {

inline std::vector<BYTE> SaveRecord(CInst* c) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
    }
    return file.Data();
}

// Loads the record and checks that all of it was read.
inline void LoadRecord(CInst* c, const std::vector<BYTE>& bytes, WORD version) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
    EXPECT_EQ(ar.Remaining(), 0u) << c->GetRuntimeClassName();
}

// Little-endian record bytes.
struct Bytes {
    std::vector<BYTE> b;
    Bytes& I(int v) { return Raw(&v, 4); }
    Bytes& F(float v) { return Raw(&v, 4); }
    Bytes& B(BYTE v) { return Raw(&v, 1); }
    Bytes& S(const char* text) {
        B(BYTE(std::strlen(text)));
        return Raw(text, std::strlen(text));
    }
    Bytes& Raw(const void* p, size_t n) {
        const BYTE* q = static_cast<const BYTE*>(p);
        b.insert(b.end(), q, q + n);
        return *this;
    }
    operator std::vector<BYTE>() const { return b; }
};

} // namespace valuetest

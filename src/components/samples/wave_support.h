// Pulls and record helpers shared by the wave file components.
#pragma once
#include "components/samples/pulls.h"
#include "platform/base/archive.h"

namespace samples {

inline CString InString(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetString(id) : CString();
}

// Passes over bytes of a record (checked to be there) that are not kept.
inline void SkipRecordBytes(CArchive& ar, ULONGLONG bytes) {
    BYTE scratch[4096];
    while (bytes > 0) {
        const size_t n = bytes < sizeof scratch ? size_t(bytes) : sizeof scratch;
        ar.ReadExact(scratch, n);
        bytes -= n;
    }
}

} // namespace samples

// Pulls and record helpers shared by the wave file components.
#pragma once
#include <cfloat>
#include <cmath>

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

// Samples read from a file or a record go to the stream as they are, where one NaN stays in a
// filter for good: a NaN is kept as 0 and an infinity as the largest float of its sign, as the
// wave table sets store them.
inline void KeepSamplesFinite(BYTE* data, int count) {
    auto* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(f[i]))
            f[i] = std::isnan(f[i]) ? 0.0f : std::copysign(FLT_MAX, f[i]);
}

} // namespace samples

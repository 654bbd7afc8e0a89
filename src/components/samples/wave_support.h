// Pulls and record helpers shared by the wave file components.
#pragma once
#include "components/samples/pulls.h"
#include "platform/base/archive.h"
#include "platform/wave/finite_samples.h"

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

// Samples of a saved record, kept finite in place (see platform/wave/finite_samples.h).
inline void KeepSamplesFinite(BYTE* data, int count) {
    ::KeepSamplesFinite(reinterpret_cast<float*>(data), count);
}

// Samples read from a wave file, held within the sample range in place.
inline void KeepSamplesInRange(BYTE* data, int count) {
    ::KeepSamplesInRange(reinterpret_cast<float*>(data), count);
}

} // namespace samples

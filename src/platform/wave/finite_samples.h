// Samples from files and records as the stream may take them. A wave sample lies in -1 to 1: every
// PCM sample read converts into it, and the wave readers put it out. A NaN stays in a filter for
// good, and an infinity or a sample near the float limit turns a filter after it into infinities
// and NaNs.
#pragma once
#include <algorithm>
#include <cmath>

inline constexpr float kSampleRangeEdge = 1.0f;

// A sample read from a wave file: held within the sample range, a NaN as 0.
inline float SampleInRange(float f) {
    if (std::isnan(f))
        return 0.0f;
    return std::clamp(f, -kSampleRangeEdge, kSampleRangeEdge);
}

// A sample of a saved record: the component's own data (a Mem may also hold what a wave writer put
// there, bytes included), kept as it is while finite; a NaN as 0, an infinity as the edge of the
// sample range of its sign.
inline float FiniteSample(float f) {
    if (std::isfinite(f))
        return f;
    return std::isnan(f) ? 0.0f : std::copysign(kSampleRangeEdge, f);
}

inline void KeepSamplesInRange(float* samples, int count) {
    for (int i = 0; i < count; ++i)
        samples[i] = SampleInRange(samples[i]);
}

inline void KeepSamplesFinite(float* samples, int count) {
    for (int i = 0; i < count; ++i)
        samples[i] = FiniteSample(samples[i]);
}

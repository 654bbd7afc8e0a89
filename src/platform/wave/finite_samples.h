// Samples from files and records as the stream may take them.
#pragma once
#include <cfloat>
#include <cmath>

// Samples go to the stream as they are read, where one NaN stays in a filter for good: a NaN is
// kept as 0 and an infinity as the largest float of its sign, as the wave table sets store them.
inline float FiniteSample(float f) {
    if (std::isfinite(f))
        return f;
    return std::isnan(f) ? 0.0f : std::copysign(FLT_MAX, f);
}

inline void KeepSamplesFinite(float* samples, int count) {
    for (int i = 0; i < count; ++i)
        samples[i] = FiniteSample(samples[i]);
}

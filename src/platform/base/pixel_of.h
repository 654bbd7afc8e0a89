// Window coordinates from computed ones.
#pragma once
#include "platform/base/win_types.h"

// Truncated toward zero as a cast is, held to what a window can take (a component's area may be
// infinite or not a number: 0).
inline LONG PixelOf(float v) {
    constexpr float kMax = float(1 << 24);
    if (!(v == v))
        return 0;
    return LONG(v < -kMax ? -kMax : v > kMax ? kMax : v);
}

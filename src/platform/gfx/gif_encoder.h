// A small GIF writer (the image readers only read GIF): one frame, a 256-entry colour table,
// LZW-compressed. No Qt here.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/base/win_types.h"

namespace gfx {

// Straight-alpha ARGB pixels, row by row (stride in pixels). Pixels with alpha below 128 become
// the transparent index. Pictures of up to 255 colours keep them exactly; others are mapped to a
// 6 x 7 x 6 colour cube. Empty when a side is 0 or above 65535.
std::vector<BYTE> EncodeGif(const std::uint32_t* argb, int width, int height, int stride);

} // namespace gfx

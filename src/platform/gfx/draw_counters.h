// Adds to the counters GetDrawCounters reports. Only for the drawing layer's own .cpp files.
#pragma once
#include <cstdint>

namespace gfx {

void CountGradientPixels(std::uint64_t pixels);
void CountMaskPixels(std::uint64_t pixels);
void CountMatrixPixels(std::uint64_t pixels);
void CountPaintCut();

} // namespace gfx

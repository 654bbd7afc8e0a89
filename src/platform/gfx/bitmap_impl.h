// The bitmap's Qt image; only for the drawing layer's own .cpp files.
#pragma once
#include <QImage>

#include "platform/gfx/graphics.h"

namespace gfx {

struct Bitmap::Impl {
    QImage image;
};

// Surfaces of the drawing layer report 96 DPI.
inline constexpr int kDotsPerMeter96 = 3780;

} // namespace gfx

// Pictures of path-gradient brushes over the device pixels a fill can reach, kept for later
// paints of the same brush drawn the same way. Only for the drawing layer's own .cpp files.
#pragma once
#include <QImage>
#include <QRect>
#include <QTransform>

#include "platform/gfx/graphics.h"

namespace gfx {

// Texel (u, v) of the image is the colour at the centre of the device square of side `step`
// whose top-left corner is area.topLeft() + (u, v) * step.
struct GradientPicture {
    QImage image;
    QRect area;
    int step = 1;
    bool fresh = false; // worked out by this call, not kept from an earlier one
};

// The brush drawn with world-to-device transform `toDevice` over at least the device pixels
// `area`; a null image when the transform cannot be undone. One step per pixel unless the area
// is larger than a picture may be.
GradientPicture PathGradientPicture(const PathGradientBrush& brush, const QTransform& toDevice,
                                    const QRect& area);

} // namespace gfx

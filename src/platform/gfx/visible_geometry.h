// Paths cut down to what can be seen before Qt draws them: curves flattened only near the visible
// area, polygons cut to a rectangle, strokes kept only within a pen's reach of it and dashed
// there. Only for the drawing layer's own .cpp files.
#pragma once
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <vector>

#include "platform/gfx/graphics.h"

namespace gfx {

// The closed polygons of a device-space path for filling inside `region`: curves that may cross
// the region are flattened to a tenth of a pixel, the others replaced by their control polygons,
// which keeps the filled area inside the region as it was however far the path reaches; dense
// runs are thinned to pixel columns.
std::vector<QPolygonF> VisiblePolygons(const QPainterPath& path, const QRectF& region);

// Runs of consecutive points inside one column of the given width that turn up and down more
// than once are cut to their first, lowest, highest and last points: what a line through them
// covers there stays the same to within the column, and a graph with thousands of values per
// pixel column costs no more than one with a few.
void ThinColumns(QPolygonF& points, double columnWidth);

// A closed polygon cut to a rectangle; the filled area inside the rectangle stays the same by
// either fill rule.
QPolygonF ClipPolygon(const QPolygonF& polygon, const QRectF& rect);

// The parts of a path a pen of the given reach can paint inside `area` (all in the path's own
// coordinates), as open figures; closed figures stay closed when nothing of them is left out.
// With a dash pattern (lengths in path units, starting `phase` into the pattern at each figure's
// start) the dashes come out as figures of their own and curves as lines no further than
// `flatness` from them; the caller leaves out patterns too fine to be seen, whose dashes would be
// many times the pixels they cover.
// Undashed runs are thinned to columns of columnWidth (0: not at all).
QPainterPath StrokeParts(const GraphicsPath& path, const QRectF& area, const std::vector<double>& dashes,
                         double phase, double flatness, double columnWidth);

} // namespace gfx

// How much of each pixel of a rectangle a set of closed polygons covers, by signed areas summed
// along each row. The work is the length of the edges inside the rectangle plus its pixels,
// however far the edges reach outside it and however often they cross: the drawing layer fills
// with it what Qt's rasterisers would take seconds over (long self-crossing outlines, shapes
// millions of pixels across).
#pragma once
#include <cstdint>
#include <vector>

namespace gfx {

class CoverageMask {
public:
    // The device pixels [x, x + width) x [y, y + height).
    CoverageMask(int x, int y, int width, int height);

    // One edge of a closed polygon, in device coordinates; any coordinates (far outside, or not
    // numbers: left out).
    void AddEdge(double x0, double y0, double x1, double y1);

    // Coverage of each pixel row by row, 0 to 255: by the non-zero winding rule, or by the
    // even-odd rule. Aliased: a pixel is 255 when at least half of it is covered, else 0.
    std::vector<std::uint8_t> Resolve(bool evenOdd, bool antialias) const;

    int X() const { return m_x; }
    int Y() const { return m_y; }
    int Width() const { return m_w; }
    int Height() const { return m_h; }

private:
    // A downward piece (y0 < y1) already inside the rows and the columns [0, width], in local
    // coordinates; sign -1 for an edge that runs upwards.
    void Accumulate(double x0, double y0, double x1, double y1, double sign);

    int m_x, m_y, m_w, m_h;
    // Per row, width + 2 cells of area changes; a running sum along the row gives the coverage.
    std::vector<float> m_cells;
};

} // namespace gfx

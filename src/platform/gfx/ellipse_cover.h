// What many equal ellipses of one colour, filled one after another, leave on each pixel of a
// rectangle: how much of what was under them still shows through. Each ellipse adds the log of
// its transmittance to the spans of the rows it crosses, so an ellipse costs its rows, not its
// pixels; rows already covered past what can be told apart take nothing more.
#pragma once
#include <cstdint>
#include <vector>

namespace gfx {

class EllipseCover {
public:
    // The device pixels [x, x + width) x [y, y + height); alpha is the colour's, 0 to 1.
    // Aliased: a pixel is inside when its centre is.
    EllipseCover(int x, int y, int width, int height, double alpha, bool antialias);

    // One ellipse by its device centre and radii.
    void Add(double cx, double cy, double rx, double ry);

    // The alpha each pixel ends with, 0 to 255, row by row.
    std::vector<std::uint8_t> Resolve() const;

private:
    void AddSpan(int row, double left, double right, double vertical);
    // Marks the rows whose every pixel no further ellipse can change by a step of 255.
    void FindSaturatedRows();

    int m_x, m_y, m_w, m_h;
    double m_alpha;
    bool m_antialias;
    // Per row, width + 1 cells: changes of the summed -log(transmittance) along the row, and of
    // the count of fully opaque covers.
    std::vector<float> m_logSteps;
    std::vector<int> m_opaqueSteps;
    std::vector<std::uint8_t> m_saturated;
    std::int64_t m_added = 0;
    std::int64_t m_nextCheck = 64;
};

} // namespace gfx

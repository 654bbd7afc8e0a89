#include "platform/gfx/coverage_mask.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

// The integral of clamp(t, 0, 1) from minus infinity to t.
double RampIntegral(double t) {
    if (t <= 0)
        return 0;
    if (t <= 1)
        return t * t / 2;
    return t - 0.5;
}

} // namespace

CoverageMask::CoverageMask(int x, int y, int width, int height)
    : m_x(x), m_y(y), m_w(std::max(width, 0)), m_h(std::max(height, 0)),
      m_cells(size_t(m_w + 2) * size_t(m_h), 0.0f) {}

void CoverageMask::AddEdge(double x0, double y0, double x1, double y1) {
    x0 -= m_x;
    x1 -= m_x;
    y0 -= m_y;
    y1 -= m_y;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || y0 == y1 ||
        m_w == 0)
        return;
    double sign = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        sign = -1;
    }
    const double h = m_h;
    if (y1 <= 0 || y0 >= h)
        return;
    const double slope = (x1 - x0) / (y1 - y0);
    if (y0 < 0) {
        x0 += (0 - y0) * slope;
        y0 = 0;
    }
    if (y1 > h) {
        x1 -= (y1 - h) * slope;
        y1 = h;
    }
    // Pieces left of the rectangle count at its left edge; right of it, they change nothing
    // inside. Cut where the edge crosses either side, then hold each piece to the columns.
    const double w = m_w;
    double cuts[4] = {0, 1, 1, 1};
    int n = 1;
    for (double side : {0.0, w})
        if ((x0 - side) * (x1 - side) < 0)
            cuts[n++] = (side - x0) / (x1 - x0);
    std::sort(cuts + 1, cuts + n);
    cuts[n] = 1;
    for (int i = 0; i < n; ++i) {
        const double ta = cuts[i], tb = cuts[i + 1];
        if (tb <= ta)
            continue;
        const double ax = std::clamp(x0 + (x1 - x0) * ta, 0.0, w),
                     bx = std::clamp(x0 + (x1 - x0) * tb, 0.0, w);
        const double ay = y0 + (y1 - y0) * ta, by = y0 + (y1 - y0) * tb;
        if (by > ay)
            Accumulate(ax, ay, bx, by, sign);
    }
}

void CoverageMask::Accumulate(double x0, double y0, double x1, double y1, double sign) {
    const size_t stride = size_t(m_w) + 2;
    const double dxdy = (x1 - x0) / (y1 - y0);
    const int firstRow = std::max(0, int(std::floor(y0)));
    const int lastRow = std::min(m_h - 1, int(std::ceil(y1)) - 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        const double top = std::max(y0, double(row)), bottom = std::min(y1, double(row) + 1);
        if (bottom <= top)
            continue;
        const double dy = (bottom - top) * sign;
        const double xa = x0 + (top - y0) * dxdy, xb = x0 + (bottom - y0) * dxdy;
        const double left = std::min(xa, xb), right = std::max(xa, xb);
        float* cells = m_cells.data() + size_t(row) * stride;
        // The coverage this piece adds to column c and every column right of it: the part of
        // the piece's rows that lies left of c + 1, as a fraction of the pixel.
        const int first = int(std::floor(left));
        double before = 0;
        if (right - left < 1e-9) {
            const double a = dy * std::clamp(double(first) + 1 - left, 0.0, 1.0);
            cells[first] += float(a);
            cells[first + 1] += float(dy - a);
            continue;
        }
        const double perX = dy / (right - left);
        const int last = int(std::ceil(right)); // the first column wholly right of the piece
        for (int c = first; c <= last; ++c) {
            const double edge = double(c) + 1;
            const double added = perX * (RampIntegral(edge - left) - RampIntegral(edge - right));
            cells[c] += float(added - before);
            before = added;
        }
    }
}

std::vector<std::uint8_t> CoverageMask::Resolve(bool evenOdd, bool antialias) const {
    std::vector<std::uint8_t> out(size_t(m_w) * size_t(m_h));
    const size_t stride = size_t(m_w) + 2;
    for (int row = 0; row < m_h; ++row) {
        const float* cells = m_cells.data() + size_t(row) * stride;
        std::uint8_t* line = out.data() + size_t(row) * size_t(m_w);
        double sum = 0;
        for (int c = 0; c < m_w; ++c) {
            sum += cells[c];
            double cover = std::fabs(sum);
            if (evenOdd) {
                cover = std::fmod(cover, 2.0);
                cover = cover <= 1 ? cover : 2 - cover;
            } else {
                cover = std::min(cover, 1.0);
            }
            if (!antialias)
                cover = cover >= 0.5 ? 1 : 0;
            line[c] = std::uint8_t(std::lround(cover * 255));
        }
    }
    return out;
}

} // namespace gfx

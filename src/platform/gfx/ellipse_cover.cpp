/*
 * Works out how much a set of equally translucent ellipses covers each pixel together, without
 * blending them one by one. Add cuts an ellipse into a span per row, AddSpan records where the
 * span begins and ends as steps in -log(transmittance), and Resolve sums the steps along each row.
 * The logarithm turns a product of transmittances into a sum, so the order of the ellipses does
 * not matter. Rows found full are skipped by later calls to Add.
 */
#include "platform/gfx/ellipse_cover.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

// Past this summed -log(transmittance) what shows through is less than half a step of 255.
const double kSaturated = std::log(512.0);

} // namespace

// Each row has one cell more than it has pixels, so that a span reaching the right edge has a
// place for its closing step.
EllipseCover::EllipseCover(int x, int y, int width, int height, double alpha, bool antialias)
    : m_x(x), m_y(y), m_w(std::max(width, 0)), m_h(std::max(height, 0)), m_alpha(std::clamp(alpha, 0.0, 1.0)),
      m_antialias(antialias), m_logSteps(size_t(m_w + 1) * size_t(m_h), 0.0f),
      m_opaqueSteps(size_t(m_w + 1) * size_t(m_h), 0), m_saturated(size_t(m_h), 0) {}

void EllipseCover::Add(double cx, double cy, double rx, double ry) {
    cx -= m_x;
    cy -= m_y;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry) || rx <= 0 ||
        ry <= 0 || m_alpha <= 0)
        return;
    // Clamped while still a double: converting an out-of-range double to int is undefined.
    const int first = int(std::clamp(std::floor(cy - ry), 0.0, double(m_h)));
    const int last = int(std::clamp(std::ceil(cy + ry), 0.0, double(m_h))) - 1;
    for (int row = first; row <= last; ++row) {
        if (m_saturated[size_t(row)])
            continue;
        if (m_antialias) {
            // The chord through the middle of the part of the row the ellipse spans, weighted by
            // that part's height.
            const double top = std::max(double(row), cy - ry), bottom = std::min(double(row) + 1, cy + ry);
            if (bottom <= top)
                continue;
            const double t = ((top + bottom) / 2 - cy) / ry;
            const double half = rx * std::sqrt(std::max(0.0, 1 - t * t));
            AddSpan(row, cx - half, cx + half, bottom - top);
        } else {
            // The pixels whose centres are inside.
            const double t = (row + 0.5 - cy) / ry;
            if (std::fabs(t) >= 1)
                continue;
            const double half = rx * std::sqrt(1 - t * t);
            // With cx 5 and half 2 this gives [3, 7): the centres 3.5 to 6.5 lie between 3 and 7.
            AddSpan(row, std::ceil(cx - half - 0.5), std::floor(cx + half - 0.5) + 1, 1);
        }
    }
    if (++m_added >= m_nextCheck) {
        FindSaturatedRows();
        m_nextCheck *= 2;
    }
}

void EllipseCover::AddSpan(int row, double left, double right, double vertical) {
    left = std::max(left, 0.0);
    right = std::min(right, double(m_w));
    if (!(right > left))
        return;
    const size_t base = size_t(row) * size_t(m_w + 1);
    auto cover = [&](int from, int to, double c) {
        if (to <= from || c <= 0)
            return;
        // Full cover would be an infinite logarithm, and its closing step would turn the running
        // sum into NaN, so it is counted in whole numbers instead.
        if (c >= 1 && m_alpha >= 1) {
            m_opaqueSteps[base + size_t(from)] += 1;
            m_opaqueSteps[base + size_t(to)] -= 1;
            return;
        }
        // At alpha 0.5 a full pixel adds 0.693; two such ellipses sum to 1.386, which lets 0.25
        // through and resolves to 191.
        const float l = float(-std::log1p(-m_alpha * std::min(c, 1.0)));
        m_logSteps[base + size_t(from)] += l;
        m_logSteps[base + size_t(to)] -= l;
    };
    const int a = int(std::floor(left)), b = int(std::ceil(right)); // pixels [a, b) touched
    // Within a single pixel the two end pieces below would be the same pixel, counted twice.
    if (b - a == 1) {
        cover(a, b, vertical * (right - left));
        return;
    }
    // A span from 2.25 to 5.5 covers 0.75 of pixel 2, all of 3 and 4, and half of 5.
    cover(a, a + 1, vertical * (double(a) + 1 - left));
    cover(a + 1, b - 1, vertical);
    cover(b - 1, b, vertical * (right - double(b) + 1));
}

void EllipseCover::FindSaturatedRows() {
    for (int row = 0; row < m_h; ++row) {
        if (m_saturated[size_t(row)])
            continue;
        const size_t base = size_t(row) * size_t(m_w + 1);
        double sum = 0;
        int opaque = 0;
        bool all = true;
        for (int x = 0; x < m_w && all; ++x) {
            sum += m_logSteps[base + size_t(x)];
            opaque += m_opaqueSteps[base + size_t(x)];
            all = opaque > 0 || sum >= kSaturated;
        }
        // The flag can stay set because further ellipses only add cover.
        m_saturated[size_t(row)] = all ? 1 : 0;
    }
}

std::vector<std::uint8_t> EllipseCover::Resolve() const {
    std::vector<std::uint8_t> out(size_t(m_w) * size_t(m_h));
    for (int row = 0; row < m_h; ++row) {
        const size_t base = size_t(row) * size_t(m_w + 1);
        double sum = 0;
        int opaque = 0;
        for (int x = 0; x < m_w; ++x) {
            sum += m_logSteps[base + size_t(x)];
            opaque += m_opaqueSteps[base + size_t(x)];
            // Rounding can leave the sum just below zero, which would make the cover negative and
            // wrap in the byte.
            const double shows = opaque > 0 ? 0.0 : std::exp(-std::max(sum, 0.0));
            out[size_t(row) * size_t(m_w) + size_t(x)] = std::uint8_t(std::lround((1 - shows) * 255));
        }
    }
    return out;
}

} // namespace gfx

// The path-gradient brush: colours along rays from the centre point to the path's boundary.
#include <algorithm>
#include <cmath>

#include "platform/gfx/graphics.h"

namespace gfx {

namespace {

float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

BYTE Mix(BYTE a, BYTE b, float t) {
    return BYTE(std::lround(float(a) + (float(b) - float(a)) * t));
}

} // namespace

PathGradientBrush::PathGradientBrush(const GraphicsPath& path) : Brush(Type::PathGradient) {
    GraphicsPath flat(path);
    flat.Flatten(nullptr, 0.1f);
    const auto& pts = flat.Points();
    const auto& types = flat.Types();
    for (size_t i = 0; i < pts.size(); ++i) {
        if ((types[i] & PathPointTypePathTypeMask) == PathPointTypeStart || m_polygons.empty())
            m_polygons.emplace_back();
        m_polygons.back().push_back(pts[i]);
    }
    m_bounds = flat.GetBounds();
    m_centrePoint = PointF(m_bounds.X + m_bounds.Width / 2, m_bounds.Y + m_bounds.Height / 2);
}

float PathGradientBrush::BoundaryAlong(float dx, float dy) const {
    float best = -1.0f;
    const float cx = m_centrePoint.X, cy = m_centrePoint.Y;
    for (const auto& poly : m_polygons) {
        const size_t n = poly.size();
        for (size_t i = 0; i < n && n >= 2; ++i) {
            const PointF a = poly[i], b = poly[(i + 1) % n];
            const float ex = b.X - a.X, ey = b.Y - a.Y;
            const float denom = Cross(dx, dy, ex, ey);
            if (denom == 0.0f)
                continue;
            const float acx = a.X - cx, acy = a.Y - cy;
            const float t = Cross(acx, acy, ex, ey) / denom;
            const float s = Cross(acx, acy, dx, dy) / denom;
            if (t > 0.0f && s >= -1e-6f && s <= 1.0f + 1e-6f)
                best = std::max(best, t);
        }
    }
    return best;
}

Color PathGradientBrush::ColorAt(float x, float y) const {
    const float ux = x - m_centrePoint.X, uy = y - m_centrePoint.Y;
    if (ux == 0.0f && uy == 0.0f)
        return m_centre;
    const float outer = BoundaryAlong(ux, uy);
    if (outer <= 0.0f)
        return m_surround;
    // The point sits at 1 on its ray; the focus copy's boundary at inner, the path's at outer.
    float inner = 0.0f;
    const float fx = std::clamp(m_focusX, 0.0f, 1.0f), fy = std::clamp(m_focusY, 0.0f, 1.0f);
    if (fx > 0.0f && fy > 0.0f)
        inner = std::max(0.0f, BoundaryAlong(ux / fx, uy / fy));
    if (inner >= 1.0f)
        return m_centre;
    const float t = outer > inner ? std::clamp((1.0f - inner) / (outer - inner), 0.0f, 1.0f) : 1.0f;
    const Color c = m_centre, s = m_surround;
    return Color(Mix(c.GetA(), s.GetA(), t), Mix(c.GetR(), s.GetR(), t), Mix(c.GetG(), s.GetG(), t),
                 Mix(c.GetB(), s.GetB(), t));
}

} // namespace gfx

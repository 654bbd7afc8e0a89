// The path-gradient brush: colours along rays from the centre point to the path's boundary.
#include <algorithm>
#include <cmath>

#include "platform/gfx/graphics.h"

namespace gfx {

namespace {

float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// t is in [0, 1], so the mix is never negative and adding a half rounds it.
BYTE Mix(BYTE a, BYTE b, float t) {
    return BYTE(int(float(a) + (float(b) - float(a)) * t + 0.5f));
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
    float inner = 0.0f;
    const float fx = std::clamp(m_focusX, 0.0f, 1.0f), fy = std::clamp(m_focusY, 0.0f, 1.0f);
    if (outer > 0.0f && fx > 0.0f && fy > 0.0f)
        inner = std::max(0.0f, BoundaryAlong(ux / fx, uy / fy));
    return Blend(outer, inner);
}

Color PathGradientBrush::Blend(float outer, float inner) const {
    if (outer <= 0.0f)
        return m_surround;
    // The point sits at 1 on its ray; the focus copy's boundary at inner, the path's at outer.
    if (inner >= 1.0f)
        return m_centre;
    const float t = outer > inner ? std::clamp((1.0f - inner) / (outer - inner), 0.0f, 1.0f) : 1.0f;
    const Color c = m_centre, s = m_surround;
    return Color(Mix(c.GetA(), s.GetA(), t), Mix(c.GetR(), s.GetR(), t), Mix(c.GetG(), s.GetG(), t),
                 Mix(c.GetB(), s.GetB(), t));
}

namespace {

// Directions around the centre by a cheap monotonic stand-in for the angle: 0 to 4 once round,
// a quarter turn per unit, starting along +x.
double DiamondAngle(double x, double y) {
    if (y >= 0)
        return x >= 0 ? y / (x + y) : 1 - x / (y - x);
    return x < 0 ? 2 - y / (-x - y) : 3 + x / (x - y);
}

PointF DiamondDirection(double p) {
    const int quarter = int(std::floor(p)) & 3;
    const double q = p - std::floor(p);
    switch (quarter) {
    case 0:
        return PointF(float(1 - q), float(q));
    case 1:
        return PointF(float(-q), float(1 - q));
    case 2:
        return PointF(float(q - 1), float(-q));
    default:
        return PointF(float(q), float(q - 1));
    }
}

// The farthest boundary crossing along each of a fixed number of directions from a centre.
// Where a ray meets the boundary, in units of its direction, stays the same when both are
// stretched alike, so the table is made over the shape stretched to a square: its directions
// then fall evenly over a long thin shape's sides and ends alike.
class RayTable {
public:
    static constexpr int kRays = 4096;

    RayTable(const std::vector<std::vector<PointF>>& polygons, PointF centre, RectF bounds)
        : m_length(kRays, -1.0f), m_sx(Stretch(bounds.Width)), m_sy(Stretch(bounds.Height)) {
        constexpr double perUnit = kRays / 4.0;
        for (const auto& poly : polygons) {
            const size_t n = poly.size();
            for (size_t i = 0; i < n && n >= 2; ++i) {
                const PointF a = Stretched(poly[i], centre), b = Stretched(poly[(i + 1) % n], centre);
                const double ax = a.X, ay = a.Y, bx = b.X, by = b.Y;
                const double cross = ax * by - ay * bx;
                if (cross == 0 || !std::isfinite(cross))
                    continue; // seen edge-on, through the centre or not at a number: no ray meets it once
                // The directions between the two ends, the short way round.
                double pa = DiamondAngle(ax, ay), pb = DiamondAngle(bx, by);
                if (pb < pa)
                    std::swap(pa, pb);
                if (pb - pa > 2)
                    std::swap(pa, pb), pb += 4;
                // At most once round: the short way spans half a turn.
                const long first = long(std::floor(pa * perUnit)), last = long(std::ceil(pb * perUnit));
                for (long k = first; k <= last && k - first <= kRays; ++k) {
                    const long ray = ((k % kRays) + kRays) % kRays;
                    const PointF d = DiamondDirection(double(ray) / perUnit);
                    const float t = Crossing(a, b, d);
                    if (t > 0.0f)
                        m_length[size_t(ray)] = std::max(m_length[size_t(ray)], t);
                }
            }
        }
    }

    // As BoundaryAlong: the distance along (dx, dy) in units of its length; < 0 when none.
    float Along(double dx, double dy) const {
        dx *= m_sx;
        dy *= m_sy;
        if (!std::isfinite(dx) || !std::isfinite(dy))
            return -1.0f;
        const double f = DiamondAngle(dx, dy) * (kRays / 4.0);
        const long k = long(std::floor(f));
        const double frac = f - double(k);
        const float r0 = m_length[size_t(k % kRays)], r1 = m_length[size_t((k + 1) % kRays)];
        float r = frac < 0.5 ? r0 : r1;
        if (r0 >= 0 && r1 >= 0)
            r = float(r0 + (r1 - r0) * frac);
        if (r < 0)
            return -1.0f;
        return float(r / std::sqrt(dx * dx + dy * dy));
    }

private:
    static double Stretch(float side) {
        return std::isfinite(side) && side > 0 ? 1.0 / double(side) : 1.0;
    }
    PointF Stretched(PointF p, PointF centre) const {
        return PointF(float((double(p.X) - centre.X) * m_sx), float((double(p.Y) - centre.Y) * m_sy));
    }
    // Where the ray from the (stretched) centre along d meets the stretched segment a-b, in units
    // of d's length.
    float Crossing(PointF a, PointF b, PointF d) const {
        const float ex = b.X - a.X, ey = b.Y - a.Y;
        const float denom = Cross(d.X, d.Y, ex, ey);
        if (denom == 0.0f)
            return -1.0f;
        const float acx = a.X, acy = a.Y;
        const float t = Cross(acx, acy, ex, ey) / denom;
        const float s = Cross(acx, acy, d.X, d.Y) / denom;
        if (s < -1e-6f || s > 1.0f + 1e-6f)
            return -1.0f;
        return t * std::hypot(d.X, d.Y);
    }

    std::vector<float> m_length;
    double m_sx, m_sy;
};

} // namespace

void PathGradientBrush::Rasterise(const double m[6], int width, int height, ARGB* out) const {
    if (width <= 0 || height <= 0)
        return;
    const RayTable rays(m_polygons, m_centrePoint, m_bounds);
    const float fx = std::clamp(m_focusX, 0.0f, 1.0f), fy = std::clamp(m_focusY, 0.0f, 1.0f);
    const bool focus = fx > 0.0f && fy > 0.0f;
    for (int j = 0; j < height; ++j) {
        ARGB* line = out + size_t(j) * size_t(width);
        for (int i = 0; i < width; ++i) {
            const double ux = m[0] * i + m[2] * j + m[4] - m_centrePoint.X;
            const double uy = m[1] * i + m[3] * j + m[5] - m_centrePoint.Y;
            if (ux == 0 && uy == 0) {
                line[i] = m_centre.GetValue();
                continue;
            }
            const float outer = rays.Along(ux, uy);
            const float inner = outer > 0.0f && focus ? std::max(0.0f, rays.Along(ux / fx, uy / fy)) : 0.0f;
            line[i] = Blend(outer, inner).GetValue();
        }
    }
}

std::uint64_t PathGradientBrush::Fingerprint() const {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (const auto& poly : m_polygons) {
        const size_t n = poly.size();
        add(&n, sizeof n);
        add(poly.data(), n * sizeof(PointF));
    }
    const float values[] = {m_centrePoint.X, m_centrePoint.Y, m_focusX, m_focusY};
    const ARGB colours[] = {m_centre.GetValue(), m_surround.GetValue()};
    add(values, sizeof values);
    add(colours, sizeof colours);
    return h;
}

} // namespace gfx

/*
 * Builds paths as two parallel lists, points and type bytes, and answers geometric questions about
 * them. The adding methods share m_newFigure: while it is set, the next point given to
 * LineToOrStart begins a figure, otherwise that point is joined to the open one by a line. Arcs
 * and cardinal curves are turned into cubic Béziers on entry, each stored as three points after
 * the current one, so later code meets only starts, lines and Béziers. Flatten, GetBounds and
 * IsVisible break these into short lines through FlattenBezier; Flatten replaces the stored path,
 * the other two work on a copy.
 */
#include "platform/gfx/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gfx {

namespace {

constexpr double kPi = std::numbers::pi;

// A ray angle on the ellipse becomes the parametric angle of the point the ray meets.
double UnstretchAngle(double degrees, double rx, double ry) {
    double a = degrees * kPi / 180.0;
    // On the axes both angles are the same, so the input is returned with its full turns intact.
    if (std::fabs(std::cos(a)) < 0.00001 || std::fabs(std::sin(a)) < 0.00001)
        return a;
    // With rx = 2 and ry = 1, a ray at 45 degrees gives 63.43, whose point (0.894, 0.894) does lie
    // on that ray.
    double t = std::atan2(std::sin(a) / std::fabs(ry), std::cos(a) / std::fabs(rx));
    // atan2 answers within half a turn either way, so whole turns are put back: 405 degrees in the
    // same ellipse gives 63.43 and then 423.43. Without this an arc crossing that limit would run
    // the wrong way.
    const long revs = std::lround(a / (2 * kPi)) - std::lround(t / (2 * kPi));
    return t + double(revs) * 2 * kPi;
}

PointF EllipsePoint(double cx, double cy, double rx, double ry, double t) {
    return PointF(float(cx + rx * std::cos(t)), float(cy + ry * std::sin(t)));
}

double DistToSegment(PointF p, PointF a, PointF b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    // Both ends coincide, so there is no direction to project on and the division below would be
    // by zero.
    if (len2 == 0)
        return std::hypot(p.X - a.X, p.Y - a.Y);
    double u = ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2;
    u = std::clamp(u, 0.0, 1.0);
    return std::hypot(p.X - (a.X + u * dx), p.Y - (a.Y + u * dy));
}

// Appends the end of each piece but never p0, which the caller must already have, so neighbouring
// pieces don't repeat a point. A Bézier stays within the hull of its four points, so once both
// inner ones are within flatness of the chord, the curve is too. The depth limit caps one curve at
// 65536 points.
void FlattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, double flatness, int depth,
                   std::vector<PointF>& out) {
    if (depth >= 16 || std::max(DistToSegment(p1, p0, p3), DistToSegment(p2, p0, p3)) <= flatness) {
        out.push_back(p3);
        return;
    }
    auto mid = [](PointF a, PointF b) { return PointF((a.X + b.X) / 2, (a.Y + b.Y) / 2); };
    const PointF a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    // Repeated midpoints split the curve exactly in half; f is the point on it where the halves
    // meet.
    const PointF d = mid(a, b), e = mid(b, c), f = mid(d, e);
    FlattenBezier(p0, a, d, f, flatness, depth + 1, out);
    FlattenBezier(f, e, c, p3, flatness, depth + 1, out);
}

// Figures of a path as polygons (curves flattened).
std::vector<std::vector<PointF>> FlattenedFigures(const std::vector<PointF>& pts,
                                                  const std::vector<BYTE>& types, double flatness) {
    std::vector<std::vector<PointF>> figs;
    for (size_t i = 0; i < pts.size(); ++i) {
        const BYTE kind = types[i] & PathPointTypePathTypeMask;
        // The first point opens a figure whatever its type, so figs.back() below always has a
        // point in it.
        if (kind == PathPointTypeStart || figs.empty()) {
            figs.emplace_back();
            figs.back().push_back(pts[i]);
        } else if (kind == PathPointTypeBezier && i + 2 < pts.size()) {
            // The start point is passed by value, so it stays valid when the same vector grows
            // during the call.
            FlattenBezier(figs.back().back(), pts[i], pts[i + 1], pts[i + 2], flatness, 0, figs.back());
            i += 2;
        } else {
            figs.back().push_back(pts[i]);
        }
    }
    return figs;
}

} // namespace

// Returns one start point and three points per segment: three points give 7 when open and 10 when
// closed, the last then being pts[0] again. Each inner control point lies along the line between
// the neighbours of its end. For x = 0, 30, 60 and tension 0.5, k is 1/6 and the first segment's
// controls are at 5 and 20.
std::vector<PointF> CardinalToBeziers(const PointF* pts, int count, float tension, bool closed) {
    std::vector<PointF> out;
    if (!pts || count < 2)
        return out;
    const double k = tension / 3.0;
    auto at = [&](int i) {
        // Wraps round at both ends; -1 with four points gives 3. The extra + count is needed
        // because % keeps the minus sign. The open case repeats the end point instead.
        if (closed)
            return pts[((i % count) + count) % count];
        return pts[std::clamp(i, 0, count - 1)];
    };
    const int segments = closed ? count : count - 1;
    out.push_back(pts[0]);
    for (int i = 0; i < segments; ++i) {
        const PointF p1 = at(i), p2 = at(i + 1);
        const PointF t1 = at(i + 1) - at(i - 1), t2 = at(i + 2) - at(i);
        out.emplace_back(float(p1.X + k * t1.X), float(p1.Y + k * t1.Y));
        out.emplace_back(float(p2.X - k * t2.X), float(p2.Y - k * t2.Y));
        out.push_back(p2);
    }
    return out;
}

void GraphicsPath::Reset() {
    m_points.clear();
    m_types.clear();
    m_newFigure = true;
}

void GraphicsPath::StartFigure() {
    m_newFigure = true;
}

void GraphicsPath::CloseFigure() {
    // The flag is added to the last point's type, so its kind is kept. With no figure open there
    // is nothing to mark.
    if (!m_types.empty() && !m_newFigure)
        m_types.back() |= PathPointTypeCloseSubpath;
    m_newFigure = true;
}

void GraphicsPath::CloseAllFigures() {
    for (size_t i = 0; i < m_types.size(); ++i) {
        // A figure ends where the next point is a start or the list runs out.
        const bool last =
            i + 1 == m_types.size() || (m_types[i + 1] & PathPointTypePathTypeMask) == PathPointTypeStart;
        if (last)
            m_types[i] |= PathPointTypeCloseSubpath;
    }
    m_newFigure = true;
}

void GraphicsPath::AppendPoint(PointF p, BYTE type) {
    m_points.push_back(p);
    m_types.push_back(type);
}

// Starts a figure at p, or joins the open figure to p with a line.
void GraphicsPath::LineToOrStart(PointF p) {
    // A point equal to the last one adds nothing, so the lines (0,0)-(10,0) and (10,0)-(10,10)
    // share their corner and make three points, not four.
    if (m_newFigure || m_points.empty()) {
        AppendPoint(p, PathPointTypeStart);
        m_newFigure = false;
    } else if (!(m_points.back() == p)) {
        AppendPoint(p, PathPointTypeLine);
    }
}

void GraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
    LineToOrStart(PointF(x1, y1));
    AppendPoint(PointF(x2, y2), PathPointTypeLine);
}

void GraphicsPath::AddLines(const PointF* pts, int count) {
    if (!pts || count < 1)
        return;
    LineToOrStart(pts[0]);
    for (int i = 1; i < count; ++i)
        AppendPoint(pts[i], PathPointTypeLine);
}

void GraphicsPath::AppendArcBeziers(float x, float y, float w, float h, float startAngle, float sweepAngle) {
    const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
    const double sweep = std::clamp(double(sweepAngle), -360.0, 360.0);
    double a1 = UnstretchAngle(startAngle, rx, ry);
    double a2 = UnstretchAngle(startAngle + sweep, rx, ry);
    // A full turn is set directly, so that rounding in the two conversions can't leave a gap or
    // overlap at the seam.
    if (std::fabs(sweep) >= 360.0)
        a2 = a1 + (sweep > 0 ? 2 * kPi : -2 * kPi);
    LineToOrStart(EllipsePoint(cx, cy, rx, ry, a1));
    if (a1 == a2)
        return;
    // Each part covers at most a quarter turn, which keeps the Bézier close to the ellipse. The
    // small subtraction stops rounding from adding a part: 360 degrees gives 4, and 100 degrees on
    // a circle gives 2 of 50.
    const int parts = std::max(1, int(std::ceil(std::fabs(a2 - a1) / (kPi / 2) - 1e-9)));
    const double step = (a2 - a1) / parts;
    for (int i = 0; i < parts; ++i) {
        const double s = a1 + step * i, e = (i + 1 == parts) ? a2 : s + step;
        // The usual handle length for a circular arc, about 0.5523 for a quarter turn. It is
        // negative for a negative sweep, which turns the handles the right way without a separate
        // case.
        const double k = 4.0 / 3.0 * std::tan((e - s) / 4.0);
        const PointF p0 = EllipsePoint(cx, cy, rx, ry, s), p3 = EllipsePoint(cx, cy, rx, ry, e);
        AppendPoint(PointF(float(p0.X - k * rx * std::sin(s)), float(p0.Y + k * ry * std::cos(s))),
                    PathPointTypeBezier);
        AppendPoint(PointF(float(p3.X + k * rx * std::sin(e)), float(p3.Y - k * ry * std::cos(e))),
                    PathPointTypeBezier);
        AppendPoint(p3, PathPointTypeBezier);
    }
}

void GraphicsPath::AddArc(float x, float y, float w, float h, float startAngle, float sweepAngle) {
    if (w <= 0 || h <= 0)
        return;
    AppendArcBeziers(x, y, w, h, startAngle, sweepAngle);
}

void GraphicsPath::AddBezier(PointF p1, PointF p2, PointF p3, PointF p4) {
    LineToOrStart(p1);
    AppendPoint(p2, PathPointTypeBezier);
    AppendPoint(p3, PathPointTypeBezier);
    AppendPoint(p4, PathPointTypeBezier);
}

void GraphicsPath::AddBeziers(const PointF* pts, int count) {
    // A chain needs one start and three points per curve, so counts of 4, 7 or 10 are taken and
    // others add nothing at all.
    if (!pts || count < 4 || (count - 1) % 3 != 0)
        return;
    LineToOrStart(pts[0]);
    for (int i = 1; i < count; ++i)
        AppendPoint(pts[i], PathPointTypeBezier);
}

void GraphicsPath::AddCurve(const PointF* pts, int count, float tension) {
    const auto bez = CardinalToBeziers(pts, count, tension, false);
    if (!bez.empty())
        AddBeziers(bez.data(), int(bez.size()));
}

void GraphicsPath::AddClosedCurve(const PointF* pts, int count, float tension) {
    const auto bez = CardinalToBeziers(pts, count, tension, true);
    if (bez.empty())
        return;
    StartFigure();
    AddBeziers(bez.data(), int(bez.size()));
    CloseFigure();
}

// Writes its start point directly instead of through LineToOrStart, so all four corners are stored
// even when the width or height is zero.
void GraphicsPath::AddRectangle(const RectF& r) {
    StartFigure();
    AppendPoint(PointF(r.X, r.Y), PathPointTypeStart);
    AppendPoint(PointF(r.X + r.Width, r.Y), PathPointTypeLine);
    AppendPoint(PointF(r.X + r.Width, r.Y + r.Height), PathPointTypeLine);
    AppendPoint(PointF(r.X, r.Y + r.Height), PathPointTypeLine | PathPointTypeCloseSubpath);
    m_newFigure = true;
}

void GraphicsPath::AddEllipse(float x, float y, float w, float h) {
    StartFigure();
    // Skips the size check in AddArc, so a flat ellipse is still added, as 13 points.
    AppendArcBeziers(x, y, w, h, 0, 360);
    CloseFigure();
}

void GraphicsPath::AddPie(float x, float y, float w, float h, float startAngle, float sweepAngle) {
    StartFigure();
    // The arc that follows is joined to the centre by a line, and closing the figure draws the
    // second radius.
    LineToOrStart(PointF(x + w / 2, y + h / 2));
    AppendArcBeziers(x, y, w, h, startAngle, sweepAngle);
    CloseFigure();
}

void GraphicsPath::AddPolygon(const PointF* pts, int count) {
    if (!pts || count < 2)
        return;
    StartFigure();
    AddLines(pts, count);
    CloseFigure();
}

void GraphicsPath::AddPath(const GraphicsPath& other, bool connect) {
    for (size_t i = 0; i < other.m_points.size(); ++i) {
        BYTE t = other.m_types[i];
        if (i == 0) {
            // Joining works only while a figure is open here; otherwise the first point starts a
            // new one. Just the kind is replaced, so a close flag on that point survives.
            if (connect && !m_newFigure && !m_points.empty())
                t = (t & ~PathPointTypePathTypeMask) | PathPointTypeLine;
            else
                t = (t & ~PathPointTypePathTypeMask) | PathPointTypeStart;
        }
        AppendPoint(other.m_points[i], t);
    }
    // Whether the next point continues the figure now depends on how the added path ended.
    if (!other.m_points.empty())
        m_newFigure = other.m_newFigure;
}

void GraphicsPath::Transform(const Matrix& m) {
    if (!m_points.empty())
        m.TransformPoints(m_points.data(), int(m_points.size()));
}

void GraphicsPath::Flatten(const Matrix* m, float flatness) {
    // Transformed first, so flatness is measured in the units of the result.
    if (m)
        Transform(*m);
    std::vector<PointF> pts;
    std::vector<BYTE> types;
    for (size_t i = 0; i < m_points.size(); ++i) {
        const BYTE kind = m_types[i] & PathPointTypePathTypeMask;
        if (kind == PathPointTypeBezier && i + 2 < m_points.size() && !pts.empty()) {
            std::vector<PointF> seg;
            // No distance is below a negative flatness, so without the lower bound such a value
            // would split each curve down to the depth limit.
            FlattenBezier(pts.back(), m_points[i], m_points[i + 1], m_points[i + 2],
                          std::max(flatness, 0.0001f), 0, seg);
            for (const PointF& p : seg) {
                pts.push_back(p);
                types.push_back(PathPointTypeLine);
            }
            // The close flag sat on the curve's last point and must move to the last line, or the
            // figure would come out open.
            types.back() |= m_types[i + 2] & PathPointTypeCloseSubpath;
            i += 2;
        } else {
            pts.push_back(m_points[i]);
            types.push_back(m_types[i]);
        }
    }
    m_points.swap(pts);
    m_types.swap(types);
}

RectF GraphicsPath::GetBounds() const {
    if (m_points.empty())
        return RectF();
    // Control points off the curve don't count: (0,0), (0,100), (100,100), (100,0) reaches y = 75,
    // not 100. The box can fall short of the true curve by up to the flatness.
    const auto figs = FlattenedFigures(m_points, m_types, 0.05);
    float x0 = figs[0][0].X, y0 = figs[0][0].Y, x1 = x0, y1 = y0;
    for (const auto& f : figs)
        for (const PointF& p : f) {
            x0 = std::min(x0, p.X);
            y0 = std::min(y0, p.Y);
            x1 = std::max(x1, p.X);
            y1 = std::max(y1, p.Y);
        }
    return RectF(x0, y0, x1 - x0, y1 - y0);
}

bool GraphicsPath::GetLastPoint(PointF* out) const {
    if (m_points.empty() || !out)
        return false;
    *out = m_points.back();
    return true;
}

// Sends a ray from the point towards larger x and counts the edges it meets. In the middle of two
// nested rectangles drawn the same way it meets two: Alternate calls that outside, while the
// winding of 2 makes it inside in the other mode.
bool GraphicsPath::IsVisible(float x, float y) const {
    int winding = 0, crossings = 0;
    for (const auto& f : FlattenedFigures(m_points, m_types, 0.1)) {
        const size_t n = f.size();
        for (size_t i = 0; i < n; ++i) {
            // The last point is joined to the first, so an open figure is tested as if closed.
            const PointF a = f[i], b = f[(i + 1) % n];
            // Counting an end on the ray with one side only means a shared corner isn't counted
            // twice. Level edges never pass, so the division below is never by zero.
            if ((a.Y <= y) != (b.Y <= y)) {
                const double xi = a.X + (double(y) - a.Y) * (b.X - a.X) / (double(b.Y) - a.Y);
                if (xi > x) {
                    ++crossings;
                    winding += b.Y > a.Y ? 1 : -1;
                }
            }
        }
    }
    return m_fillMode == FillMode::Alternate ? (crossings & 1) != 0 : winding != 0;
}

} // namespace gfx

#include "platform/gfx/visible_geometry.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

constexpr double kFillFlatness = 0.1;
// Halvings of a curve before a piece counts as flat whatever its size (a piece of a curve a
// billion units long is then a fraction of a unit).
constexpr int kMaxCurveDepth = 48;

struct Box {
    double left, top, right, bottom;
};

Box BoxOf(std::initializer_list<QPointF> points) {
    Box b{1e300, 1e300, -1e300, -1e300};
    for (const QPointF& p : points) {
        b.left = std::min(b.left, p.x());
        b.top = std::min(b.top, p.y());
        b.right = std::max(b.right, p.x());
        b.bottom = std::max(b.bottom, p.y());
    }
    return b;
}

// Touching counts: a vertical or horizontal piece along the rectangle's edge meets it.
bool Meets(const Box& b, const QRectF& r) {
    return b.right >= r.left() && b.left <= r.right() && b.bottom >= r.top() && b.top <= r.bottom();
}

bool Finite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

double DistanceToLine(QPointF p, QPointF a, QPointF b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = std::hypot(dx, dy);
    if (len == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::fabs((p.x() - a.x()) * dy - (p.y() - a.y()) * dx) / len;
}

bool Flat(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double flatness) {
    return std::max(DistanceToLine(p1, p0, p3), DistanceToLine(p2, p0, p3)) <= flatness;
}

struct Cubic {
    QPointF p0, p1, p2, p3;
    void Split(Cubic& a, Cubic& b) const {
        const QPointF m01 = (p0 + p1) / 2, m12 = (p1 + p2) / 2, m23 = (p2 + p3) / 2;
        const QPointF m012 = (m01 + m12) / 2, m123 = (m12 + m23) / 2, mid = (m012 + m123) / 2;
        a = {p0, m01, m012, mid};
        b = {mid, m123, m23, p3};
    }
    Box Bounds() const { return BoxOf({p0, p1, p2, p3}); }
    // Between the chord and the control polygon: close to the arc length for a flat piece.
    double LengthEstimate() const {
        const double chord = std::hypot(p3.x() - p0.x(), p3.y() - p0.y());
        const double poly = std::hypot(p1.x() - p0.x(), p1.y() - p0.y()) +
                            std::hypot(p2.x() - p1.x(), p2.y() - p1.y()) +
                            std::hypot(p3.x() - p2.x(), p3.y() - p2.y());
        return (chord + poly) / 2;
    }
};

// A piece of curve whose control points stay clear of the region is replaced by its control
// polygon: the curve and that polygon together lie inside their convex hull, so they wind round
// no point of the region.
void AddFillCubic(QPolygonF& out, const Cubic& c, const QRectF& region, int depth) {
    const bool finite = Finite(c.p1) && Finite(c.p2) && Finite(c.p3);
    if (!finite || !Meets(c.Bounds(), region)) {
        out << c.p1 << c.p2 << c.p3;
        return;
    }
    if (depth >= kMaxCurveDepth || Flat(c.p0, c.p1, c.p2, c.p3, kFillFlatness)) {
        out << c.p3;
        return;
    }
    Cubic a, b;
    c.Split(a, b);
    AddFillCubic(out, a, region, depth + 1);
    AddFillCubic(out, b, region, depth + 1);
}

// Liang-Barsky: the part [t0, t1] of a-b inside r; false when none.
bool ClipSegment(QPointF a, QPointF b, const QRectF& r, double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

// Walks the visible stretches of a figure in order, with the lengths left out between them,
// and writes what a pen paints: runs of lines, or the dashes along them.
class StrokeWalker {
public:
    StrokeWalker(const std::vector<double>& dashes, double phase, double columnWidth)
        : m_dashes(dashes), m_startPhase(phase), m_columnWidth(columnWidth) {
        for (double d : dashes)
            m_period += d;
    }

    // Each figure starts the pattern afresh.
    void BeginFigure() {
        m_runs.clear();
        m_inRun = false;
        m_gap = false;
        m_index = 0;
        m_left = m_dashes.empty() ? 0 : m_dashes[0];
        if (m_period > 0)
            Advance(m_startPhase);
    }

    void Gap(double length) {
        m_inRun = false;
        m_gap = true;
        if (m_period > 0 && length > 0)
            Advance(length);
    }

    void Line(QPointF a, QPointF b) {
        if (!m_inRun || a != m_last) {
            m_inRun = true;
            if (m_period <= 0)
                m_runs.emplace_back(QPolygonF{a});
            else
                m_dashOpen = false;
        }
        m_last = b;
        if (m_period <= 0) {
            m_runs.back() << b;
            return;
        }
        double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        QPointF at = a;
        while (length > 0) {
            const double step = std::min(m_left, length);
            const QPointF next = length > 0 ? at + (b - at) * (step / length) : b;
            if (m_index % 2 == 0) {
                if (!m_dashOpen) {
                    m_out.moveTo(at);
                    m_dashOpen = true;
                }
                m_out.lineTo(next);
            }
            at = next;
            length -= step;
            m_left -= step;
            if (m_left <= 0)
                NextDash();
        }
    }

    // A figure whose every part was kept and that was closed stays closed; a run that ends where
    // the first began is joined to it, so the join there is drawn.
    void EndFigure(bool closed) {
        if (m_period > 0)
            return;
        if (closed && !m_gap && m_runs.size() == 1) {
            m_out.addPolygon(m_runs[0]);
            m_out.closeSubpath();
            return;
        }
        if (closed && m_runs.size() > 1 && m_runs.back().back() == m_runs.front().front()) {
            QPolygonF merged = m_runs.back();
            merged.pop_back();
            merged << m_runs.front();
            m_runs.front() = merged;
            m_runs.pop_back();
        }
        for (QPolygonF& run : m_runs) {
            ThinColumns(run, m_columnWidth);
            if (run.size() >= 2)
                m_out.addPolygon(run);
        }
    }

    QPainterPath& Path() { return m_out; }

private:
    void NextDash() {
        m_index = (m_index + 1) % int(m_dashes.size());
        m_left = m_dashes[size_t(m_index)];
        m_dashOpen = false;
    }
    // Moves the pattern on by a length without drawing, in as many steps as the pattern has
    // entries at most.
    void Advance(double length) {
        length = std::fmod(length, m_period);
        while (length > 0) {
            const double step = std::min(m_left, length);
            length -= step;
            m_left -= step;
            if (m_left <= 0)
                NextDash();
        }
        m_dashOpen = false;
    }

    const std::vector<double>& m_dashes;
    double m_startPhase;
    double m_columnWidth;
    double m_period = 0;
    int m_index = 0;
    double m_left = 0;
    bool m_dashOpen = false;
    bool m_inRun = false;
    bool m_gap = false;
    QPointF m_last;
    std::vector<QPolygonF> m_runs;
    QPainterPath m_out;
};

// The visible stretches of a line, with the lengths before and after them.
void WalkLine(StrokeWalker& w, QPointF a, QPointF b, const QRectF& area) {
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    double t0 = 0, t1 = 0;
    if (!Finite(a) || !Finite(b) || !ClipSegment(a, b, area, t0, t1)) {
        w.Gap(std::isfinite(length) ? length : 0);
        return;
    }
    if (t0 > 0)
        w.Gap(length * t0);
    w.Line(a + (b - a) * t0, a + (b - a) * t1);
    if (t1 < 1)
        w.Gap(length * (1 - t1));
}

void WalkCubic(StrokeWalker& w, const Cubic& c, const QRectF& area, double flatness, int depth) {
    if (!Finite(c.p0) || !Finite(c.p1) || !Finite(c.p2) || !Finite(c.p3)) {
        w.Gap(0);
        return;
    }
    if (!Meets(c.Bounds(), area)) {
        w.Gap(c.LengthEstimate());
        return;
    }
    if (depth >= kMaxCurveDepth || Flat(c.p0, c.p1, c.p2, c.p3, flatness)) {
        WalkLine(w, c.p0, c.p3, area);
        return;
    }
    Cubic a, b;
    c.Split(a, b);
    WalkCubic(w, a, area, flatness, depth + 1);
    WalkCubic(w, b, area, flatness, depth + 1);
}

QPointF Q(PointF p) {
    return QPointF(p.X, p.Y);
}

} // namespace

void ThinColumns(QPolygonF& points, double columnWidth) {
    if (!(columnWidth > 0) || points.size() < 5)
        return;
    QPolygonF out;
    qsizetype i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x() / columnWidth);
        qsizetype end = i + 1;
        int turns = 0;
        while (end < points.size() && std::floor(points[end].x() / columnWidth) == column) {
            if (end >= i + 2) {
                const double before = points[end - 1].y() - points[end - 2].y();
                const double now = points[end].y() - points[end - 1].y();
                turns += (before > 0 && now < 0) || (before < 0 && now > 0);
            }
            ++end;
        }
        if (end - i < 5 || turns < 2) {
            for (qsizetype k = i; k < end; ++k)
                out << points[k];
        } else {
            qsizetype low = i, high = i;
            for (qsizetype k = i; k < end; ++k) {
                if (points[k].y() < points[low].y())
                    low = k;
                if (points[k].y() > points[high].y())
                    high = k;
            }
            out << points[i];
            for (qsizetype k : {std::min(low, high), std::max(low, high)})
                if (k != i && k != end - 1)
                    out << points[k];
            out << points[end - 1];
        }
        i = end;
    }
    points = out;
}

std::vector<QPolygonF> VisiblePolygons(const QPainterPath& path, const QRectF& region) {
    std::vector<QPolygonF> out;
    QPolygonF current;
    auto close = [&] {
        ThinColumns(current, 1.0);
        if (current.size() >= 3)
            out.push_back(current);
        current.clear();
    };
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            close();
            current << QPointF(e);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const Cubic c{last, QPointF(e), QPointF(path.elementAt(i + 1)), QPointF(path.elementAt(i + 2))};
            AddFillCubic(current, c, region, 0);
            i += 2;
        } else {
            current << QPointF(e);
        }
        last = current.isEmpty() ? QPointF(e) : current.back();
    }
    close();
    return out;
}

QPolygonF ClipPolygon(const QPolygonF& polygon, const QRectF& rect) {
    // One side at a time: inside(p), and where the edge a-b crosses the side.
    struct Side {
        int axis;     // 0: x, 1: y
        double limit; // the side's coordinate
        bool below;   // inside is below the limit
    };
    const Side sides[] = {
        {0, rect.left(), false}, {0, rect.right(), true}, {1, rect.top(), false}, {1, rect.bottom(), true}};
    QPolygonF in = polygon;
    for (const Side& s : sides) {
        if (in.isEmpty())
            break;
        auto coord = [&](QPointF p) { return s.axis == 0 ? p.x() : p.y(); };
        auto inside = [&](QPointF p) { return s.below ? coord(p) <= s.limit : coord(p) >= s.limit; };
        QPolygonF out;
        for (int i = 0; i < in.size(); ++i) {
            const QPointF a = in[i], b = in[(i + 1) % in.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia)
                out << a;
            if (ia != ib) {
                const double t = (s.limit - coord(a)) / (coord(b) - coord(a));
                out << a + (b - a) * t;
            }
        }
        in = out;
    }
    return in;
}

QPainterPath StrokeParts(const GraphicsPath& path, const QRectF& area, const std::vector<double>& dashes,
                         double phase, double flatness, double columnWidth) {
    StrokeWalker w(dashes, phase, columnWidth);
    const auto& pts = path.Points();
    const auto& types = path.Types();
    size_t i = 0;
    while (i < pts.size()) {
        // One figure: from its start to the next start.
        size_t end = i + 1;
        while (end < pts.size() && (types[end] & PathPointTypePathTypeMask) != PathPointTypeStart)
            ++end;
        const bool closed = (types[end - 1] & PathPointTypeCloseSubpath) != 0;
        w.BeginFigure();
        QPointF at = Q(pts[i]);
        for (size_t k = i + 1; k < end; ++k) {
            const BYTE kind = types[k] & PathPointTypePathTypeMask;
            if (kind == PathPointTypeBezier && k + 2 < end) {
                const Cubic c{at, Q(pts[k]), Q(pts[k + 1]), Q(pts[k + 2])};
                WalkCubic(w, c, area, flatness, 0);
                at = c.p3;
                k += 2;
            } else {
                WalkLine(w, at, Q(pts[k]), area);
                at = Q(pts[k]);
            }
        }
        if (closed)
            WalkLine(w, at, Q(pts[i]), area);
        w.EndFigure(closed);
        i = end;
    }
    return w.Path();
}

} // namespace gfx

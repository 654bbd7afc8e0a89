// Vector paths kept as points with point types: lines, Bezier segments and closed figures.
// Arcs, ellipses and cardinal curves are turned into Beziers when they are added.
#pragma once
#include <vector>

#include "platform/gfx/types.h"

namespace gfx {

class GraphicsPath {
public:
    explicit GraphicsPath(FillMode mode = FillMode::Alternate) : m_fillMode(mode) {}

    FillMode GetFillMode() const { return m_fillMode; }
    void SetFillMode(FillMode mode) { m_fillMode = mode; }
    void Reset();

    // Figures: adds join the open figure with a line from its last point.
    void StartFigure();
    void CloseFigure();
    void CloseAllFigures();

    void AddLine(float x1, float y1, float x2, float y2);
    void AddLine(PointF a, PointF b) { AddLine(a.X, a.Y, b.X, b.Y); }
    void AddLines(const PointF* pts, int count);
    // Angles in degrees, clockwise from the +x axis, measured as true angles on the ellipse.
    void AddArc(float x, float y, float w, float h, float startAngle, float sweepAngle);
    void AddArc(const RectF& r, float startAngle, float sweepAngle) {
        AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    void AddBezier(PointF p1, PointF p2, PointF p3, PointF p4);
    void AddBeziers(const PointF* pts, int count);
    // Cardinal spline through the points; tension 0.5 unless given.
    void AddCurve(const PointF* pts, int count, float tension = 0.5f);
    void AddClosedCurve(const PointF* pts, int count, float tension = 0.5f);
    // Closed figures of their own.
    void AddRectangle(const RectF& r);
    void AddEllipse(float x, float y, float w, float h);
    void AddEllipse(const RectF& r) { AddEllipse(r.X, r.Y, r.Width, r.Height); }
    void AddPie(float x, float y, float w, float h, float startAngle, float sweepAngle);
    void AddPolygon(const PointF* pts, int count);
    void AddPath(const GraphicsPath& other, bool connect);

    void Transform(const Matrix& m);
    // Replaces every curve by line segments no further than flatness from it.
    void Flatten(const Matrix* m = nullptr, float flatness = 0.25f);
    RectF GetBounds() const;
    bool GetLastPoint(PointF* out) const;

    int GetPointCount() const { return static_cast<int>(m_points.size()); }
    const std::vector<PointF>& Points() const { return m_points; }
    const std::vector<BYTE>& Types() const { return m_types; }

    // Point inside the filled area (by the fill mode).
    bool IsVisible(float x, float y) const;

private:
    void AppendPoint(PointF p, BYTE type);
    void LineToOrStart(PointF p);
    void AppendArcBeziers(float x, float y, float w, float h, float startAngle, float sweepAngle);

    std::vector<PointF> m_points;
    std::vector<BYTE> m_types;
    FillMode m_fillMode;
    bool m_newFigure = true;
};

// Bezier control points of a cardinal spline (3 * (count - 1) + 1 points, or 3 * count + 1
// when closed); exposed for tests and for callers that need the curve itself.
std::vector<PointF> CardinalToBeziers(const PointF* pts, int count, float tension, bool closed);

} // namespace gfx

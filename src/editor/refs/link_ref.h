// A value naming one link, with the geometry that drawing and hit tests share.
#pragma once
#include <vector>

#include "platform/gfx/types.h"

#include "model/inst_ref.h"

namespace gfx {
class Graphics;
}
class CLink;

// Both ends of a link: components and connector numbers (the start number counts the start
// component's inputs first).
struct CLinkEnds {
    CInstRef start;
    int startPin = -1;
    CInstRef end;
    int endPin = -1;
};

class CLinkRef {
public:
    CLinkRef() = default;
    CLinkRef(CLink* link) : m_pLink(link) {} // NOLINT: built from pointers everywhere
    bool IsValid() const { return m_pLink != nullptr; }
    bool operator==(const CLinkRef& other) const { return m_pLink == other.m_pLink; }

    // Content pixels at zoom z.
    gfx::PointF GetStartPoint(float z) const;
    gfx::PointF GetEndPoint(float z) const;
    bool HasBendPoints() const;
    int GetBendPointCount() const;
    std::vector<gfx::PointF> GetBendPoints(float z) const;
    std::vector<gfx::PointF> GetControlPoints(float z) const;
    // With bend points: the cardinal curve flattened at zoom 1, scaled by z; else both ends.
    std::vector<gfx::PointF> GetPath(float z) const;
    gfx::RectF GetBounds(float z) const;
    // The first path segment within tolerance of p: its index, p's parameter t on it and the
    // foot point; -1 when none. Empty segments (coincident points) are skipped.
    int FindSegment(gfx::PointF p, float tolerance, float z, float* t, gfx::PointF* foot) const;
    bool HitTest(gfx::PointF p, float tolerance, float z) const;
    // The first bend point whose 2 half square holds p; -1 when none.
    int FindBendPoint(gfx::PointF p, float half, float z, gfx::PointF* found) const;
    // A bend point at p in path order; its index, or -1 when p is not on the link.
    int InsertBendPoint(gfx::PointF p, float z) const;
    void MoveBendPoint(int i, float x, float y, float z) const;
    void DeleteBendPoint(int i) const;
    void ClearBendPoints() const;
    void SetBendPoints(const std::vector<gfx::PointF>& points, float z) const;
    void OffsetBendPoints(int dx, int dy) const;
    int GetOutputOrder() const;
    int GetInputOrder() const;
    int GetOutputIndex() const;
    int GetInputIndex() const;
    bool IsFrozen() const;
    // The owners as the connectors store them; GetEndsById asks the connectors for their owners
    // (a connector that stands in for another answers with the one it stands for).
    CLinkEnds GetEnds() const;
    CLinkEnds GetEndsById() const;

    // Translates by the view origin and lets the link draw itself.
    void Draw(gfx::Graphics& g, float ox, float oy, float z, bool flag, gfx::PointF endOverride) const;

    CLink* m_pLink = nullptr;
};

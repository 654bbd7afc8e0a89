/*
 * Computes a link's geometry at a given zoom and edits its bend points. Stored positions are
 * multiplied by z to give content pixels, and edits divide by z to get back. Hit tests and
 * insertion work on the polyline from GetPath, so a segment index counts pieces of that path and
 * not bend points. The reference holds only a pointer, so its copies all edit the same link. With
 * a null link, queries give empty, zero, false or -1 results and edits do nothing.
 */
#include "editor/refs/link_ref.h"

#include <algorithm>
#include <cmath>

#include "common/app_options.h"
#include "model/inst.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

gfx::PointF CLinkRef::GetStartPoint(float z) const {
    CInstOutput* out = m_pLink ? m_pLink->GetOutput() : nullptr;
    return out ? gfx::PointF(float(out->GetX()) * z, float(out->GetY()) * z) : gfx::PointF();
}

gfx::PointF CLinkRef::GetEndPoint(float z) const {
    CInstInput* in = m_pLink ? m_pLink->GetInput() : nullptr;
    return in ? gfx::PointF(float(in->GetX()) * z, float(in->GetY()) * z) : gfx::PointF();
}

bool CLinkRef::HasBendPoints() const {
    return m_pLink && m_pLink->GetPoints() && m_pLink->GetPoints()->GetCount() > 0;
}

int CLinkRef::GetBendPointCount() const {
    return HasBendPoints() ? m_pLink->GetPoints()->GetCount() : 0;
}

std::vector<gfx::PointF> CLinkRef::GetBendPoints(float z) const {
    std::vector<gfx::PointF> points;
    const int n = GetBendPointCount();
    for (int i = 0; i < n; ++i)
        points.emplace_back(float(m_pLink->GetPoints()->GetX(i)) * z,
                            float(m_pLink->GetPoints()->GetY(i)) * z);
    return points;
}

std::vector<gfx::PointF> CLinkRef::GetControlPoints(float z) const {
    if (!m_pLink)
        return {};
    // Start, bends in order, then end: n bends give n + 2 points, so the curves built from them
    // when HasBendPoints is true have at least three.
    std::vector<gfx::PointF> points{GetStartPoint(z)};
    for (const gfx::PointF& p : GetBendPoints(z))
        points.push_back(p);
    points.push_back(GetEndPoint(z));
    return points;
}

std::vector<gfx::PointF> CLinkRef::GetPath(float z) const {
    if (!m_pLink)
        return {};
    if (!HasBendPoints())
        return {GetStartPoint(z), GetEndPoint(z)};
    // The curve is flattened at zoom 1 and scaled afterwards, so the number of segments and their
    // indexes do not depend on z.
    const std::vector<gfx::PointF> control = GetControlPoints(1.0f);
    gfx::GraphicsPath path;
    path.AddCurve(control.data(), int(control.size()), GetAppOptions()->m_linkCurvature);
    path.Flatten(nullptr, 1.0f);
    std::vector<gfx::PointF> points = path.Points();
    for (gfx::PointF& p : points) {
        p.X *= z;
        p.Y *= z;
    }
    return points;
}

gfx::RectF CLinkRef::GetBounds(float z) const {
    if (!m_pLink)
        return {};
    if (HasBendPoints()) {
        const std::vector<gfx::PointF> control = GetControlPoints(z);
        gfx::GraphicsPath path;
        path.AddCurve(control.data(), int(control.size()), GetAppOptions()->m_linkCurvature);
        return path.GetBounds();
    }
    const gfx::PointF a = GetStartPoint(z);
    const gfx::PointF b = GetEndPoint(z);
    // A straight link from (10, 40) to (30, 40) gives x 10, y 40, width 20 and height 0, so
    // callers must expect a flat rectangle.
    return gfx::RectF(std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(a.X - b.X), std::fabs(a.Y - b.Y));
}

void CLinkRef::Draw(gfx::Graphics& g, float ox, float oy, float z, bool flag, gfx::PointF endOverride) const {
    if (!m_pLink)
        return;
    g.TranslateTransform(-ox, -oy);
    m_pLink->Draw(&g, z, flag, endOverride.X, endOverride.Y);
    // Takes back the translation above. A return placed between the two would leave the caller's
    // graphics shifted.
    g.TranslateTransform(ox, oy);
}

// ==== Hit tests and bend points =================================================================

namespace {

BYTE GridByte(float pixels, float z) {
    // Adding a half before the cast rounds to the nearest step: 31 pixels at zoom 2 give 16. The
    // clamp comes before the cast, so 600 pixels at zoom 2 end at 255 and do not wrap.
    const float v = pixels / z + 0.5f;
    return BYTE(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

int CLinkRef::FindSegment(gfx::PointF p, float tolerance, float z, float* t, gfx::PointF* foot) const {
    if (foot)
        *foot = gfx::PointF();
    const std::vector<gfx::PointF> points = GetPath(z);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const gfx::PointF a = points[i], b = points[i + 1];
        const float l = (b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y);
        if (!(l > 0))
            continue; // coincident points: no line to measure against
        // u is the place of p's foot along the segment, 0 at a and 1 at b. For a (0, 0), b (10, 0)
        // and p (4, 3), l is 100 and u is 0.4. A foot outside 0 to 1 is rejected, so a point
        // beyond the end of a segment misses it however near it lies.
        const float u = ((a.Y - p.Y) * (a.Y - b.Y) - (a.X - p.X) * (b.X - a.X)) / l;
        if (u < 0 || u > 1)
            continue;
        // v is the signed distance from the line in segment lengths. In the same example it is
        // -0.3, and times the length 10 the distance is 3, which must be strictly below tolerance.
        const float v = ((a.Y - p.Y) * (b.X - a.X) - (a.X - p.X) * (b.Y - a.Y)) / l;
        if (std::fabs(v) * std::sqrt(l) < tolerance) {
            if (t)
                *t = u;
            if (foot)
                *foot = gfx::PointF(a.X + u * (b.X - a.X), a.Y + u * (b.Y - a.Y));
            return int(i);
        }
    }
    return -1;
}

bool CLinkRef::HitTest(gfx::PointF p, float tolerance, float z) const {
    return FindSegment(p, tolerance, z, nullptr, nullptr) != -1;
}

int CLinkRef::FindBendPoint(gfx::PointF p, float half, float z, gfx::PointF* found) const {
    if (found)
        *found = gfx::PointF();
    const std::vector<gfx::PointF> points = GetBendPoints(z);
    for (size_t i = 0; i < points.size(); ++i) {
        // half is in pixels and is not scaled by z, so the square keeps its size at each zoom.
        // Where squares overlap, the lowest index wins.
        const gfx::RectF box(points[i].X - half, points[i].Y - half, 2 * half, 2 * half);
        if (box.Contains(p.X, p.Y)) {
            if (found)
                *found = points[i];
            return int(i);
        }
    }
    return -1;
}

int CLinkRef::InsertBendPoint(gfx::PointF p, float z) const {
    float t = 0;
    // The tolerance is z pixels, which is one stored unit at this zoom.
    const int s = FindSegment(p, z, z, &t, nullptr);
    if (s == -1)
        return -1;
    // m_pLink cannot be null here, because a null link has an empty path and has already returned
    // -1.
    CLinkPoints* points = m_pLink->EnsurePoints();
    const BYTE x = BYTE(int(p.X / z + 0.5f)), y = BYTE(int(p.Y / z + 0.5f));
    const std::vector<gfx::PointF> bends = GetBendPoints(z);
    for (size_t i = 0; i < bends.size(); ++i) {
        float ti = 0;
        // Places each existing bend on the same path; the new one goes before the first that lies
        // later, by segment and then by t. With bends on segments 3 and 9 and p on segment 5, it
        // is inserted at index 1. FindSegment rebuilds the path from the stored points on each
        // call, so nothing may be added before this is decided.
        const int si = FindSegment(bends[i], 1.0f, z, &ti, nullptr);
        if (si > s || (si == s && ti > t)) {
            points->InsertAt(int(i), x, y);
            return int(i);
        }
    }
    points->Append(x, y);
    return int(bends.size());
}

void CLinkRef::MoveBendPoint(int i, float x, float y, float z) const {
    // The count is 0 for a null link or a missing list, so this test also guards the pointers used
    // below.
    if (i < 0 || i >= GetBendPointCount())
        return;
    m_pLink->GetPoints()->SetAt(i, GridByte(x, z), GridByte(y, z));
}

void CLinkRef::DeleteBendPoint(int i) const {
    if (i < 0 || i >= GetBendPointCount())
        return;
    m_pLink->GetPoints()->RemoveAt(i);
    // The list is freed with its last point, so no empty list stays behind.
    if (m_pLink->GetPoints()->GetCount() == 0)
        ClearBendPoints();
}

void CLinkRef::ClearBendPoints() const {
    if (!m_pLink)
        return;
    // The list is deleted here on the link's behalf, and the pointer must be cleared at once or
    // the link would keep pointing at freed memory.
    delete m_pLink->m_pPoints;
    m_pLink->m_pPoints = nullptr;
}

void CLinkRef::SetBendPoints(const std::vector<gfx::PointF>& points, float z) const {
    if (!m_pLink)
        return;
    if (points.empty()) {
        ClearBendPoints();
        return;
    }
    CLinkPoints* list = m_pLink->EnsurePoints();
    // The new points replace the old ones completely; they are not merged.
    list->Clear();
    for (const gfx::PointF& p : points)
        list->Append(BYTE(int(p.X / z + 0.5f)), BYTE(int(p.Y / z + 0.5f)));
}

void CLinkRef::OffsetBendPoints(int dx, int dy) const {
    if (HasBendPoints())
        m_pLink->GetPoints()->Offset(dx, dy);
}

int CLinkRef::GetOutputOrder() const {
    // This is the position held by the link, while GetOutputIndex reads the connector's own
    // m_index. Both give -1 when that side has no connector.
    return m_pLink && m_pLink->GetOutput() ? m_pLink->GetOutPosition() : -1;
}

int CLinkRef::GetInputOrder() const {
    return m_pLink && m_pLink->GetInput() ? m_pLink->GetInPosition() : -1;
}

int CLinkRef::GetOutputIndex() const {
    return m_pLink && m_pLink->GetOutput() ? m_pLink->GetOutput()->m_index : -1;
}

int CLinkRef::GetInputIndex() const {
    return m_pLink && m_pLink->GetInput() ? m_pLink->GetInput()->m_index : -1;
}

bool CLinkRef::IsFrozen() const {
    return m_pLink && m_pLink->IsFrozen();
}

namespace {

CLinkEnds EndsOf(CLink* link, bool askConnectors) {
    CLinkEnds ends;
    if (!link)
        return ends;
    if (CInstOutput* out = link->GetOutput()) {
        ends.start = CInstRef(askConnectors ? out->GetOwner() : out->m_pOwner);
        // Outputs are numbered after the inputs: output 1 of a component with 3 inputs is pin 4.
        // The input count comes from the owner chosen just above, so the owner has to be set
        // first.
        ends.startPin = out->m_index + (ends.start.m_pInst ? ends.start.m_pInst->GetInputCount() : 0);
    }
    if (CInstInput* in = link->GetInput()) {
        ends.end = CInstRef(askConnectors ? in->GetOwner() : in->m_pOwner);
        ends.endPin = in->m_index;
    }
    return ends;
}

} // namespace

CLinkEnds CLinkRef::GetEnds() const {
    return EndsOf(m_pLink, false);
}

CLinkEnds CLinkRef::GetEndsById() const {
    return EndsOf(m_pLink, true);
}

/*
 * Turns pointer positions on a face into values between set limits and writes them to the owner's
 * float fields. Positions are fractions of the box passed with each call, so a handle keeps its
 * place when the box is resized. Draw re-reads the bound fields and Drag writes them, while
 * HitTest uses the position left by the last of these.
 */
#include "components/gui/controls/drag_shape.h"

#include <algorithm>

#include "model/draw_helpers.h"

CDragShape::CDragShape(int kind, float x, float y, float w, float h, float* pX, float* pY)
    : m_x(x), m_y(y), m_w(w), m_h(h), m_pX(pX), m_pY(pY), m_kind(kind) {}

// The extent is a length, not an upper limit: a minimum of 0.3 with extent 0.5 allows 0.3 to 0.8,
// and the range moves with *pMin.
void CDragShape::LinkMinX(float* pMin, float extent) {
    m_pMinX = pMin;
    m_rangeX = extent;
}

void CDragShape::SetRangeX(float minimum, float extent) {
    m_minX = minimum;
    m_rangeX = extent;
}

void CDragShape::SetRangeY(float minimum, float extent) {
    m_minY = minimum;
    m_rangeY = extent;
}

void CDragShape::SetColour(gfx::ARGB colour) {
    m_colour = colour;
}

CDragShapeFRRect::CDragShapeFRRect(int kind, float x, float y, float w, float h, float* pX, float* pY)
    : CDragShape(kind, x, y, w, h, pX, pY) {
    if (pX)
        m_x = *pX;
    if (pY)
        m_y = *pY;
}

// The fields are read before the test of g, so even a call without graphics refreshes the position
// for HitTest.
void CDragShapeFRRect::Draw(gfx::Graphics* g, float s, float bw, float bh) {
    if (m_pX)
        m_x = *m_pX;
    if (m_pY)
        m_y = *m_pY;
    if (!g)
        return;
    const float w = EffectiveWidth(bw);
    const float h = EffectiveHeight(bh);
    // The position is the centre: with bw 10, m_x 0.5 and w 2 the left edge is at 4 grid units,
    // times s.
    FillRoundRectColor(g, &m_colour, s * (bw * m_x - w / 2), s * (bh * m_y - h / 2), s * w, s * h, s);
}

// Tests the full rectangle with its edges; the rounded corners count as inside.
bool CDragShapeFRRect::HitTest(float x, float y, float bw, float bh) {
    const float w = EffectiveWidth(bw);
    const float h = EffectiveHeight(bh);
    const float cx = bw * m_x;
    const float cy = bh * m_y;
    return cx - w / 2 <= x && x <= cx + w / 2 && cy - h / 2 <= y && y <= cy + h / 2;
}

namespace {

// Within [minimum, minimum + extent]; a point that is not a number gives the minimum.
float Clamp(float v, float minimum, float extent) {
    if (!(v >= minimum))
        v = minimum;
    return std::min(v, minimum + extent);
}

} // namespace

// An axis without a bound field stays put. A drag to x = 7 on a box 10 wide gives 0.7 before the
// limits apply.
void CDragShapeFRRect::Drag(float x, float y, float bw, float bh) {
    if (m_pX) {
        if (m_pMinX)
            m_minX = *m_pMinX;
        m_x = Clamp(x / bw, m_minX, m_rangeX);
        *m_pX = m_x;
    }
    if (m_pY) {
        if (m_pMinY)
            m_minY = *m_pMinY;
        m_y = Clamp(y / bh, m_minY, m_rangeY);
        *m_pY = m_y;
    }
}

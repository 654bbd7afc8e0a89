// Drag shapes on their own: inclusive hit tests, absolute and relative sizes, clamped drags, a
// linked minimum and the position refreshed from the bound field by a draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "components/gui/controls/drag_shape.h"
#include "platform/gfx/graphics.h"

namespace {

// The slider's handle: 1.5 grid units wide, the whole height of the box.
CDragShapeFRRect SliderHandle(float* value) {
    CDragShapeFRRect h(1, 0.5f, 0.5f, 1.5f, 1.0f, value, nullptr);
    h.m_relW = 0;
    h.m_relH = 1;
    return h;
}

TEST(DragShapeTest, HitTestIsInclusiveOnAnAbsoluteByRelativeHandle) {
    float value = 0.5f;
    CDragShapeFRRect h = SliderHandle(&value);
    // On a box of 18 by 2 the handle covers x 8.25 to 9.75 and y 0 to 2.
    EXPECT_FLOAT_EQ(h.EffectiveWidth(18), 1.5f);
    EXPECT_FLOAT_EQ(h.EffectiveHeight(2), 2.0f);
    struct Row {
        float x, y;
        bool hit;
    };
    const Row rows[] = {
        {9.0f, 1.0f, true},  {8.25f, 0.0f, true}, {9.75f, 2.0f, true},   {8.25f, 2.0f, true},
        {8.2f, 1.0f, false}, {9.8f, 1.0f, false}, {9.0f, -0.01f, false}, {9.0f, 2.01f, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(h.HitTest(r.x, r.y, 18, 2), r.hit) << r.x << ", " << r.y;
    // Both relative: 1.5 and 1.0 of a 4 by 4 box.
    h.m_relW = 1;
    EXPECT_TRUE(h.HitTest(5.0f, 4.0f, 4, 4));
    EXPECT_FALSE(h.HitTest(5.01f, 4.0f, 4, 4));
    // Both absolute: 1.5 by 1.0 grid units around (2, 2).
    h.m_relW = h.m_relH = 0;
    EXPECT_TRUE(h.HitTest(1.25f, 2.5f, 4, 4));
    EXPECT_FALSE(h.HitTest(1.25f, 2.51f, 4, 4));
}

TEST(DragShapeTest, DragsClampToExactlyTheRangeEnds) {
    float x = 0.5f, y = 0.5f;
    CDragShapeFRRect h(2, 0.5f, 0.5f, 1.5f, 1.5f, &x, &y);
    h.SetRangeX(0.1f, 0.25f);
    h.SetRangeY(0.0f, 1.0f);
    struct Row {
        float gx, gy, x, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {-50, -50, 0.1f, 0.0f},
        {500, 500, 0.1f + 0.25f, 1.0f},
        {2.0f, 3.0f, 0.2f, 0.3f},
        {nan, nan, 0.1f, 0.0f},
    };
    for (const Row& r : rows) {
        h.Drag(r.gx, r.gy, 10, 10);
        EXPECT_EQ(x, r.x) << r.gx;
        EXPECT_EQ(y, r.y) << r.gy;
        EXPECT_EQ(h.m_x, x);
        EXPECT_EQ(h.m_y, y);
    }
}

TEST(DragShapeTest, AnAxisWithoutFieldStaysAndALinkedMinimumMovesAtTheNextDrag) {
    float value = 0.3f, minimum = 0.2f;
    CDragShapeFRRect h = SliderHandle(&value);
    h.LinkMinX(&minimum, 0.25f);
    h.Drag(-10, 7, 10, 2);
    EXPECT_EQ(value, 0.2f);
    EXPECT_EQ(h.m_y, 0.5f);
    minimum = 0.4f;
    EXPECT_EQ(h.m_minX, 0.2f) << "read at the drag, not before";
    h.Drag(-10, 0, 10, 2);
    EXPECT_EQ(value, 0.4f);
    h.Drag(100, 0, 10, 2);
    EXPECT_EQ(value, 0.4f + 0.25f);
}

TEST(DragShapeTest, ALoadedFieldMovesTheHandleAtTheNextDraw) {
    float value = 0.5f;
    CDragShapeFRRect h = SliderHandle(&value);
    value = 0.0f;
    // Until the draw the hit test keeps the old place.
    EXPECT_TRUE(h.HitTest(9, 1, 18, 2));
    EXPECT_FALSE(h.HitTest(0, 1, 18, 2));
    gfx::Bitmap bitmap(20, 20);
    gfx::Graphics g(&bitmap);
    h.Draw(&g, 1, 18, 2);
    EXPECT_FALSE(h.HitTest(9, 1, 18, 2));
    EXPECT_TRUE(h.HitTest(0, 1, 18, 2));
}

} // namespace

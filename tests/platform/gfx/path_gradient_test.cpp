// The path-gradient brush: centre colour at the centre point, surround colour on the boundary,
// focus scales widening the centre colour; on its own and rasterised through a fill.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gfx/graphics.h"

namespace gfx {
namespace {

const Color kCentre(255, 255, 0, 0);
const Color kEdge(255, 0, 0, 255);

PathGradientBrush Brush(bool ellipse, float fx = 0, float fy = 0) {
    GraphicsPath path;
    if (ellipse)
        path.AddEllipse(0, 0, 100, 60);
    else
        path.AddRectangle(RectF(0, 0, 100, 60));
    PathGradientBrush b(path);
    b.SetCenterColor(kCentre);
    b.SetSurroundColor(kEdge);
    b.SetFocusScales(fx, fy);
    return b;
}

int Distance(Color a, Color b) {
    return std::abs(a.GetR() - b.GetR()) + std::abs(a.GetG() - b.GetG()) + std::abs(a.GetB() - b.GetB()) +
           std::abs(a.GetA() - b.GetA());
}

TEST(PathGradientBrush, CentreToBoundaryAlongRays) {
    for (bool ellipse : {true, false}) {
        SCOPED_TRACE(ellipse);
        const PathGradientBrush b = Brush(ellipse);
        EXPECT_EQ(b.GetCenterPoint(), PointF(50, 30));
        EXPECT_EQ(b.ColorAt(50, 30), kCentre);
        EXPECT_LE(Distance(b.ColorAt(0.2f, 30), kEdge), 4);
        EXPECT_LE(Distance(b.ColorAt(50, 59.8f), kEdge), 4);
        // Half way out: half way between the colours.
        const Color half = b.ColorAt(75, 30);
        EXPECT_NEAR(half.GetR(), 128, 3);
        EXPECT_NEAR(half.GetB(), 128, 3);
        EXPECT_EQ(b.ColorAt(150, 30), kEdge) << "beyond the boundary";
    }
    // A rectangle's corner is on its boundary; an ellipse's is outside.
    EXPECT_LE(Distance(Brush(false).ColorAt(99.5f, 59.5f), kEdge), 8);
}

TEST(PathGradientBrush, FocusScalesWidenTheCentreColour) {
    const PathGradientBrush plain = Brush(true);
    const PathGradientBrush focused = Brush(true, 0.5f, 0.5f);
    EXPECT_NE(plain.ColorAt(70, 30), kCentre);
    EXPECT_EQ(focused.ColorAt(70, 30), kCentre) << "inside the half-size copy";
    EXPECT_EQ(focused.ColorAt(50, 44), kCentre);
    // From the focus boundary (x = 75) to the path's (x = 100) the colours still run through.
    const Color mid = focused.ColorAt(87.5f, 30);
    EXPECT_NEAR(mid.GetR(), 128, 4);
    EXPECT_LE(Distance(focused.ColorAt(99.8f, 30), kEdge), 4);
    // One axis only.
    const PathGradientBrush wide = Brush(true, 1.0f, 0.0f);
    EXPECT_NE(wide.ColorAt(70, 30), kCentre);
}

TEST(PathGradientBrush, MovedCentreAndFillPixels) {
    PathGradientBrush b = Brush(false);
    b.SetCenterPoint(PointF(20, 20));
    EXPECT_EQ(b.ColorAt(20, 20), kCentre);
    EXPECT_LE(Distance(b.ColorAt(99.5f, 20), kEdge), 4);

    Bitmap bitmap(120, 80);
    Graphics g(&bitmap);
    g.Clear(Color(255, 255, 255, 255));
    g.FillRectangle(b, RectF(0, 0, 100, 60));
    EXPECT_LE(Distance(bitmap.GetPixel(20, 20), kCentre), 12);
    EXPECT_LE(Distance(bitmap.GetPixel(98, 30), kEdge), 24);
    EXPECT_LE(Distance(bitmap.GetPixel(2, 58), kEdge), 60);
    EXPECT_EQ(bitmap.GetPixel(110, 70), Color(255, 255, 255, 255)) << "outside the fill";

    Bitmap ellipse(120, 80);
    Graphics ge(&ellipse);
    ge.Clear(Color(255, 255, 255, 255));
    ge.FillEllipse(Brush(true, 0.4f, 0.4f), RectF(0, 0, 100, 60));
    EXPECT_EQ(ellipse.GetPixel(50, 30), kCentre);
    EXPECT_EQ(ellipse.GetPixel(60, 33), kCentre) << "focus scales widen the centre";
    EXPECT_LE(Distance(ellipse.GetPixel(2, 30), kEdge), 40);
    EXPECT_EQ(ellipse.GetPixel(2, 2), Color(255, 255, 255, 255));
}

} // namespace
} // namespace gfx

// The path-gradient brush: centre colour at the centre point, surround colour on the boundary,
// focus scales widening the centre colour; on its own and rasterised through a fill, whose
// colours are worked out only where they can be seen and kept for the next paint.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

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

// A block worked out in one go, by the table of ray lengths, gives each point's own colour.
TEST(PathGradientBrush, BlocksGiveTheColoursOfTheirPoints) {
    struct Case {
        const char* what;
        bool ellipse;
        float fx, fy;
        PointF centre; // (-1, -1): the bounds' centre
    };
    const Case cases[] = {
        {"ellipse", true, 0, 0, {-1, -1}},
        {"rectangle", false, 0, 0, {-1, -1}},
        {"focus", true, 0.4f, 0.7f, {-1, -1}},
        {"moved centre", false, 0, 0, {20, 10}},
        {"centre outside", true, 0.5f, 0.5f, {130, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathGradientBrush b = Brush(c.ellipse, c.fx, c.fy);
        if (c.centre.X >= 0)
            b.SetCenterPoint(c.centre);
        // Every second point of (-10, -10) .. (140, 80).
        const int w = 76, h = 46;
        const double m[6] = {2, 0, 0, 2, -10, -10};
        std::vector<ARGB> block(size_t(w) * h);
        b.Rasterise(m, w, h, block.data());
        int worst = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                worst = std::max(worst, Distance(Color(block[size_t(j) * w + size_t(i)]),
                                                 b.ColorAt(float(2 * i - 10), float(2 * j - 10))));
        EXPECT_LE(worst, 8);
    }
}

// A long thin shape (a slider's track at a large zoom) turns its rays from the sides to the ends
// within a sliver of a turn: every pixel of it still gets its own colour.
TEST(PathGradientBrush, LongThinShapesGiveTheColoursOfTheirPoints) {
    const RectF shapes[] = {RectF(0, 0, 4000, 4), RectF(0, 0, 4, 4000), RectF(0, 0, 1000, 3)};
    for (const RectF& r : shapes)
        for (const bool ellipse : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.Width << "x" << r.Height << (ellipse ? " ellipse" : ""));
            GraphicsPath path;
            if (ellipse)
                path.AddEllipse(r);
            else
                path.AddRectangle(r);
            PathGradientBrush b(path);
            b.SetCenterColor(kCentre);
            b.SetSurroundColor(kEdge);
            const int w = int(r.Width), h = int(r.Height);
            const double m[6] = {1, 0, 0, 1, 0.5, 0.5};
            std::vector<ARGB> block(size_t(w) * size_t(h));
            b.Rasterise(m, w, h, block.data());
            int worst = 0;
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    worst = std::max(worst, Distance(Color(block[size_t(j) * size_t(w) + size_t(i)]),
                                                     b.ColorAt(float(i) + 0.5f, float(j) + 0.5f)));
            EXPECT_LE(worst, 8);
        }
}

// A centre the schematic put at infinity or at no number at all: every point gets the surround
// colour, at once.
TEST(PathGradientBrush, ACentreAtNoNumberGivesTheSurround) {
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        PathGradientBrush b = Brush(true);
        b.SetCenterPoint(PointF(bad, 20));
        const double m[6] = {1, 0, 0, 1, 0, 0};
        std::vector<ARGB> block(100 * 60);
        b.Rasterise(m, 100, 60, block.data());
        for (ARGB c : block)
            ASSERT_EQ(c, kEdge.GetValue());
        EXPECT_EQ(b.ColorAt(50, 30), kEdge);
    }
}

// A sunburst far larger than the window, filled over a small picture: only the picture's pixels
// are worked out, once; the next paint of the same brush takes them from what was kept.
TEST(PathGradientBrush, AFillWorksOutOnlyTheVisiblePixelsAndKeepsThem) {
    Startup();
    GraphicsPath path;
    path.AddEllipse(-20000, -20000, 40200, 40100);
    PathGradientBrush b(path);
    b.SetCenterColor(kCentre);
    b.SetSurroundColor(kEdge);
    Bitmap bitmap(200, 100);
    Graphics g(&bitmap);
    const std::uint64_t before = GetDrawCounters().gradientPixels;
    g.FillEllipse(b, RectF(-20000, -20000, 40200, 40100));
    const std::uint64_t first = GetDrawCounters().gradientPixels - before;
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, 204u * 104u) << "the picture's pixels and a margin";
    // Near the centre, the centre colour: a shape this large is no longer one flat colour.
    EXPECT_LE(Distance(bitmap.GetPixel(100, 50), kCentre), 12);
    EXPECT_LE(Distance(b.ColorAt(100, 50), bitmap.GetPixel(100, 50)), 8);

    g.FillEllipse(b, RectF(-20000, -20000, 40200, 40100));
    EXPECT_EQ(GetDrawCounters().gradientPixels - before, first) << "kept from the first paint";

    // Under a clip, only the clip's pixels.
    Bitmap other(200, 100);
    Graphics clipped(&other);
    clipped.TranslateTransform(3, 0); // another transform: nothing kept fits it
    clipped.SetClip(RectF(10, 10, 20, 10));
    const std::uint64_t beforeClip = GetDrawCounters().gradientPixels;
    clipped.FillEllipse(b, RectF(-20000, -20000, 40200, 40100));
    EXPECT_LE(GetDrawCounters().gradientPixels - beforeClip, 24u * 14u);
}

// What is kept stays bounded: after many other brushes, the first is worked out again.
TEST(PathGradientBrush, KeptPicturesAreFewAndTheOldestGo) {
    Startup();
    Bitmap bitmap(64, 64);
    Graphics g(&bitmap);
    auto fill = [&](int k) {
        PathGradientBrush b = Brush(true);
        b.SetCenterPoint(PointF(float(k), 30));
        g.FillEllipse(b, RectF(0, 0, 100, 60));
    };
    fill(0);
    const std::uint64_t once = GetDrawCounters().gradientPixels;
    fill(0);
    EXPECT_EQ(GetDrawCounters().gradientPixels, once);
    for (int k = 1; k <= 100; ++k)
        fill(k);
    const std::uint64_t before = GetDrawCounters().gradientPixels;
    fill(0);
    EXPECT_GT(GetDrawCounters().gradientPixels, before);
}

} // namespace
} // namespace gfx

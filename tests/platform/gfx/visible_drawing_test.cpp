// Drawing bounded by what can be seen: the coverage mask the layer fills with, polygons and
// strokes cut to the visible area, dense runs thinned to pixel columns, and shapes that reach
// far beyond the picture, cross themselves thousands of times or carry long texts, drawn as Qt
// would draw them but without stalling the thread that draws.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/coverage_mask.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/visible_geometry.h"
#include "support/bounded_run.h"

namespace gfx {
namespace {

const Color kInk(255, 20, 40, 200);
const Color kPaper(255, 255, 255, 255);

std::vector<std::uint8_t> Cover(const std::vector<QPolygonF>& polygons, const QRect& area, bool evenOdd) {
    CoverageMask mask(area.x(), area.y(), area.width(), area.height());
    for (const QPolygonF& p : polygons)
        for (qsizetype i = 0; i < p.size(); ++i)
            mask.AddEdge(p[i].x(), p[i].y(), p[(i + 1) % p.size()].x(), p[(i + 1) % p.size()].y());
    return mask.Resolve(evenOdd, true);
}

int WorstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int worst = a.size() == b.size() ? 0 : 255;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

QPolygonF Square(double x, double y, double side) {
    return QPolygonF({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

// A five-pointed star drawn in one stroke: its middle is wound twice.
QPolygonF Star(QPointF centre, double radius) {
    QPolygonF star;
    for (int k = 0; k < 5; ++k) {
        const double a = -M_PI / 2 + k * 4 * M_PI / 5;
        star << centre + QPointF(std::cos(a), std::sin(a)) * radius;
    }
    return star;
}

TEST(CoverageMaskTest, EachPixelGetsTheShareOfItThePolygonsCover) {
    // A square from (1.5, 1.5) to (3.5, 3.5): halves along its sides, quarters at its corners.
    const std::vector<std::uint8_t> square = Cover({Square(1.5, 1.5, 2)}, QRect(0, 0, 5, 5), false);
    const int expected[5][5] = {
        {0, 0, 0, 0, 0}, {0, 64, 128, 64, 0}, {0, 128, 255, 128, 0}, {0, 64, 128, 64, 0}, {0, 0, 0, 0, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_NEAR(square[size_t(y * 5 + x)], expected[y][x], 1) << x << "," << y;

    // A triangle's pixels add up to its area.
    const std::vector<std::uint8_t> triangle =
        Cover({QPolygonF({{0.2, 0.3}, {7.9, 1.1}, {3.3, 6.6}})}, QRect(0, 0, 8, 8), false);
    double sum = 0;
    for (std::uint8_t v : triangle)
        sum += v / 255.0;
    const double area = std::fabs((7.9 - 0.2) * (6.6 - 0.3) - (3.3 - 0.2) * (1.1 - 0.3)) / 2;
    EXPECT_NEAR(sum, area, 0.05);

    // Two overlapping squares and a star: the even-odd rule leaves what is wound twice empty.
    const QRect area10(0, 0, 10, 10);
    const std::vector<QPolygonF> two = {Square(1, 1, 5), Square(3, 3, 5)};
    EXPECT_EQ(Cover(two, area10, false)[size_t(4 * 10 + 4)], 255);
    EXPECT_EQ(Cover(two, area10, true)[size_t(4 * 10 + 4)], 0);
    EXPECT_EQ(Cover(two, area10, true)[size_t(2 * 10 + 2)], 255);
    const std::vector<QPolygonF> star = {Star({5, 5}, 4.8)};
    EXPECT_EQ(Cover(star, area10, false)[size_t(5 * 10 + 5)], 255);
    EXPECT_EQ(Cover(star, area10, true)[size_t(5 * 10 + 5)], 0);
}

TEST(CoverageMaskTest, EdgesFarOutsideCountAsTheyCrossTheArea) {
    const QRect area(100, 50, 40, 30);
    // Polygons with vertices a billion units out, each against itself cut close to the area.
    const std::vector<QPolygonF> polygons = {
        QPolygonF({{110, 60}, {122, 60}, {-1e9, 70}, {122, 72}, {110, 72}}),
        QPolygonF({{-1e9, -1e9}, {1e9, 55}, {120, 1e9}}),
        Star({120, 65}, 3e8),
    };
    for (const QPolygonF& p : polygons) {
        for (bool evenOdd : {false, true}) {
            const QPolygonF near = ClipPolygon(p, QRectF(area).adjusted(-10, -10, 10, 10));
            EXPECT_LE(WorstDifference(Cover({p}, area, evenOdd), Cover({near}, area, evenOdd)), 1);
        }
    }
    // Not numbers, or a point at infinity, are left out rather than spoiling the area.
    CoverageMask mask(0, 0, 4, 4);
    mask.AddEdge(NAN, 0, 2, 2);
    mask.AddEdge(0, 0, INFINITY, 3);
    for (std::uint8_t v : mask.Resolve(false, true))
        EXPECT_EQ(v, 0);
}

// Cutting to the region and replacing far curves by their control polygons leaves every pixel
// inside the region as it was, by either rule.
TEST(VisibleGeometryTest, CutPolygonsFillTheRegionAsTheWholeShapes) {
    const QRect area(0, 0, 60, 40);
    const QRectF region = QRectF(area).adjusted(-1, -1, 1, 1);
    struct Case {
        const char* what;
        QPainterPath path;
    };
    std::vector<Case> cases;
    {
        QPainterPath star;
        star.addPolygon(Star({30, 20}, 5000));
        star.closeSubpath();
        cases.push_back({"a star reaching far out", star});
    }
    {
        QPainterPath circle; // its edge crosses the region
        circle.addEllipse(QPointF(30 - 1e6, 20), 1e6 + 12.3, 1e6 + 12.3);
        cases.push_back({"a circle a million across", circle});
    }
    {
        QPainterPath loops;
        std::mt19937 random(7);
        loops.moveTo(30, 20);
        for (int i = 0; i < 200; ++i)
            loops.cubicTo(double(random() % 4000) - 2000, double(random() % 4000) - 2000,
                          double(random() % 100) - 20, double(random() % 80) - 20,
                          double(random() % 100) - 20, double(random() % 80) - 20);
        loops.closeSubpath();
        cases.push_back({"curves looping in and out", loops});
    }
    for (const Case& c : cases) {
        for (bool evenOdd : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (evenOdd ? ", even-odd" : ", non-zero"));
            // The reference: every curve flattened finely, nothing cut.
            std::vector<QPolygonF> whole;
            for (const QPolygonF& p : c.path.toSubpathPolygons())
                whole.push_back(p);
            std::vector<QPolygonF> cut;
            for (const QPolygonF& p : VisiblePolygons(c.path, region)) {
                QPolygonF inside = ClipPolygon(p, region);
                if (!inside.isEmpty())
                    cut.push_back(inside);
                for (const QPointF& q : inside)
                    ASSERT_TRUE(region.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(q));
            }
            // Qt flattens the reference coarser than a pixel on a curve a million across: pixels
            // along that edge may differ by a share, nowhere by a whole pixel.
            EXPECT_LE(WorstDifference(Cover(whole, area, evenOdd), Cover(cut, area, evenOdd)), 160);
            int wholeSum = 0, cutSum = 0;
            for (std::uint8_t v : Cover(whole, area, evenOdd))
                wholeSum += v;
            for (std::uint8_t v : Cover(cut, area, evenOdd))
                cutSum += v;
            EXPECT_NEAR(cutSum, wholeSum, 255 * 8);
        }
    }
}

TEST(VisibleGeometryTest, DenseRunsKeepEachColumnsSpanWithFourPoints) {
    std::mt19937 random(3);
    QPolygonF graph;
    for (int i = 0; i < 5000; ++i)
        graph << QPointF(i * 0.01, double(random() % 1000));
    QPolygonF thinned = graph;
    ThinColumns(thinned, 1.0);
    EXPECT_LE(thinned.size(), 4 * 50);
    for (int column = 0; column < 50; ++column) {
        double low = 1e9, high = -1e9, thinLow = 1e9, thinHigh = -1e9;
        for (const QPointF& p : graph)
            if (std::floor(p.x()) == column) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        for (const QPointF& p : thinned)
            if (std::floor(p.x()) == column) {
                thinLow = std::min(thinLow, p.y());
                thinHigh = std::max(thinHigh, p.y());
            }
        EXPECT_EQ(thinLow, low) << column;
        EXPECT_EQ(thinHigh, high) << column;
    }
    EXPECT_EQ(thinned.front(), graph.front());
    EXPECT_EQ(thinned.back(), graph.back());
    // A curve's steep flank keeps every point: it does not turn within its column.
    QPolygonF flank;
    for (int i = 0; i < 20; ++i)
        flank << QPointF(5 + i * 0.01, i * 3.0);
    QPolygonF kept = flank;
    ThinColumns(kept, 1.0);
    EXPECT_EQ(kept, flank);
}

// A dashed line two million units long across a region a hundred wide: only the dashes in the
// region come out, where the pattern from the line's start puts them.
TEST(VisibleGeometryTest, StrokePartsDashOnlyTheVisibleStretchInPhase) {
    GraphicsPath line;
    line.AddLine(-1e6f, 5, 1e6f, 5);
    const std::vector<double> dashes = {6, 2};
    const QPainterPath parts = StrokeParts(line, QRectF(0, 0, 100, 10), dashes, 1.0, 0.1, 0);
    const QList<QPolygonF> pieces = parts.toSubpathPolygons();
    EXPECT_GE(pieces.size(), 12);
    EXPECT_LE(pieces.size(), 14);
    for (const QPolygonF& piece : pieces) {
        ASSERT_EQ(piece.size(), 2);
        // From the start at -1e6, one unit into the pattern: dashes start at -1e6 - 1 + 8k.
        const double start = piece[0].x() + 1e6 + 1;
        const double into = std::fmod(start, 8.0);
        if (piece[0].x() > 0.001)
            EXPECT_NEAR(into, 0.0, 1e-3) << piece[0].x();
        EXPECT_LE(piece[1].x() - piece[0].x(), 6.0 + 1e-6);
    }
    // Undashed, a closed figure wholly inside stays one closed figure; cut by the region, its
    // run through the figure's start goes on round the corner.
    GraphicsPath box;
    box.AddRectangle(RectF(10, 2, 20, 5));
    EXPECT_EQ(StrokeParts(box, QRectF(0, 0, 100, 10), {}, 0, 0.1, 0).toSubpathPolygons().size(), 1);
    const QList<QPolygonF> cut = StrokeParts(box, QRectF(0, 0, 25, 10), {}, 0, 0.1, 0).toSubpathPolygons();
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut[0].contains(QPointF(10, 2)));
}

class VisibleDrawingTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Startup(); }

    static bool Inked(const Bitmap& b, int x, int y) { return b.GetPixel(x, y) == kInk; }
    static bool Blank(const Bitmap& b, int x, int y) { return b.GetPixel(x, y) == kPaper; }
};

// Shapes that reach a million pixels out or take a pen a hundred thousand wide: the pixels that
// can be seen are those of the whole shape.
TEST_F(VisibleDrawingTest, FarReachingShapesPaintWhatTheWholeShapesWould) {
    const double r = 1e6, cx = 100 - r + 40.3, cy = 60; // the circle's right edge at x = 140.3
    struct Case {
        const char* what;
        std::function<void(Graphics&)> draw;
        std::function<bool(double, double)> inside; // pixel centre; ignored within 1.5 of the edge
        std::function<double(double, double)> edgeDistance;
    };
    const auto circleDistance = [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); };
    const Case cases[] = {
        {"a filled circle a million across",
         [=](Graphics& g) {
             g.FillEllipse(SolidBrush(kInk), float(cx - r), float(cy - r), float(2 * r), float(2 * r));
         },
         [=](double x, double y) { return std::hypot(x - cx, y - cy) < r; }, circleDistance},
        {"its outline with a pen 20 wide",
         [=](Graphics& g) {
             g.DrawEllipse(Pen(kInk, 20), float(cx - r), float(cy - r), float(2 * r), float(2 * r));
         },
         [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r) < 10; },
         [=](double x, double y) { return std::fabs(std::fabs(std::hypot(x - cx, y - cy) - r) - 10); }},
        {"a small square under a pen a hundred thousand wide",
         [](Graphics& g) { g.DrawRectangle(Pen(kInk, 1e5f), 50, 50, 10, 10); },
         [](double, double) { return true; }, [](double, double) { return 1e9; }},
        {"a line from a million left to a million right, 9 wide",
         [](Graphics& g) { g.DrawLine(Pen(kInk, 9), -1e6f, 40, 1e6f, 80); },
         [](double x, double y) { return std::fabs(y - (60 + 20 * x / 1e6)) < 4.5; },
         [](double x, double y) { return std::fabs(std::fabs(y - (60 + 20 * x / 1e6)) - 4.5); }},
    };
    for (const Case& c : cases) {
        for (SmoothingMode mode : {SmoothingMode::None, SmoothingMode::AntiAlias}) {
            SCOPED_TRACE(testing::Message()
                         << c.what << (mode == SmoothingMode::None ? "" : ", anti-aliased"));
            Bitmap b(200, 120);
            Graphics g(&b);
            g.Clear(kPaper);
            g.SetSmoothingMode(mode);
            c.draw(g);
            int wrong = 0;
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 200; ++x) {
                    if (c.edgeDistance(x, y) < 1.5)
                        continue;
                    wrong += c.inside(x, y) ? !Inked(b, x, y) : !Blank(b, x, y);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

double SegmentDistance(double x, double y, PointF a, PointF b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    const double u = len2 > 0 ? std::clamp(((x - a.X) * dx + (y - a.Y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x - (a.X + u * dx), y - (a.Y + u * dy));
}

// Shapes crossing themselves hundreds of times (a random graph under a pen 3 wide, a polygon
// through the same points), which the layer fills through its own mask: each pixel whose centre
// is clearly inside is painted and each clearly outside is not.
TEST_F(VisibleDrawingTest, CrowdedShapesPaintThePixelsTheirGeometryCovers) {
    std::mt19937 random(11);
    std::vector<PointF> points;
    for (int i = 0; i < 300; ++i)
        points.emplace_back(float(random() % 190 + 5), float(random() % 110 + 5));
    GraphicsPath polygon;
    polygon.AddPolygon(points.data(), int(points.size()));
    for (bool stroke : {true, false}) {
        SCOPED_TRACE(stroke ? "stroke" : "fill");
        Bitmap b(200, 120);
        Graphics g(&b);
        g.Clear(kPaper);
        const std::uint64_t masked = GetDrawCounters().maskPixels;
        Pen pen(kInk, 3);
        pen.SetLineJoin(LineJoin::Round);
        if (stroke)
            g.DrawLines(pen, points.data(), int(points.size()));
        else
            g.FillPath(SolidBrush(kInk), polygon);
        EXPECT_GT(GetDrawCounters().maskPixels, masked) << "drawn through the layer's mask";
        int wrong = 0, checked = 0;
        for (int y = 0; y < 120; y += 2)
            for (int x = 0; x < 200; x += 2) {
                double nearest = 1e9;
                for (size_t i = 0; i + (stroke ? 1 : 0) < points.size(); ++i)
                    nearest =
                        std::min(nearest, SegmentDistance(x, y, points[i], points[(i + 1) % points.size()]));
                const double edge = stroke ? std::fabs(nearest - 1.5) : nearest;
                if (edge < 0.8)
                    continue;
                const bool inside = stroke ? nearest < 1.5 : polygon.IsVisible(float(x), float(y));
                ++checked;
                wrong += inside ? !Inked(b, x, y) : !Blank(b, x, y);
            }
        EXPECT_GT(checked, 500);
        EXPECT_EQ(wrong, 0);
    }
}

// A picture stretched far beyond the window, or shrunk into a few pixels, through a colour
// matrix: only as many source pixels as land in the window go through the matrix, and they come
// out as the matrix says.
TEST_F(VisibleDrawingTest, AColourMatrixWorksOnlyOnThePixelsThatCanBeSeen) {
    Bitmap picture(2000, 2000);
    {
        Graphics pg(&picture);
        pg.Clear(Color(255, 200, 100, 50));
    }
    ImageAttributes halfRed;
    ColorMatrix m;
    m.m[0][0] = 0.5f;
    halfRed.SetColorMatrix(m);
    Bitmap b(100, 80);
    Graphics g(&b);
    g.Clear(kPaper);
    const std::uint64_t before = GetDrawCounters().matrixPixels;
    g.DrawImage(picture, RectF(-5000, -3000, 20000, 20000), RectF(0, 0, 2000, 2000), &halfRed);
    EXPECT_LE(GetDrawCounters().matrixPixels - before, 20u * 20u)
        << "a tenth of a source pixel per screen pixel";
    EXPECT_EQ(b.GetPixel(50, 40), Color(255, 100, 100, 50));
    // Nothing of it in the window: nothing goes through the matrix.
    const std::uint64_t after = GetDrawCounters().matrixPixels;
    g.DrawImage(picture, RectF(500, 500, 100, 100), RectF(0, 0, 2000, 2000), &halfRed);
    EXPECT_EQ(GetDrawCounters().matrixPixels, after);
    // Shrunk into a few pixels: no more source pixels through the matrix than twice the
    // pixels it lands on, each way.
    g.DrawImage(picture, RectF(10, 10, 10, 10), RectF(0, 0, 2000, 2000), &halfRed);
    EXPECT_LE(GetDrawCounters().matrixPixels - after, 22u * 22u);
    EXPECT_EQ(b.GetPixel(15, 15), Color(255, 100, 100, 50));
}

// Hundreds of translucent dots drawn in one call (small ones stamped into a layer, larger ones
// summed row by row) look as they do filled one by one.
TEST_F(VisibleDrawingTest, DotsDrawnTogetherMatchDotsFilledOneByOne) {
    struct Case {
        float side;
        int count;
        BYTE alpha;
        int worstAntialiased; // larger dots: their top and bottom rows are shaded by the share
                              // of the row they span, not pixel by pixel
    };
    const Case cases[] = {{5.2f, 1000, 120, 40}, {31.7f, 200, 40, 40}, {31.7f, 200, 255, 130}};
    for (const Case& c : cases) {
        std::mt19937 random(2);
        std::vector<PointF> centres;
        for (int i = 0; i < c.count; ++i)
            centres.emplace_back(float(random() % 2000) / 10, float(random() % 1200) / 10);
        const SolidBrush dot(Color(c.alpha, 200, 30, 90));
        for (SmoothingMode mode : {SmoothingMode::None, SmoothingMode::AntiAlias}) {
            SCOPED_TRACE(testing::Message()
                         << c.side << " across, alpha " << int(c.alpha)
                         << (mode == SmoothingMode::None ? ", aliased" : ", anti-aliased"));
            Bitmap each(200, 120), together(200, 120);
            Graphics ge(&each), gt(&together);
            for (Graphics* g : {&ge, &gt}) {
                g->Clear(kPaper);
                g->SetSmoothingMode(mode);
            }
            for (const PointF& p : centres)
                ge.FillEllipse(dot, p.X - c.side / 2, p.Y - c.side / 2, c.side, c.side);
            const std::uint64_t before = GetDrawCounters().maskPixels;
            gt.FillEllipses(dot, centres.data(), int(centres.size()), c.side, c.side);
            EXPECT_GT(GetDrawCounters().maskPixels, before) << "through one layer";
            int differing = 0, worst = 0;
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 200; ++x) {
                    const Color a = each.GetPixel(x, y), b = together.GetPixel(x, y);
                    const int d = std::max({std::abs(a.GetR() - b.GetR()), std::abs(a.GetG() - b.GetG()),
                                            std::abs(a.GetB() - b.GetB())});
                    differing += d > 2;
                    worst = std::max(worst, d);
                }
            // Aliased, pixels on a dot's edge may fall the other way; anti-aliased, edges are
            // shaded a little otherwise. Nothing else differs.
            if (mode == SmoothingMode::AntiAlias)
                EXPECT_LE(worst, c.worstAntialiased);
            else
                EXPECT_LT(differing, 200 * 120 * 6 / 100);
        }
    }
}

// Clips whose paths a transform put at no number, or a billion pixels out, in every combine mode:
// nothing crashes, a path at no number has no area, and a far one clips as it would.
TEST_F(VisibleDrawingTest, ClipsAtNoNumberOrFarOutCombineSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Mode {
        CombineMode mode;
        bool paintedAtNoNumber; // the pixel inside the first clip, after combining with nothing
    };
    const Mode modes[] = {{CombineMode::Replace, false}, {CombineMode::Intersect, false},
                          {CombineMode::Union, true},    {CombineMode::Xor, true},
                          {CombineMode::Exclude, true},  {CombineMode::Complement, false}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(int(m.mode));
        Bitmap b(100, 80);
        Graphics g(&b);
        g.Clear(kPaper);
        g.SetClip(RectF(10, 10, 40, 40));
        g.RotateTransform(nan);
        g.SetClip(RectF(20, 20, 40, 40), m.mode);
        g.ResetTransform();
        g.FillRectangle(SolidBrush(kInk), 0, 0, 100, 80);
        EXPECT_EQ(Inked(b, 15, 15), m.paintedAtNoNumber);

        // A rectangle from a billion left to a billion right through rows 30 to 40 clips as the
        // same rectangle cut to the picture would.
        Bitmap far(100, 80), near(100, 80);
        Graphics gf(&far), gn(&near);
        for (Graphics* x : {&gf, &gn}) {
            x->Clear(kPaper);
            x->SetClip(RectF(10, 10, 40, 40));
        }
        gf.SetClip(RectF(-1e9f, 30, 2e9f, 10), m.mode);
        gn.SetClip(RectF(-500, 30, 1100, 10), m.mode);
        gf.FillRectangle(SolidBrush(kInk), 0, 0, 100, 80);
        gn.FillRectangle(SolidBrush(kInk), 0, 0, 100, 80);
        EXPECT_TRUE(BitmapsEqualOver(far, near, kPaper));
    }
}

// A paint whose work passes its budget draws nothing more; after it, and in the next paint,
// drawing goes on. Nested paints are one.
TEST_F(VisibleDrawingTest, APaintStopsDrawingOnceItsWorkPassesTheBudget) {
    Bitmap b(400, 300);
    Graphics g(&b);
    g.Clear(kPaper);
    const std::uint64_t cutBefore = GetDrawCounters().paintsCut;
    g.BeginPaint(10'000'000); // about 80 fills of the whole picture
    {
        const PaintScope inner(g);
        for (int i = 0; i < 200; ++i)
            g.FillRectangle(SolidBrush(Color(255, 200, 200, BYTE(i))), 0, 0, 400, 300);
    }
    g.FillRectangle(SolidBrush(kInk), 0, 0, 10, 10);
    g.EndPaint();
    EXPECT_EQ(GetDrawCounters().paintsCut, cutBefore + 1);
    EXPECT_FALSE(Inked(b, 5, 5)) << "drawn after the budget was spent";
    EXPECT_LT(b.GetPixel(200, 150).GetB(), 199) << "the last fills were left out";
    g.FillRectangle(SolidBrush(kInk), 0, 0, 10, 10);
    EXPECT_TRUE(Inked(b, 5, 5)) << "outside a paint nothing is bounded";
    {
        const PaintScope next(g);
        g.FillRectangle(SolidBrush(kPaper), 0, 0, 10, 10);
    }
    EXPECT_TRUE(Blank(b, 5, 5)) << "a new paint starts afresh";
}

// A panel drawn once over a large screen is never cut: a sunburst over the whole of it, worked
// out afresh, and the usual fills and texts over that all show.
TEST_F(VisibleDrawingTest, APaintOverALargeScreenDrawsAllOfAnOrdinaryPanel) {
    Bitmap b(1920, 1080);
    Graphics g(&b);
    const PaintScope paint(g);
    GraphicsPath whole;
    whole.AddEllipse(-400, -400, 2720, 1880);
    PathGradientBrush sunburst(whole);
    sunburst.SetCenterColor(Color(255, 250, 240, 3));
    sunburst.SetSurroundColor(Color(255, 10, 20, 90));
    g.FillRectangle(sunburst, 0, 0, 1920, 1080);
    for (int i = 0; i < 20; ++i)
        g.FillRectangle(SolidBrush(Color(255, 200, 200, BYTE(i))), 0, 0, 1920, 1080);
    g.FillRectangle(SolidBrush(kInk), 0, 0, 10, 10);
    EXPECT_TRUE(Inked(b, 5, 5));
}

// Drawings that held the thread that draws for seconds to minutes each return at once; the child
// process's alarm only catches a stall, nothing is said about speed.
TEST_F(VisibleDrawingTest, DrawingsThatStalledForSecondsReturn) {
    testenv::ExpectReturnsInTime(
        "stalling drawings",
        [] {
            Bitmap b(1920, 1080);
            Graphics g(&b);
            g.SetSmoothingMode(SmoothingMode::AntiAlias);
            std::mt19937 random(5);
            std::vector<PointF> points;
            for (int i = 0; i < 4000; ++i)
                points.emplace_back(float(random() % 1900), float(random() % 1000));
            Pen round(kInk, 3);
            round.SetLineJoin(LineJoin::Round);
            g.DrawLines(round, points.data(), int(points.size())); // 4000 crossings a row: minutes
            g.FillPolygon(SolidBrush(kInk), points.data(), int(points.size()));
            GraphicsPath inverted; // the outline of a round rectangle with a corner of -1e6
            inverted.AddLine(10 - 1e6f, 10, 60 + 1e6f, 10);
            inverted.AddLine(60, 10 - 1e6f, 60, 60 + 1e6f);
            inverted.AddLine(60 + 1e6f, 60, 10 - 1e6f, 60);
            inverted.AddLine(10, 60 + 1e6f, 10, 10 - 1e6f);
            inverted.CloseFigure();
            for (int i = 0; i < 10; ++i)
                g.FillPath(SolidBrush(kInk), inverted); // seconds each
            g.DrawEllipse(Pen(kInk, 1e6f), 100, 100, 50, 50);
            std::string text;
            for (int i = 0; i < 40000; ++i)
                text += char('a' + i % 26);
            const StringFormat oneLine(StringFormatFlagsNoWrap);
            g.DrawString(CString(text.c_str()), Font("Arial", 12), RectF(0, 0, 300, 300), &oneLine,
                         SolidBrush(kInk)); // minutes
        },
        30);
}

// Thin lines through thousands of points crossing the rows many times over, which the layer
// outlines and fills through its own mask: each pixel whose centre is on a line is painted and
// each clearly off every line is not. Two hundred thousand such points, dashed or not, inside a
// paint: the paint cannot afford them, and they neither hold the thread nor are drawn; four
// thousand drawn over and over (a draw loop) are charged what they cover, and the loop ends.
TEST_F(VisibleDrawingTest, ThinLinesCrossingTheRowsManyTimesAreDrawnAndBounded) {
    auto points = [](int count, int w, int h) {
        std::mt19937 random(13);
        std::vector<PointF> p;
        for (int i = 0; i < count; ++i)
            p.emplace_back(float(random() % w), float(random() % h));
        return p;
    };
    const std::vector<PointF> few = points(4200, 300, 200);
    Bitmap b(300, 200);
    Graphics g(&b);
    g.Clear(kPaper);
    const std::uint64_t masked = GetDrawCounters().maskPixels;
    g.DrawLines(Pen(kInk, 1), few.data(), int(few.size()));
    EXPECT_GT(GetDrawCounters().maskPixels, masked) << "drawn through the layer's mask";
    int wrong = 0, checked = 0;
    for (int y = 0; y < 200; y += 4)
        for (int x = 0; x < 300; x += 4) {
            double nearest = 1e9;
            for (size_t i = 0; i + 1 < few.size(); ++i)
                nearest = std::min(nearest, SegmentDistance(x, y, few[i], few[i + 1]));
            if (nearest > 0.2 && nearest < 1.3)
                continue;
            ++checked;
            wrong += nearest <= 0.2 ? !Inked(b, x, y) : !Blank(b, x, y);
        }
    EXPECT_GT(checked, 50);
    EXPECT_EQ(wrong, 0);

    testenv::ExpectReturnsInTime(
        "a paint with thin lines through two hundred thousand points, or four thousand drawn a "
        "thousand times",
        [&] {
            const std::vector<PointF> scribble = points(4000, 1900, 1000);
            Bitmap loop(1920, 1080);
            Graphics gl(&loop);
            gl.SetSmoothingMode(SmoothingMode::AntiAlias);
            const PaintScope paint(gl);
            for (int pass = 0; pass < 1000 && !gl.IsPaintSpent(); ++pass)
                gl.DrawLines(Pen(Color(40, 20, 40, 200), 1), scribble.data(), int(scribble.size()));
            const std::vector<PointF> many = points(200000, 1900, 1000);
            Bitmap big(1920, 1080);
            Graphics gb(&big);
            gb.SetSmoothingMode(SmoothingMode::AntiAlias);
            for (const DashStyle style : {DashStyle::Solid, DashStyle::Dot}) {
                const std::uint64_t cutBefore = GetDrawCounters().paintsCut;
                const PaintScope paint(gb);
                gb.Clear(kPaper);
                Pen pen(kInk, 1);
                pen.SetDashStyle(style);
                gb.DrawLines(pen, many.data(), int(many.size()));
                EXPECT_TRUE(Blank(big, 950, 500));
                EXPECT_EQ(GetDrawCounters().paintsCut, cutBefore + 1);
            }
        },
        20);
}

// Two million large dots over the window in one call cost a row of the layer each for every row
// they span: inside a paint that cannot afford them, the call returns at once and draws nothing.
TEST_F(VisibleDrawingTest, DotsThePaintCannotAffordAreNotDrawn) {
    testenv::ExpectReturnsInTime(
        "a paint with two million dots",
        [] {
            std::mt19937 random(17);
            std::vector<PointF> centres;
            for (int i = 0; i < 2000000; ++i)
                centres.emplace_back(float(random() % 1900), float(random() % 1000));
            Bitmap b(1920, 1080);
            Graphics g(&b);
            const std::uint64_t cutBefore = GetDrawCounters().paintsCut;
            const PaintScope paint(g);
            g.Clear(kPaper);
            g.FillEllipses(SolidBrush(Color(60, 20, 40, 200)), centres.data(), int(centres.size()), 300, 300);
            EXPECT_TRUE(Blank(b, 950, 500));
            EXPECT_EQ(GetDrawCounters().paintsCut, cutBefore + 1);
        },
        20);
}

// Two sunbursts over the whole of a large window, a row of knobs each with its own, translucent
// layers and the panel's labels over them: a repaint works no gradient out again, so its work
// stays that of the fills and it draws all of it.
TEST_F(VisibleDrawingTest, RepaintsOfALargePanelWithTwoSunburstsDrawAllOfIt) {
    for (const QSize size : {QSize(2560, 1440), QSize(3840, 2160)}) {
        Bitmap b(size.width(), size.height());
        Graphics g(&b);
        std::vector<PathGradientBrush> bursts;
        for (int k = 0; k < 2; ++k) {
            GraphicsPath whole;
            whole.AddEllipse(-400.0f - float(k), -400, float(size.width() + 800), float(size.height() + 800));
            bursts.emplace_back(whole);
            bursts.back().SetCenterColor(Color(255, 250, 240, BYTE(3 + k)));
            bursts.back().SetSurroundColor(Color(128, 10, 20, 90));
        }
        for (int k = 0; k < 24; ++k) {
            GraphicsPath knob;
            knob.AddEllipse(float(100 + 60 * k), 300, 50, 50);
            bursts.emplace_back(knob);
            bursts.back().SetCenterColor(Color(255, 255, 255, BYTE(k)));
            bursts.back().SetSurroundColor(Color(255, 40, 40, 40));
        }
        for (int paint = 0; paint < 3; ++paint) {
            const std::uint64_t gradientBefore = GetDrawCounters().gradientPixels;
            const PaintScope scope(g);
            g.Clear(kPaper);
            for (const PathGradientBrush& burst : bursts)
                g.FillRectangle(burst, burst.GetBounds());
            for (int i = 0; i < 10; ++i)
                g.FillRectangle(SolidBrush(Color(20, 0, 0, BYTE(i))), 0, 0, float(size.width()),
                                float(size.height()));
            g.FillRectangle(SolidBrush(kInk), 0, 0, 10, 10);
            if (paint == 0)
                continue; // the first paint works both out and may be cut
            EXPECT_TRUE(Inked(b, 5, 5)) << size.width() << " repaint " << paint;
            EXPECT_EQ(GetDrawCounters().gradientPixels, gradientBefore)
                << size.width() << " repaint " << paint << ": worked out again";
        }
    }
}

// A polygon or a wide line through hundreds of thousands of points spread over the window costs
// its mask a cell for every row and column each edge passes: such a call inside a paint, whose
// work alone passes the budget, draws nothing and spends the paint, where it held the thread
// for a minute; a graph of a few thousand values is drawn in full.
TEST_F(VisibleDrawingTest, ACallWhoseWorkAlonePassesThePaintsBudgetDrawsNothing) {
    auto points = [](int count) {
        std::mt19937 random(7);
        std::vector<PointF> p;
        for (int i = 0; i < count; ++i)
            p.emplace_back(float(random() % 1900), float(random() % 1000));
        return p;
    };
    Bitmap b(1920, 1080);
    Graphics g(&b);
    g.SetSmoothingMode(SmoothingMode::AntiAlias);
    {
        const std::uint64_t cutBefore = GetDrawCounters().paintsCut;
        const PaintScope paint(g);
        std::mt19937 random(3);
        std::vector<PointF> wave; // a graph of 4000 values across the window
        for (int i = 0; i < 4000; ++i)
            wave.emplace_back(float(i) * 0.475f, 500.0f + float(random() % 200) - 100.0f);
        g.DrawLines(Pen(kInk, 5), wave.data(), int(wave.size()));
        wave.emplace_back(1900.0f, 1000.0f);
        wave.emplace_back(0.0f, 1000.0f);
        g.FillPolygon(SolidBrush(kInk), wave.data(), int(wave.size()));
        g.FillRectangle(SolidBrush(kInk), 0, 1070, 10, 10);
        EXPECT_TRUE(Inked(b, 5, 1075));
        EXPECT_EQ(GetDrawCounters().paintsCut, cutBefore);
    }
    testenv::ExpectReturnsInTime(
        "a paint with drawings of half a million points",
        [&] {
            const std::vector<PointF> many = points(500000);
            for (int kind = 0; kind < 2; ++kind) {
                const std::uint64_t cutBefore = GetDrawCounters().paintsCut;
                const PaintScope paint(g);
                g.Clear(kPaper);
                if (kind == 0)
                    g.FillPolygon(SolidBrush(kInk), many.data(), int(many.size()));
                else
                    g.DrawLines(Pen(kInk, 5), many.data(), int(many.size()));
                EXPECT_TRUE(Blank(b, 950, 500)) << kind;
                EXPECT_EQ(GetDrawCounters().paintsCut, cutBefore + 1) << kind;
            }
        },
        20);
}

} // namespace
} // namespace gfx

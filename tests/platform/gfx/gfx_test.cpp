/*
 * Checks the gfx drawing layer from its results: font mapping and text measurement, matrix and
 * path arithmetic, and the pixels left by fills, pens, clips, gradients and CDC lines. Pixel tests
 * draw through a Graphics bound to a small local Bitmap, then read that bitmap back with Painted
 * or PaintedSpan, which rely on untouched pixels having zero alpha. Tests share no drawing state,
 * only the library start-up that the fixture runs before a suite. Table-driven cases print the
 * failing case so that one test body can cover many modes.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "platform/gfx/dc.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

using namespace gfx;

namespace {

// googletest runs SetUpTestSuite once for each suite, and the parameterised fixtures below inherit
// it, so Startup runs several times in one process and must accept repeated calls.
class GfxTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Startup(); }
};

// Any non-zero alpha counts, so a faint antialiased edge pixel is painted too. Tests that care
// about the exact colour call GetPixel themselves.
bool Painted(const Bitmap& b, int x, int y) {
    return b.GetPixel(x, y).GetA() > 0;
}

// Horizontal extent of painted pixels in a row range; false when nothing is painted.
bool PaintedSpan(const Bitmap& b, int y0, int y1, int* minX, int* maxX) {
    *minX = 1 << 30;
    *maxX = -1;
    // y1 is exclusive: a call with 33 and 40 scans rows 33 to 39. Rows are not clamped to the
    // bitmap, so callers must pass a range that lies inside it.
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (Painted(b, x, y)) {
                *minX = std::min(*minX, x);
                *maxX = std::max(*maxX, x);
            }
    // maxX keeps its starting -1 unless a pixel was found, since real columns begin at 0. After a
    // false result the two outputs hold only their starting values.
    return *maxX >= 0;
}

// Alpha comes first, then red, green and blue. Full alpha lets a covered pixel compare equal to
// this colour with no blending.
const Color kRed(255, 255, 0, 0);

} // namespace

// ---- fonts

struct FontCase {
    const char* requested;
    const char* family;
    // Expected to be true where the substitute has to be emboldened to stand in for the requested
    // face, as with Arial Black.
    bool bold;
};

class FontMappingTest : public GfxTest, public testing::WithParamInterface<FontCase> {};

TEST_P(FontMappingTest, ResolvesToPinnedInstalledFamily) {
    const FontCase& c = GetParam();
    const ResolvedFamily r = ResolveFontFamily(c.requested);
    EXPECT_EQ(r.family, c.family);
    EXPECT_EQ(r.forceBold, c.bold);
    // A mapping can give the right name on a machine that lacks the font. This catches that case,
    // which would also upset the width checks further down.
    EXPECT_TRUE(IsFontFamilyInstalled(r.family)) << r.family;
    // The Font constructor has to reach the same family and weight as the direct lookup, even
    // though no bold style is passed here.
    const Font f(c.requested, 10);
    EXPECT_EQ(f.GetResolvedFamily(), c.family);
    EXPECT_EQ(f.IsBold(), c.bold);
}

// The rows cover plain substitution, a substitution that adds bold, names in a different letter
// case, an installed family that maps to itself, and an unknown name that falls back to Liberation
// Sans.
INSTANTIATE_TEST_SUITE_P(Fonts, FontMappingTest,
                         testing::Values(FontCase{"Arial", "Liberation Sans", false},
                                         FontCase{"Arial Black", "Liberation Sans", true},
                                         FontCase{"Courier New", "Liberation Mono", false},
                                         FontCase{"Tahoma", "DejaVu Sans", false},
                                         FontCase{"arial", "Liberation Sans", false},
                                         FontCase{"TAHOMA", "DejaVu Sans", false},
                                         FontCase{"DejaVu Sans Mono", "DejaVu Sans Mono", false},
                                         FontCase{"No Such Family", "Liberation Sans", false},
                                         FontCase{"", "Liberation Sans", false}));

TEST_F(GfxTest, FontSizesAreConvertedAt96Dpi) {
    // The default unit is the point, 1/72 inch: 12 * 96 / 72 = 16 pixels. Pixel sizes pass through
    // unchanged and one inch gives 96.
    EXPECT_FLOAT_EQ(Font("Arial", 12).GetEmPixels(), 16.0f);
    EXPECT_FLOAT_EQ(Font("Arial", 12, FontStyleRegular, Unit::Pixel).GetEmPixels(), 12.0f);
    EXPECT_FLOAT_EQ(Font("Arial", 1, FontStyleRegular, Unit::Inch).GetEmPixels(), 96.0f);
}

// Liberation Sans has Arial's advance widths: "Hello" is 2.278 em.
TEST_F(GfxTest, MeasureStringUsesArialMetricsAndPadding) {
    Bitmap bmp(10, 10);
    Graphics g(&bmp);
    const Font font("Arial", 12); // 16 px em
    const StringFormat typo = StringFormat::GenericTypographic();
    // A zero width and height in the layout rectangle mean no limit, so the whole word is
    // measured: 2.278 * 16 = 36.4 px. The typographic format adds no side padding.
    const RectF tight = g.MeasureString(CString("Hello"), font, RectF(0, 0, 0, 0), &typo);
    EXPECT_NEAR(tight.Width, 2.278 * 16, 0.6);
    EXPECT_GT(tight.Height, 16.0f);
    const RectF padded = g.MeasureString(CString("Hello"), font, RectF(0, 0, 0, 0));
    // Without a format, one sixth of an em is added on each side: 16 / 6 = 2.67 px, or 5.33 px in
    // total.
    EXPECT_NEAR(padded.Width - tight.Width, 2 * 16 / 6.0, 0.6);

    const Font mono("Courier New", 12);
    const RectF m = g.MeasureString(CString("iiii"), mono, RectF(0, 0, 0, 0), &typo);
    EXPECT_NEAR(m.Width, 4 * 0.6 * 16, 0.6); // monospaced 0.6 em
}

TEST_F(GfxTest, MeasureStringWrapsTrimsAndLimitsLines) {
    Bitmap bmp(10, 10);
    Graphics g(&bmp);
    const Font font("Arial", 12);
    const float line = font.GetHeight();
    int fitted = 0, lines = 0;

    // At 16 px a three-letter word fits in 40 px but two words with a space need about 58 px, so
    // each word gets its own line. The zero height leaves the line count unlimited.
    g.MeasureString(CString("aaa bbb ccc"), font, RectF(0, 0, 40, 0), nullptr, &fitted, &lines);
    EXPECT_EQ(lines, 3);

    StringFormat noWrap(StringFormatFlagsNoWrap);
    const RectF r = g.MeasureString(CString("abcdefghijklmnopqrstuvwxyz"), font, RectF(0, 0, 60, 0), &noWrap,
                                    &fitted, &lines);
    // With wrapping off and the default trimming, characters that do not fit in 60 px are dropped
    // from the fitted count instead of moving to a second line.
    EXPECT_EQ(lines, 1);
    EXPECT_LT(fitted, 26);
    EXPECT_GT(fitted, 0);
    EXPECT_LE(r.Width, 60.0f);

    StringFormat none(StringFormatFlagsNoWrap);
    // Without trimming, all 26 letters count as fitted although they run past the 60 px width.
    none.SetTrimming(StringTrimming::None);
    g.MeasureString(CString("abcdefghijklmnopqrstuvwxyz"), font, RectF(0, 0, 60, 0), &none, &fitted, &lines);
    EXPECT_EQ(fitted, 26);

    // One and a half lines of room: a partial line shows unless whole lines are asked for.
    g.MeasureString(CString("a\nb\nc"), font, RectF(0, 0, 100, line * 1.5f), nullptr, &fitted, &lines);
    EXPECT_EQ(lines, 2);
    StringFormat limit(StringFormatFlagsLineLimit);
    g.MeasureString(CString("a\nb\nc"), font, RectF(0, 0, 100, line * 1.5f), &limit, &fitted, &lines);
    EXPECT_EQ(lines, 1);
}

struct AlignCase {
    // Alignment along the line; the test fixes the vertical alignment to Center for every case.
    StringAlignment align;
    double expectMin, expectMax; // painted extent as fractions of the 200 px rectangle
};

class AlignmentTest : public GfxTest, public testing::WithParamInterface<AlignCase> {};

TEST_P(AlignmentTest, TextSitsWhereTheFormatSays) {
    Bitmap bmp(200, 40);
    Graphics g(&bmp);
    StringFormat fmt;
    fmt.SetAlignment(GetParam().align);
    fmt.SetLineAlignment(StringAlignment::Center);
    g.DrawString(CString("MMMM"), Font("Arial", 12), RectF(0, 0, 200, 40), &fmt, SolidBrush(kRed));
    int minX = 0, maxX = 0;
    ASSERT_TRUE(PaintedSpan(bmp, 0, 40, &minX, &maxX));
    // The expected values are compared directly with pixel columns: about 3.7 to 54 for Near, 74.3
    // to 124.7 for Center and 145 to 195.3 for Far. The 4 px tolerance absorbs glyph side bearings
    // and rasterising.
    EXPECT_NEAR(minX, GetParam().expectMin, 4);
    EXPECT_NEAR(maxX, GetParam().expectMax, 4);
    // Vertically centred: nothing in the top or bottom rows.
    int a = 0, b = 0;
    EXPECT_FALSE(PaintedSpan(bmp, 0, 8, &a, &b));
    EXPECT_FALSE(PaintedSpan(bmp, 33, 40, &a, &b));
}

// "MMMM" is 4 * 0.833 em = 53.3 px at 16 px; padding 16/6 px.
INSTANTIATE_TEST_SUITE_P(Align, AlignmentTest,
                         testing::Values(AlignCase{StringAlignment::Near, 2.7 + 1, 2.7 + 53.3 - 2},
                                         AlignCase{StringAlignment::Center, 100 - 26.7 + 1, 100 + 26.7 - 2},
                                         AlignCase{StringAlignment::Far, 200 - 2.7 - 53.3 + 1,
                                                   200 - 2.7 - 2}));

TEST_F(GfxTest, TextIsClippedToItsLayoutRectangle) {
    Bitmap bmp(100, 40);
    Graphics g(&bmp);
    StringFormat fmt(StringFormatFlagsNoWrap);
    // Trimming is off so that the text really overflows: twelve letters need about 160 px and the
    // rectangle is 30 px wide. Only clipping can then keep paint within columns 10 to 39.
    fmt.SetTrimming(StringTrimming::None);
    g.DrawString(CString("MMMMMMMMMMMM"), Font("Arial", 12), RectF(10, 0, 30, 40), &fmt, SolidBrush(kRed));
    int minX = 0, maxX = 0;
    ASSERT_TRUE(PaintedSpan(bmp, 0, 40, &minX, &maxX));
    EXPECT_GE(minX, 10);
    EXPECT_LT(maxX, 40);
}

// ---- geometry

TEST_F(GfxTest, MatrixRotatesClockwiseAndComposesInOrder) {
    Matrix m;
    // With y growing downwards, a turn that takes (1, 0) to (0, 1) looks clockwise on screen.
    m.Rotate(90);
    PointF p(1, 0);
    m.TransformPoints(&p);
    EXPECT_NEAR(p.X, 0, 1e-6);
    EXPECT_NEAR(p.Y, 1, 1e-6);

    Matrix prepend; // translate applied first, then scale
    prepend.Scale(2, 2);
    // Translate prepends by default, so it acts on the point before the earlier scale: (1 + 10) *
    // 2 = 22, and y is 1 * 2 = 2.
    prepend.Translate(10, 0);
    PointF q(1, 1);
    prepend.TransformPoints(&q);
    EXPECT_FLOAT_EQ(q.X, 22);
    EXPECT_FLOAT_EQ(q.Y, 2);

    Matrix append; // scale first, then translate
    append.Scale(2, 2);
    // Append makes the translation act last: 1 * 2 + 10 = 12.
    append.Translate(10, 0, MatrixOrder::Append);
    PointF r(1, 1);
    append.TransformPoints(&r);
    EXPECT_FLOAT_EQ(r.X, 12);

    // Invert changes the matrix in place. r still holds (12, 2), so the inverse must bring it back
    // to (1, 1).
    ASSERT_EQ(append.Invert(), Status::Ok);
    append.TransformPoints(&r);
    EXPECT_NEAR(r.X, 1, 1e-5);
    EXPECT_NEAR(r.Y, 1, 1e-5);
    // The four linear terms are zero, so the determinant is zero and no inverse exists.
    EXPECT_EQ(Matrix(0, 0, 0, 0, 1, 1).Invert(), Status::InvalidParameter);
}

// Arc angles are true angles on the ellipse, not parameters.
TEST_F(GfxTest, ArcStartsOnTheRayAtItsAngle) {
    GraphicsPath p;
    p.AddArc(0, 0, 200, 100, 45, 90);
    ASSERT_GT(p.GetPointCount(), 3);
    const PointF s = p.Points()[0];
    // The 45 degree ray from the centre (100, 50) meets the ellipse at offset (t, t), where
    // t²/100² + t²/50² = 1. Treating the angle as a parameter would give offsets of about (70.7,
    // 35.4) instead.
    const double t = 1.0 / std::sqrt(1.0 / (100.0 * 100.0) + 1.0 / (50.0 * 50.0)); // 44.72
    EXPECT_NEAR(s.X, 100 + t, 0.01);
    EXPECT_NEAR(s.Y, 50 + t, 0.01);
    PointF e;
    ASSERT_TRUE(p.GetLastPoint(&e));
    EXPECT_NEAR(e.X, 100 - t, 0.01); // 135 degrees
    EXPECT_NEAR(e.Y, 50 + t, 0.01);

    GraphicsPath ell;
    ell.AddEllipse(0, 0, 20, 10);
    EXPECT_EQ(ell.Points()[0], PointF(20, 5));
    // One start point plus three points for each of four Bezier quarters. Closing sets a flag on
    // the last point and adds no point.
    EXPECT_EQ(ell.GetPointCount(), 13);
    EXPECT_TRUE(ell.Types().back() & PathPointTypeCloseSubpath);
}

TEST_F(GfxTest, AddsInOneFigureAreJoinedByLines) {
    GraphicsPath p;
    p.AddLine(0, 0, 10, 0);
    // The arc's box is centred on (15, 5), and 270 degrees is its top, (15, 0). The line ended at
    // (10, 0), so a joining segment is needed.
    p.AddArc(10, 0, 10, 10, 270, 90);
    EXPECT_EQ(p.Types()[0], PathPointTypeStart);
    EXPECT_EQ(p.Types()[1], PathPointTypeLine);
    EXPECT_EQ(p.Types()[2] & PathPointTypePathTypeMask, PathPointTypeLine); // join to the arc start (15, 0)
    EXPECT_EQ(p.Points()[2], PointF(15, 0));
    p.CloseFigure();
    p.AddLine(50, 50, 60, 60);
    // CloseFigure ends the figure, so the next line opens a new one and its first point, second
    // from the end, is a start point.
    EXPECT_EQ(p.Types()[p.GetPointCount() - 2], PathPointTypeStart);
}

TEST_F(GfxTest, CardinalSplineControlPoints) {
    const PointF pts[] = {{0, 0}, {10, 0}, {20, 10}};
    // Three points give two segments, 1 + 2 * 3 = 7 points. At the middle point the control offset
    // is tension / 3 of the vector between its neighbours: (20, 10) * 0.5 / 3 = (20/6, 10/6). End
    // points use their single adjacent chord.
    const auto b = CardinalToBeziers(pts, 3, 0.5f, false);
    ASSERT_EQ(b.size(), 7u);
    const PointF expect[] = {{0, 0},
                             {10 / 6.f, 0},
                             {10 - 20 / 6.f, -10 / 6.f},
                             {10, 0},
                             {10 + 20 / 6.f, 10 / 6.f},
                             {20 - 10 / 6.f, 10 - 10 / 6.f},
                             {20, 10}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(b[i].X, expect[i].X, 1e-4) << i;
        EXPECT_NEAR(b[i].Y, expect[i].Y, 1e-4) << i;
    }
    // Tension 0 gives straight segments: control points on the chords.
    const auto straight = CardinalToBeziers(pts, 3, 0, false);
    EXPECT_EQ(straight[1], pts[0]);
    EXPECT_EQ(straight[2], pts[1]);
    // Closing adds a third segment back to the start, giving 1 + 3 * 3 = 10 points. A single point
    // has no segment and yields an empty result.
    EXPECT_EQ(CardinalToBeziers(pts, 3, 0.5f, true).size(), 10u);
    EXPECT_TRUE(CardinalToBeziers(pts, 1, 0.5f, false).empty());
}

TEST_F(GfxTest, FlattenKeepsPointsNearTheCurve) {
    GraphicsPath p;
    p.AddEllipse(0, 0, 100, 100);
    p.Flatten(nullptr, 0.25f);
    ASSERT_GT(p.GetPointCount(), 16);
    for (const PointF& q : p.Points()) {
        // The tolerance is slightly above the requested flatness of 0.25, because the Beziers
        // themselves only approximate a circle.
        EXPECT_NEAR(std::hypot(q.X - 50, q.Y - 50), 50, 0.3);
        (void)q;
    }
    for (BYTE t : p.Types())
        EXPECT_NE(t & PathPointTypePathTypeMask, PathPointTypeBezier);
    EXPECT_TRUE(p.IsVisible(50, 50));
    // (2, 2) lies inside the bounding box but about 68 from the centre, so a mere box test would
    // fail here.
    EXPECT_FALSE(p.IsVisible(2, 2));
}

// ---- rasterising

// Pixel centres sit on whole coordinates by default, half a pixel off with the Half mode.
TEST_F(GfxTest, FillsCoverPixelsWhoseCentresAreInside) {
    Bitmap bmp(10, 10);
    Graphics g(&bmp);
    g.FillRectangle(SolidBrush(kRed), 0.3f, 0.3f, 3, 3); // centres 1, 2, 3
    Bitmap half(10, 10);
    Graphics h(&half);
    h.SetPixelOffsetMode(PixelOffsetMode::Half);
    h.FillRectangle(SolidBrush(kRed), 0.3f, 0.3f, 3, 3); // centres 0.5, 1.5, 2.5
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(Painted(bmp, x, 2), x >= 1 && x <= 3) << x;
        EXPECT_EQ(Painted(half, x, 1), x <= 2) << x;
    }
    EXPECT_EQ(bmp.GetPixel(2, 2), kRed);
}

TEST_F(GfxTest, DashStylesFollowPenWidthUnits) {
    struct Case {
        DashStyle style;
        const char* pattern; // painted pixels of x = 0..11 on a 1-wide pen
    } cases[] = {
        {DashStyle::Solid, "############"},      {DashStyle::Dash, "###.###.###."},
        {DashStyle::Dot, "#.#.#.#.#.#."},        {DashStyle::DashDot, "###.#.###.#."},
        {DashStyle::DashDotDot, "###.#.#.###."},
    };
    for (const Case& c : cases) {
        Bitmap bmp(20, 5);
        Graphics g(&bmp);
        // Pixel x then spans x to x + 1, so dash boundaries at whole units fall between pixel
        // centres. The line at y = 2.5 with width 1 covers exactly row 2.
        g.SetPixelOffsetMode(PixelOffsetMode::Half);
        Pen pen(kRed, 1);
        pen.SetDashStyle(c.style);
        g.DrawLine(pen, 0, 2.5f, 20, 2.5f);
        std::string got;
        for (int x = 0; x < 12; ++x)
            got += Painted(bmp, x, 2) ? '#' : '.';
        EXPECT_EQ(got, c.pattern) << int(c.style);
    }
}

TEST_F(GfxTest, LineCapsPerEnd) {
    struct Case {
        LineCap start, end;
        bool beforeStart, afterEnd;
    } cases[] = {
        {LineCap::Flat, LineCap::Flat, false, false},
        {LineCap::Round, LineCap::Round, true, true},
        {LineCap::Flat, LineCap::Round, false, true},
        {LineCap::Square, LineCap::Flat, true, false},
        {LineCap::Flat, LineCap::ArrowAnchor, false, false},
        {LineCap::RoundAnchor, LineCap::Flat, true, false},
    };
    // A 6-wide pen reaches 3 px past an end with a round or square cap, so columns 8 and 32 lie 2
    // px outside the line from 10 to 30. An arrow's tip stops at the end point itself, leaving
    // column 32 empty.
    for (const Case& c : cases) {
        Bitmap bmp(50, 20);
        Graphics g(&bmp);
        Pen pen(kRed, 6);
        pen.SetStartCap(c.start);
        pen.SetEndCap(c.end);
        g.DrawLine(pen, 10, 10, 30, 10);
        EXPECT_EQ(Painted(bmp, 8, 10), c.beforeStart) << int(c.start) << "/" << int(c.end);
        EXPECT_EQ(Painted(bmp, 32, 10), c.afterEnd) << int(c.start) << "/" << int(c.end);
        EXPECT_TRUE(Painted(bmp, 20, 10));
    }
    // The arrow head is wider than the line just before its tip.
    Bitmap bmp(50, 30);
    Graphics g(&bmp);
    Pen pen(kRed, 4);
    pen.SetEndCap(LineCap::ArrowAnchor);
    g.DrawLine(pen, 5, 15, 40, 15);
    // The shaft reaches only 2 px either side of y = 15, so row 18 is painted just where the head
    // widens, not at column 20.
    EXPECT_TRUE(Painted(bmp, 33, 18));
    EXPECT_FALSE(Painted(bmp, 20, 18));
}

TEST_F(GfxTest, ClipCombineModes) {
    struct Case {
        CombineMode mode;
        bool inA, inB, inBoth, outside;
    } cases[] = {
        {CombineMode::Replace, false, true, true, false},
        {CombineMode::Intersect, false, false, true, false},
        {CombineMode::Union, true, true, true, false},
        {CombineMode::Xor, true, true, false, false},
        {CombineMode::Exclude, true, false, false, false},
        {CombineMode::Complement, false, true, false, false},
    };
    for (const Case& c : cases) {
        Bitmap bmp(40, 20);
        Graphics g(&bmp);
        g.SetClip(RectF(0, 0, 20, 20));          // A
        // A covers columns 0 to 19 and B 10 to 29, so probes at 5, 25, 15 and 35 fall in A only, B
        // only, both and neither. Exclude keeps A without B; Complement keeps B without A.
        g.SetClip(RectF(10, 0, 20, 20), c.mode); // B
        g.FillRectangle(SolidBrush(kRed), 0, 0, 40, 20);
        EXPECT_EQ(Painted(bmp, 5, 10), c.inA) << int(c.mode);
        EXPECT_EQ(Painted(bmp, 25, 10), c.inB) << int(c.mode);
        EXPECT_EQ(Painted(bmp, 15, 10), c.inBoth) << int(c.mode);
        EXPECT_EQ(Painted(bmp, 35, 10), c.outside) << int(c.mode);
    }
}

TEST_F(GfxTest, TransformsClipsAndSaveRestore) {
    Bitmap bmp(60, 60);
    Graphics g(&bmp);
    const GraphicsState s = g.Save();
    g.TranslateTransform(10, 10);
    g.ScaleTransform(2, 2);
    g.SetClip(RectF(0, 0, 5, 20)); // clip in world units at the time: x 10..20
    // The bounds come back in current world units, not device pixels. One device pixel is half a
    // unit here, hence the loose tolerance.
    const RectF cb = g.GetClipBounds();
    EXPECT_NEAR(cb.X, 0, 0.3);
    EXPECT_NEAR(cb.Width, 5, 0.3);
    g.FillRectangle(SolidBrush(kRed), 0, 0, 10, 10); // device 10..30, clipped to 10..20
    EXPECT_TRUE(Painted(bmp, 15, 15));
    EXPECT_FALSE(Painted(bmp, 25, 15));
    EXPECT_FALSE(Painted(bmp, 5, 5));
    g.Restore(s);
    EXPECT_TRUE(g.GetTransform().IsIdentity());
    // Column 42 lies outside the earlier device clip of 10 to 20, so this paints only if Restore
    // dropped the clip as well as the transform.
    g.FillRectangle(SolidBrush(kRed), 40, 40, 5, 5);
    EXPECT_TRUE(Painted(bmp, 42, 42));
}

TEST_F(GfxTest, GradientBrushRunsBetweenItsPointsAndTiles) {
    Bitmap bmp(40, 4);
    Graphics g(&bmp);
    LinearGradientBrush br(PointF(0, 0), PointF(20, 0), Color(255, 0, 0, 0), Color(255, 255, 0, 0));
    g.FillRectangle(br, 0, 0, 40, 4);
    EXPECT_LT(bmp.GetPixel(1, 1).GetR(), 30);
    // Red rises by 255 / 20 for each pixel, so x = 10 gives about 128. By default the ramp
    // restarts at x = 20, and x = 21 is dark again at about 13.
    EXPECT_NEAR(bmp.GetPixel(10, 1).GetR(), 128, 20);
    EXPECT_GT(bmp.GetPixel(19, 1).GetR(), 220);
    EXPECT_LT(bmp.GetPixel(21, 1).GetR(), 40); // tiles again
    // Clamp holds the end colour beyond the second point, so x = 30 stays full red. The brush is
    // opaque, so the second fill replaces the first.
    br.SetWrapMode(WrapMode::Clamp);
    g.FillRectangle(br, 0, 0, 40, 4);
    EXPECT_GT(bmp.GetPixel(30, 1).GetR(), 240);
}

TEST_F(GfxTest, InsetPenStaysInsideTheShape) {
    Bitmap bmp(40, 40);
    Graphics g(&bmp);
    g.SetPixelOffsetMode(PixelOffsetMode::Half);
    Pen pen(kRed, 4);
    pen.SetAlignment(PenAlignment::Inset);
    // A centred 4-wide pen would cover columns 8 to 11 at the left edge. Inset moves the whole
    // width inwards, to columns 10 to 13; row 20 is clear of the top and bottom edges.
    g.DrawRectangle(pen, 10, 10, 20, 20);
    EXPECT_FALSE(Painted(bmp, 9, 20));
    EXPECT_TRUE(Painted(bmp, 10, 20));
    EXPECT_TRUE(Painted(bmp, 13, 20));
    EXPECT_FALSE(Painted(bmp, 14, 20));
}

TEST_F(GfxTest, DeviceContextLinesCoverGdiPixels) {
    Bitmap bmp(20, 20);
    {
        Graphics g(&bmp);
        CDC dc(g);
        CPen thin(PS_SOLID, 1, RGB(0, 0, 255));
        // SelectObject returns the pen it replaces. The original is selected again before the
        // block ends, because the local pens are destroyed before dc and it must not be left
        // pointing at one of them.
        CPen* old = dc.SelectObject(&thin);
        dc.MoveTo(2, 2);
        dc.LineTo(8, 2); // 2..7, end point left out
        CPen wide(PS_SOLID, 3, RGB(0, 255, 0));
        dc.SelectObject(&wide);
        dc.MoveTo(2, 10);
        dc.LineTo(12, 10);
        EXPECT_EQ(dc.SelectObject(old), &wide);
    }
    EXPECT_EQ(bmp.GetPixel(2, 2), Color(0, 0, 255));
    EXPECT_EQ(bmp.GetPixel(7, 2), Color(0, 0, 255));
    EXPECT_FALSE(Painted(bmp, 8, 2));
    // The 3-wide pen is centred on y = 10 and covers rows 9 to 11. Rows 8 and 12 are probed to
    // catch an extra row on either side.
    for (int y = 8; y <= 12; ++y)
        EXPECT_EQ(Painted(bmp, 6, y), y >= 9 && y <= 11) << y;
    EXPECT_EQ(bmp.GetPixel(6, 10), Color(0, 255, 0));
}

TEST_F(GfxTest, BitmapRoundTripsThroughPng) {
    Bitmap bmp(8, 8);
    // Three different channel values make a red and blue swap in the file round trip visible.
    bmp.SetPixel(3, 4, Color(255, 10, 200, 30));
    const std::string path = testenv::MakeTempSubdir("gfx") + "/px.png";
    ASSERT_EQ(bmp.Save(path), Status::Ok);
    auto back = Bitmap::FromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPixel(3, 4), Color(255, 10, 200, 30));
    // An untouched pixel must return fully transparent, which shows that alpha is stored in the
    // file too.
    EXPECT_EQ(back->GetPixel(0, 0).GetA(), 0);
    // Loading reports failure with a null pointer, both for a missing file and for bytes that are
    // not an image.
    EXPECT_EQ(Bitmap::FromFile(path + ".missing"), nullptr);
    const BYTE junk[] = {1, 2, 3, 4};
    EXPECT_EQ(Bitmap::FromMemory(junk, sizeof junk), nullptr);
}

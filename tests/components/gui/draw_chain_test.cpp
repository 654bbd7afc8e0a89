// Drawing chains on an offscreen panel checked with pixel probes: the primitives, Smooth, the
// gradients, the transforms with their mouse and hit mapping, Clip and Draw Loop. The pictures
// are kept in build/artefacts/ for review.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "draw_fixture.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/link.h"
#include "platform/ui/application.h"
#include "support/test_env.h"

namespace drawtest {
namespace {

// Each test builds components under the fixture's GUI root, feeds their inputs by index, renders
// the panel through Paint and then reads pixels, draw counts or recorded clicks. Drawing runs down
// the chain from parent to child, while redraw requests and window area queries start at a control
// and climb back up through the transforms. Most expected positions are grid units times the scale
// of 8, worked out by hand next to the probe. Table tests that must start from an empty panel
// rebuild the fixture for each case.
const gfx::Color kBack(255, 255, 255, 255);
const gfx::Color kRed(255, 255, 0, 0);
const gfx::Color kBlue(255, 0, 0, 255);

// Adds an offscreen render to the fixture. The smoothing mode the Graphics holds after drawing is
// kept in a member, because the Graphics itself is gone once Paint returns.
class DrawChainTest : public DrawTest {
protected:
    // The panel at scale 8 on a 160 x 100 picture: grid point (x, y) is pixel (8x, 8y).
    std::unique_ptr<gfx::Bitmap> Paint(const char* name, float scale = 8, int w = 160, int h = 100,
                                       gfx::SmoothingMode smoothing = gfx::SmoothingMode::None) {
        auto bitmap = std::make_unique<gfx::Bitmap>(w, h);
        gfx::Graphics g(bitmap.get());
        // Probes compare against kBack exactly, so the picture has to start out in that colour for
        // an untouched pixel to be recognised.
        g.Clear(kBack);
        g.SetSmoothingMode(smoothing);
        m_gui->DrawPanel(0, 0, &g, scale, nullptr, nullptr, false);
        // Read after DrawPanel, so a test can tell whether a component that changes the smoothing
        // mode put the caller's value back.
        m_smoothingAfter = g.GetSmoothingMode();
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "draw_chain";
        std::filesystem::create_directories(dir);
        // The name becomes the file name, so two paints with the same name in one run leave just
        // the later picture on disk.
        bitmap->Save((dir / (std::string(name) + ".png")).string());
        return bitmap;
    }
    static bool Is(const gfx::Bitmap& b, int x, int y, gfx::Color c) { return b.GetPixel(x, y) == c; }
    gfx::SmoothingMode m_smoothingAfter = gfx::SmoothingMode::Invalid;
};

TEST_F(DrawChainTest, PrimitivesPaintTheirPixelRectangles) {
    auto* frect = Below<CInstDrawFilled>(m_gui, 218, CInstDrawFilled::Shape::Rect);
    // Input 0 carries the chain link, so parameters start at 1: here the area is input 1 and the
    // colour or pen input 2. The area is in grid units, so (1, 1, 2, 2) covers pixels 8 to 23 both
    // ways.
    AreaTo(frect, 1, 1, 1, 2, 2);
    ColourTo(frect, 2, kRed);
    auto* fellipse = Below<CInstDrawFilled>(m_gui, 220, CInstDrawFilled::Shape::Ellipse);
    AreaTo(fellipse, 1, 4, 1, 2, 2);
    ColourTo(fellipse, 2, kRed);
    auto* rect = Below<CInstDrawOutline>(m_gui, 219, CInstDrawOutline::Shape::Rect);
    AreaTo(rect, 1, 7, 1, 2, 2);
    // Pen widths are in grid units too: 0.25 at scale 8 is a 2-pixel line. That is wide enough for
    // a probe on the nominal edge to hit it without anti-aliasing.
    PenTo(rect, 2, kBlue, 0.25f);
    auto* ellipse = Below<CInstDrawOutline>(m_gui, 221, CInstDrawOutline::Shape::Ellipse);
    AreaTo(ellipse, 1, 10, 1, 2, 2);
    PenTo(ellipse, 2, kBlue, 0.25f);
    auto* line = Below<CInstDrawOutline>(m_gui, 62, CInstDrawOutline::Shape::Line);
    AreaTo(line, 1, 2, 5, -1, 3); // (16, 40) to (8, 64)
    PenTo(line, 2, kBlue, 0.25f);
    auto* rrect = Below<CInstDrawOutline>(m_gui, 98, CInstDrawOutline::Shape::RoundRect);
    AreaTo(rrect, 1, 4, 5, 3, 3); // (32, 40, 24, 24), corner arcs 8 x 8
    PenTo(rrect, 2, kBlue, 0.125f);
    auto* frrect = Below<CInstDrawFilled>(m_gui, 53, CInstDrawFilled::Shape::RoundRect);
    AreaTo(frrect, 1, 8, 5, 3, 3); // (64, 40, 24, 24), corner 2 grid units
    ColourTo(frrect, 2, kRed);
    Float(frrect, 3, 2.0f);
    auto* arc = Below<CInstDrawArc>(m_gui, 109);
    AreaTo(arc, 1, 12, 5, 2, 2); // circle centre (104, 48), radius 8
    PenTo(arc, 2, kBlue, 0.25f);
    // Inputs 3 and 4 make the arc run from 0 to 90 degrees. Angles turn clockwise on screen
    // because y grows downwards: 45 degrees on radius 8 about (104, 48) is roughly (109.7, 53.7),
    // which is where the probe at (110, 54) looks.
    Float(arc, 3, 0.0f);
    Float(arc, 4, 90.0f);

    const auto b = Paint("primitives");
    struct Probe {
        const char* what;
        int x, y;
        gfx::Color colour;
    } probes[] = {
        {"filled rect inside", 16, 16, kRed},
        {"filled rect corner", 9, 9, kRed},
        {"filled rect outside", 25, 16, kBack},
        {"filled ellipse centre", 40, 16, kRed},
        {"filled ellipse corner", 33, 9, kBack},
        {"rect left edge", 56, 16, kBlue},
        {"rect inside", 64, 16, kBack},
        {"ellipse left", 80, 16, kBlue},
        {"ellipse centre", 88, 16, kBack},
        {"line start", 16, 41, kBlue},
        {"line middle", 12, 52, kBlue},
        {"line end", 8, 63, kBlue},
        {"right of the line", 18, 52, kBack},
        {"round rect left side", 32, 52, kBlue},
        {"round rect top", 44, 40, kBlue},
        {"round rect corner cut", 32, 40, kBack},
        {"filled round rect centre", 76, 52, kRed},
        {"filled round rect corner", 65, 41, kBack},
        {"filled round rect side", 65, 52, kRed},
        {"arc at 45 degrees", 110, 54, kBlue},
        {"arc start", 112, 49, kBlue},
        {"no arc at 225 degrees", 98, 42, kBack},
        {"no arc at 315 degrees", 110, 42, kBack},
    };
    // The raw ARGB values are compared so that a failure prints both numbers, and the label tells
    // which primitive missed.
    for (const Probe& p : probes)
        EXPECT_EQ(b->GetPixel(p.x, p.y).GetValue(), p.colour.GetValue()) << p.what;
}

TEST_F(DrawChainTest, AMissingAreaPenOrColourSkipsOnlyThatComponent) {
    // Four components hang in one line, the first three each lacking one input, with a counting
    // control at the end. The rectangle and the line without colour or pen span the whole 16 x 10
    // panel, so a rectangle painted by mistake would cover the background probes.
    auto* noColour = Below<CInstDrawFilled>(m_gui, 218, CInstDrawFilled::Shape::Rect);
    AreaTo(noColour, 1, 0, 0, 16, 10);
    auto* noPen = Below<CInstDrawOutline>(noColour, 62, CInstDrawOutline::Shape::Line);
    AreaTo(noPen, 1, 0, 0, 16, 10);
    auto* noArea = Below<CInstDrawFilled>(noPen, 220, CInstDrawFilled::Shape::Ellipse);
    ColourTo(noArea, 2, kBlue);
    auto* painted = Below<CInstDrawFilled>(noArea, 218, CInstDrawFilled::Shape::Rect);
    AreaTo(painted, 1, 2, 2, 1, 1);
    ColourTo(painted, 2, kRed);
    // A second child of the same unpainted rectangle: a missing input must not stop the call from
    // reaching later siblings either. The line has width 0 and height 2, so it runs straight down
    // from pixel (40, 40) to (40, 56).
    auto* sibling = Below<CInstDrawOutline>(noColour, 62, CInstDrawOutline::Shape::Line);
    AreaTo(sibling, 1, 5, 5, 0, 2);
    PenTo(sibling, 2, kBlue, 0.25f);
    CTestControl* last = AddControl(painted, 0, 0, 1, 1);

    const auto b = Paint("missing_inputs");
    EXPECT_TRUE(Is(*b, 20, 20, kRed));
    EXPECT_TRUE(Is(*b, 40, 48, kBlue)) << "a Line linked after the unpainted rectangle";
    EXPECT_TRUE(Is(*b, 60, 60, kBack));
    EXPECT_TRUE(Is(*b, 10, 70, kBack));
    // Exactly one draw shows that the call passed through every incomplete component and was not
    // repeated on the way.
    EXPECT_EQ(last->m_draws, 1);
}

// Only fully painted or untouched pixels: drawn without anti-aliasing.
bool Aliased(const gfx::Bitmap& b, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            // Blending at an edge gives a colour between red and white, so a single such pixel in
            // the box is enough to prove anti-aliasing. A box that was never painted also returns
            // true.
            const gfx::ARGB v = b.GetPixel(x, y).GetValue();
            if (v != kBack.GetValue() && v != kRed.GetValue())
                return false;
        }
    return true;
}

TEST_F(DrawChainTest, SmoothReachesOnlyItsOwnChain) {
    auto* smooth = Below<CInstSmooth>(m_gui, 224);
    Bool(smooth, 1, false);
    auto* inside = Below<CInstDrawFilled>(smooth, 220, CInstDrawFilled::Shape::Ellipse);
    AreaTo(inside, 1, 1, 1, 5, 5);
    ColourTo(inside, 2, kRed);
    auto* after = Below<CInstDrawFilled>(m_gui, 220, CInstDrawFilled::Shape::Ellipse);
    AreaTo(after, 1, 8, 1, 5, 5);
    ColourTo(after, 2, kRed);

    const auto b = Paint("smooth_off", 8, 160, 100, gfx::SmoothingMode::AntiAlias);
    // The ellipse covers pixels 8 to 48, and the box starts at 6 and is 44 wide, which leaves a
    // 2-pixel margin so that the whole curved edge is examined.
    EXPECT_TRUE(Aliased(*b, 6, 6, 44, 44));
    EXPECT_FALSE(Aliased(*b, 62, 6, 44, 44)) << "after the Smooth's chain the previous setting is back";
    EXPECT_EQ(m_smoothingAfter, gfx::SmoothingMode::AntiAlias);

    Bool(smooth, 1, true); // a second link: the Boolean input combines to true
    // The roles are swapped: the caller now paints without smoothing, so the ellipse inside the
    // chain must be blended and the one after it must not be.
    const auto on = Paint("smooth_on", 8, 160, 100, gfx::SmoothingMode::None);
    EXPECT_FALSE(Aliased(*on, 6, 6, 44, 44));
    EXPECT_TRUE(Aliased(*on, 62, 6, 44, 44));
}

// The box of pixels that differ from the background.
gfx::Rect Ink(const gfx::Bitmap& b) {
    // The bounds start inverted, so the first differing pixel sets all four of them.
    int left = b.GetWidth(), top = b.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (!(b.GetPixel(x, y) == kBack)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // With no ink the inverted start values survive and the size turns negative: on a
    // 160-pixel-wide picture the width is -1 - 160 + 1 = -160. Callers therefore test for Width
    // above or not above 0.
    return gfx::Rect(left, top, right - left + 1, bottom - top + 1);
}

TEST_F(DrawChainTest, TextDefaultsToArialBlackOfOneGridUnitCentred) {
    auto* text = Below<CInstDrawText>(m_gui, 96);
    AreaTo(text, 1, 2, 2, 12, 6); // (64, 64, 384, 192) at scale 32
    ColourTo(text, 2, kRed);
    Text(text, 3, "HH");
    const auto b = Paint("text_default", 32, 520, 320);
    const gfx::Rect ink = Ink(*b);
    ASSERT_GT(ink.Width, 0);
    // The area is 384 x 192 pixels from (64, 64), so its middle is (64 + 192, 64 + 96). The
    // tolerance is a few pixels because glyph ink does not fill its layout box evenly.
    EXPECT_NEAR(ink.X + ink.Width / 2.0, 64 + 192, 3.0);
    EXPECT_NEAR(ink.Y + ink.Height / 2.0, 64 + 96, 4.0);
    // Capital H of a 32-pixel em is about 23 pixels high, in a bold face.
    EXPECT_NEAR(ink.Height, 23, 3);
    gfx::Graphics probe(b.get());
    // The font is requested in the regular style, so a bold answer has to come from the face
    // itself. That supports the height estimate above, which assumes a bold face.
    const gfx::Font bold("Arial Black", 32, gfx::FontStyleRegular, gfx::Unit::Pixel);
    EXPECT_TRUE(bold.IsBold());

    // A Font and a StringFormat from their components replace the defaults.
    auto* font = Make<CInstFont>(215);
    Text(font, 0, "Courier New");
    Link(m_module, font, 0, text, 4);
    auto* format = Make<CInstStringFormat>(216);
    Text(format, 1, "left");
    Text(format, 2, "top");
    Link(m_module, format, 0, text, 5);
    const auto near = Paint("text_near", 32, 520, 320);
    const gfx::Rect ink2 = Ink(*near);
    // Centred text would start far from these limits: 23 pixels of ink centred on y = 160 begin
    // near 148, while the limit is 76. Passing therefore needs the linked format to be in effect.
    EXPECT_LT(ink2.X, 64 + 10);
    EXPECT_LT(ink2.Y, 64 + 12);
}

TEST_F(DrawChainTest, GradientsWithBothShapeWords) {
    // The two gradients read the shape word differently. "circle" leaves the linear one a
    // rectangle but makes the sunburst an ellipse, and "cell" is enough to give the linear one an
    // ellipse.
    struct Case {
        bool sunburst;
        const char* word;
        bool ellipse;
    } cases[] = {
        {false, "Ellipse", true}, {false, "circle", false},   {false, "cell", true}, {false, "", false},
        {true, "circle", true},   {true, "Rectangle", false}, {true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The framework has already run SetUp once and will run TearDown after the body, so this
        // pair keeps the calls balanced while giving the case a panel with no gradient left over
        // from the one before.
        TearDown();
        SetUp();
        auto* grad = Below<CInstFillGradient>(m_gui, c.sunburst ? 447 : 446, c.sunburst);
        AreaTo(grad, 1, 2, 2, 8, 6); // (16, 16, 64, 48)
        Text(grad, 2, c.word);
        ColourTo(grad, 3, kRed);
        ColourTo(grad, 4, kBlue);
        const auto b = Paint((std::string(c.sunburst ? "sunburst_" : "linear_") + c.word).c_str());
        // Pixel (17, 17) is one pixel inside the corner of the area at (16, 16). A rectangle fills
        // it, while the inscribed ellipse leaves it white.
        EXPECT_EQ(Is(*b, 17, 17, kBack), c.ellipse) << "corner of the shape rectangle";
        EXPECT_FALSE(Is(*b, 48, 20, kBack)) << "top middle is inside both shapes";
        EXPECT_TRUE(Is(*b, 14, 40, kBack)) << "nothing outside the area";
        // Row 40 is half the height of the area, where the ellipse is at its widest, so x = 18 and
        // x = 78 lie just inside both shapes near the ends at 16 and 80.
        const gfx::Color left = b->GetPixel(18, 40), right = b->GetPixel(78, 40),
                         middle = b->GetPixel(48, 40);
        if (!c.sunburst) {
            EXPECT_GT(left.GetR(), 200);
            EXPECT_GT(right.GetB(), 200);
        } else {
            EXPECT_GT(middle.GetR(), 240) << "centre colour at the centre";
            EXPECT_GT(right.GetB(), 180) << "boundary colour at the edge";
        }
    }
}

TEST_F(DrawChainTest, AGradientMissingAColourDrawsNothingAndForwards) {
    auto* grad = Below<CInstFillGradient>(m_gui, 447, true);
    AreaTo(grad, 1, 2, 2, 8, 6);
    ColourTo(grad, 3, kRed);
    CTestControl* below = AddControl(grad, 0, 0, 1, 1);
    const auto b = Paint("sunburst_one_colour");
    // A picture without ink gives a negative width, so this asserts that not one pixel was
    // painted.
    EXPECT_LE(Ink(*b).Width, 0);
    EXPECT_EQ(below->m_draws, 1);
}

TEST_F(DrawChainTest, SunburstCentrePointFromOneLinkedInput) {
    auto* grad = Below<CInstFillGradient>(m_gui, 447, true);
    AreaTo(grad, 1, 0, 0, 16, 10);
    Text(grad, 2, "rect");
    ColourTo(grad, 3, kRed);
    ColourTo(grad, 4, kBlue);
    Float(grad, 5, 4.0f); // y stays 0: the centre sits on the top edge at x = 32
    const auto b = Paint("sunburst_centre");
    // Without the linked input the centre colour sits in the middle of the area, here (64, 40).
    // Strong red at (32, 1) shows that the centre moved, and the far corner must still be close to
    // the boundary colour.
    EXPECT_GT(b->GetPixel(32, 1).GetR(), 230);
    EXPECT_GT(b->GetPixel(120, 70).GetB(), 200);
}

// ---- Transforms ------------------------------------------------------------------------------

// Pixel centre of the red marker.
gfx::PointF MarkerCentre(const gfx::Bitmap& b) {
    // Averages the indices of pure red pixels, so the result is half a pixel below the geometric
    // centre: a block over pixels 0 to 7 gives 3.5, not 4. At scale 8 that is about 0.06 grid
    // units, within the 0.1 the caller allows.
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (b.GetPixel(x, y) == kRed) {
                sx += x;
                sy += y;
                ++n;
            }
    // Without any red pixel the answer is (-1, -1), which callers can tell from a real position
    // because pixel indices are not negative.
    return n ? gfx::PointF(float(sx / n), float(sy / n)) : gfx::PointF(-1, -1);
}

// Uses the drawing as the reference for the mouse mapping: wherever the forward transform put the
// marker, the inverse applied to a click there must land on its middle, (0.5, 0.5) in the marker's
// own coordinates. A mismatch in order or sign between the two directions shows up as a miss.
TEST_F(DrawChainTest, ClicksBelowTranslateAndRotateLandWhereTheMarkerWasDrawn) {
    struct Case {
        float tx, ty, ox, oy, angle;
    } cases[] = {{2, 3, 0, 0, 0}, {2, 3, 5, 4, 90}, {1, 1, 4, 3, 45}, {0, 0, 3, 3, -30}, {3, 2, 5, 4, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        TearDown();
        SetUp();
        auto* translate = Below<CInstDrawTranslate>(m_gui, 84);
        Float(translate, 1, c.tx);
        Float(translate, 2, c.ty);
        auto* rotate = Below<CInstDrawRotate>(translate, 107);
        Float(rotate, 1, c.ox);
        Float(rotate, 2, c.oy);
        Float(rotate, 3, c.angle);
        CTestControl* marker = AddControl(rotate, 5, 4, 1, 1);
        marker->m_fill = kRed;
        const auto b = Paint("transform_marker");
        const gfx::PointF p = MarkerCentre(*b);
        ASSERT_GE(p.X, 0.0f) << "marker drawn";
        // Panel point p is view point p + (11, 5); the click goes where the marker's centre was drawn.
        const float gx = p.X / 8.0f, gy = p.Y / 8.0f;
        Send(kMouseLeftDown, gx + 11, gy + 5);
        ASSERT_EQ(marker->m_seen.size(), 1u);
        EXPECT_NEAR(marker->m_seen[0].x, 0.5f, 0.1f);
        EXPECT_NEAR(marker->m_seen[0].y, 0.5f, 0.1f);
        EXPECT_TRUE(m_gui->HitTestPanel(gx, gy));
        // Two grid units further along both axes is about 2.8 away, well beyond the marker's half
        // diagonal of 0.71, so this must miss at any angle.
        EXPECT_FALSE(m_gui->HitTestPanel(gx + 2, gy + 2));
    }
}

TEST_F(DrawChainTest, TranslateMovesDrawingAndMapsClicksAndWindowAreas) {
    auto* translate = Below<CInstDrawTranslate>(m_gui, 84);
    Float(translate, 1, 2);
    Float(translate, 2, 3);
    CTestControl* marker = AddControl(translate, 1, 1, 1, 1);
    marker->m_fill = kRed;
    const auto b = Paint("translate");
    EXPECT_TRUE(Is(*b, 28, 36, kRed)) << "(1, 1) moved by (16, 24) pixels";
    EXPECT_TRUE(Is(*b, 12, 12, kBack));
    Send(kMouseLeftDown, 5 + 11, 5 + 5);
    ASSERT_EQ(marker->m_seen.size(), 1u);
    // Panel point (5, 5) less the shift (2, 3) is (3, 2), and less the marker's corner (1, 1) it
    // is (2, 1). That lies outside the 1 x 1 marker, so the test control records clicks beyond its
    // own area as well.
    EXPECT_FLOAT_EQ(marker->m_seen[0].x + 1, 3.0f);
    EXPECT_FLOAT_EQ(marker->m_seen[0].y + 1, 2.0f);
}

// Stands in for the window and records the rectangles it is asked to redraw. They accumulate until
// the test clears them.
class CRegionView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT& r) override { m_rects.push_back(r); }
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
    std::vector<RECT> m_rects;
};

TEST_F(DrawChainTest, RedrawRegionsAreTransformedOnTheirWayUp) {
    CRegionView view;
    m_synth->m_pView = &view;
    m_synth->m_pCurrentModule = Root();
    Root()->SetZoom(8);
    Root()->SetViewOrigin(4, 0);
    struct Case {
        int kind; // 0 translate (2, 3), 1 rotate 90 about (0, 0), 2 scale (0, 1)
        gfx::RectF region;
        int left, top, width, height; // -1: nothing reaches the window
    } cases[] = {
        {0, gfx::RectF(3, 2, 4, 2), (11 + 5) * 8 - 4, (5 + 5) * 8, 34, 18},
        {1, gfx::RectF(1, 0, 2, 1), (11 - 1) * 8 - 4, (5 + 1) * 8, 10, 18},
        {2, gfx::RectF(3, 2, 4, 2), -1, -1, -1, -1},
    };
    // Transforms from earlier cases stay under the GUI root, but the request starts at this case's
    // control and climbs only through its own transform.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CInst* transform = nullptr;
        if (c.kind == 0) {
            transform = Below<CInstDrawTranslate>(m_gui, 84);
            Float(transform, 1, 2);
            Float(transform, 2, 3);
        } else if (c.kind == 1) {
            transform = Below<CInstDrawRotate>(m_gui, 107);
            Float(transform, 3, 90);
        } else {
            transform = Below<CInstDrawScale>(m_gui, 162);
            Float(transform, 2, 1);
        }
        CTestControl* control = AddControl(transform, 0, 0, 1, 1);
        gfx::GraphicsPath region;
        region.AddRectangle(c.region);
        view.m_rects.clear();
        control->GetInput(0)->R2L_RedrawRegion(control->NextTriggerId(), &region);
        ProcessGuiEvents(0); // the request is drawn from the event loop
        EXPECT_EQ(region.GetBounds(), c.region) << "the caller's region is left alone";
        if (c.left < 0) {
            EXPECT_TRUE(view.m_rects.empty());
            continue;
        }
        ASSERT_EQ(view.m_rects.size(), 1u);
        const RECT r = view.m_rects[0];
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
    }
    // The view is a local variable while the synth belongs to the fixture and outlives this body,
    // so the pointer is cleared before the view is destroyed.
    m_synth->m_pView = nullptr;
}

TEST_F(DrawChainTest, TranslateShiftsWindowAreaQueries) {
    auto* translate = Below<CInstDrawTranslate>(m_gui, 84);
    Float(translate, 1, 2);
    Float(translate, 2, 3);
    CTestControl* control = AddControl(translate, 0, 0, 1, 1);
    m_synth->m_pCurrentModule = Root();
    Root()->SetZoom(8);
    Root()->SetViewOrigin(4, 0);
    float x = 1, y = 1, w = 2, h = 2;
    ASSERT_TRUE(control->GetInput(0)->R2L_GetWndArea(2, &x, &y, &w, &h));
    // The shift is applied in grid units before zoom and view origin: (1 + 2) * 8 + 88 - 4 = 108.
    // The width only scales, 2 * 8 = 16, without the extra 2 pixels a redraw rectangle gets.
    EXPECT_FLOAT_EQ(x, (1 + 2) * 8 + (11 * 8 - 4));
    EXPECT_FLOAT_EQ(y, (1 + 3) * 8 + 5 * 8);
    EXPECT_FLOAT_EQ(w, 16.0f);

    // Not shown: no answer, and the caller's point is left alone.
    m_synth->m_pCurrentModule = m_module;
    x = 1;
    y = 1;
    EXPECT_FALSE(control->GetInput(0)->R2L_GetWndArea(3, &x, &y, &w, &h));
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
}

TEST(DrawRotate, PointsTurnBackAboutTheOrigin) {
    struct Case {
        float x, y, ox, oy, angle, ex, ey;
    } cases[] = {
        {0, 1, 0, 0, 90, 1, 0},  {1, 0, 0, 0, 90, 0, -1}, {3, 3, 3, 3, 45, 3, 3},
        {5, 2, 3, 2, 180, 1, 2}, {2, 2, 2, 2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        // This is the inverse turn: drawing at 90 degrees takes (1, 0) to (0, 1), so turning back
        // takes (0, 1) to (1, 0). A point on the origin has to stay put at any angle.
        const gfx::PointF p = CInstDrawRotate::RotateBack(c.x, c.y, c.ox, c.oy, c.angle);
        EXPECT_NEAR(p.X, c.ex, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(p.Y, c.ey, 1e-4) << c.x << "," << c.y;
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    }
}

TEST_F(DrawChainTest, AZeroScaleDrawsAndHitsNothing) {
    struct Case {
        // One zero factor flattens the picture and leaves no inverse for mapping a click, so both
        // factors must be nonzero for the case to be live.
        float sx, sy;
        bool live;
    } cases[] = {{0, 1, false}, {1, 0, false}, {0, 0, false}, {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sx * 10 + c.sy);
        TearDown();
        SetUp();
        auto* scale = Below<CInstDrawScale>(m_gui, 162);
        Float(scale, 1, c.sx);
        Float(scale, 2, c.sy);
        CTestControl* marker = AddControl(scale, 1, 1, 2, 2);
        marker->m_fill = kRed;
        const auto b = Paint("scale");
        // Unlike a missing colour or pen, a zero scale ends the chain: the control below is not
        // even called.
        EXPECT_EQ(marker->m_draws, c.live ? 1 : 0);
        EXPECT_EQ(Is(*b, 2 * 8 * c.sx + 4, 12, kRed), c.live);
        EXPECT_EQ(m_gui->HitTestPanel(1.5f * c.sx + 0.1f, 1.5f), c.live);
        Send(kMouseLeftDown, 1.5f * c.sx + 11.1f, 1.5f + 5);
        EXPECT_EQ(marker->m_seen.size(), c.live ? 1u : 0u);
        if (c.live) {
            // With sx = 2 the click at 14.1 is panel x 3.1, which maps back to 1.55 and, less the
            // marker's corner at 1, to 0.55.
            EXPECT_NEAR(marker->m_seen[0].x, 0.5f + 0.05f, 1e-4);
        }
    }
}

TEST_F(DrawChainTest, DrawLoopPassCounts) {
    // The end value is exclusive: 0, 1, 5 gives 0 to 4, and a start at or past the end gives no
    // pass. A zero step draws nothing, while a negative step never reaches the end and is stopped
    // after 1001 passes.
    struct Case {
        float start, step, end;
        int passes;
    } cases[] = {{0, 1, 5, 5}, {0, -1, 5, 1001}, {5, 1, 5, 0}, {6, 1, 5, 0}, {0, 0, 5, 0}, {0, 2.5f, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TearDown();
        SetUp();
        auto* loop = Below<CInstDrawLoop>(m_gui, 116);
        Float(loop, 1, c.start);
        Float(loop, 2, c.step);
        Float(loop, 3, c.end);
        CListener* value = Listen(loop, 1);
        CTestControl* below = AddControl(loop, 0, 0, 1, 1);
        // Drops whatever arrived while the chain was being set up, so that the count below covers
        // this paint alone.
        value->m_values.clear();
        Paint("loop");
        EXPECT_EQ(below->m_draws, c.passes);
        ASSERT_EQ(value->m_values.size(), size_t(c.passes));
        // Checking the first five values is enough to confirm start + i * step and keeps the
        // 1001-pass case short.
        for (int i = 0; i < std::min(c.passes, 5); ++i)
            EXPECT_FLOAT_EQ(value->m_values[i], c.start + i * c.step);
    }
}

TEST_F(DrawChainTest, AGuiObjectBelowADrawLoopDrawsOncePerPaint) {
    auto* loop = Below<CInstDrawLoop>(m_gui, 116);
    Float(loop, 1, 0);
    Float(loop, 2, 1);
    Float(loop, 3, 5);
    auto* object = new CInstGuiObject(m_synth.get(), m_module, moduletest::Symbols()[kGuiObjectSym], 0, 0);
    m_module->GetContents()->AddInst(object);
    Link(m_module, loop, 0, object, 0);
    CTestControl* insideObject = AddControl(object, 0, 0, 1, 1);
    CTestControl* primitive = AddControl(loop, 0, 0, 1, 1);
    Paint("loop_gui_object");
    EXPECT_EQ(insideObject->m_draws, 1);
    EXPECT_EQ(primitive->m_draws, 5);
    Paint("loop_gui_object");
    // The second paint adds one more draw, so the limit applies per paint and is not used up for
    // good.
    EXPECT_EQ(insideObject->m_draws, 2);
}

TEST_F(DrawChainTest, ClipModesFollowTheRegionMaths) {
    // Panel clip P = (0, 0, 128, 80); clip area A = (112, 64, 48, 32) reaches past it.
    // Probes: a in P only, b in both, c in A only.
    struct Case {
        int mode;
        bool a, b, c;
    } cases[] = {
        {0, false, true, false}, {-3, false, true, false},
        {1, true, true, true},   {2, false, false, true}, // complement: the area less the current clip
        {3, true, false, false},                          // exclude: the current clip less the area
        {4, true, false, true},  {7, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        auto* clip = Below<CInstDrawClip>(m_gui, 428);
        AreaTo(clip, 1, 14, 8, 6, 4);
        Int(clip, 2, c.mode);
        auto* fill = Below<CInstDrawFilled>(clip, 218, CInstDrawFilled::Shape::Rect);
        // The fill runs from pixel -8 to 232 both ways and so covers the whole picture, which
        // makes the red pixels show exactly what the clip lets through.
        AreaTo(fill, 1, -1, -1, 30, 30);
        ColourTo(fill, 2, kRed);
        const auto b = Paint(("clip_mode_" + std::to_string(c.mode)).c_str());
        EXPECT_EQ(Is(*b, 10, 10, kRed), c.a);
        EXPECT_EQ(Is(*b, 120, 70, kRed), c.b);
        EXPECT_EQ(Is(*b, 150, 90, kRed), c.c);
        EXPECT_TRUE(Is(*b, 150, 10, kBack)) << "outside both";
    }
    // No area: the call goes on unclipped by the component.
    auto* bare = Below<CInstDrawClip>(m_gui, 428);
    CTestControl* below = AddControl(bare, 0, 0, 1, 1);
    Paint("clip_no_area");
    EXPECT_EQ(below->m_draws, 1);
}

} // namespace
} // namespace drawtest

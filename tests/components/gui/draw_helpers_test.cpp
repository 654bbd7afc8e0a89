// The editor's drawing helpers: the smoothing scope, text hints and measuring, and the
// rounded-rectangle outlines, the panel's among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

TEST(DrawHelpersTest, SmoothScopeRestoresWhateverWasSet) {
    gfx::Bitmap bitmap(8, 8);
    gfx::Graphics g(&bitmap);
    const std::pair<gfx::SmoothingMode, gfx::TextRenderingHint> states[] = {
        {gfx::SmoothingMode::HighSpeed, gfx::TextRenderingHint::ClearTypeGridFit},
        {gfx::SmoothingMode::AntiAlias, gfx::TextRenderingHint::SystemDefault},
    };
    for (auto [smoothing, hint] : states) {
        g.SetSmoothingMode(smoothing);
        g.SetTextRenderingHint(hint);
        const gfx::SmoothingMode before = g.GetSmoothingMode();
        {
            editor::CSmoothScope scope(&g);
            EXPECT_NE(g.GetSmoothingMode(), gfx::SmoothingMode::None);
            EXPECT_EQ(g.GetTextRenderingHint(), gfx::TextRenderingHint::AntiAlias);
        }
        EXPECT_EQ(g.GetSmoothingMode(), before);
        EXPECT_EQ(g.GetTextRenderingHint(), hint);
    }
}

TEST(DrawHelpersTest, AntialiasedTextLeavesTheSystemDefaultHint) {
    gfx::Bitmap bitmap(80, 20);
    gfx::Graphics g(&bitmap);
    g.SetTextRenderingHint(gfx::TextRenderingHint::ClearTypeGridFit);
    const gfx::RectF box(0, 0, 80, 20);
    editor::DrawTextInRect(&g, "Text", "Arial", 12, gfx::Color(255, 0, 0, 0), gfx::StringAlignment::Near,
                   gfx::StringAlignment::Near, &box, 0, true);
    EXPECT_EQ(g.GetTextRenderingHint(), gfx::TextRenderingHint::SystemDefault);
    g.SetTextRenderingHint(gfx::TextRenderingHint::ClearTypeGridFit);
    editor::DrawTextInRect(&g, "Text", "Arial", 12, gfx::Color(255, 0, 0, 0), gfx::StringAlignment::Near,
                   gfx::StringAlignment::Near, &box, 0, false);
    EXPECT_EQ(g.GetTextRenderingHint(), gfx::TextRenderingHint::ClearTypeGridFit);
}

TEST(DrawHelpersTest, MeasuredTextIsAtMostOneHundredPixelsHigh) {
    gfx::Bitmap bitmap(1, 1);
    gfx::Graphics g(&bitmap);
    CString longText;
    for (int i = 0; i < 60; ++i)
        longText += "word ";
    gfx::RectF out;
    EXPECT_EQ(editor::MeasureTextRect(&out, &g, longText, "Arial", 12, 0, 40), &out);
    EXPECT_LE(out.Height, 100.0f);
    EXPECT_GT(out.Height, 30.0f) << "wrapped onto several lines";
    EXPECT_LE(out.Width, 40.5f);
}

// The path of a rounded rectangle stays inside its box and touches all four sides.
void ExpectFillsBox(const gfx::GraphicsPath& path, float x, float y, float w, float h) {
    const gfx::RectF b = path.GetBounds();
    EXPECT_NEAR(b.X, x, 0.01f);
    EXPECT_NEAR(b.Y, y, 0.01f);
    EXPECT_NEAR(b.Width, w, 0.01f);
    EXPECT_NEAR(b.Height, h, 0.01f);
}

TEST(DrawHelpersTest, RoundedRectanglesWithAndWithoutSides) {
    struct Case {
        float w, h, r;
        bool tab;
    };
    const Case cases[] = {{40, 20, 8, false}, {40, 20, 8, true}, {10, 10, 8, false}, {16, 30, 8, true}};
    for (const Case& c : cases) {
        gfx::GraphicsPath path;
        editor::AddRoundRectPath(&path, 5, 7, c.w, c.h, c.r, c.tab);
        ExpectFillsBox(path, 5, 7, c.w, c.h);
        // The tab form reaches the bottom-left corner itself.
        bool corner = false;
        for (const gfx::PointF& p : path.Points())
            corner |= p.X == 5 && p.Y == 7 + c.h;
        EXPECT_EQ(corner, c.tab) << c.w << "x" << c.h;
    }
    // Width at most 2r: no top line, yet the arcs join (the figure is one closed outline).
    gfx::GraphicsPath narrow;
    editor::AddRoundRectPath(&narrow, 0, 0, 10, 40, 8, false);
    EXPECT_TRUE(narrow.IsVisible(5, 20));
}

// The panel's rounded rectangle takes its corner from the schematic: whatever the value, the arcs
// stay inside the box (a circle or stadium at most) and the outline still touches every side.
TEST(DrawHelpersTest, PanelRoundedRectangleCornersAreHeldToTheBox) {
    struct Case {
        float w, h, corner;
        bool squareCorners;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {40, 20, 8, false},    {40, 20, 20, false},   {40, 20, 1e6f, false}, {20, 20, 3e38f, false},
        {40, 20, inf, false},  {40, 20, -1e6f, true}, {40, 20, -inf, true},  {40, 20, 0, true},
        {40, 20, std::numeric_limits<float>::quiet_NaN(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " corner " << c.corner);
        gfx::GraphicsPath path;
        AddRoundRectPath(path, 5, 7, c.w, c.h, c.corner);
        ExpectFillsBox(path, 5, 7, c.w, c.h);
        EXPECT_EQ(path.IsVisible(5.5f, 7.5f), c.squareCorners) << "top-left corner";
        EXPECT_TRUE(path.IsVisible(5.5f, 7 + c.h / 2));
    }
}

} // namespace

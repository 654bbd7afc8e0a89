// Offscreen drawing of components and of the shared label and rounded-rectangle helpers, checked
// by pixel probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "model/draw_helpers.h"
#include "model/inst.h"
#include "model/symbol.h"
#include "model/symbol_elements.h"
#include "model/symbol_table.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

using gfx::Bitmap;
using gfx::Color;
using gfx::Graphics;

namespace {

// Render, Difference and the blank bitmaps used for comparison all share this canvas size.
// Difference reads every pixel up to kW and kH, so both of its arguments must be at least this
// large.
constexpr int kW = 220;
constexpr int kH = 160;
// Pixels per grid unit. The pixel literals in the component tests are worked out from it by hand,
// so grid x 4 is pixel 40; changing the zoom means recalculating them.
constexpr float kZoom = 10.0f;

class InstDrawTest : public testing::Test {
protected:
    void SetUp() override {
        gfx::Startup();
        // The symbol tables are global, so they are emptied before being filled; each test then
        // starts from the same state, whatever ran before it.
        FreeSymbolTables();
        InitSymbolTables();
    }
    void TearDown() override { FreeSymbolTables(); }

    // A blue 6 x 4 body with optional Float connectors at (0, 2) and (6, 2).
    std::unique_ptr<CSymbol> MakeSymbol(bool connectors, bool testing = false) {
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = 300;
        // The bounds reach one unit past the body on the left and right, x from -1 to 7. The
        // preview scale and the outline width expected in later tests are derived from this width
        // of 8.
        s->SetBounds(-1, 0, 8, 4);
        // Components are in alpha, red, green, blue order.
        const CQFloat blue(255, 0, 0, 255);
        s->AddFillRect(0, 0, 6, 4, &blue, 0);
        if (connectors) {
            s->AddInput(2, 0, 2, "in");
            s->AddOutput(2, 6, 2, "out");
        }
        if (testing)
            s->AddTag("sup");
        s->AddTag("Maths");
        return s;
    }

    // Each call starts from a new bitmap, so two renders differ only by what their callbacks draw.
    // The Graphics object is destroyed on return, while the bitmap it draws to is still alive.
    static std::unique_ptr<Bitmap> Render(const std::function<void(Graphics&)>& draw) {
        auto b = std::make_unique<Bitmap>(kW, kH);
        Graphics g(b.get());
        draw(g);
        return b;
    }
};

// Looks at alpha alone, so opaque black counts as painted. This relies on a new bitmap starting
// out transparent.
bool Painted(const Bitmap& b, int x, int y) {
    return b.GetPixel(x, y).GetA() > 0;
}

// The edges start inverted so that the first pixel found sets all four; right and bottom are
// inclusive. With a count of 0 the edges mean nothing. A single pixel at (70, 70) gives left =
// right = 70, top = bottom = 70 and count 1.
struct Box {
    int left = kW, top = kH, right = -1, bottom = -1, count = 0;
};

// Bounds of the pixels that differ between two renders.
Box Difference(const Bitmap& a, const Bitmap& b) {
    Box box;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (!(a.GetPixel(x, y) == b.GetPixel(x, y))) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
    return box;
}

// Exact comparison, with no tolerance for anti-aliasing.
bool SameImage(const Bitmap& a, const Bitmap& b) {
    return Difference(a, b).count == 0;
}

// The picture is for looking at only; no test reads it back.
void SaveArtefact(const Bitmap& b, const char* name) {
    b.Save(testenv::ArtefactDir() + "/" + name);
}

TEST_F(InstDrawTest, BodyGlyphsAndCaptionSitWhereTheComponentIs) {
    auto withConnectors = MakeSymbol(true);
    auto bare = MakeSymbol(false);
    // Both components share position, caption and body, so any pixel that differs between the two
    // renders comes from the connectors.
    CInst c(nullptr, nullptr, withConnectors.get(), 4, 6);
    c.m_caption = "Hi";
    CInst plain(nullptr, nullptr, bare.get(), 4, 6);
    plain.m_caption = "Hi";
    auto full = Render([&](Graphics& g) { c.Draw(&g, kZoom, 0, 0); });
    auto body = Render([&](Graphics& g) { plain.Draw(&g, kZoom, 0, 0); });
    SaveArtefact(*full, "inst_draw_component.png");

    // Body: grid (4..10, 6..10) at zoom 10.
    const Color inside = full->GetPixel(70, 70);
    EXPECT_EQ(inside.GetB(), 255);
    EXPECT_EQ(inside.GetR(), 0);
    // Same row as the probe above, but 50 pixels past the body's right edge at x = 100.
    EXPECT_FALSE(Painted(*body, 150, 70));

    // The glyphs are what the connectors add: around (40, 80) and (100, 80), shadows included.
    for (const int cx : {40, 100}) {
        // The input at (0, 2) lands on ((4 + 0) * 10, (6 + 2) * 10) = (40, 80), the output at (6,
        // 2) on (100, 80).
        EXPECT_FALSE(full->GetPixel(cx, 80) == body->GetPixel(cx, 80)) << cx;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (!(full->GetPixel(x, y) == body->GetPixel(x, y))) {
                // Each window is centred two pixels right of and below its connector point, so the
                // input may touch x 28 to 56 and y 68 to 96. The assertion ends the test at the
                // first stray pixel instead of reporting hundreds.
                const bool nearIn = std::abs(x - 42) <= 14 && std::abs(y - 82) <= 14;
                const bool nearOut = std::abs(x - 102) <= 14 && std::abs(y - 82) <= 14;
                ASSERT_TRUE(nearIn || nearOut) << "stray glyph pixel at " << x << "," << y;
            }
}

TEST_F(InstDrawTest, CaptionBoxSitsOneAndAHalfUnitsAbove) {
    auto s = MakeSymbol(false);
    CInst c(nullptr, nullptr, s.get(), 4, 6);
    auto none = Render([&](Graphics& g) { c.Draw(&g, kZoom, 0, 0); });
    // The caption is set between the two renders of the same component, so their difference is the
    // caption box alone.
    c.m_caption = "Gain";
    auto named = Render([&](Graphics& g) { c.Draw(&g, kZoom, 0, 0); });
    SaveArtefact(*named, "inst_draw_caption.png");

    const Box d = Difference(*none, *named);
    ASSERT_GT(d.count, 0);
    // Text line at y = (6 - 1.5) * 10 = 45, left edge at x = 40; the box stays above the body (y 60).
    EXPECT_NEAR(d.left, 40, 3);
    EXPECT_GE(d.top, 38);
    EXPECT_LT(d.bottom, 62);
    // Rules out a box collapsed to a sliver: it must extend more than 15 pixels from x = 40.
    EXPECT_GT(d.right, 55);

    // The box is pale and the text dark.
    bool pale = false, dark = false;
    for (int y = d.top; y <= d.bottom; ++y)
        for (int x = d.left; x <= d.right; ++x) {
            const Color p = named->GetPixel(x, y);
            // The upper limit of 250 keeps pure white from passing as the pale fill.
            if (p.GetA() > 150 && p.GetR() > 190 && p.GetR() < 250)
                pale = true;
            if (p.GetA() > 200 && p.GetR() < 110 && p.GetG() < 110)
                dark = true;
        }
    EXPECT_TRUE(pale);
    EXPECT_TRUE(dark);

    // Measuring needs a Graphics object but no drawing, so a tiny bitmap will do. The arguments
    // repeat the position worked out above, (40, 45), which ties the drawn box to the helper's own
    // answer.
    const gfx::RectF expected = [&] {
        Bitmap scratch(4, 4);
        Graphics g(&scratch);
        return GetLabelBoxRect(&g, "Gain", 40.0f, 45.0f, 11.0f, 80);
    }();
    EXPECT_NEAR(d.left, expected.X, 2.0);
    EXPECT_NEAR(d.top, expected.Y, 2.0);
    EXPECT_NEAR(d.bottom, expected.Y + expected.Height, 2.5);
}

TEST_F(InstDrawTest, WideLabelsMoveLeftByHalfTheExcess) {
    Bitmap scratch(4, 4);
    Graphics g(&scratch);
    const CString text = "A rather long caption";
    // A limit of 1000 is far wider than the text, so this box is the unshifted reference.
    const gfx::RectF narrow = GetLabelBoxRect(&g, text, 100.0f, 50.0f, 11.0f, 1000);
    const gfx::RectF limited = GetLabelBoxRect(&g, text, 100.0f, 50.0f, 11.0f, 40);
    // Undoes the box padding: the height is 1.4 line heights and the width is the text plus 0.6
    // line heights, so Height / 1.4 gives the line height.
    const float textWidth = narrow.Width - 0.6f * (narrow.Height / 1.4f);
    // If the text fitted within 40 there would be no excess, and the shift checked below would be
    // zero.
    ASSERT_GT(textWidth, 40.0f);
    // Text 120 wide against a limit of 40 would move left by (120 - 40) / 2 = 40. The limit only
    // shifts the box; its width and top stay the same.
    EXPECT_NEAR(limited.X, narrow.X - (textWidth - 40.0f) / 2, 0.01);
    EXPECT_EQ(limited.Width, narrow.Width);
    EXPECT_EQ(limited.Y, narrow.Y);

    auto wide = Render([&](Graphics& gr) { DrawLabelBox(&gr, nullptr, text, 100.0f, 50.0f, 11.0f, 40); });
    // Compared with a blank bitmap, the difference is the extent of everything drawn.
    const Box d = Difference(*wide, Bitmap(kW, kH));
    EXPECT_NEAR(d.left, limited.X, 2.0);
    EXPECT_NEAR(d.right, limited.X + limited.Width, 2.5);
}

TEST_F(InstDrawTest, FaceAndPreviewDrawTheSameLayersAtAnOrigin) {
    auto s = MakeSymbol(true);
    // Grid (5, 5) at zoom 10 is pixel (50, 50), the origin handed to DrawFace below, so the two
    // renders must match exactly.
    CInst placed(nullptr, nullptr, s.get(), 5, 5);
    placed.m_caption = "Face";
    CInst origin(nullptr, nullptr, s.get(), 0, 0);
    origin.m_caption = "Face";
    auto drawn = Render([&](Graphics& g) { placed.Draw(&g, kZoom, 0, 0); });
    auto face = Render([&](Graphics& g) { origin.DrawFace(&g, 50.0f, 50.0f, kZoom); });
    EXPECT_TRUE(SameImage(*drawn, *face));

    // Symbol bounds 8 x 4 at zoom 1 give scale min(90 / 9, 90 / 5) = 10, shifted right by 10.
    auto preview = Render([&](Graphics& g) { origin.DrawPreview(&g, 40, 50, 90, 90); });
    // Text laid out under a translation may differ in its anti-aliasing; everything else is equal.
    const gfx::RectF caption = [&] {
        Bitmap scratch(4, 4);
        Graphics g(&scratch);
        return GetLabelBoxRect(&g, "Face", 50.0f, 35.0f, 11.0f, 80);
    }();
    const Box d = Difference(*drawn, *preview);
    // Identical renders pass as well. Otherwise every differing pixel must lie inside the caption
    // box, whose text line is at y = (5 - 1.5) * 10 = 35; a change in the body or connectors
    // fails.
    if (d.count > 0) {
        EXPECT_GE(d.left, caption.X);
        EXPECT_GE(d.top, caption.Y);
        EXPECT_LE(d.right, caption.X + caption.Width);
        EXPECT_LE(d.bottom, caption.Y + caption.Height);
    }

    // A zoom of zero must leave the canvas untouched.
    auto nothing = Render([&](Graphics& g) { origin.DrawFace(&g, 50.0f, 50.0f, 0.0f); });
    EXPECT_TRUE(SameImage(*nothing, Bitmap(kW, kH)));
}

TEST_F(InstDrawTest, NothingIsDrawnWithoutSymbol) {
    CInst c(nullptr, nullptr, nullptr, 4, 6);
    // The caption is set to show that it, too, is left out when the symbol is null.
    c.m_caption = "Lost";
    auto b = Render([&](Graphics& g) { c.Draw(&g, kZoom, 0, 0); });
    EXPECT_TRUE(SameImage(*b, Bitmap(kW, kH)));
}

TEST_F(InstDrawTest, ComponentsInTestingCarryAnOutline) {
    auto normal = MakeSymbol(false);
    // Differs from the other symbol only by the "sup" tag, so the outline is the whole difference.
    auto testing = MakeSymbol(false, true);
    CInst a(nullptr, nullptr, normal.get(), 4, 6);
    CInst b(nullptr, nullptr, testing.get(), 4, 6);
    auto plain = Render([&](Graphics& g) { a.Draw(&g, kZoom, 0, 0); });
    auto outlined = Render([&](Graphics& g) { b.Draw(&g, kZoom, 0, 0); });
    const Box d = Difference(*plain, *outlined);
    ASSERT_GT(d.count, 0);
    // Outline from (40, 60), (8 - 2) x 4 units, pen a quarter unit wide.
    EXPECT_NEAR(d.left, 40, 2);
    EXPECT_NEAR(d.top, 60, 2);
    // 40 + 6 * 10 = 100. The pen is 2.5 pixels wide at this zoom, which the tolerance of 2 allows
    // for.
    EXPECT_NEAR(d.right, 100, 2);
    EXPECT_NEAR(d.bottom, 100, 2);
    // Makes sure the pixel is painted at all, so the next check cannot pass by comparing two empty
    // pixels.
    EXPECT_FALSE(outlined->GetPixel(70, 80) == Color(0, 0, 0, 0));
    EXPECT_TRUE(outlined->GetPixel(70, 80) == plain->GetPixel(70, 80)) << "inside stays the body";
}

struct RoundRectRow {
    float corner;
    bool cornerPainted;
};

TEST_F(InstDrawTest, RoundRectCornersFollowTheCornerSize) {
    const RoundRectRow rows[] = {{0.0f, true}, {20.0f, false}};
    for (const RoundRectRow& row : rows) {
        auto b = Render([&](Graphics& g) {
            // A pen 2 wide centred on 20.5 covers 19.5 to 21.5, so the probes at 20 fall on the
            // stroke.
            gfx::Pen pen(Color(255, 0, 0, 0), 2.0f);
            DrawRoundRect(&g, &pen, 20.5f, 20.5f, 60.0f, 40.0f, row.corner);
        });
        EXPECT_EQ(Painted(*b, 20, 20), row.cornerPainted) << row.corner;
        EXPECT_TRUE(Painted(*b, 50, 20)) << row.corner;
        EXPECT_TRUE(Painted(*b, 20, 40)) << row.corner;
        // The middle stays empty because only the outline is drawn.
        EXPECT_FALSE(Painted(*b, 50, 40)) << row.corner;

        auto f = Render([&](Graphics& g) {
            const gfx::ARGB red = Color(255, 255, 0, 0).GetValue();
            FillRoundRectColor(&g, &red, 20.0f, 20.0f, 60.0f, 40.0f, row.corner);
        });
        EXPECT_EQ(f->GetPixel(50, 40), Color(255, 255, 0, 0)) << row.corner;
        // Without smoothing the fill covers pixel centres from 21 on.
        EXPECT_EQ(Painted(*f, 21, 21), row.cornerPainted) << row.corner;
        EXPECT_TRUE(Painted(*f, 21, 40)) << row.corner;
        // The fill ends at x = 20 + 60 = 80.
        EXPECT_FALSE(Painted(*f, 85, 40)) << row.corner;
    }
}

} // namespace

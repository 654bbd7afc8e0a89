// Offscreen drawing of glyphs, elements and built symbols, checked by pixel probes.
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/glyphs.h"
#include "model/symbol.h"
#include "model/symbol_builders.h"
#include "model/symbol_table.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

using gfx::Bitmap;
using gfx::Color;
using gfx::Graphics;

namespace {

class SymbolRenderTest : public testing::Test {
protected:
    void SetUp() override {
        // Runs before each test with no matching shutdown here, so Startup has to accept repeated
        // calls.
        gfx::Startup();
        FreeSymbolTables();
        InitSymbolTables();
    }
    void TearDown() override { FreeSymbolTables(); }
};

// Tests alpha alone, so it is meaningful only on bitmaps that start transparent. On a surface
// cleared to opaque white it would be true everywhere.
bool Painted(const Bitmap& b, int x, int y) {
    return b.GetPixel(x, y).GetA() > 0;
}

int CountPainted(const Bitmap& b) {
    int n = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            n += Painted(b, x, y);
    return n;
}

// The loop limits come from the first bitmap only, so the second must be at least as large;
// callers pass equal sizes.
bool SameImage(const Bitmap& a, const Bitmap& b) {
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
                return false;
    return true;
}

struct Rgb {
    int r, g, b;
};

// What one glyph style should look like. When opaqueOutline is false the outline colour is left at
// zero and is not probed.
struct StyleExpect {
    char key;
    int la, lr, lg, lb; // link colour
    Rgb fill;
    bool opaqueOutline;
    Rgb outline;
};

// Keys are case-sensitive: 'm' and 'M' are separate styles, as are 'b' and 'B'. Some styles differ
// only in the outline, such as 'v' and 'a'.
const StyleExpect kStyles[] = {
    {'v', 128, 0, 192, 0, {0, 64, 0}, true, {128, 192, 128}},
    {'w', 128, 255, 255, 128, {0, 64, 0}, true, {255, 255, 0}},
    {'a', 128, 0, 192, 0, {0, 64, 0}, false, {}},
    {'b', 128, 255, 255, 128, {0, 64, 0}, false, {}},
    {'r', 128, 64, 0, 0, {255, 255, 255}, true, {64, 0, 0}},
    {'p', 128, 255, 255, 255, {96, 96, 96}, true, {255, 255, 255}},
    {'m', 128, 0, 0, 255, {0, 0, 128}, true, {128, 128, 255}},
    {'s', 128, 0, 0, 0, {64, 64, 64}, false, {}},
    {'t', 255, 64, 64, 64, {64, 64, 64}, false, {}},
    {'M', 128, 255, 0, 0, {96, 0, 0}, true, {255, 128, 128}},
    {'B', 128, 0, 0, 0, {0, 0, 0}, true, {225, 225, 225}},
    {'k', 128, 0, 0, 0, {0, 0, 0}, false, {}},
};

// Style of glyphs 1..49: value, vieW, Array, viewarray (b), Rule, Poly, Mono, Stream, Template,
// MIDI, Bus, memory (k).
const std::string kGlyphStyles = "vvvMppmwwvwvwwwvwwwwtBpaappvmbrmbamkkkksvvMwsspmm";

// Glyph numbers start at 1 and string positions at 0, so glyph 4 reads position 3, which is 'M'. A
// number outside the string, or a key without a style, throws instead of returning a wrong style.
const StyleExpect& StyleOf(int glyph) {
    const char key = kGlyphStyles.at(size_t(glyph - 1));
    for (const StyleExpect& s : kStyles)
        if (s.key == key)
            return s;
    throw std::logic_error("style");
}

// Demands full alpha and exact channels, so a probe must land well inside a solid area; a blended
// edge pixel would fail.
void ExpectRgb(const Bitmap& b, int x, int y, Rgb c, const std::string& what) {
    const Color p = b.GetPixel(x, y);
    EXPECT_EQ(p.GetA(), 255) << what;
    EXPECT_EQ(p.GetR(), c.r) << what;
    EXPECT_EQ(p.GetG(), c.g) << what;
    EXPECT_EQ(p.GetB(), c.b) << what;
}

// The sheet: every glyph fitted into a cell, then input and output prototypes drawn at grid
// positions, then a few built symbols with their shadows and glyphs, and one fitted symbol.
constexpr int kCell = 80;            // pixels per glyph cell in the first rows
constexpr double kProbeScale = 40.0; // glyph scale in those cells (cell / 2)

} // namespace

TEST_F(SymbolRenderTest, GlyphTableData) {
    // Fatal, because the loop below relies on one style key for each glyph from 1 to 49.
    ASSERT_EQ(kGlyphStyles.size(), 49u);
    for (int i = 1; i <= 49; ++i) {
        SCOPED_TRACE(i);
        const CSymbolConnector* g = ConnectorGlyphTable[i];
        ASSERT_NE(g, nullptr);
        const StyleExpect& s = StyleOf(i);
        int a, r, gg, b;
        // The colour comes back through the reference arguments, which start uninitialised, so a
        // false result must stop the test before they are read.
        ASSERT_TRUE(g->GetLinkColour(a, r, gg, b));
        EXPECT_EQ(a, s.la);
        EXPECT_EQ(r, s.lr);
        EXPECT_EQ(gg, s.lg);
        EXPECT_EQ(b, s.lb);
        ASSERT_GT(g->m_elements.GetSize(), 0);
    }
    // The double-precision mono glyphs put their outline last.
    for (int i : {48, 49})
        EXPECT_NE(dynamic_cast<CSymbEllipse*>(ConnectorGlyphTable[i]->m_elements.GetAt(
                      ConnectorGlyphTable[i]->m_elements.GetSize() - 1)),
                  nullptr);
    // This is not a name the drawing code treats as dashed; EllipseDashStyleNames shows that it
    // draws the same as "solid".
    EXPECT_EQ(dynamic_cast<CSymbEllipse*>(ConnectorGlyphTable[7]->m_elements.GetAt(1))->m_dashStyle,
              "dashStyleSolid");
    // Template and Rule glyphs have no mark: disc and outline only.
    EXPECT_EQ(ConnectorGlyphTable[21]->m_elements.GetSize(), 2);
    EXPECT_EQ(ConnectorGlyphTable[31]->m_elements.GetSize(), 2);
}

// Draws on two surfaces: the sheet is cleared to white and saved as a picture, and the probe
// bitmap holds only the glyphs so that untouched pixels keep zero alpha. Glyph colours are read
// from the probe, symbol colours from the sheet.
TEST_F(SymbolRenderTest, GlyphSheetIsDrawnAndProbed) {
    const int cols = 10;
    Bitmap sheet(1000, 1300);
    Graphics g(&sheet);
    g.Clear(Color(255, 255, 255, 255));
    Bitmap probe(cols * kCell, 5 * kCell); // same glyphs on a transparent surface for the probes
    Graphics pg(&probe);
    for (int i = 1; i <= 49; ++i) {
        // Ten cells to a row: glyph 12 has column 1 and row 1, so its cell starts at (80, 80).
        const float x = float(((i - 1) % cols) * kCell), y = float(((i - 1) / cols) * kCell);
        DrawConnectorGlyph(&g, i <= 45 ? i : 0, x, y, kCell, kCell); // 46..49 cannot be drawn this way
        if (i > 45)
            ConnectorGlyphTable[i]->DrawInRect(&g, x, y, kCell, kCell);
        ConnectorGlyphTable[i]->DrawInRect(&pg, x, y, kCell, kCell);
    }
    for (int i = 1; i <= 49; ++i) {
        SCOPED_TRACE(i);
        const StyleExpect& s = StyleOf(i);
        const double cx = ((i - 1) % cols) * kCell + kCell / 2.0, cy = ((i - 1) / cols) * kCell + kCell / 2.0;
        // Turns glyph coordinates, with the centre at 0 and one unit equal to 40 pixels, into a
        // pixel. For glyph 1, centred at (40, 40), the point (-0.5, -0.5) becomes (20, 20).
        auto at = [&](double gx, double gy) {
            return std::pair{int(cx + gx * kProbeScale), int(cy + gy * kProbeScale)};
        };
        // The 'k' glyphs have their own probe point, 4 pixels right of the centre and 12 above it;
        // the other styles are read 20 pixels left and 20 above.
        const auto [fx, fy] = s.key == 'k' ? at(0.1, -0.3) : at(-0.5, -0.5);
        ExpectRgb(probe, fx, fy, s.fill, "fill");
        // ExpectRgb insists on alpha 255, so styles without an opaque outline have to be left out.
        // The probe lies 36 pixels left of the centre.
        if (s.opaqueOutline) {
            const auto [ox, oy] = at(-0.9, 0);
            ExpectRgb(probe, ox, oy, s.outline, "outline");
        }
        const auto [ex, ey] = at(-0.99, -0.99); // outside every glyph
        EXPECT_FALSE(Painted(probe, ex, ey));
    }
    // Mark colours: white on poly, grey 116 on stream, grey 210 on bus.
    auto mark = [&](int glyph, double gx, double gy) {
        // Same mapping as in the loop above, but for a glyph given by number.
        const double cx = ((glyph - 1) % cols) * kCell + kCell / 2.0,
                     cy = ((glyph - 1) / cols) * kCell + kCell / 2.0;
        return std::pair{int(cx + gx * kProbeScale), int(cy + gy * kProbeScale)};
    };
    // Glyph 5 is centred at (360, 40), so this reads pixel (348, 28).
    auto [wx, wy] = mark(5, -0.3, -0.3);
    ExpectRgb(probe, wx, wy, {255, 255, 255}, "poly wave");
    auto [sx, sy] = mark(40, -0.3, -0.3);
    ExpectRgb(probe, sx, sy, {116, 116, 116}, "stream wave");
    auto [bx, by] = mark(22, -0.2, 0);
    ExpectRgb(probe, bx, by, {210, 210, 210}, "bus B");

    // Input and output prototypes of every code, with shadows, at grid positions (scale 20).
    const float scale = 20;
    for (int code = 1; code <= kMaxConnectorType; ++code) {
        // Twelve input and output pairs to a row. The last output is at grid x 2 + 44 + 2 = 48, or
        // 960 pixels, inside the 1000-pixel sheet. Rows start at grid y 22, pixel 440, below the
        // glyph cells that end at 400.
        const int gx = 2 + 4 * ((code - 1) % 12), gy = 22 + 5 * ((code - 1) / 12);
        // The shadow goes first so that the glyph covers the part they share.
        InputPrototypeTable[code]->DrawGlyphShadow(&g, scale, gx, gy);
        InputPrototypeTable[code]->DrawGlyph(&g, scale, float(gx), float(gy));
        OutputPrototypeTable[code]->DrawGlyphShadow(&g, scale, gx + 2, gy);
        OutputPrototypeTable[code]->DrawGlyph(&g, scale, float(gx + 2), float(gy));
    }

    // Built symbols with shadows and glyphs at scale 20.
    CSymbol box(&SymbolRegistry);
    BuildBoxSymbol(2, &box, 8, "Box");
    BuildBoxInput(&box, 0, ctFloat, 3, "In", "");
    BuildBoxInput(&box, 1, ctMidi, 0, "", "");
    BuildBoxOutput(&box, 0, ctPoly, 3, "Out", "");
    // Type 0 adds a half-transparent tab without a connector, so the glyph loops below have
    // nothing to draw for it.
    BuildBoxOutput(&box, 1, 0, 3, "none", "");
    std::unique_ptr<CSymbol> elem(BuildElementSymbol(3, "Float", ctFloat));
    std::unique_ptr<CSymbol> edit(BuildEditSymbol(11, "Edit", ctString, ctString));
    const CQFloat disc(255, 0, 96, 0), white(255, 255, 255, 255);
    std::unique_ptr<CSymbol> add(BuildOperatorSymbol(56, &disc, &white, "Add", ctFloat, ctFloat));
    std::unique_ptr<CSymbol> conv(BuildConvertSymbol(300, ctFloat, ctInt, "conv"));
    // Holds borrowed pointers and grid positions; the box and the unique_ptrs outlive the array.
    struct Placed {
        const CSymbol* s;
        int gx, gy;
    } placed[] = {
        {&box, 3, 50}, {elem.get(), 16, 50}, {edit.get(), 28, 51}, {add.get(), 16, 55}, {conv.get(), 24, 56}};
    for (const Placed& p : placed) {
        // The order matters: shadows lie under the elements, and the connector glyphs come last so
        // that they cover the edge of the body.
        p.s->DrawShadows(&g, scale, p.gx, p.gy);
        p.s->Draw(&g, scale, p.gx, p.gy);
        for (int i = 0; i < p.s->GetInputCount(); ++i)
            p.s->GetInput(i)->DrawGlyph(&g, scale, float(p.gx + p.s->GetInput(i)->GetGridX()),
                                        float(p.gy + p.s->GetInput(i)->GetGridY()));
        for (int i = 0; i < p.s->GetOutputCount(); ++i)
            p.s->GetOutput(i)->DrawGlyph(&g, scale, float(p.gx + p.s->GetOutput(i)->GetGridX()),
                                         float(p.gy + p.s->GetOutput(i)->GetGridY()));
    }
    // This copy appears in the picture only; none of the probes below reads it.
    box.DrawFitted(&g, 600, 1100, 160, 200);

    const std::string path = testenv::ArtefactDir() + "/symbol_glyphs.png";
    // Saved before the sheet is probed, so the picture exists for inspection when a colour check
    // fails.
    ASSERT_EQ(sheet.Save(path), gfx::Status::Ok);
    EXPECT_TRUE(Bitmap::FromFile(path) != nullptr);

    // Box at grid (3, 50): white header band, grey 96 body, Float glyph disc on its left edge.
    ExpectRgb(sheet, 3 * 20 + 150, 50 * 20 + 5, {255, 255, 255}, "box header");
    // Pixel (140, 1130) is below the last row's tab, which ends at 1000 + 5.8 * 20 = 1116, and
    // above the bottom of the body at 1140.
    ExpectRgb(sheet, 3 * 20 + 80, 50 * 20 + 130, {96, 96, 96}, "box body");
    // The input sits at box row y 3, so its centre is (60, 1060); the probe is 10 pixels, half a
    // glyph unit, up and left of it.
    ExpectRgb(sheet, 3 * 20 - 10, 53 * 20 - 10, {0, 64, 0}, "Float input disc");
    ExpectRgb(sheet, (3 + 8) * 20 - 10, 53 * 20 - 10, {96, 96, 96}, "Poly output disc");
    // The body ends at y 1140 and its shadow is moved by 8 pixels, so y 1145 shows shadow alone.
    // Grey 128 at alpha 127 over white gives about 255 - 127 * 127 / 255, or 192.
    const Color shadow = sheet.GetPixel(3 * 20 + 14, 50 * 20 + 145); // half-alpha grey over white
    EXPECT_NEAR(shadow.GetR(), 191, 2);
    EXPECT_EQ(shadow.GetR(), shadow.GetB());
    // Element bar in green; the operator disc.
    ExpectRgb(sheet, 16 * 20 + 5, 50 * 20 + 3, {0, 96, 0}, "element bar");
    // The disc centre is (360, 1140); 10 pixels up and left falls between the arms of the plus.
    ExpectRgb(sheet, 16 * 20 + 30, 55 * 20 + 30, {0, 96, 0}, "operator disc");
    ExpectRgb(sheet, 16 * 20 + 40, 55 * 20 + 40, {255, 255, 255}, "operator plus mark centre");
    // Edit field white, its bar green.
    ExpectRgb(sheet, 28 * 20 + 100, 51 * 20 + 20, {255, 255, 255}, "edit field");
    // The bar starts 0.4 units, or 8 pixels, above the symbol's origin, so 5 pixels above it shows
    // bar and not field.
    ExpectRgb(sheet, 28 * 20 + 15, 51 * 20 - 5, {0, 96, 0}, "edit bar");
}

// A filled shape's shadow has half the shape's alpha, rounded down: 255 gives 127, 200 gives 100
// and 1 gives 0, which leaves nothing visible.
TEST_F(SymbolRenderTest, ShadowsAreHalfAlphaGrey) {
    struct Case {
        int alpha;
        int shadowAlpha;
    } cases[] = {{255, 127}, {200, 100}, {1, 0}};
    for (const Case& c : cases) {
        CSymbol s;
        const CQFloat colour(float(c.alpha), 10, 20, 30);
        s.AddFillRect(0, 0, 2, 2, &colour, 0);
        Bitmap bmp(60, 60);
        Graphics g(&bmp);
        // The 2 by 2 rectangle covers pixels 10 to 30, and its shadow is shifted by 0.4 units,
        // here 4 pixels. So x 12 lies in the shape but outside the shadow.
        s.DrawShadows(&g, 10, 1, 1); // shadow from 14 to 34
        EXPECT_EQ(bmp.GetPixel(30, 30).GetA(), c.shadowAlpha) << c.alpha;
        EXPECT_FALSE(Painted(bmp, 12, 20));
        if (c.shadowAlpha > 100) {
            EXPECT_NEAR(bmp.GetPixel(30, 30).GetR(), 128, 1);
            EXPECT_TRUE(Painted(bmp, 15, 15));
        }
    }
}

TEST_F(SymbolRenderTest, ColourComponentsUseTheirLowEightBits) {
    CSymbol s;
    // Components wrap instead of being clamped: 300 becomes 300 - 256 = 44, 263 becomes 7 and -1
    // becomes 255.
    s.AddRoundRectEx(0, 0, 4, 4, 255, 300, 256 + 7, -1);
    Bitmap bmp(60, 60);
    Graphics g(&bmp);
    s.Draw(&g, 10, 1, 1);
    EXPECT_EQ(bmp.GetPixel(30, 30), Color(255, 44, 7, 255));
}

TEST_F(SymbolRenderTest, LinesAndArcsCastNoShadow) {
    CSymbol s;
    const CQFloat c(255, 0, 0, 0);
    s.AddLine(0, 0, 3, 3, &c, 0.5f);
    Bitmap bmp(60, 60);
    Graphics g(&bmp);
    s.DrawShadows(&g, 10, 1, 1);
    CSymbArc arc;
    arc.m_width = 3;
    arc.m_height = 3;
    arc.m_sweepAngle = 180;
    arc.m_penWidth = 0.5;
    arc.m_colour = {255, 0, 0, 0};
    arc.DrawShadow(&g, 10, 1, 1);
    // Must come before the glyph shadow, which is drawn on the same bitmap.
    EXPECT_EQ(CountPainted(bmp), 0);
    // The Float glyph's shadow is its disc and outline: grey, never the white letter.
    ConnectorGlyphTable[2]->DrawShadow(&g, 20, 1, 1);
    int grey = 0, white = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const Color p = bmp.GetPixel(x, y);
            // Accepts edge pixels of lower alpha as long as their colour stays near 128. A disc of
            // radius 20 covers about 1250 pixels, so the limit of 500 leaves a wide margin.
            grey += p.GetA() > 0 && std::abs(p.GetR() - 128) <= 2 && p.GetR() == p.GetG();
            white += p.GetA() > 0 && p.GetR() > 200;
        }
    EXPECT_GT(grey, 500);
    EXPECT_EQ(white, 0);
    EXPECT_TRUE(Painted(bmp, 28 + 16, 28)); // disc centre (20, 20) moved by 8
    // The unshifted disc would cover this pixel, but the shadow starts at about x 8, so this
    // confirms the shift.
    EXPECT_FALSE(Painted(bmp, 3, 20));
}

namespace {

// Extent and sum of the text pixels' x positions. The start values make the first pixel found
// replace both limits, and sumX / n gives the mean.
struct TextProbe {
    int minX = 1 << 30, maxX = -1;
    long sumX = 0;
    int n = 0;
};

// Red text on a blue label drawn at scale 20 from area (1, 1, 6, 1.5): X 20, Y 20, R 140, B 50.
TextProbe DrawLabel(bool roundRight, bool centred, Bitmap& bmp) {
    CSymbText t;
    t.m_text = "II";
    t.m_fontName = "Arial";
    t.m_fontSize = 0.8;
    t.m_x = 1;
    t.m_y = 1;
    t.m_width = 6;
    t.m_height = 1.5;
    t.m_background = {255, 0, 0, 255};
    t.m_textColour = {255, 255, 0, 0};
    t.m_roundRight = roundRight;
    t.m_centred = centred;
    Graphics g(&bmp);
    t.Draw(&g, 20, 0, 0);
    TextProbe p;
    for (int y = 0; y < bmp.GetHeight(); ++y)
        for (int x = 0; x < bmp.GetWidth(); ++x) {
            const Color c = bmp.GetPixel(x, y);
            // Red text over blue: a blended edge pixel counts only when it is mostly red.
            // Untouched pixels have no red, so they are left out.
            if (c.GetR() > 128 && c.GetB() < 128) {
                p.minX = std::min(p.minX, x);
                p.maxX = std::max(p.maxX, x);
                p.sumX += x;
                ++p.n;
            }
        }
    return p;
}

} // namespace

TEST_F(SymbolRenderTest, TextLabelShapesAndPlacement) {
    // A size of 0.8 at scale 20 is 16 points, or 21.33 pixels at 96 dpi, so the padding is about
    // 3.56 pixels.
    const double pad = 0.8 * 20 * 96.0 / 72.0 / 6.0; // string padding, a sixth of the em
    {
        Bitmap bmp(200, 80);
        const TextProbe p = DrawLabel(false, false, bmp);
        ASSERT_GT(p.n, 0);
        EXPECT_FALSE(Painted(bmp, 21, 21));   // left end rounded
        EXPECT_TRUE(Painted(bmp, 138, 21));   // right end square
        // With the padding this allows a first text pixel from 33 to 36: one pixel of slack before
        // the expected start and three after it.
        EXPECT_GE(p.minX, 20 + 10 + pad - 1); // text starts half a grid unit in
        EXPECT_LE(p.minX, 20 + 10 + pad + 3);
    }
    {
        Bitmap bmp(200, 80);
        const TextProbe p = DrawLabel(false, true, bmp);
        EXPECT_FALSE(Painted(bmp, 21, 21));         // still rounded at the left
        EXPECT_NEAR(double(p.sumX) / p.n, 80, 2.5); // centred over the full width
    }
    {
        Bitmap bmp(200, 80);
        const TextProbe p = DrawLabel(true, false, bmp);
        EXPECT_TRUE(Painted(bmp, 21, 21));
        EXPECT_FALSE(Painted(bmp, 138, 21));
        // Allows a last text pixel from 123 to 127, measured back from the right edge at 140.
        EXPECT_LE(p.maxX, 140 - 10 - pad + 1); // far aligned, half a unit in from the right
        EXPECT_GE(p.maxX, 140 - 10 - pad - 4);
    }
    // The shadow is rounded at the right whatever the flags: X 28, Y 28, R 148, B 58.
    for (bool roundRight : {false, true}) {
        CSymbText t;
        t.m_x = 1;
        t.m_y = 1;
        t.m_width = 6;
        t.m_height = 1.5;
        t.m_roundRight = roundRight;
        Bitmap bmp(200, 80);
        Graphics g(&bmp);
        t.DrawShadow(&g, 20, 0, 0);
        EXPECT_TRUE(Painted(bmp, 29, 29));
        EXPECT_FALSE(Painted(bmp, 147, 29));
        // The label's shadow is opaque grey, unlike the half-alpha shadow of a filled rectangle.
        EXPECT_EQ(bmp.GetPixel(60, 40), Color(255, 128, 128, 128));
    }
}

TEST_F(SymbolRenderTest, EllipseDashStyleNames) {
    // Counts the pixels of a circle 80 pixels across with a 1-pixel pen. Draw takes grid units, so
    // 0.5 at scale 10 is the same 5-pixel offset that DrawAt gets directly, and the two counts can
    // be compared.
    auto count = [](const char* dash, bool at) {
        CSymbEllipse e;
        e.m_x = 0;
        e.m_y = 0;
        e.m_width = 8;
        e.m_height = 8;
        e.m_penWidth = 0.1;
        e.m_colour = {255, 0, 0, 0};
        e.m_dashStyle = dash;
        Bitmap bmp(100, 100);
        Graphics g(&bmp);
        if (at)
            e.DrawAt(&g, 10, 5, 5);
        else
            e.Draw(&g, 10, 0.5f, 0.5f);
        return CountPainted(bmp);
    };
    const int solid = count("solid", false);
    ASSERT_GT(solid, 150);
    // Gaps must remove over a tenth of the solid line's pixels for "dash" and over three tenths
    // for "dot".
    EXPECT_LT(count("dash", false), solid * 9 / 10);
    EXPECT_LT(count("dot", false), solid * 7 / 10);
    // Names are matched exactly: this one and the capitalised "Dash" fall back to a solid line.
    EXPECT_EQ(count("dashStyleSolid", false), solid);
    EXPECT_EQ(count("Dash", false), solid);
    EXPECT_EQ(count("dash", true), solid); // DrawAt is always solid
}

TEST_F(SymbolRenderTest, GlyphInRectScalesByTheSmallerSide) {
    const CSymbolConnector* glyph = ConnectorGlyphTable[1];
    // The scale is half the smaller side and the glyph is centred in the rectangle: 20 by 10 and
    // 10 by 20 both give scale 5, with centres (10, 5) and (5, 10).
    struct Case {
        float w, h, cx, cy;
    } cases[] = {{20, 10, 10, 5}, {10, 20, 5, 10}};
    for (const Case& c : cases) {
        Bitmap a(30, 30), b(30, 30);
        Graphics ga(&a), gb(&b);
        glyph->DrawInRect(&ga, 0, 0, c.w, c.h);
        glyph->DrawAt(&gb, 5, c.cx, c.cy);
        EXPECT_GT(CountPainted(a), 0);
        EXPECT_TRUE(SameImage(a, b)) << c.w << "x" << c.h;
    }
    // A zero or negative side draws nothing, even when the other side is valid.
    for (auto [w, h] : {std::pair{0.f, 10.f}, {10.f, 0.f}, {-4.f, 10.f}}) {
        Bitmap a(30, 30);
        Graphics ga(&a);
        glyph->DrawInRect(&ga, 5, 5, w, h);
        EXPECT_EQ(CountPainted(a), 0);
    }
    // DrawConnectorGlyph ignores indices 46 to 49 although the table has glyphs there, as well as
    // indices outside the table's glyphs.
    for (int index : {0, 46, 47, 48, 49, 50, -1}) {
        Bitmap a(30, 30);
        Graphics ga(&a);
        DrawConnectorGlyph(&ga, index, 0, 0, 30, 30);
        EXPECT_EQ(CountPainted(a), 0) << index;
    }
    Bitmap a(30, 30), b(30, 30);
    Graphics ga(&a), gb(&b);
    DrawConnectorGlyph(&ga, 7, 0, 0, 30, 30);
    ConnectorGlyphTable[7]->DrawInRect(&gb, 0, 0, 30, 30);
    EXPECT_GT(CountPainted(a), 0);
    EXPECT_TRUE(SameImage(a, b));
}

TEST_F(SymbolRenderTest, GlyphAtUsesTheExactFractionalOffset) {
    CSymbol s(&SymbolRegistry);
    // The fractional position has to survive to the drawing: at scale 10 it is an offset of (-5,
    // 27) from (30, 20). Rounding 2.7 to 3 would put the glyph 3 pixels too low and the images
    // would differ.
    CSymbInput* in = s.AddInput(ctFloat, -0.5f, 2.7f, "");
    Bitmap a(100, 100), b(100, 100);
    Graphics ga(&a), gb(&b);
    in->DrawGlyphAt(&ga, 10, 30, 20);
    ConnectorGlyphTable[2]->DrawAt(&gb, 10, 30 - 5, 20 + 27);
    EXPECT_TRUE(SameImage(a, b));
    // Half a glyph unit up and left of the centre (25, 47), which shows the Float glyph's fill. It
    // also rules out two equal but empty images.
    EXPECT_EQ(a.GetPixel(20, 42), Color(255, 0, 64, 0));
}

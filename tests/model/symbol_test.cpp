/*
 * Builds symbols through the Add methods of CSymbol and checks what they store, then how a symbol
 * is scaled, placed and drawn. The connector tests rely on the prototypes that InitSymbolTables
 * creates, because an added connector takes its type and glyph from them. The drawing tests paint
 * into transparent bitmaps and read single pixels back at positions worked out from the scale and
 * origin.
 */
#include <gtest/gtest.h>

#include "model/connector_def.h"
#include "model/glyphs.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/graphics.h"

namespace {

// Starts the graphics library and builds new symbol tables before each test; without the tables
// AddInput and AddOutput would find no prototype.
class SymbolTest : public testing::Test {
protected:
    void SetUp() override {
        gfx::Startup();
        FreeSymbolTables();
        InitSymbolTables();
    }
    void TearDown() override { FreeSymbolTables(); }
};

// Alpha decides, not colour: an untouched bitmap pixel is fully transparent, while black paint
// still counts.
bool Painted(const gfx::Bitmap& b, int x, int y) {
    return b.GetPixel(x, y).GetA() > 0;
}

bool AnyPainted(const gfx::Bitmap& b) {
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (Painted(b, x, y))
                return true;
    return false;
}

} // namespace

TEST_F(SymbolTest, AddedConnectorsKeepOrderAndCopyTheirPrototype) {
    CSymbol s(&SymbolRegistry);
    CSymbInput* a = s.AddInput(2, -0.5f, 2.7f, "a");
    CSymbInput* b = s.AddInput(9, 0, 3, "");
    CSymbInput* c = s.AddInput(2, 0, 5, "c");
    CSymbOutput* p = s.AddOutput(5, 6, 3, "out");
    ASSERT_EQ(s.GetInputCount(), 3);
    EXPECT_EQ(s.GetInput(0), a);
    EXPECT_EQ(s.GetInput(1), b);
    EXPECT_EQ(s.GetInput(2), c);
    EXPECT_EQ(b->m_type, 9);
    EXPECT_EQ(b->m_glyphIndex, 10);
    EXPECT_EQ(b->m_pGlyph, ConnectorGlyphTable[10]);
    EXPECT_EQ(a->m_label, "a");
    // The offsets arrive as floats and are stored as doubles, so the expected value is widened the
    // same way; 2.7f widened is not the double 2.7.
    EXPECT_EQ(a->m_x, double(-0.5f));
    EXPECT_EQ(a->m_y, double(2.7f));
    // The connector a component gets sits at the truncated offset.
    EXPECT_EQ(a->GetGridX(), 0);
    // Truncation goes towards zero, so -0.5 gives 0 rather than -1, and 2.7 gives 2.
    EXPECT_EQ(a->GetGridY(), 2);
    EXPECT_EQ(p->m_glyphIndex, 6);
    EXPECT_EQ(s.GetOutput(0), p);
}

TEST_F(SymbolTest, MissingPrototypeIsReportedAndLeavesTheConnectorOut) {
    CScopedMessageRecorder rec;
    CSymbol s(&SymbolRegistry);
    s.m_typeId = 77;
    s.AddInput(2, 0, 1, "");
    // Prototypes exist for types 1 to 48, so 60 here and 0 below have none. The caller still gets
    // a blank connector of type 0 and can go on without a null check.
    CSymbInput* bad = s.AddInput(60, 0, 3, "");
    s.AddInput(3, 0, 5, "");
    CSymbOutput* badOut = s.AddOutput(0, 4, 1, "");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->m_type, 0);
    EXPECT_EQ(bad->m_pGlyph, nullptr);
    EXPECT_EQ(badOut->m_type, 0);
    ASSERT_EQ(s.GetInputCount(), 2);
    // The failed input takes no slot, so the next one added moves up to index 1.
    EXPECT_EQ(s.GetInput(1)->m_type, 3);
    EXPECT_EQ(s.GetOutputCount(), 0);
    const auto texts = rec.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Error trying to find input symbol 60 for symbol 77");
    EXPECT_EQ(texts[1], "Symbol 77: output symbol 0 not found");
    EXPECT_EQ(rec.Entries()[0].type, UINT(MB_OK));
}

// The argument is a list position, not a type code: a Mono input, code 6, answers at 7 and not at
// 6.
TEST_F(SymbolTest, HasConnectorOfTypeByGlyphIndex) {
    CSymbol empty;
    for (int g = 0; g <= 49; ++g)
        EXPECT_FALSE(empty.HasConnectorOfType(g)) << g;

    struct Case {
        bool input;
        int code;
        // Positions from 0 to 49 that must answer true; the loop expects false for the rest.
        std::vector<int> matches;
    } cases[] = {
        {false, 5, {5, 6}},                 // a Poly output answers both Poly positions
        {true, 5, {5}},     {true, 6, {7}}, // Mono sits at position 7
        {false, 6, {7}},    {true, 2, {2}}, {false, 45, {46}},
    };
    for (const Case& c : cases) {
        CSymbol s(&SymbolRegistry);
        if (c.input)
            s.AddInput(c.code, 0, 1, "");
        else
            s.AddOutput(c.code, 4, 1, "");
        for (int g = 0; g <= 49; ++g) {
            const bool expect = std::find(c.matches.begin(), c.matches.end(), g) != c.matches.end();
            EXPECT_EQ(s.HasConnectorOfType(g), expect) << (c.input ? "in " : "out ") << c.code << " @" << g;
        }
    }
}

TEST_F(SymbolTest, TagsAndNamedAreas) {
    CSymbol s;
    s.AddTag("rel");
    s.AddTag("high");
    s.AddTag("Element");
    EXPECT_TRUE(s.HasTag("rel"));
    EXPECT_TRUE(s.HasTag("Element"));
    EXPECT_FALSE(s.HasTag("Rel"));
    EXPECT_FALSE(s.HasTag(""));

    EXPECT_EQ(s.FindNamedArea("editArea"), nullptr);
    // AddNamedArea takes no name; the area is found as editArea. Its floats are truncated towards
    // zero, so 1.9 becomes 1, -0.5 becomes 0 and 10.99 becomes 10.
    s.AddNamedArea(1.9f, -0.5f, 10.99f, 2.0f);
    s.AddNamedArea(3, 3, 3, 3);
    CNamedArea* a = s.FindNamedArea("editArea");
    ASSERT_NE(a, nullptr);
    // With two areas present, the search returns the one added first.
    EXPECT_EQ(a, s.m_namedAreas.GetAt(0));
    EXPECT_EQ(a->m_x, 1);
    EXPECT_EQ(a->m_y, 0);
    EXPECT_EQ(a->m_width, 10);
    EXPECT_EQ(a->m_height, 2);
    EXPECT_EQ(s.FindNamedArea("EditArea"), nullptr);
}

TEST_F(SymbolTest, AddersTruncateColoursAndKeepGeometry) {
    CSymbol s;
    // The order is alpha, red, green, blue. Components are truncated but not clamped: 255.9
    // becomes 255, 300 stays 300 and -1.5 becomes -1.
    const CQFloat colour(255.9f, 300.0f, 12.7f, -1.5f);
    s.AddFillRect(1, 2, 3, 4, &colour, 7);
    s.AddFillEllipse(1, 1, 2.5f, &colour, 1);
    s.AddRoundRectEx(0, 0, 4, 2, 1, 2, 3, 4);
    s.AddLine(1, 2, 0.5f, -0.5f, &colour, 0.2f);
    // Stops the test on a wrong count, since the casts below rely on the elements being in the
    // order they were added.
    ASSERT_EQ(s.m_elements.GetSize(), 4);
    auto* r = static_cast<CSymbFillRect*>(s.m_elements.GetAt(0));
    EXPECT_EQ(r->m_colour.a, 255);
    EXPECT_EQ(r->m_colour.r, 300);
    EXPECT_EQ(r->m_colour.g, 12);
    EXPECT_EQ(r->m_colour.b, -1);
    EXPECT_EQ(r->m_flag, 7);
    EXPECT_EQ(r->m_height, 4);
    auto* e = static_cast<CSymbFillEllipse*>(s.m_elements.GetAt(1));
    // The single size given to AddFillEllipse is used for both width and height.
    EXPECT_EQ(e->m_width, 2.5);
    EXPECT_EQ(e->m_height, 2.5);
    auto* rr = static_cast<CSymbRoundRect*>(s.m_elements.GetAt(2));
    EXPECT_EQ(rr->m_colour.b, 4);
    auto* l = static_cast<CSymbLine*>(s.m_elements.GetAt(3));
    EXPECT_EQ(l->m_dy, double(-0.5f));
    EXPECT_EQ(l->m_penWidth, double(0.2f));
}

// A symbol's bounds, the box it must fit and the expected result. Scale and origin are compared
// only when draws is true.
struct FitCase {
    int boxX, boxY, boxW, boxH;
    double left, top, width, height;
    bool draws;
    double scale;
    int originX, originY;
};

// Boxes no taller than the 20 free pixels, or symbols without width or height, draw nothing.
TEST_F(SymbolTest, FittedPlacement) {
    // The scale is the smaller of boxW / width and (boxH - 20) / height, and the origin is the box
    // corner minus left or top times the scale. In the first row, 40 / 20 = 2 and 20 / 18 = 1.11,
    // so 1.11 is taken; the origin x is 40 + 1.11, truncated to 41, and y stays 40.
    const FitCase cases[] = {
        {40, 40, 40, 40, -1, 0, 20, 18, true, 20.0 / 18.0, 41, 40},
        {0, 0, 100, 60, -1, -1, 10, 4, true, 10.0, 10, 10}, // horizontal factor wins
        {0, 0, 80, 60, -1, 0, 8, 5, true, 8.0, 8, 0},       // equal factors
        {5, 5, 40, 20, -1, 0, 8, 5, false, 0, 0, 0},        // height exactly 20
        {5, 5, 40, 10, -1, 0, 8, 5, false, 0, 0, 0},        // negative room
        {5, 5, 40, 40, -1, 0, 0, 5, false, 0, 0, 0},        // zero width bound
        {5, 5, 40, 40, -1, 0, 8, 0, false, 0, 0, 0},        // zero height bound
        {5, 5, 0, 40, -1, 0, 8, 5, false, 0, 0, 0},         // zero box width
    };
    for (const FitCase& c : cases) {
        CSymbol s;
        s.SetBounds(float(c.left), float(c.top), float(c.width), float(c.height));
        double scale = -1;
        int ox = -1, oy = -1;
        ASSERT_EQ(s.GetFittedPlacement(c.boxX, c.boxY, c.boxW, c.boxH, &scale, &ox, &oy), c.draws)
            << c.boxW << "x" << c.boxH;
        if (!c.draws)
            continue;
        EXPECT_NEAR(scale, c.scale, 1e-9);
        EXPECT_EQ(ox, c.originX);
        EXPECT_EQ(oy, c.originY);
    }
}

TEST_F(SymbolTest, DrawFittedDrawsNothingWithoutAUsableScale) {
    CSymbol s(&SymbolRegistry);
    const CQFloat red(255, 255, 0, 0);
    // The symbol has something to draw, so an empty bitmap can only come from the placement.
    s.AddFillRect(0, 0, 4, 4, &red, 1);
    s.AddInput(2, 0, 1, "");
    for (auto [w, h, bw, bh] : {std::array{4, 4, 60, 20}, std::array{4, 4, 60, 5}, std::array{0, 4, 60, 60},
                                std::array{4, 0, 60, 60}}) {
        s.SetBounds(-1, 0, float(w), float(h));
        gfx::Bitmap bmp(80, 80);
        gfx::Graphics g(&bmp);
        s.DrawFitted(&g, 0, 0, bw, bh);
        EXPECT_FALSE(AnyPainted(bmp)) << w << " " << h << " " << bw << " " << bh;
    }
    // A usable box draws the element and the input glyph at the origin plus offset * scale.
    s.SetBounds(-1, 0, 6, 4);
    gfx::Bitmap bmp(80, 80);
    gfx::Graphics g(&bmp);
    s.DrawFitted(&g, 0, 0, 60, 60); // scale min(10, 10) = 10, origin (10, 0)
    // The rectangle runs from 0 to 4 units, which is x 10 to 50 and y 0 to 40 in pixels: (30, 30)
    // is inside and (55, 30) is past its right edge.
    EXPECT_EQ(bmp.GetPixel(30, 30), gfx::Color(255, 255, 0, 0));
    EXPECT_EQ(bmp.GetPixel(5, 14), gfx::Color(255, 0, 64, 0)); // Float glyph disc about (10, 10)
    EXPECT_FALSE(Painted(bmp, 55, 30));
}

TEST_F(SymbolTest, DrawFrameOutlinesTheBoxInGreen) {
    CSymbol s;
    s.SetBounds(-1, 0, 8, 5);
    gfx::Bitmap bmp(120, 100);
    {
        // The block destroys the drawing objects before the pixels are read.
        gfx::Graphics g(&bmp);
        CDC dc(g);
        // Left is (2 - 1) * 10 = 10 and top is 3 * 10 = 30; adding 8 * 10 and 5 * 10 gives right
        // 90 and bottom 80.
        s.DrawFrame(&dc, 10.0f, 2, 3); // left 10, top 30, right 90, bottom 80
    }
    const gfx::Color green(0, 255, 0);
    // Points on the four sides and two corners; rows 29 and 31 show that the line is at least
    // three pixels thick.
    for (auto [x, y] :
         {std::pair{50, 30}, {50, 80}, {10, 55}, {90, 55}, {10, 30}, {90, 80}, {50, 29}, {50, 31}})
        EXPECT_EQ(bmp.GetPixel(x, y), green) << x << "," << y;
    // Just outside or inside the line, and in the middle, which stays unfilled.
    for (auto [x, y] : {std::pair{50, 27}, {50, 55}, {13, 55}, {93, 55}})
        EXPECT_FALSE(Painted(bmp, x, y)) << x << "," << y;
}

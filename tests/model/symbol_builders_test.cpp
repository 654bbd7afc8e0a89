/*
 * Builds symbols with the builder functions and checks the result by reading back bounds,
 * connectors, elements and names, without drawing anything. The fixture gives each test freshly
 * initialised symbol tables, which the symbols refer to through SymbolRegistry. Elements are
 * fetched by index and cast to the expected type, so the order in which a builder adds them is
 * part of what is tested. Most tests loop over a table of cases and compare through the shared
 * Expect helpers, with a trace that names the failing case.
 */
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "model/connector_def.h"
#include "model/symbol.h"
#include "model/symbol_builders.h"
#include "model/symbol_table.h"

namespace {

class SymbolBuildersTest : public testing::Test {
protected:
    void SetUp() override {
        // The tables are global, so they are emptied before being filled, whatever ran earlier.
        // Between two tests this follows TearDown directly, so FreeSymbolTables has to accept
        // tables that are already free.
        FreeSymbolTables();
        InitSymbolTables();
    }
    void TearDown() override { FreeSymbolTables(); }
};

struct Bounds {
    double left, top, width, height;
};

// Compares exactly, without a tolerance, so the expected bounds must be values that binary
// floating point holds exactly, such as 12.5.
void ExpectBounds(const CSymbol& s, Bounds b) {
    EXPECT_EQ(s.m_left, b.left);
    EXPECT_EQ(s.m_top, b.top);
    EXPECT_EQ(s.m_width, b.width);
    EXPECT_EQ(s.m_height, b.height);
}

// Returns null, after recording a failure with the index, when the element has another type. The
// pointer still belongs to the symbol, so callers must not delete it or keep it beyond the
// symbol's life.
template <class T> T* Element(const CSymbol& s, int i) {
    auto* e = dynamic_cast<T*>(s.m_elements.GetAt(i));
    EXPECT_NE(e, nullptr) << "element " << i;
    return e;
}

// The tolerance absorbs rounding in values such as 0.7 or 2.2, which have no exact binary form.
// The ASSERT leaves only this helper; the calling test carries on.
void ExpectArea(const CSymbText* t, double x, double y, double w, double h) {
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->m_x, x, 1e-6);
    EXPECT_NEAR(t->m_y, y, 1e-6);
    EXPECT_NEAR(t->m_width, w, 1e-6);
    EXPECT_NEAR(t->m_height, h, 1e-6);
}

void ExpectColour(const CSymbColour& c, int a, int r, int g, int b) {
    EXPECT_EQ(c.a, a);
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
}

// Takes the base class, so inputs and outputs go through the same check. A null connector ends the
// helper before its fields are read.
void ExpectConnector(const CSymbConnectorDef* d, int type, double x, double y) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_type, type);
    EXPECT_NEAR(d->m_x, x, 1e-6);
    EXPECT_NEAR(d->m_y, y, 1e-6);
}

} // namespace

TEST_F(SymbolBuildersTest, BoxSymbolGeometry) {
    // The bounds reach one unit past the body on the left and right and are 2 * rows + 3 high.
    // Three rows at width 10.5 give 12.5 by 9, and zero rows still leave a height of 3.
    struct Case {
        int rows;
        float width;
        Bounds bounds;
    } cases[] = {{1, 6, {-1, 0, 8, 5}}, {0, 4, {-1, 0, 6, 3}}, {3, 10.5f, {-1, 0, 12.5, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        CSymbol s(&SymbolRegistry);
        BuildBoxSymbol(c.rows, &s, c.width, "Box");
        EXPECT_EQ(s.m_name, "Box");
        ExpectBounds(s, c.bounds);
        ASSERT_EQ(s.m_elements.GetSize(), 3);
        auto* body = Element<CSymbRoundRect>(s, 0);
        EXPECT_EQ(body->m_height, 2 * c.rows + 3);
        EXPECT_EQ(body->m_width, c.width);
        ExpectColour(body->m_colour, 255, 96, 96, 96);
        auto* band = Element<CSymbRoundRect>(s, 1);
        EXPECT_EQ(band->m_height, 1.5);
        ExpectColour(band->m_colour, 255, 255, 255, 255);
        auto* title = Element<CSymbText>(s, 2);
        // The title is inset by 0.5 at both ends: for a width of 6 it runs from 0.5 to 5.5, and it
        // is as high as the band.
        ExpectArea(title, 0.5, 0, c.width - 1, 1.5);
        EXPECT_EQ(title->m_text, "Box");
        EXPECT_EQ(title->m_fontName, "Arial");
        EXPECT_NEAR(title->m_fontSize, 0.8, 1e-6);
        EXPECT_TRUE(title->m_roundRight && title->m_centred);
        ExpectColour(title->m_textColour, 255, 0, 0, 0);
        EXPECT_TRUE(s.m_tags.IsEmpty());
    }
}

TEST_F(SymbolBuildersTest, BoxRowsPlaceConnectorsAndTabs) {
    CSymbol s(&SymbolRegistry);
    BuildBoxSymbol(3, &s, 6, "Rows");
    CSymbInput* in0 = BuildBoxInput(&s, 0, 2, 3, "In", "first");
    // An empty label suppresses the tab but not the connector, which is why this input adds
    // nothing to the element count below.
    CSymbInput* in2 = BuildBoxInput(&s, 2, 9, 3, "", "third");
    CSymbOutput* out1 = BuildBoxOutput(&s, 1, 3, 2.5f, "Out", "o");
    // Type 0 makes no connector and returns null, yet the tab is still added, in half-transparent
    // colours.
    CSymbOutput* none = BuildBoxOutput(&s, 2, 0, 2, "ghost", "");
    BuildBoxText(&s, 0, 4, "three lines", true, 3);
    // Neither a zero width nor an empty string adds an element, so this call and the next leave
    // the count unchanged.
    BuildBoxText(&s, 1, 0, "no width", false, 1);
    BuildBoxText(&s, 1, 4, "", false, 1);

    // A connector sits at y = 3 + 2 * row: rows 0, 1 and 2 give 3, 5 and 7.
    ExpectConnector(in0, 2, 0, 3);
    EXPECT_EQ(in0->m_label, "first");
    ExpectConnector(in2, 9, 0, 7);
    ExpectConnector(out1, 3, 6, 5); // on the right edge of a width bound of 8
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(s.GetInputCount(), 2);
    EXPECT_EQ(s.GetOutputCount(), 1);

    // Base three elements, then: input tab, output tab, ghost tab, text tab.
    ASSERT_EQ(s.m_elements.GetSize(), 7);
    auto* inTab = Element<CSymbText>(s, 3);
    // A tab starts at y = 2.2 + 2 * row and is 1.6 high, so it is centred on its connector: 2.2 +
    // 0.8 = 3.
    ExpectArea(inTab, 0.7, 2.2, 3, 1.6);
    ExpectColour(inTab->m_background, 255, 128, 128, 128);
    EXPECT_TRUE(inTab->m_roundRight && inTab->m_centred);
    auto* outTab = Element<CSymbText>(s, 4);
    // Mirrors the input tab: x is 2.8, so the tab ends at 5.3, which is 0.7 short of the right
    // edge at 6.
    ExpectArea(outTab, 8 - 2 - 0.7 - 2.5, 4.2, 2.5, 1.6);
    ExpectColour(outTab->m_background, 255, 128, 128, 128);
    ExpectColour(outTab->m_textColour, 255, 255, 255, 255);
    EXPECT_TRUE(!outTab->m_roundRight && outTab->m_centred);
    auto* ghost = Element<CSymbText>(s, 5);
    ExpectArea(ghost, 8 - 2 - 0.7 - 2, 6.2, 2, 1.6);
    ExpectColour(ghost->m_background, 128, 128, 128, 128);
    ExpectColour(ghost->m_textColour, 128, 255, 255, 255);
    auto* text = Element<CSymbText>(s, 6);
    // A text over n rows is 2 * n - 0.4 high, so three rows give 5.6. It ends 0.7 short of the
    // right edge, as the output tabs do.
    ExpectArea(text, 8 - 2 - 0.7 - 4, 2.2, 4, 5.6);
    EXPECT_TRUE(text->m_roundRight && !text->m_centred);
    ExpectColour(text->m_background, 128, 128, 128, 128);
}

TEST_F(SymbolBuildersTest, ElementSymbolsByConnectorType) {
    struct Case {
        int type;
        bool hasBar;
        int r, g, b;
    } cases[] = {
        {1, true, 0, 96, 0},    {2, true, 0, 96, 0},    {3, true, 0, 96, 0},    {9, true, 0, 96, 0},
        {5, true, 96, 96, 96},  {4, true, 96, 0, 0},    {6, true, 64, 64, 128}, {7, true, 96, 96, 0},
        {8, true, 96, 96, 0},   {13, true, 96, 96, 0},  {16, true, 96, 96, 0},  {19, true, 96, 96, 0},
        {20, true, 64, 64, 64}, {21, true, 64, 64, 64}, {10, false, 0, 0, 0},   {15, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool ex : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.type << (ex ? " Ex" : ""));
            std::unique_ptr<CSymbol> s(ex ? BuildElementSymbolEx(42, "Elem", c.type)
                                          : BuildElementSymbol(42, "Elem", c.type));
            EXPECT_EQ(s->m_typeId, 42);
            EXPECT_EQ(s->m_name, "Elem");
            EXPECT_EQ(s->m_pRegistry, &SymbolRegistry);
            // Both variants are 8 wide, with the spare unit on the connector's side: Ex covers -1
            // to 7 with its input at 0, the plain one covers 0 to 8 with its output at 7.
            ExpectBounds(*s, {ex ? -1.0 : 0.0, 0, 8, 2});
            if (ex) {
                ASSERT_EQ(s->GetInputCount(), 1);
                EXPECT_EQ(s->GetOutputCount(), 0);
                ExpectConnector(s->GetInput(0), c.type, 0, 1);
            } else {
                ASSERT_EQ(s->GetOutputCount(), 1);
                EXPECT_EQ(s->GetInputCount(), 0);
                ExpectConnector(s->GetOutput(0), c.type, 7, 1);
            }
            // Types without a bar keep their connector but have no elements, so the element checks
            // below must be skipped.
            if (!c.hasBar) {
                EXPECT_EQ(s->m_elements.GetSize(), 0);
                continue;
            }
            ASSERT_EQ(s->m_elements.GetSize(), 2);
            auto* bar = Element<CSymbFillRect>(*s, 0);
            EXPECT_EQ(bar->m_width, 7);
            EXPECT_EQ(bar->m_flag, 1);
            ExpectColour(bar->m_colour, 255, c.r, c.g, c.b);
            auto* label = Element<CSymbText>(*s, 1);
            ExpectArea(label, 0.2, 0.2, 6, 1.6);
            EXPECT_NEAR(label->m_fontSize, 1.2, 1e-6);
            // The label repeats the bar colour as its background, so a change to one colour has to
            // reach both elements.
            ExpectColour(label->m_background, 255, c.r, c.g, c.b);
        }
    }
}

TEST_F(SymbolBuildersTest, ConvertSymbolAndItsRegistration) {
    std::unique_ptr<CSymbol> s(BuildConvertSymbol(300, 2, 3, "Float To Int"));
    EXPECT_EQ(s->m_name, "Float To Int");
    ExpectBounds(*s, {-1, 0, 6, 2});
    ExpectConnector(s->GetInput(0), 2, 0, 1);
    ExpectConnector(s->GetOutput(0), 3, 4, 1);
    ASSERT_EQ(s->m_elements.GetSize(), 1);
    auto* rr = Element<CSymbRoundRect>(*s, 0);
    // The body runs from 0.4 to 1.6, centred on the connectors at y 1.
    EXPECT_NEAR(rr->m_y, 0.4, 1e-6);
    EXPECT_NEAR(rr->m_height, 1.2, 1e-6);

    // The id has to be unused after initialisation, or the lookup after registering would prove
    // nothing.
    EXPECT_EQ(GetSymbolById(301), nullptr);
    RegisterConvertSymbol(301, 5, 6, "Poly To Mono");
    CSymbol* reg = GetSymbolById(301);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->m_typeId, 301);
    // The glyph index is not the connector type: an output of type 6 uses glyph 7.
    EXPECT_EQ(reg->GetOutput(0)->m_glyphIndex, 7);
    // Nothing is asserted afterwards; the test only needs the call to return normally for a
    // negative id.
    RegisterConvertSymbol(-5, 5, 6, "out of range"); // ignored
}

TEST_F(SymbolBuildersTest, EditSymbols) {
    // The id picks the bar colour, while the name affects the width: with id 11, "Boolean" gives
    // 10 but "boolean" gives 14, so the comparison is case-sensitive.
    struct Case {
        short id;
        const char* name;
        double width;
        int barR, barG; // -1: no bar
    } cases[] = {
        {11, "Boolean", 10, 0, 96}, {11, "boolean", 14, 0, 96}, {29, "Edit", 14, 0, 96},
        {88, "Edit", 14, 0, 96},    {406, "Edit", 14, 0, 96},   {117, "Midi", 14, 96, 0},
        {118, "Midi", 14, 96, 0},   {119, "Midi", 14, 96, 0},   {5, "Other", 14, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.name);
        std::unique_ptr<CSymbol> s(BuildEditSymbol(c.id, c.name, 1, 2));
        ExpectBounds(*s, {-1, -1, c.width, 4});
        ExpectConnector(s->GetInput(0), 1, 0, 1);
        ExpectConnector(s->GetOutput(0), 2, c.width - 2, 1);
        // Without a bar the field becomes element 0, so both its index and the expected count
        // shift by one.
        const int fieldIndex = c.barR < 0 ? 0 : 1;
        ASSERT_EQ(s->m_elements.GetSize(), fieldIndex + 1);
        if (c.barR >= 0) {
            auto* bar = Element<CSymbFillRect>(*s, 0);
            EXPECT_NEAR(bar->m_y, -0.4, 1e-6);
            EXPECT_EQ(bar->m_width, c.width - 2);
            EXPECT_NEAR(bar->m_height, 2.8, 1e-6);
            ExpectColour(bar->m_colour, 255, c.barR, c.barG, 0);
        }
        auto* field = Element<CSymbFillRect>(*s, fieldIndex);
        EXPECT_EQ(field->m_x, 1);
        // The field keeps one unit clear of each connector: at width 14 it runs from 1 to 11,
        // between connectors at 0 and 12.
        EXPECT_EQ(field->m_width, c.width - 4);
        ExpectColour(field->m_colour, 255, 255, 255, 255);
        CNamedArea* area = s->FindNamedArea("editArea");
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->m_x, 1);
        EXPECT_EQ(area->m_y, 0);
        // The named area holds the same x and width as the white field, so the two must change
        // together.
        EXPECT_EQ(area->m_width, int(c.width) - 4);
        EXPECT_EQ(area->m_height, 2);
    }
}

TEST_F(SymbolBuildersTest, OperatorMarks) {
    // A start point and an offset, not two end points: {1.6, 2, 0.8, 0} runs from x 1.6 to 2.4 at
    // y 2.
    struct Line {
        double x, y, dx, dy;
    };
    // Known names are drawn as lines, plus two dots for "Mod"; the others here become text.
    // Matching is case-sensitive, so "add" is text while "Add" is a plus. The order of the lines
    // is checked too.
    struct Case {
        const char* op;
        double width;
        std::vector<Line> lines;
        int dots;
        bool text;
    } cases[] = {
        {"Add", 0.2, {{1.6, 2, 0.8, 0}, {2, 1.6, 0, 0.8}}, 0, false},
        {"Sub", 0.2, {{1.6, 2, 0.8, 0}}, 0, false},
        {"Div", 0.2, {{1.6, 2.4, 0.8, -0.8}}, 0, false},
        {"Mult", 0.2, {{1.6, 1.6, 0.8, 0.8}, {1.6, 2.4, 0.8, -0.8}}, 0, false},
        {"Mod", 0.2, {{1.6, 2.4, 0.8, -0.8}}, 2, false},
        {"<", 0.1, {{1.8, 2, 0.4, -0.3}, {1.8, 2, 0.4, 0.3}}, 0, false},
        {"<<", 0.1, {{1.6, 2, 0.4, -0.3}, {2, 2, 0.4, -0.3}, {1.6, 2, 0.4, 0.3}, {2, 2, 0.4, 0.3}}, 0, false},
        {"<=", 0.1, {{1.8, 2, 0.4, -0.3}, {1.8, 2, 0.4, 0.3}, {1.75, 2.25, 0.4, 0.3}}, 0, false},
        {">", 0.1, {{1.8, 1.7, 0.4, 0.3}, {1.8, 2.3, 0.4, -0.3}}, 0, false},
        {">>",
         0.1,
         {{1.6, 1.7, 0.4, 0.3}, {2, 1.7, 0.4, 0.3}, {1.6, 2.3, 0.4, -0.3}, {2, 2.3, 0.4, -0.3}},
         0,
         false},
        {">=", 0.1, {{1.8, 1.7, 0.4, 0.3}, {1.8, 2.3, 0.4, -0.3}, {1.85, 2.55, 0.4, -0.3}}, 0, false},
        {"Or", 0.2, {{1.8, 1.6, 0, 0.8}, {2.2, 1.6, 0, 0.8}}, 0, false},
        {"add", 0, {}, 0, true},
        {"M", 0, {}, 0, true},
        {"m", 0, {}, 0, true},
    };
    // The components all differ apart from alpha, so swapping the disc and mark colours, or two
    // channels, makes a check fail.
    const CQFloat disc(255, 10, 20, 30), mark(255, 200, 210, 220);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        std::unique_ptr<CSymbol> s(BuildOperatorSymbol(56, &disc, &mark, c.op, 2, 2));
        // The operator string chooses the mark but is not kept as the name, unlike in
        // BuildOperatorSymbolEx.
        EXPECT_EQ(s->m_name, "");
        ExpectBounds(*s, {-1, 0, 6, 4});
        ASSERT_EQ(s->GetInputCount(), 2);
        ExpectConnector(s->GetInput(0), 2, 0, 1);
        ExpectConnector(s->GetInput(1), 2, 0, 3);
        ExpectConnector(s->GetOutput(0), 2, 4, 2);
        auto* d = Element<CSymbFillEllipse>(*s, 0);
        EXPECT_EQ(d->m_x, 1);
        EXPECT_EQ(d->m_width, 2);
        ExpectColour(d->m_colour, 255, 10, 20, 30);
        if (c.text) {
            ASSERT_EQ(s->m_elements.GetSize(), 2);
            auto* t = Element<CSymbText>(*s, 1);
            EXPECT_EQ(t->m_text, c.op);
            ExpectArea(t, 1.5, 1.4, 1.2, 1.2);
            EXPECT_NEAR(t->m_fontSize, 1.0, 1e-6);
            ExpectColour(t->m_background, 255, 10, 20, 30);
            ExpectColour(t->m_textColour, 255, 200, 210, 220);
            continue;
        }
        // One disc, then the lines, then the dots: "Mod" has 1 + 1 + 2 = 4 elements.
        ASSERT_EQ(s->m_elements.GetSize(), 1 + int(c.lines.size()) + c.dots);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            auto* l = Element<CSymbLine>(*s, 1 + int(i));
            EXPECT_NEAR(l->m_x, c.lines[i].x, 1e-6);
            EXPECT_NEAR(l->m_y, c.lines[i].y, 1e-6);
            EXPECT_NEAR(l->m_dx, c.lines[i].dx, 1e-6);
            EXPECT_NEAR(l->m_dy, c.lines[i].dy, 1e-6);
            EXPECT_NEAR(l->m_penWidth, c.width, 1e-6);
            ExpectColour(l->m_colour, 255, 200, 210, 220);
        }
        if (c.dots) {
            // Fixed indices work because "Mod", the only case with dots, has a single line at
            // index 1.
            auto* d1 = Element<CSymbFillEllipse>(*s, 2);
            auto* d2 = Element<CSymbFillEllipse>(*s, 3);
            EXPECT_NEAR(d1->m_x, 1.5, 1e-6);
            EXPECT_NEAR(d2->m_y, 2.2, 1e-6);
            EXPECT_NEAR(d2->m_width, 0.3, 1e-6);
        }
    }
}

TEST_F(SymbolBuildersTest, OperatorSymbolEx) {
    const CQFloat fill(255, 1, 2, 3), text(255, 4, 5, 6);
    std::unique_ptr<CSymbol> s(BuildOperatorSymbolEx(78, &fill, &text, "Abs", 2, 2));
    EXPECT_EQ(s->m_name, "Abs");
    // The bounds run from -1 to 6, one unit past the input at 0 and the output at 5.
    ExpectBounds(*s, {-1, 0, 7, 4});
    ExpectConnector(s->GetInput(0), 2, 0, 2);
    ExpectConnector(s->GetOutput(0), 2, 5, 2);
    ASSERT_EQ(s->m_elements.GetSize(), 2);
    auto* r = Element<CSymbFillRect>(*s, 0);
    EXPECT_EQ(r->m_y, 1);
    EXPECT_NEAR(r->m_height, 1.6, 1e-6);
    auto* t = Element<CSymbText>(*s, 1);
    ExpectArea(t, 0, 1.25, 5, 1);
    // Zero alpha leaves the text without a visible background, so the rectangle beneath shows
    // through.
    ExpectColour(t->m_background, 0, 0, 0, 0);
    ExpectColour(t->m_textColour, 255, 4, 5, 6);
}

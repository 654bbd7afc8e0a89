// Offscreen drawing of links, checked by pixel probes: line, arrow, order marks, frozen dashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/model_services.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/gfx/graphics.h"

using gfx::Bitmap;
using gfx::Color;
using gfx::Graphics;

namespace {

constexpr int kW = 480;
constexpr int kH = 320;
// Pixels are grid units times 20, so the output at grid (8, 4) is at (160, 80), and the bitmap
// covers 24 by 16 units.
constexpr float kZoom = 20.0f;

// Adds nothing but a class name; the tests need only its connectors and its position.
class CBox : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CBox"; }
};

class LinkDrawTest : public testing::Test {
protected:
    // The symbol puts the input at (0, 1) and the output at (6, 1) from the box, so a box at (2,
    // 3) has its output at (8, 4). The tables are freed first so that nothing from an earlier test
    // is left in them.
    void SetUp() override {
        gfx::Startup();
        FreeSymbolTables();
        InitSymbolTables();
        m_symbol = std::make_unique<CSymbol>(&SymbolRegistry);
        m_symbol->m_typeId = 300;
        m_symbol->AddInput(2, 0, 1, "");
        m_symbol->AddOutput(2, 6, 1, "");
        m_synth = std::make_unique<CSynth>();
        m_module = new CInstCustom(m_synth.get(), nullptr, nullptr, 10, 10);
        // Outputs at grid (8, 4), (8, 11), (8, 14); inputs at (20, 4) and (20, 11).
        m_a = Box(2, 3);
        m_b = Box(20, 3);
        m_c = Box(20, 10);
        m_d = Box(2, 10);
        m_e = Box(2, 13);
        // These three links come before m_ab on purpose. One shares its output and two share its
        // input, which gives m_ab the order numbers 1 and 2 that the mark tests look for.
        Link(m_a, m_c);
        Link(m_d, m_b);
        Link(m_e, m_b);
        m_ab = Link(m_a, m_b); // second at a's output, third at b's input
    }
    // The module goes first, since its boxes were built with the synth and the symbols; the tables
    // go last. The background hook lives outside the fixture and would otherwise carry over into
    // the next test.
    void TearDown() override {
        GetModelServices().isWhiteBackground = nullptr;
        delete m_module;
        m_synth.reset();
        m_polySymbol.reset();
        m_symbol.reset();
        FreeSymbolTables();
    }
    CBox* Box(BYTE x, BYTE y, CSymbol* symbol = nullptr) {
        auto* c = new CBox(m_synth.get(), m_module, symbol ? symbol : m_symbol.get(), x, y);
        m_module->GetContents()->AddInst(c);
        return c;
    }
    CLink* Link(CInst* from, CInst* to) {
        auto* link = new CLink(m_module);
        link->SetOutput(from->GetOutput(0));
        link->SetInput(to->GetInput(0));
        m_module->GetContents()->AddLink(link);
        return link;
    }
    // Draws only the given links on white, without the boxes, so every coloured pixel comes from a
    // link.
    static std::unique_ptr<Bitmap> Render(const std::vector<CLink*>& links, bool ghost = false, float ex = 0,
                                          float ey = 0) {
        auto b = std::make_unique<Bitmap>(kW, kH);
        Graphics g(b.get());
        g.Clear(Color(255, 255, 255));
        for (CLink* l : links)
            l->Draw(&g, kZoom, ghost, ex, ey);
        return b;
    }
    // The margin below 255 lets faint edge smoothing still count as white.
    static bool IsWhite(Color c) { return c.GetR() > 245 && c.GetG() > 245 && c.GetB() > 245; }

    std::unique_ptr<CSynth> m_synth;
    std::unique_ptr<CSymbol> m_symbol;
    std::unique_ptr<CSymbol> m_polySymbol;
    CInstCustom* m_module = nullptr;
    CBox *m_a, *m_b, *m_c, *m_d, *m_e;
    CLink* m_ab = nullptr;
};

TEST_F(LinkDrawTest, LineArrowAndOrderMarks) {
    auto bmp = Render({m_ab});
    struct Probe {
        int x, y;
        bool inked;
        const char* what;
    };
    // The link runs from (160, 80) to (400, 80). Marks are probed 4 pixels below the line, where
    // the line itself no longer reaches. End marks are 9 pixels apart, at 352 and 343, so a third
    // would show near 334.
    const Probe probes[] = {
        {280, 80, true, "line"},
        {170, 80, false, "clear of the output glyph"},
        {368, 80, true, "arrow"},
        {368, 86, false, "arrow is thin"},
        {188, 84, true, "the one start mark"},
        {197, 84, false, "no second start mark"},
        {352, 84, true, "first end mark"},
        {343, 84, true, "second end mark"},
        {348, 84, false, "gap between end marks"},
        {335, 84, false, "no third end mark"},
        {280, 84, false, "line is thinner than the marks"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(!IsWhite(bmp->GetPixel(p.x, p.y)), p.inked) << p.what;
}

// Order number 0 draws no mark. The probes use the same x values at which m_ab has its marks.
TEST_F(LinkDrawTest, FirstLinkOfBothConnectorsCarriesNoMarks) {
    CBox* f = Box(2, 0);
    CBox* g = Box(20, 0);
    CLink* only = Link(f, g); // (160, 20) to (400, 20)
    auto bmp = Render({only});
    EXPECT_FALSE(IsWhite(bmp->GetPixel(280, 20)));
    EXPECT_TRUE(IsWhite(bmp->GetPixel(188, 24)));
    EXPECT_TRUE(IsWhite(bmp->GetPixel(352, 24)));
}

// Counts 120 pixels along the line. Dashes need both enough red and enough white; a solid red line
// would fail on the white count. The arrow turns red as well.
TEST_F(LinkDrawTest, FrozenLinkIsDashedRed) {
    m_ab->SetFrozen(true);
    auto bmp = Render({m_ab});
    int red = 0, white = 0;
    for (int x = 200; x < 320; ++x) {
        const Color c = bmp->GetPixel(x, 80);
        if (IsWhite(c))
            ++white;
        else if (c.GetR() > 240 && c.GetG() > 160 && c.GetG() < 205 && c.GetB() > 160 && c.GetB() < 205)
            ++red;
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 20);
    const Color arrow = bmp->GetPixel(368, 80);
    EXPECT_GT(arrow.GetR(), 240);
    EXPECT_LT(arrow.GetG(), 205);

    m_ab->SetFrozen(false);
    auto plain = Render({m_ab});
    // Without the frozen state there is no gap left anywhere in the same stretch.
    for (int x = 200; x < 320; ++x)
        ASSERT_FALSE(IsWhite(plain->GetPixel(x, 80))) << x;
}

TEST_F(LinkDrawTest, GhostEndsAndCoincidingEnds) {
    // A ghost with end (0, 0) keeps the input's position; it is dashed.
    auto kept = Render({m_ab}, true, 0, 0);
    int inked = 0;
    for (int x = 200; x < 320; ++x)
        inked += IsWhite(kept->GetPixel(x, 80)) ? 0 : 1;
    // Between 20 and 100 inked pixels out of 120 means dashes: neither an empty nor a solid line.
    EXPECT_GT(inked, 20);
    EXPECT_LT(inked, 100);
    // A dragged end elsewhere.
    auto dragged = Render({m_ab}, true, 160, 300);
    // This ghost runs straight down from (160, 80) to (160, 300), so the middle of the old line is
    // bare.
    EXPECT_TRUE(IsWhite(dragged->GetPixel(280, 80)));
    // Ends on the same point: nothing at all.
    auto none = Render({m_ab}, true, 160, 80);
    // The dragged end equals the output's pixel position, so the link has no length and even the
    // arrow must be missing.
    for (int y = 0; y < kH; y += 4)
        for (int x = 0; x < kW; x += 4)
            ASSERT_TRUE(IsWhite(none->GetPixel(x, y))) << x << "," << y;
}

TEST_F(LinkDrawTest, WhiteBackgroundModeDarkensWhiteLinks) {
    // Poly connectors draw white links (128, 255, 255, 255).
    m_polySymbol = std::make_unique<CSymbol>(&SymbolRegistry);
    m_polySymbol->AddInput(5, 0, 1, "");
    m_polySymbol->AddOutput(5, 6, 1, "");
    CLink* poly = Link(Box(2, 0, m_polySymbol.get()), Box(20, 0, m_polySymbol.get())); // y = 20
    auto near = [](Color c, int v) { return std::abs(c.GetR() - v) < 8 && std::abs(c.GetG() - v) < 8; };
    // The arrowhead may overlap its own stroke: any grey will do there.
    auto greyish = [](Color c) { return c.GetR() < 235 && c.GetR() == c.GetG() && c.GetG() == c.GetB(); };

    // White on white leaves no trace, which is why the mode exists.
    EXPECT_TRUE(IsWhite(Render({poly})->GetPixel(280, 20)));
    GetModelServices().isWhiteBackground = [](CSynth*) { return true; };
    auto grey = Render({poly});
    // Half of 192 over half of 255 is about 224; the helper allows 7 either way for rounding.
    EXPECT_TRUE(near(grey->GetPixel(280, 20), 224)); // (128, 192, 192, 192) over white
    EXPECT_TRUE(greyish(grey->GetPixel(368, 20)));

    poly->SetFrozen(true);
    auto frozen = Render({poly});
    int red = 0;
    for (int x = 200; x < 320; ++x) {
        const Color c = frozen->GetPixel(x, 20);
        red += c.GetR() > 240 && c.GetG() < 205 ? 1 : 0;
    }
    // Freezing recolours only the line here, unlike the ordinary link above, whose arrow turns red
    // too.
    EXPECT_GT(red, 20);
    EXPECT_TRUE(greyish(frozen->GetPixel(368, 20))); // the arrow keeps the grey
}

TEST_F(LinkDrawTest, BendPointsCurveTheLine) {
    CBox* f = Box(2, 0);
    CBox* g = Box(20, 0);
    CLink* bent = Link(f, g); // (160, 20) to (400, 20) through grid (14, 12)
    // The bend is at pixel (280, 240). The line must pass through it and leave the straight
    // connection at (280, 20) empty.
    bent->EnsurePoints()->Append(14, 12);
    auto bmp = Render({bent});
    EXPECT_FALSE(IsWhite(bmp->GetPixel(280, 240)));
    EXPECT_TRUE(IsWhite(bmp->GetPixel(280, 20)));
}

} // namespace

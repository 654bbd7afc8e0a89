// The double-precision stream base: double connectors become Stream connectors, and the double
// sides carry the double glyph of their current type (pictures in build/artefacts/ for review).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/inst_dyn_base2_double.h"
#include "model/connector_def.h"
#include "model/glyphs.h"
#include "platform/gfx/graphics.h"
#include "poly_fixture.h"
#include "support/test_env.h"

using namespace polytest;

namespace {

constexpr int kStream = 39;
constexpr int kPoly = 5;
constexpr int kMono = 6;

class CTestDouble : public CInstDynBase2Double {
public:
    CTestDouble(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE sides)
        : CInstDynBase2Double(synth, parent, symbol, 2, 2, sides) {
        m_codeText = "movaps xmm0,in0;movaps out0,xmm0;";
        BuildCode();
    }
};

class DoubleBaseTest : public PolyTest {
protected:
    void SetUp() override {
        PolyTest::SetUp();
        m_symbol = NewSymbol();
        m_symbol->AddInput(kDoubleConnectorType, 0, 1, "");
        m_symbol->AddOutput(kDoubleConnectorType, 6, 1, "");
    }
    CTestDouble* Make(BYTE sides) {
        auto* c = new CTestDouble(m_synth.get(), Root(), m_symbol, sides);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // The component's face at scale 16, saved under name.
    std::unique_ptr<gfx::Bitmap> Paint(CInst* c, const char* name) {
        auto bitmap = std::make_unique<gfx::Bitmap>(200, 120);
        gfx::Graphics g(bitmap.get());
        g.Clear(gfx::Color(255, 40, 40, 40));
        c->Draw(&g, 16, 0, 0);
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "double_base";
        std::filesystem::create_directories(dir);
        bitmap->Save((dir / (std::string(name) + ".png")).string());
        return bitmap;
    }
    // Whether the pixels around the connector at grid (gx, gy) of c differ between two pictures.
    static bool Differs(const gfx::Bitmap& a, const gfx::Bitmap& b, int px, int py) {
        for (int y = py - 8; y <= py + 8; ++y)
            for (int x = px - 8; x <= px + 8; ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y))
                    return true;
        return false;
    }
    CSymbol* m_symbol = nullptr;
};

} // namespace

TEST_F(DoubleBaseTest, DoubleConnectorsBecomeStream) {
    CTestDouble* c = Make(3);
    EXPECT_EQ(c->GetOutput(0)->GetType(), kStream);
    EXPECT_EQ(c->GetInput(0)->GetType(), kStream);
    EXPECT_EQ(c->GetOutput(0)->m_pDef->m_glyphIndex, GetOutputPrototype(kStream)->m_glyphIndex);
    EXPECT_EQ(c->GetInput(0)->m_pDef->m_pGlyph, GetInputPrototype(kStream)->m_pGlyph);
    // The shared symbol too: the typing waves read its definitions.
    EXPECT_EQ(m_symbol->GetOutput(0)->m_type, kStream);
    EXPECT_EQ(m_symbol->GetInput(0)->m_type, kStream);
    // A second construction finds the symbol already changed and changes nothing else.
    CTestDouble* d = Make(1);
    EXPECT_EQ(d->GetOutput(0)->GetType(), kStream);
    EXPECT_EQ(d->m_doubleSides, 1);
}

TEST_F(DoubleBaseTest, GlyphEntryPerType) {
    const struct {
        int type, entry;
    } rows[] = {{kStream, 45}, {kPoly, 46}, {kMono, 47}, {28, 48}, {2, 0}, {45, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(CInstDynBase2Double::DoubleGlyphEntry(r.type), r.entry) << r.type;
}

// A Stream to Double (outputs double) feeding a Poly input: the Poly double glyph on its output.
TEST_F(DoubleBaseTest, DoubleSideDrawsTheGlyphOfTheCurrentType) {
    CTestDouble* plain = Make(0);
    CTestDouble* toDouble = Make(2);
    auto* p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    Link(toDouble, 0, p2m, 0);
    Link(plain, 0, p2m, 0);
    // Poly to Mono's typing wave makes the adaptive outputs upstream Poly.
    p2m->L2R_ReLink(unsigned(m_synth->NextTriggerId()), 0);
    ASSERT_EQ(toDouble->GetOutput(0)->GetType(), kPoly);
    ASSERT_EQ(plain->GetOutput(0)->GetType(), kPoly);
    toDouble->m_caption = "S2D";
    plain->m_caption = "S2D";
    auto withGlyph = Paint(toDouble, "poly_output_double");
    auto withoutGlyph = Paint(plain, "poly_output_plain");
    const int outX = 16 * (2 + toDouble->GetOutput(0)->m_x), outY = 16 * (2 + toDouble->GetOutput(0)->m_y);
    const int inX = 16 * (2 + toDouble->GetInput(0)->m_x), inY = 16 * (2 + toDouble->GetInput(0)->m_y);
    EXPECT_TRUE(Differs(*withGlyph, *withoutGlyph, outX, outY)) << "double glyph on the output";
    EXPECT_FALSE(Differs(*withGlyph, *withoutGlyph, inX, inY)) << "the input is not a double side";

    // A type with no double glyph draws as a plain side.
    toDouble->GetOutput(0)->SetType(2);
    plain->GetOutput(0)->SetType(2);
    auto other = Paint(toDouble, "float_output_double");
    auto otherPlain = Paint(plain, "float_output_plain");
    EXPECT_FALSE(Differs(*other, *otherPlain, outX, outY));

    // The face form draws the same picture at a pixel origin.
    gfx::Bitmap face(200, 120);
    {
        gfx::Graphics g(&face);
        g.Clear(gfx::Color(255, 40, 40, 40));
        toDouble->DrawFace(&g, 32, 32, 16);
        toDouble->DrawFace(&g, 32, 32, 0);
    }
    EXPECT_TRUE(Differs(face, *other, outX, outY) == false);
}

// Bitmaps drawn on offscreen pictures, checked with pixel probes: Bitmap Draw with and without an
// area at two scales and with alpha, Bitmap Draw Transform through a channel-swapping matrix,
// Bitmap Area's stretch, Draw to Bitmap. The pictures are kept in build/artefacts/ for review.
#include "bitmap_fixture.h"

namespace bitmaptest {
namespace {

// Render clears its pictures to this opaque white, so a probe that reads 0xFFFFFFFF beside the
// drawn part shows that nothing was painted there.
const gfx::Color kWhite(255, 255, 255, 255);

class BitmapDrawTest : public BitmapTest {
protected:
    // The component's draw call on a white picture; the listener behind it must see the call.
    std::unique_ptr<gfx::Bitmap> Render(CInst* draw, const char* name, float scale, float x = 0, float y = 0,
                                        int w = 120, int h = 80) {
        // A new listener is linked for each call, so the count of 1 below belongs to this draw
        // alone, even when a test renders the same component twice.
        CListener* after = Listen(draw, 0);
        auto picture = gfx::Bitmap::Create(w, h, gfx::PixelFormat::Format32bppPARGB);
        {
            // The Graphics lives only inside this block, so it is gone before the picture is saved
            // and handed to the probes.
            gfx::Graphics g(picture.get());
            g.Clear(kWhite);
            // Nearest neighbour keeps the edges of a stretched bitmap hard. A blending filter
            // would mix neighbouring quadrants, and the probes right beside an edge could no
            // longer ask for exact colours.
            g.SetInterpolationMode(gfx::InterpolationMode::NearestNeighbor);
            draw->L2R_TriggerId(NextId(), &g, x, y, scale, 0, nullptr, nullptr);
        }
        EXPECT_EQ(after->m_draws, 1) << name; // forwarded whatever was drawn
        picture->Save((m_dir / (std::string(name) + ".png")).string());
        return picture;
    }
    int NextId() { return Root()->NextTriggerId(); }
    // The numbers mean grid units on a drawing area, multiplied by the scale, but bitmap pixels on
    // the source area of Bitmap Area. The source is returned so that a test can change the area
    // later.
    CSource* AreaTo(CInst* to, int in, float x, float y, float w, float h) {
        CSource* s = Feed(to, in, ctArea);
        s->m_area = Area{x, y, w, h};
        return s;
    }
};

struct Probe {
    const char* what;
    int x, y;
    gfx::ARGB colour;
};

// Compares the whole ARGB value, alpha included, so a probe also fails when the colour is right
// but the pixel is not opaque.
void Check(const gfx::Bitmap& b, std::initializer_list<Probe> probes, const char* name) {
    for (const Probe& p : probes)
        EXPECT_EQ(b.GetPixel(p.x, p.y).GetValue(), p.colour) << name << ": " << p.what << std::hex;
}

TEST_F(BitmapDrawTest, BitmapDrawWithoutAnAreaShowsOnePixelPerPixelAtTheDefaultZoom) {
    // The halves meet at x 20 and y 15, so (19, 14) is the last red pixel, and (20, 0) and (0, 15)
    // are the first green and blue ones.
    auto picture = Quadrants(40, 30);
    auto* draw = Add<CInstDrawBitmap>(106);
    BitmapTo(draw, 2, picture.get());
    const auto at8 = Render(draw, "no_area_scale_8", 8.0f);
    Check(*at8,
          {{"top left red", 0, 0, 0xFFFF0000u},
           {"last red column", 19, 14, 0xFFFF0000u},
           {"green", 20, 0, 0xFF00FF00u},
           {"blue", 0, 15, 0xFF0000FFu},
           {"last pixel", 39, 29, 0xFFFFFFFFu},
           {"outside right", 40, 5, 0xFFFFFFFFu},
           {"outside below", 5, 30, 0xFFFFFFFFu}},
          "scale 8");
    // Scale 16 doubles the default zoom, so 40 x 30 pixels cover 80 x 60, and the offset is taken
    // away in screen pixels. The colour edges land at 40 - 4 = 36 and 30 - 2 = 28, and the right
    // edge at 80 - 4 = 76.
    const auto at16 = Render(draw, "no_area_scale_16_offset", 16.0f, 4, 2);
    Check(*at16,
          {{"red", 0, 0, 0xFFFF0000u},
           {"red to 35", 35, 27, 0xFFFF0000u},
           {"green from 36", 36, 0, 0xFF00FF00u},
           {"blue from 28", 0, 28, 0xFF0000FFu},
           {"last column 75", 75, 57, 0xFFFFFFFFu},
           {"outside at 76", 76, 10, 0xFFFFFFFFu},
           {"green ends at 75", 75, 0, 0xFF00FF00u}},
          "scale 16");
}

TEST_F(BitmapDrawTest, BitmapDrawStretchesIntoItsAreaAndFadesWithAlpha) {
    auto picture = Quadrants(4, 4);
    auto* draw = Add<CInstDrawBitmap>(106);
    BitmapTo(draw, 2, picture.get());
    AreaTo(draw, 1, 1, 1, 4, 2); // (8, 8, 32, 16) at scale 8
    // The area covers x 8 to 39 and y 8 to 23, with the quadrants meeting at x 24 and y 16. The
    // probes at 38 and 22 lie just inside its far edges, those at 41 and 7 just outside.
    const auto full = Render(draw, "area", 8.0f);
    Check(*full,
          {{"red", 9, 9, 0xFFFF0000u},
           {"green", 38, 9, 0xFF00FF00u},
           {"blue", 9, 22, 0xFF0000FFu},
           {"outside", 41, 9, 0xFFFFFFFFu},
           {"above", 9, 7, 0xFFFFFFFFu}},
          "area");
    // Alpha 128 of 255 lets 127/255 of the white through. Red stays 255 because both layers have
    // it in full, while green and blue come only from the white: 255 * 127 / 255 = 127.
    Int(draw, 3, 128);
    const auto faded = Render(draw, "alpha_128", 8.0f);
    const gfx::Color red = faded->GetPixel(9, 9);
    EXPECT_EQ(red.GetR(), 255);
    EXPECT_NEAR(red.GetG(), 127, 1); // half red over white
    EXPECT_NEAR(red.GetB(), 127, 1);
    EXPECT_EQ(faded->GetPixel(41, 9).GetValue(), 0xFFFFFFFFu);
}

TEST_F(BitmapDrawTest, TransformDrawsThroughTheColourMatrix) {
    auto picture = Quadrants(4, 4);
    // Type 372 is made from the same class as type 106, but here input 3 takes a colour matrix
    // where Bitmap Draw takes its alpha. With nothing linked there the bitmap is drawn unchanged.
    auto* draw = Add<CInstDrawBitmap>(372);
    BitmapTo(draw, 2, picture.get());
    AreaTo(draw, 1, 0, 0, 4, 4);
    const auto plain = Render(draw, "transform_without_matrix", 8.0f);
    EXPECT_EQ(plain->GetPixel(4, 4).GetValue(), 0xFFFF0000u);
    CSource* m = Feed(draw, 3, ctColourMatrix);
    // A new matrix starts as the identity, so just the four elements of the swap need setting, and
    // green and alpha pass through. The swap is symmetric, so it reads the same by rows and by
    // columns.
    CColourMatrix swap; // red and blue change places
    swap.m[0][0] = swap.m[2][2] = 0;
    swap.m[0][2] = swap.m[2][0] = 1;
    m->m_matrix = swap;
    const auto swapped = Render(draw, "transform_swap", 8.0f);
    Check(*swapped,
          {{"red became blue", 4, 4, 0xFF0000FFu},
           {"green stays", 28, 4, 0xFF00FF00u},
           {"blue became red", 4, 28, 0xFFFF0000u}},
          "swap");
    // The matrix applies to what is drawn. The source bitmap must keep its red, since other
    // components may read the same object.
    EXPECT_EQ(picture->GetPixel(0, 0).GetValue(), 0xFFFF0000u);
}

TEST_F(BitmapDrawTest, BitmapAreaStretchesTheSourcePartOrDrawsNothingWithoutIt) {
    auto picture = gfx::Bitmap::Create(40, 40, gfx::PixelFormat::Format32bppARGB);
    for (int y = 0; y < 40; ++y) // blue, with red pixels 10 to 29 both ways
        for (int x = 0; x < 40; ++x)
            picture->SetPixel(x, y,
                              x >= 10 && x < 30 && y >= 10 && y < 30 ? gfx::Color(255, 255, 0, 0)
                                                                     : gfx::Color(255, 0, 0, 255));
    auto* area = Add<CInstDrawBitmapArea>(172);
    BitmapTo(area, 1, picture.get());
    AreaTo(area, 3, 1, 1, 5, 5); // (8, 8, 40, 40)
    // Drawn before the source area is linked. The target area is already there, so the white at
    // (20, 20), well inside it, shows that a missing source area alone stops the drawing.
    const auto none = Render(area, "area_without_source", 8.0f);
    EXPECT_EQ(none->GetPixel(20, 20).GetValue(), 0xFFFFFFFFu);
    AreaTo(area, 2, 10, 10, 20, 20); // the red part, in bitmap pixels
    // The 20 x 20 red part doubles to 40 x 40 and fills x and y from 8 to 47. Blue surrounds the
    // part in the bitmap, so a source rectangle off by a pixel would show blue at one of the two
    // corner probes.
    const auto stretched = Render(area, "area_stretch", 8.0f);
    Check(*stretched,
          {{"top left of the part", 8, 8, 0xFFFF0000u},
           {"bottom right of the part", 47, 47, 0xFFFF0000u},
           {"outside", 48, 20, 0xFFFFFFFFu},
           {"outside top", 20, 7, 0xFFFFFFFFu}},
          "stretch");
}

TEST_F(BitmapDrawTest, DrawToBitmapDrawsIntoACopyAndLeavesItsSourceUntouched) {
    auto picture = Quadrants(8, 8);
    auto* to = Add<CInstBitmapToView>(278);
    BitmapTo(to, 0, picture.get());
    CListener* view = Listen(to, 1);
    // An opaque fill makes the listener paint the 2 x 2 pixels at the top left of the picture it
    // is given. Black occurs nowhere in the quadrants, so it marks what the view chain drew.
    view->m_fill = gfx::Color(255, 0, 0, 0);
    CListener* out = Listen(to, 0);
    CListener* done = Listen(to, 2);
    Trigger(to, 2);
    ASSERT_NE(to->m_pBitmap, nullptr);
    EXPECT_EQ(view->m_draws, 1);
    EXPECT_EQ(view->m_lastScale, 8.0f); // the default zoom without a step
    EXPECT_EQ(to->m_pBitmap->GetPixel(1, 1).GetValue(), 0xFF000000u);
    // The fill ends at x 1, so the green quadrant, which starts at x 4, must still hold what was
    // copied from the source.
    EXPECT_EQ(to->m_pBitmap->GetPixel(5, 1).GetValue(), 0xFF00FF00u);
    EXPECT_EQ(picture->GetPixel(1, 1).GetValue(), 0xFFFF0000u);
    ASSERT_EQ(out->m_ids.size(), 1u);
    ASSERT_EQ(done->m_ids.size(), 1u);
    // The bitmap output is sent under an earlier trigger id than the finish output, so the two
    // sends are separate events in a fixed order.
    EXPECT_LT(out->m_ids[0], done->m_ids[0]);
    // A drawing component downstream sees the copy.
    auto* draw = Add<CInstDrawBitmap>(106);
    Link(to, 0, draw, 2);
    // A 16 x 16 picture is enough, as the 8 x 8 copy is drawn pixel for pixel at this zoom. (3, 3)
    // is the last red pixel and lies outside the black fill.
    const auto shown = Render(draw, "draw_to_bitmap_copy", 8.0f, 0, 0, 16, 16);
    EXPECT_EQ(shown->GetPixel(1, 1).GetValue(), 0xFF000000u);
    EXPECT_EQ(shown->GetPixel(3, 3).GetValue(), 0xFFFF0000u);
}

} // namespace
} // namespace bitmaptest

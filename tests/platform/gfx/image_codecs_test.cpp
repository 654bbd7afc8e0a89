// Bitmaps made, cloned, decoded and encoded, and drawn through a colour matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/gfx/gif_encoder.h"
#include "platform/gfx/graphics.h"

using namespace gfx;

namespace {

using Bytes = std::vector<BYTE>;

// Checks the bitmap codecs, cloning and colour matrices by exact pixel values, sizes and formats.
// Tests that need a known picture build it with Quadrants and sample inside its corners, while
// noise from fixed seeds stands in for busy or damaged input. PngHeader joins Be32 and Crc into a
// header whose checksum holds, so an oversized picture is announced in well-formed bytes. The
// fixture calls Startup once before the first test of the suite, not before each one.
class ImageCodecTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Startup(); }
};

// Four quadrants of different colours, one of them half transparent.
std::unique_ptr<Bitmap> Quadrants(int w, int h, PixelFormat format = PixelFormat::Format32bppARGB) {
    auto b = Bitmap::Create(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer halves decide the split: at 8 x 6 the right side starts at x = 4 and the
            // bottom at y = 3, so (1, 1) is red, (6, 1) green, (1, 4) blue and (6, 4) has alpha 0.
            // The tests below rely on these places.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            b->SetPixel(x, y,
                        !right && !bottom  ? Color(255, 255, 0, 0)
                        : right && !bottom ? Color(255, 0, 255, 0)
                        : !right           ? Color(255, 0, 0, 255)
                                           : Color(0, 0, 0, 0));
        }
    return b;
}

bool StartsWith(const Bytes& b, const Bytes& prefix) {
    // The size test must come first, or std::equal would read past the end of a shorter b. An
    // empty prefix matches anything.
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

std::uint32_t Crc(const BYTE* p, size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void Be32(Bytes& out, std::uint32_t v) {
    // Most significant byte first, as PNG stores numbers: 100000 comes out as 00 01 86 A0. The
    // counter has to be signed, since the loop ends when it reaches -8.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(BYTE(v >> s));
}

// A valid PNG header announcing a picture of the given size, without image data.
Bytes PngHeader(std::uint32_t w, std::uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length counts only the data, 4 + 4 + 5 bytes, and leaves out the chunk's four-letter
    // type.
    Be32(out, 13);
    Bytes chunk = {'I', 'H', 'D', 'R'};
    Be32(chunk, w);
    Be32(chunk, h);
    // Eight bits per channel, colour with alpha, then the standard compression and filter methods
    // and no interlacing.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    out.insert(out.end(), chunk.begin(), chunk.end());
    // The checksum covers the type and the data but not the length, which is why the chunk is
    // gathered apart from out.
    Be32(out, Crc(chunk.data(), chunk.size()));
    return out;
}

TEST_F(ImageCodecTest, EncodersByMimeTypeWriteTheirSignaturesAndDecodeBack) {
    const auto source = Quadrants(8, 6);
    struct Case {
        const char* mime;
        Bytes signature;
        bool lossless;
    } cases[] = {
        {"image/bmp", {'B', 'M'}, true},
        {"image/jpeg", {0xFF, 0xD8, 0xFF}, false},
        {"image/gif", {'G', 'I', 'F', '8', '9', 'a'}, true},
        {"image/tiff", {}, true},
        {"image/png", {0x89, 'P', 'N', 'G'}, true},
    };
    for (const Case& c : cases) {
        const Bytes bytes = source->Encode(c.mime);
        ASSERT_FALSE(bytes.empty()) << c.mime;
        // TIFF may be written in either byte order, so two signatures are accepted. Its empty
        // table entry would match any bytes.
        if (std::string(c.mime) == "image/tiff")
            EXPECT_TRUE(StartsWith(bytes, {'I', 'I', 42, 0}) || StartsWith(bytes, {'M', 'M', 0, 42}))
                << c.mime;
        else
            EXPECT_TRUE(StartsWith(bytes, c.signature)) << c.mime;
        const auto back = Bitmap::Decode(bytes.data(), bytes.size());
        ASSERT_NE(back, nullptr) << c.mime;
        EXPECT_EQ(back->GetWidth(), 8);
        EXPECT_EQ(back->GetHeight(), 6);
        if (c.lossless) {
            EXPECT_EQ(back->GetPixel(1, 1).GetValue(), 0xFFFF0000u) << c.mime;
            EXPECT_EQ(back->GetPixel(6, 1).GetValue(), 0xFF00FF00u) << c.mime;
            EXPECT_EQ(back->GetPixel(1, 4).GetValue(), 0xFF0000FFu) << c.mime;
            if (std::string(c.mime) != "image/bmp") { // BMP keeps no alpha
                // Only alpha is compared, which leaves a format free to keep any colour beneath a
                // clear pixel.
                EXPECT_EQ(back->GetPixel(6, 4).GetA(), 0) << c.mime;
            }
        }
    }
    // Names must match whole and in lower case; an unknown one gives empty bytes.
    for (const char* unknown : {"image/PNG", "png", "image/x-icon", ""})
        EXPECT_TRUE(source->Encode(unknown).empty()) << unknown;
    EXPECT_EQ(GetEncoderClsid("image/png"), 4);
    EXPECT_EQ(GetEncoderClsid("image/Png"), -1);
}

TEST_F(ImageCodecTest, GifOfManyColoursRestartsItsCodeTableAndReadsBack) {
    // 300 x 200 of noise: far more than 255 colours and several full code tables.
    auto b = Bitmap::Create(300, 200, PixelFormat::Format32bppARGB);
    // The seed repeats the noise on each run. Compilers may order the three rng() calls of a pixel
    // differently, which no check here depends on.
    std::mt19937 rng(7);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            b->SetPixel(x, y, Color(255, BYTE(rng()), BYTE(rng()), BYTE(rng())));
    const Bytes gif = b->Encode("image/gif");
    const auto back = Bitmap::Decode(gif.data(), gif.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetWidth(), 300);
    ASSERT_EQ(back->GetHeight(), 200);
    // Each channel lands on the nearest level of the colour cube: at most half a step away.
    int worst = 0;
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 3) {
            const Color a = b->GetPixel(x, y), c = back->GetPixel(x, y);
            worst = std::max({worst, std::abs(a.GetR() - c.GetR()), std::abs(a.GetG() - c.GetG()),
                              std::abs(a.GetB() - c.GetB())});
        }
    // Six even levels from 0 to 255 lie 51 apart; half of that is 25.5, rounded up here.
    EXPECT_LE(worst, 26);
    EXPECT_TRUE(EncodeGif(nullptr, 1, 1, 1).empty());
    const std::uint32_t one = 0xFF123456u;
    // GIF holds its width in 16 bits, at most 65535. The refusal must come before any pixel is
    // read, as only one lies behind the pointer.
    EXPECT_TRUE(EncodeGif(&one, 70000, 1, 1).empty());
}

TEST_F(ImageCodecTest, DamagedTruncatedAndOversizedPicturesDoNotDecode) {
    const Bytes png = Quadrants(16, 16)->Encode("image/png");
    std::mt19937 rng(3);
    Bytes noise(600);
    for (BYTE& v : noise)
        v = BYTE(rng());
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated png", Bytes(png.begin(), png.begin() + long(png.size() / 2))},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"random bytes", noise},
        {"empty", {}},
        {"header of a picture past the allocation limit", PngHeader(100000, 100000)},
    };
    // The empty case may pass a null pointer with size 0, which must also give null.
    for (const auto& [what, bytes] : cases)
        EXPECT_EQ(Bitmap::Decode(bytes.data(), bytes.size()), nullptr) << what;
    EXPECT_EQ(Bitmap::DecodeFile("/nonexistent/picture.png"), nullptr);
}

TEST_F(ImageCodecTest, CreateRefusesSizesOutsideTheAllocationLimit) {
    struct Case {
        int w, h;
        bool made;
    } cases[] = {{1, 1, true},   {0, 5, false},           {5, 0, false},
                 {-3, 4, false}, {100000, 100000, false}, {200, 100, true}};
    for (const Case& c : cases) {
        auto b = Bitmap::Create(c.w, c.h, PixelFormat::Format32bppARGB);
        EXPECT_EQ(b != nullptr, c.made) << c.w << " x " << c.h;
        if (b) {
            EXPECT_EQ(b->GetPixelFormat(), PixelFormat::Format32bppARGB);
            // A new bitmap starts out as transparent black.
            EXPECT_EQ(b->GetPixel(0, 0).GetValue(), 0u);
        }
    }
}

TEST_F(ImageCodecTest, ClonesCopyAnAreaIntoAPixelFormat) {
    const auto source = Quadrants(8, 6);
    // The area asks for x from 4 to 14, but the bitmap ends at 8, leaving four columns, all of
    // them green.
    const auto right = source->Clone(Rect(4, 0, 10, 3), PixelFormat::Format32bppPARGB);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->GetWidth(), 4); // cut to the bitmap
    EXPECT_EQ(right->GetHeight(), 3);
    EXPECT_EQ(right->GetPixelFormat(), PixelFormat::Format32bppPARGB);
    EXPECT_EQ(right->GetPixel(0, 0).GetValue(), 0xFF00FF00u);
    const auto same = source->Clone(PixelFormat::Decoded);
    EXPECT_EQ(same->GetPixelFormat(), PixelFormat::Format32bppARGB);
    // An area wholly outside gives null, not an empty bitmap.
    EXPECT_EQ(source->Clone(Rect(20, 20, 4, 4), PixelFormat::Decoded), nullptr);
}

TEST_F(ImageCodecTest, ColourMatricesWorkOnStraightAlphaPerPixel) {
    ColorMatrix swap; // red and blue change places
    // Rows are the channels read and columns the channels written. The matrix starts as the
    // identity, so red's own entry must be cleared as well as its entry for blue set.
    swap.m[0][0] = 0;
    swap.m[0][2] = 1;
    swap.m[2][2] = 0;
    swap.m[2][0] = 1;
    ColorMatrix half; // alpha halved
    half.m[3][3] = 0.5f;
    ColorMatrix offset; // add 0.5 to green, through the last row
    offset.m[4][1] = 0.5f;
    // Halving alpha takes 255 to 127.5, rounded to 0x80, and leaves the colours alone. The offset
    // takes green from 160 to 287.5, which is held at 255.
    struct Case {
        const ColorMatrix* m;
        ARGB in, out;
    } cases[] = {{&swap, 0xFF102030u, 0xFF302010u},
                 {&half, 0xFF102030u, 0x80102030u},
                 {&offset, 0xFF10A030u, 0xFF10FF30u}};
    for (const Case& c : cases)
        EXPECT_EQ(TransformColor(Color(c.in), *c.m).GetValue(), c.out) << std::hex << c.in;
    EXPECT_TRUE(ColorMatrix().IsIdentity());
    EXPECT_FALSE(half.IsIdentity());

    // Drawn through attributes: only the source rectangle, stretched.
    const auto source = Quadrants(8, 6);
    Bitmap target(16, 16);
    Graphics g(&target);
    g.Clear(Color(255, 255, 255, 255));
    // Blending between pixels would mix neighbouring colours at the edges; nearest neighbour keeps
    // them exact.
    g.SetInterpolationMode(InterpolationMode::NearestNeighbor);
    ImageAttributes attributes;
    attributes.SetColorMatrix(swap);
    // The target rectangle comes first, then the source's red quadrant. Pixel (4, 4) lies inside
    // the target rectangle, while (12, 4) lies beyond its right edge at 8 and stays white.
    g.DrawImage(*source, RectF(0, 0, 8, 8), RectF(0, 0, 4, 3), &attributes);
    EXPECT_EQ(target.GetPixel(4, 4).GetValue(), 0xFF0000FFu); // red became blue
    EXPECT_EQ(target.GetPixel(12, 4).GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(source->GetPixel(1, 1).GetValue(), 0xFFFF0000u); // the source is untouched
}

} // namespace

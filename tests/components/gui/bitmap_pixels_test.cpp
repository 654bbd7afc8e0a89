// The colour matrix text, Colour Matrix and Colour Matrix Set, pixel access and the channel
// arrays of BmpToARGB.
#include "bitmap_fixture.h"

namespace bitmaptest {
namespace {

constexpr float kUnset = -7.0f; // a table value no parse writes

std::vector<float> Parsed(const char* text, bool* success) {
    std::vector<float> table(25, kUnset);
    *success = ParseColourMatrixText(text, table.data());
    return table;
}

TEST(ColourMatrixText, TwentyFiveNumbersAndNothingElse) {
    const std::string identity = "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1";
    struct Case {
        std::string text;
        bool success;
        int written; // table positions from 0 on that the parse wrote
    } cases[] = {
        {identity, true, 25},
        {identity + ",", true, 25},
        {"  1 ,0, 0 ,0,0,\t0,1,0,0,0, 0,0,1,0,0,0,0,0,1,0,0,0,0,0 , 1 , \n ", true, 25},
        {"1e0,-0,+0,.0,0.,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1", true, 25},
        {identity + ",7", false, 25}, // a 26th number is not taken
        {"0.5,2,3", false, 3},
        {"1,2,x,4", false, 2},
        {"", false, 0},
        {"1,,2", false, 1},
        {"1 2,3", false, 1}, // the number is taken before its comma is missed
    };
    for (const Case& c : cases) {
        bool success = false;
        const std::vector<float> t = Parsed(c.text.c_str(), &success);
        EXPECT_EQ(success, c.success) << c.text;
        int written = 0;
        while (written < 25 && t[size_t(written)] != kUnset)
            ++written;
        EXPECT_EQ(written, c.written) << c.text;
        for (int k = written; k < 25; ++k)
            EXPECT_EQ(t[size_t(k)], kUnset) << c.text << " at " << k;
        for (int k = 0; c.written == 25 && k < 25; ++k)
            EXPECT_EQ(t[size_t(k)], k % 6 == 0 ? 1.0f : 0.0f) << c.text << " at " << k;
    }
    bool success = false;
    EXPECT_EQ(Parsed("0.5,2,3", &success)[0], 0.5f);
}

class ColourMatrixTest : public BitmapTest {};

TEST_F(ColourMatrixTest, EachComponentParsesItsOwnMatrixInputIntoItsOwnTable) {
    auto* a = Add<CInstColourMatrix>(373);
    auto* b = Add<CInstColourMatrix>(373);
    CSource* textA = Text(a, 0, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25");
    Text(b, 0, "0.5,0.25");
    CListener* successA = Listen(a, 1);
    Trigger(a, 1);
    EXPECT_TRUE(a->R2L_GetBoolean(0, 1));
    EXPECT_FALSE(a->R2L_GetBoolean(0, 0));
    EXPECT_EQ(successA->m_ids.size(), 1u);
    Trigger(b, 1);
    EXPECT_FALSE(b->R2L_GetBoolean(0, 1));
    // b saw only its own two numbers; nothing leaks from a.
    const CColourMatrix* mb = b->R2L_GetColourMatrix(0, 0);
    EXPECT_EQ(mb->m[0][0], 0.5f);
    EXPECT_EQ(mb->m[0][1], 0.25f);
    EXPECT_EQ(mb->m[0][2], 0.0f);
    EXPECT_EQ(mb->m[4][4], 0.0f);
    CColourMatrix* ma = a->R2L_GetColourMatrix(0, 0);
    EXPECT_EQ(ma->m[2][3], 14.0f);
    EXPECT_EQ(ma->m[4][4], 25.0f);
    // A partial parse changes only what it reached.
    textA->m_text = "9,9";
    Trigger(a, 1);
    ma = a->R2L_GetColourMatrix(0, 0);
    EXPECT_EQ(ma->m[0][0], 9.0f);
    EXPECT_EQ(ma->m[0][2], 3.0f);
    EXPECT_FALSE(a->R2L_GetBoolean(0, 1));
    // Only Parse parses; a change of the text input alone does nothing.
    textA->m_text = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
    Trigger(a, 0);
    EXPECT_EQ(a->R2L_GetColourMatrix(0, 0)->m[0][2], 3.0f);
    a->AfterLoad(); // after loading the text is parsed again
    EXPECT_EQ(a->R2L_GetColourMatrix(0, 0)->m[0][2], 1.0f);
}

TEST_F(ColourMatrixTest, SetChangesOneElementOfThePulledCopyInsideItsBounds) {
    auto* matrix = Add<CInstColourMatrix>(373); // identity until parsed
    auto* set = Add<CInstColourMatrixSet>(374);
    Link(matrix, 0, set, 0);
    CSource* row = Int(set, 1, 3);
    CSource* col = Int(set, 2, 3);
    Float(set, 3, 0.5f);
    struct Case {
        int row, col;
        bool changed;
    } cases[] = {{3, 3, true}, {0, 4, true}, {5, 0, false}, {0, 5, false}, {-1, 2, false}, {4, -1, false}};
    for (const Case& c : cases) {
        row->m_int = c.row;
        col->m_int = c.col;
        const CColourMatrix* m = set->R2L_GetColourMatrix(1, 0);
        ASSERT_NE(m, nullptr);
        CColourMatrix expected;
        if (c.changed)
            expected.m[c.row][c.col] = 0.5f;
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(m->m[r][k], expected.m[r][k]) << c.row << "," << c.col;
    }
    // The source's own matrix is untouched: its next pull starts afresh.
    EXPECT_TRUE(matrix->m_matrix.IsIdentity());
    auto* lone = Add<CInstColourMatrixSet>(374);
    EXPECT_EQ(lone->R2L_GetColourMatrix(1, 0), nullptr);
}

TEST_F(ColourMatrixTest, PixelsAreReadAndSetOnlyInsideTheBitmap) {
    auto picture = Quadrants(4, 4);
    auto* sh = Add<CInstBitmapSH>(281);
    BitmapTo(sh, 0, picture.get());
    Trigger(sh, 1);
    auto* set = Add<CInstSetPixel>(376);
    Link(sh, 0, set, 0);
    CSource* sx = Int(set, 1, 0);
    CSource* sy = Int(set, 2, 0);
    CSource* colour = Feed(set, 3, ctColour);
    colour->m_colour = 0xFF123456u;
    auto* get = Add<CInstGetPixel>(375);
    Link(sh, 0, get, 0);
    CSource* gx = Int(get, 1, 0);
    CSource* gy = Int(get, 2, 0);
    CListener* sent = Listen(get, 0);
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {3, 3, true}, {-1, 0, false}, {4, 0, false}, {0, 4, false}, {2, -1, false}};
    for (const Case& c : cases) {
        sx->m_int = gx->m_int = c.x;
        sy->m_int = gy->m_int = c.y;
        Trigger(set, 4);
        sent->m_ids.clear();
        get->L2R_TriggerId(21, 3);
        EXPECT_EQ(sent->m_ids, std::vector<int>{21}) << c.x << "," << c.y;
        EXPECT_EQ(*get->R2L_GetColor(0, 0), c.inside ? 0xFF123456u : 0xFF000000u) << c.x << "," << c.y;
    }
    EXPECT_EQ(sh->m_pBitmap->GetPixel(3, 3).GetValue(), 0xFF123456u); // the holder's own bitmap
    EXPECT_EQ(picture->GetPixel(3, 3).GetValue(), 0xFFFFFFFFu);
    // Without a bitmap Get Pixel sends nothing.
    auto* lone = Add<CInstGetPixel>(375);
    CListener* none = Listen(lone, 0);
    Trigger(lone, 3);
    EXPECT_TRUE(none->m_ids.empty());
}

TEST_F(ColourMatrixTest, BmpToArgbAnswersItsChannelArrays) {
    const std::string path = (m_dir / "q.png").string();
    ASSERT_EQ(Quadrants(2, 2, gfx::Color(128, 10, 20, 30))->Save(path, "image/png"), gfx::Status::Ok);
    auto* file = Add<CInstBitmapFile>(105);
    Text(file, 0, path);
    Trigger(file, 1);
    auto* split = Add<CInstBitmapToARGB>(176);
    Link(file, 0, split, 0);
    CListener* a = Listen(split, 0);
    CListener* b = Listen(split, 3);
    Trigger(split, 0);
    ASSERT_EQ(a->m_ids.size(), 1u);
    EXPECT_EQ(a->m_ids, b->m_ids); // one id for the four sends
    // A reader linked to the outputs gets the arrays.
    auto* reader = new CListener(m_synth.get(), Root(), SymbolOf(ctIntArray, false), 0, 0);
    Root()->GetContents()->AddInst(reader);
    Link(split, 1, reader, 0);
    const std::vector<int>* red = reader->GetInput(0)->R2L_GetIntArray(1);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(*red, (std::vector<int>{255, 0, 0, 10}));
    EXPECT_EQ(*split->R2L_GetIntArray(0, 0), (std::vector<int>{255, 255, 255, 128}));
    EXPECT_EQ(*split->R2L_GetIntArray(0, 3), (std::vector<int>{0, 0, 255, 30}));
    EXPECT_EQ(split->R2L_GetIntArray(0, 4), nullptr);

    // The reverse component builds nothing, whatever it is given.
    auto* join = Add<CInstARGBtoBitmap>(175);
    Int(join, 0, 2);
    Int(join, 1, 2);
    Link(split, 0, join, 2);
    Trigger(join, 6);
    EXPECT_EQ(join->R2L_GetKvBitmap(0, 0), nullptr);
    EXPECT_FALSE(join->TriggerOnNewLink(0));
}

} // namespace
} // namespace bitmaptest

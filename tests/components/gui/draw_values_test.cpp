// Pen, Font and StringFormat keyword rules, family resolution, areas and colours.
#include <gtest/gtest.h>

#include "catalogue/component_factory.h"
#include "draw_fixture.h"
#include "platform/base/archive.h"

namespace drawtest {
namespace {

// One row for the keyword parsers, which turn a text into the integer of a style, flag set or
// alignment.
struct TextCase {
    const char* text;
    int expected;
};

TEST(DrawKeywords, PenStyleComparesWholeTexts) {
    // Case is ignored, but the text must match as a whole: "dash dot" gives 0 rather than 3, and
    // the leading blank in " dash" is not trimmed. Numbers are compared as texts as well, so "2"
    // is dotted while "02" is unknown and falls back to 0, solid.
    const TextCase cases[] = {{"dashdot", 3}, {"DashDot", 3},    {"dash dot", 0}, {"dash", 1},
                              {"DOT", 2},     {"dashdotdot", 4}, {"2", 2},        {"02", 0},
                              {"", 0},        {"solid", 0},      {" dash", 0}};
    for (const TextCase& c : cases)
        EXPECT_EQ(ParsePenStyle(c.text), c.expected) << c.text;
}

TEST(DrawKeywords, SearchedTextsTakeNumbersBeforeKeywords) {
    // Here keywords are searched for inside the text and their bits combined: bold 1 and italic 2
    // make 3, underline 4 and strike 8 make 12. A leading number other than 0 wins, so "3
    // underline" stays 3 without the 4. A leading 0 does not count as a number, which is why "0
    // bold" still gives 1.
    const TextCase font[] = {{"bold italic", 3}, {"12", 12},    {"", 0},      {"Underline,STRIKE", 12},
                             {"3 underline", 3}, {"0 bold", 1}, {"normal", 0}};
    for (const TextCase& c : font)
        EXPECT_EQ(ParseFontStyle(c.text), c.expected) << c.text;
    // No-wrap is 4096 and vertical is 2, so the two words together make 4098.
    const TextCase flags[] = {{"nowrap vertical", 4098}, {"righttoleft", 1}, {"4096", 4096}, {"", 0}};
    for (const TextCase& c : flags)
        EXPECT_EQ(ParseFormatFlags(c.text), c.expected) << c.text;
    // "Center right" gives 1, so the centre keyword has to be tested before the right one. Both
    // spellings of centre are accepted.
    const TextCase horz[] = {{"right", 2}, {"centre", 1}, {"Center right", 1}, {"2", 2}, {"far", 2},
                             {"left", 0},  {"", 0}};
    for (const TextCase& c : horz)
        EXPECT_EQ(ParseHorzAlignment(c.text), c.expected) << c.text;
    // The vertical words differ from the horizontal ones, but "far" and plain numbers work for
    // both.
    const TextCase vert[] = {{"down", 2}, {"bottom", 2}, {"CENTRE", 1}, {"far", 2}, {"top", 0}, {"1", 1}};
    for (const TextCase& c : vert)
        EXPECT_EQ(ParseVertAlignment(c.text), c.expected) << c.text;
}

TEST(DrawKeywords, FamiliesResolveAgainstInstalledFacesAndAlternatives) {
    // The face itself is tried first, then the comma-separated alternatives from left to right,
    // then Arial. Blanks around a name are dropped and empty entries skipped: " Tahoma " resolves
    // to Tahoma, and Arial Black after it is not reached. The last row shows that an installed
    // face beats its alternatives.
    struct Case {
        const char* face;
        const char* alternatives;
        const char* expected;
    } cases[] = {
        {"Courier New", "", "Courier New"},
        {"No Such Face 41", "Missing Too 41 ,  Tahoma ,Arial Black", "Tahoma"},
        {"No Such Face 41", "", "Arial"},
        {"No Such Face 41", "Missing Too 41,,", "Arial"},
        {"", "", "Arial"},
        {"Liberation Mono", "Tahoma", "Liberation Mono"},
    };
    // The rows rest on Courier New, Tahoma and Liberation Mono being found where the tests run,
    // and on the names ending in 41 being absent.
    for (const Case& c : cases)
        EXPECT_STREQ(ResolveFamilyName(c.face, c.alternatives).GetString(), c.expected) << c.face;
}

TEST(DrawKeywords, TheComponentsAreRegisteredWithTheFactory) {
    // Registration has to come first, as the loop below only asks whether each class name is
    // known.
    RegisterGuiComponents();
    // The names are the class names as strings, so renaming a component class means changing its
    // entry here too.
    for (const char* name : {"CInstPen",
                             "CInstFont",
                             "CInstStringFormat",
                             "CInstFloatToArea",
                             "CInstAreaToFloat",
                             "CInstTSwitchArea",
                             "CInstAreaAdd",
                             "CInstIntToColour",
                             "CInstColourToInt",
                             "CInstLSwitchColour",
                             "CInstFillLinearGradRect",
                             "CInstFillRadialGradRect",
                             "CInstDrawLine",
                             "CInstDrawRect",
                             "CInstDrawFRect",
                             "CInstDrawEllipse",
                             "CInstDrawFEllipse",
                             "CInstDrawRRect",
                             "CInstDrawFRRect",
                             "CInstDrawArc",
                             "CInstDrawText",
                             "CInstSmooth",
                             "CInstDrawScale",
                             "CInstDrawRotate",
                             "CInstDrawTranslate",
                             "CInstDrawClip",
                             "CInstDrawLoop"})
        EXPECT_TRUE(IsComponentClassRegistered(name)) << name;
}

using DrawValueTest = DrawTest;

TEST_F(DrawValueTest, PenWidthColourAndStyle) {
    // The thickness is in grid units and the scale in pixels per grid unit, so the expected width
    // is their product: 0.5 * 8 = 4. A thickness of zero or less is replaced by 0.2 grid units,
    // hence 0.2 * 8 = 1.6 in the second and third rows.
    struct Case {
        float thickness;
        float scale;
        const char* style;
        float width;
        gfx::DashStyle dash;
    } cases[] = {
        {0.5f, 8, "", 4.0f, gfx::DashStyle::Solid},
        {0.0f, 8, "dashdot", 1.6f, gfx::DashStyle::DashDot},
        {-1.0f, 8, "DOT", 1.6f, gfx::DashStyle::Dot},
        {1.0f, 16, "dash dot", 16.0f, gfx::DashStyle::Solid},
    };
    for (const Case& c : cases) {
        auto* pen = Make<CInstPen>(214);
        CConst* colour = Const(kConstColour);
        // An alpha of 0x80 rather than 0xFF shows that the pen keeps the transparency of its
        // colour.
        colour->m_colour = 0x80102030u;
        Link(m_module, colour, 0, pen, 0);
        Float(pen, 1, c.thickness);
        Text(pen, 2, c.style);
        const gfx::Pen* p = pen->R2L_GetPen(1, c.scale, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->GetWidth(), c.width) << c.thickness;
        EXPECT_EQ(p->GetDashStyle(), c.dash) << c.style;
        EXPECT_EQ(p->GetColor().GetValue(), 0x80102030u);
    }
    // Nothing linked: a solid opaque black pen of 0.2 grid units.
    auto* bare = Make<CInstPen>(214);
    const gfx::Pen* p = bare->R2L_GetPen(1, 10, 0);
    EXPECT_EQ(p->GetColor().GetValue(), 0xFF000000u);
    EXPECT_FLOAT_EQ(p->GetWidth(), 2.0f);
    // The pull hands out the component's own m_pen, so a caller must neither free the pointer nor
    // use it after pulling again. From here on the test leaves `p` alone.
    const gfx::Pen* again = bare->R2L_GetPen(2, 10, 0);
    EXPECT_EQ(again, bare->m_pen.get()) << "owned until the next pull";
}

TEST_F(DrawValueTest, ValueChangesGoOnWithTheirTriggerId) {
    auto* pen = Make<CInstPen>(214);
    CInstIntToColour* colour = ColourTo(pen, 0, gfx::Color(255, 1, 2, 3));
    CListener* below = Listen(pen, 0);
    auto* font = Make<CInstFont>(215);
    CListener* fontBelow = Listen(font, 0);
    auto* format = Make<CInstStringFormat>(216);
    CListener* formatBelow = Listen(format, 0);

    // Walks back from the green input to the Int constant feeding it and sends from there. The id
    // has to pass through two components, Int to Colour and then the pen, before the listener logs
    // it.
    colour->GetInput(2)->GetLink(0)->GetOutput()->L2R_TriggerId(77);
    // Font and format are triggered directly, at an input other than 0, to show that a change on a
    // later input is sent on as well.
    font->L2R_TriggerId(78, 2);
    format->L2R_TriggerId(79, 1);
    // Comparing the whole vector also proves that each change arrives exactly once.
    EXPECT_EQ(below->m_ids, std::vector<int>{77});
    EXPECT_EQ(fontBelow->m_ids, std::vector<int>{78});
    EXPECT_EQ(formatBelow->m_ids, std::vector<int>{79});
}

TEST_F(DrawValueTest, FontFamilySizeAndStyle) {
    auto* font = Make<CInstFont>(215);
    CConst* face = Text(font, 0, "No Such Face 41");
    // Two grid units at the scale of 8 used below make 16 pixels.
    CConst* size = Float(font, 1, 2.0f);
    Text(font, 2, "bold italic");
    // The first alternative is missing as well, so the search has to go on to the second and drop
    // the blank before it.
    CConst* alternatives = Text(font, 3, "Missing Too 41, Courier New");

    const gfx::Font* f = font->R2L_GetFont(1, 8, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetFamilyName().GetString(), "Courier New");
    EXPECT_FLOAT_EQ(f->GetSize(), 16.0f);
    EXPECT_EQ(f->GetUnit(), gfx::Unit::Pixel);
    // Bold is 1 and italic is 2, giving 3.
    EXPECT_EQ(f->GetStyle(), 3);

    // The sources are changed without sending anything, so the next pull has to read its inputs
    // again instead of returning the earlier font.
    alternatives->m_text = "";
    face->m_text = "Another Missing 41";
    size->m_float = -1.0f;
    f = font->R2L_GetFont(2, 8, 0);
    EXPECT_STREQ(f->GetFamilyName().GetString(), "Arial");
    EXPECT_FLOAT_EQ(f->GetSize(), 8.0f) << "no size: one grid unit";

    // Tahoma is pulled once before the face is emptied; the component keeps the last name that was
    // not empty and does not fall back to Arial.
    face->m_text = "Tahoma";
    EXPECT_STREQ(font->R2L_GetFont(3, 8, 0)->GetFamilyName().GetString(), "Tahoma");
    face->m_text = "";
    EXPECT_STREQ(font->R2L_GetFont(4, 8, 0)->GetFamilyName().GetString(), "Tahoma")
        << "empty face keeps the last";

    // With nothing linked there is no earlier face to keep, so Arial is used, at one grid unit: 12
    // pixels at scale 12.
    auto* bare = Make<CInstFont>(215);
    f = bare->R2L_GetFont(5, 12, 0);
    EXPECT_STREQ(f->GetFamilyName().GetString(), "Arial");
    EXPECT_FLOAT_EQ(f->GetSize(), 12.0f);
    EXPECT_EQ(f->GetStyle(), 0);
}

TEST_F(DrawValueTest, StringFormatFromTexts) {
    auto* format = Make<CInstStringFormat>(216);
    Text(format, 0, "nowrap vertical");
    Text(format, 1, "right");
    Text(format, 2, "down");
    const gfx::StringFormat* f = format->R2L_GetStringFormat(1, 0);
    ASSERT_NE(f, nullptr);
    // 4096 for nowrap plus 2 for vertical.
    EXPECT_EQ(f->GetFormatFlags(), 4098);
    // "right" and "down" both end up as Far, one along the line and the other across the lines.
    EXPECT_EQ(f->GetAlignment(), gfx::StringAlignment::Far);
    EXPECT_EQ(f->GetLineAlignment(), gfx::StringAlignment::Far);

    auto* bare = Make<CInstStringFormat>(216);
    f = bare->R2L_GetStringFormat(2, 0);
    EXPECT_EQ(f->GetFormatFlags(), 0);
    EXPECT_EQ(f->GetAlignment(), gfx::StringAlignment::Near);
    EXPECT_EQ(f->GetLineAlignment(), gfx::StringAlignment::Near);

    // 7 is read as a number but lies outside the three alignments, so it becomes Near. The
    // vertical text beside it is still honoured, so one bad input does not spoil the other.
    auto* odd = Make<CInstStringFormat>(216);
    Text(odd, 1, "7");
    Text(odd, 2, "centre");
    f = odd->R2L_GetStringFormat(3, 0);
    EXPECT_EQ(f->GetAlignment(), gfx::StringAlignment::Near) << "no such alignment";
    EXPECT_EQ(f->GetLineAlignment(), gfx::StringAlignment::Center);
}

TEST_F(DrawValueTest, IntToColourWrapsBytesAndColourToIntSplits) {
    // Only the low byte of each input counts. 300 is 256 + 44 and leaves 0x2C, -1 leaves 0xFF and
    // 128 is 0x80, which gives 0x2CFF0080. In the second row 256 and -256 both leave 0 and 257
    // leaves 1.
    struct Case {
        int in[4];
        gfx::ARGB out;
    } cases[] = {
        {{300, -1, 0, 128}, 0x2CFF0080u},
        {{255, 256, 257, -256}, 0xFF000100u},
        {{0, 0, 0, 0}, 0x00000000u},
    };
    for (const Case& c : cases) {
        auto* k = Make<CInstIntToColour>(64);
        for (int i = 0; i < 4; ++i)
            Int(k, i, c.in[i]);
        auto* split = Make<CInstColourToInt>(223);
        Link(m_module, k, 0, split, 0);
        const gfx::ARGB* argb = k->R2L_GetColor(1, 0);
        ASSERT_NE(argb, nullptr);
        EXPECT_EQ(*argb, c.out);
        // Output 0 is alpha in the top byte and output 3 is blue in the lowest, so the shift runs
        // 24, 16, 8, 0.
        for (int out = 0; out < 4; ++out)
            EXPECT_EQ(split->R2L_GetInt(2, out), int((c.out >> (24 - 8 * out)) & 0xFF));
        // An output index past the last one answers 0 instead of reading beyond the colour.
        EXPECT_EQ(split->R2L_GetInt(2, 4), 0);
    }
    auto* lonely = Make<CInstColourToInt>(223);
    for (int out = 0; out < 4; ++out)
        EXPECT_EQ(lonely->R2L_GetInt(3, out), 0);
    // An unlinked Int to Colour still returns a colour, transparent black, and not null.
    auto* unlinked = Make<CInstIntToColour>(64);
    EXPECT_EQ(*unlinked->R2L_GetColor(4, 0), 0u);
}

TEST_F(DrawValueTest, ColourSwitchFollowsTheLastInputOncePerWave) {
    auto* sw = Make<CInstLSwitchColour>(404);
    // Bare constants, linked by hand: the order of the two links matters, since the later one
    // leaves input 1 as the last input used.
    CConst* a = Const(kConstColour);
    CConst* b = Const(kConstColour);
    a->m_colour = 0xFF0000AAu;
    b->m_colour = 0xFF0000BBu;
    Link(m_module, a, 0, sw, 0);
    Link(m_module, b, 0, sw, 1);
    CListener* below = Listen(sw, 0);
    EXPECT_EQ(sw->m_colour, 0xFF0000BBu) << "the new link's wave came through input 1";

    // As loaded, before any wave: the first pull takes the saved input and keeps it.
    sw->m_lastWaveId = -1;
    sw->m_lastInput = 0;
    EXPECT_EQ(*sw->R2L_GetColor(10, 0), 0xFF0000AAu);
    // The source changes but sends nothing, so the switch has no reason to read it again.
    a->m_colour = 0xFF0000A1u;
    EXPECT_EQ(*sw->R2L_GetColor(11, 0), 0xFF0000AAu) << "cached after the first pull";

    // A wave at input 1 makes it the current input and reads its colour at that moment.
    sw->L2R_TriggerId(20, 1);
    EXPECT_EQ(sw->m_colour, 0xFF0000BBu);
    // The source gets a new colour so that a wrongly repeated read would show up: the switch must
    // stay at BB and not move to B2.
    b->m_colour = 0xFF0000B2u;
    sw->L2R_TriggerId(20, 1);
    EXPECT_EQ(sw->m_colour, 0xFF0000BBu) << "the same wave again at input 1";
    // A wave counts as a repeat only if both id and input match. Id 20 at input 0 is therefore
    // taken, and it picks up A1, the value set earlier without a send.
    sw->L2R_TriggerId(20, 0);
    EXPECT_EQ(sw->m_colour, 0xFF0000A1u) << "the same wave at input 0 is new";
    // Three triggers, two sends: the repeated one was dropped.
    EXPECT_EQ(below->m_ids, (std::vector<int>{20, 20}));

    // No colour: nothing changes, nothing is sent.
    a->m_colour.reset();
    sw->L2R_TriggerId(21, 0);
    EXPECT_EQ(sw->m_colour, 0xFF0000A1u);
    EXPECT_EQ(below->m_ids.size(), 2u);

    // The record is the last input; after loading, the colour comes from that input once.
    sw->L2R_TriggerId(22, 1);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        sw->SaveData(ar);
    }
    // One byte for the input index; the colour itself is not stored.
    EXPECT_EQ(file.GetLength(), 1u);
    file.SeekToBegin();
    auto* loaded = Make<CInstLSwitchColour>(404);
    // The links are made before loading because AfterLoad pulls the colour through them.
    Link(m_module, a, 0, loaded, 0);
    Link(m_module, b, 0, loaded, 1);
    {
        CArchive ar(&file, CArchive::load);
        loaded->LoadData(ar, 1);
    }
    EXPECT_EQ(loaded->m_lastInput, 1);
    loaded->AfterLoad();
    // Input 0 has no colour at this point, so B2 can only have come from the saved input 1.
    EXPECT_EQ(loaded->m_colour, 0xFF0000B2u);
}

TEST_F(DrawValueTest, AreaComponentsWithMissingAreas) {
    // Union of two areas, of one (the producer's own), of none.
    auto* u = Make<CInstAreaAdd>(133);
    EXPECT_EQ(u->R2L_GetArea(1, 0), nullptr);
    CConst* second = Const(kConstArea);
    second->m_area = Area{8, 2, 4, 10};
    Link(m_module, second, 0, u, 1);
    // With a single area present the producer's pointer is passed on, which is why the address is
    // compared and not the numbers.
    EXPECT_EQ(u->R2L_GetArea(2, 0), &*second->m_area);
    CConst* first = Const(kConstArea);
    first->m_area = Area{0, 0, 10, 5};
    Link(m_module, first, 0, u, 0);
    const Area* both = u->R2L_GetArea(3, 0);
    // With two areas the result lives in the component's own m_area and is overwritten by later
    // unions.
    ASSERT_EQ(both, &u->m_area);
    // The first area spans 0 to 10 across and 0 to 5 down, the second 8 to 12 and 2 to 12. The
    // union therefore starts at 0, 0 and reaches 12, 12.
    EXPECT_EQ((std::vector<float>{both->x, both->y, both->width, both->height}),
              (std::vector<float>{0, 0, 12, 12}));
    // The left edge is 5 and the right edge 5 - 10 = -5. The smaller left edge is min(5, 8) = 5
    // and the larger right edge max(-5, 12) = 12, so the width is 7.
    first->m_area = Area{5, 5, -10, 1};
    both = u->R2L_GetArea(4, 0);
    EXPECT_FLOAT_EQ(both->x, 5.0f) << "negative widths are not normalised";
    EXPECT_FLOAT_EQ(both->width, 7.0f);
    CListener* unionBelow = Listen(u, 0);
    // The same id arrives at both inputs, as when one source feeds both, and must be sent on only
    // once.
    u->L2R_TriggerId(30, 0);
    u->L2R_TriggerId(30, 1);
    EXPECT_EQ(unionBelow->m_ids, std::vector<int>{30});

    // Area To Float: zeros with nothing linked, then the last area received.
    auto* split = Make<CInstAreaToFloat>(130);
    // The loop runs one past the last output to check that index 4 answers 0 too.
    for (int out = 0; out < 5; ++out)
        EXPECT_EQ(split->R2L_GetFloat(5, out), 0.0f);
    CConst* source = Const(kConstArea);
    source->m_area = Area{1, 2, 3, 4};
    Link(m_module, source, 0, split, 0);
    // Output 3 is the height. The listener pulls it during the wave, so the new area must be
    // stored before anything is sent.
    CListener* heightBelow = Listen(split, 3);
    split->L2R_TriggerId(31, 0);
    EXPECT_EQ(heightBelow->m_values, std::vector<float>{4.0f});
    // The source now answers null, and the outputs keep splitting the last area they had: y is
    // still 2.
    source->m_area.reset();
    EXPECT_FLOAT_EQ(split->R2L_GetFloat(6, 1), 2.0f);

    // Sample and hold: only input 1 samples; an unlinked area input sends the held area again.
    auto* hold = Make<CInstTSwitchArea>(129);
    CListener* holdBelow = Listen(hold, 0);
    hold->L2R_TriggerId(40, 1);
    EXPECT_EQ(holdBelow->m_ids, std::vector<int>{40});
    EXPECT_FLOAT_EQ(hold->R2L_GetArea(41, 0)->width, 0.0f);
    // The value set here must not show until input 1 is triggered, whatever making the link sends
    // to input 0.
    CConst* held = Const(kConstArea);
    held->m_area = Area{9, 8, 7, 6};
    Link(m_module, held, 0, hold, 0);
    hold->L2R_TriggerId(42, 0);
    EXPECT_FLOAT_EQ(hold->R2L_GetArea(43, 0)->x, 0.0f) << "input 0 does not sample";
    hold->L2R_TriggerId(44, 1);
    // Triggering with no area to sample leaves the held one in place, x still 9, and passes the id
    // on regardless.
    held->m_area.reset();
    hold->L2R_TriggerId(45, 1);
    EXPECT_FLOAT_EQ(hold->R2L_GetArea(46, 0)->x, 9.0f);
    // 42 is absent because a trigger at input 0 neither samples nor sends.
    EXPECT_EQ(holdBelow->m_ids, (std::vector<int>{40, 44, 45}));

    // Float to Area: unlinked inputs read 0.
    auto* make = Make<CInstFloatToArea>(54);
    // Only the width input is fed; x, y and height have to come out as 0.
    Float(make, 2, 5.5f);
    const Area* made = make->R2L_GetArea(47, 0);
    EXPECT_EQ((std::vector<float>{made->x, made->y, made->width, made->height}),
              (std::vector<float>{0, 0, 5.5f, 0}));
}

} // namespace
} // namespace drawtest

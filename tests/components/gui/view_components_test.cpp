// Grid/pixel converters on the default zoom, View Size and View Area under a Module GUI, and Is
// Key Pressed over the text rules with the key state set by the test.
#include <gtest/gtest.h>

#include "common/app_options.h"
#include "components/gui/view/view_components.h"
#include "draw_fixture.h"
#include "platform/ui/keyboard.h"

namespace drawtest {
namespace {

// SetUp gives the symbols used here their connectors and puts two pieces of shared state into a
// known condition: the key state and the default zoom in the application options. TearDown puts
// the zoom back and clears the keys, so neither leaks into another test.
class ViewComponentsTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Connectors(422, {ctFloat}, {ctFloat});
        Connectors(424, {ctFloat}, {ctFloat});
        Connectors(423, {ctArea}, {ctArea});
        Connectors(425, {ctArea}, {ctArea});
        Connectors(421, {ctView}, {ctFloat, ctFloat});
        Connectors(420, {ctView}, {ctArea});
        Connectors(253, {ctString}, {ctBoolean});
        ui::ClearKeyState();
        // Saved before it is overwritten, since the options object outlives the test.
        m_savedZoom = GetAppOptions()->m_defaultZoom;
        GetAppOptions()->m_defaultZoom = 8.0f;
    }
    void TearDown() override {
        GetAppOptions()->m_defaultZoom = m_savedZoom;
        ui::ClearKeyState();
        DrawTest::TearDown();
    }
    float m_savedZoom = 8.0f;
};

// At default zoom 8 a grid value of 2.5 becomes 20 pixels and 20 pixels become 2.5 again. The area
// {1, 2, 3, 4} becomes {8, 16, 24, 32}, and the second converter brings it back.
TEST_F(ViewComponentsTest, ConvertersUseTheDefaultZoomNotTheWindowZoom) {
    auto* toPixel = Make<CInstGridPixel>(422, true);
    auto* toGrid = Make<CInstGridPixel>(424, false);
    Float(toPixel, 0, 2.5f);
    Float(toGrid, 0, 20.0f);
    auto* areaToPixel = Make<CInstGridPixelArea>(423, true);
    auto* areaToGrid = Make<CInstGridPixelArea>(425, false);
    // The link below picks up the last component in the module's contents as its source, so
    // nothing may be added between these two statements.
    Const(kConstArea)->m_area = Area{1, 2, 3, 4};
    Link(m_module, m_module->GetContents()->GetInst(m_module->GetContents()->GetInstCount() - 1), 0,
         areaToPixel, 0);
    Link(m_module, areaToPixel, 0, areaToGrid, 0);

    // Three window zooms must all give the same answers, because the converters work from the
    // default zoom.
    for (float windowZoom : {8.0f, 16.0f, 3.0f}) {
        m_module->m_fZoom = windowZoom;
        EXPECT_FLOAT_EQ(toPixel->R2L_GetFloat(1, 0), 20.0f);
        EXPECT_FLOAT_EQ(toGrid->R2L_GetFloat(1, 0), 2.5f);
        const Area* px = areaToPixel->R2L_GetArea(1, 0);
        EXPECT_EQ(px->x, 8);
        EXPECT_EQ(px->y, 16);
        EXPECT_EQ(px->width, 24);
        EXPECT_EQ(px->height, 32);
        const Area* back = areaToGrid->R2L_GetArea(1, 0);
        EXPECT_FLOAT_EQ(back->x, 1);
        EXPECT_FLOAT_EQ(back->height, 4);
    }
    // The pull below repeats id 1, so the converter has to work out 2.5 * 10 = 25 afresh and may
    // not hold on to an answer by its id.
    GetAppOptions()->m_defaultZoom = 10.0f;
    EXPECT_FLOAT_EQ(toPixel->R2L_GetFloat(1, 0), 25.0f);

    auto* lone = Make<CInstGridPixelArea>(425, false);
    const Area* zero = lone->R2L_GetArea(1, 0);
    ASSERT_NE(zero, nullptr) << "an unlinked Area converter gives a zero Area";
    EXPECT_EQ(zero->width, 0);
}

// Three calls leave two entries at the listener: the repeated id is dropped, and id + 1 counts as
// a new wave.
TEST_F(ViewComponentsTest, ConverterPassesAWaveOnOnce) {
    auto* toPixel = Make<CInstGridPixel>(422, true);
    CListener* l = Listen(toPixel, 0);
    const int id = m_synth->NextTriggerId();
    toPixel->L2R_TriggerId(id, 0);
    toPixel->L2R_TriggerId(id, 0); // a second link in the same wave
    toPixel->L2R_TriggerId(id + 1, 0);
    EXPECT_EQ(l->m_ids, (std::vector<int>{id, id + 1}));
}

TEST_F(ViewComponentsTest, ViewSizeAndAreaAskTheViewAbove) {
    auto* size = Make<CInstViewSize>(421);
    auto* area = Make<CInstViewArea>(420);
    // Without a link the size answers 0 while the area answers null, so a caller of View Area has
    // to check the pointer.
    EXPECT_EQ(size->R2L_GetFloat(1, 0), 0.0f) << "linked to nothing";
    EXPECT_EQ(area->R2L_GetArea(1, 0), nullptr);

    Link(m_module, m_gui, 0, size, 0);
    Link(m_module, m_gui, 0, area, 0);
    const Area* a = area->R2L_GetArea(m_synth->NextTriggerId(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(size->R2L_GetFloat(m_synth->NextTriggerId(), 0), a->width);
    EXPECT_FLOAT_EQ(size->R2L_GetFloat(m_synth->NextTriggerId(), 1), a->height);
    EXPECT_GT(a->width, 0.0f);

    CListener* w = Listen(size, 0);
    CListener* h = Listen(size, 1);
    // One change of the view leaves as two waves. Their ids are compared with each other and not
    // with the 1 passed in, because each output sends under its own id.
    size->L2R_ViewAreaChanged(1, 0);
    ASSERT_EQ(w->m_ids.size(), 1u);
    ASSERT_EQ(h->m_ids.size(), 1u);
    EXPECT_NE(w->m_ids[0], h->m_ids[0]) << "each output with its own trigger id";
    EXPECT_LT(w->m_ids[0], h->m_ids[0]) << "width first";
}

// A text that reads as a number other than 0 is the key code itself, so "1" is code 1 and "  42x"
// is 42. Otherwise key names such as "ctrl" count, then the first character: "F5" gives 70, the
// letter F, not 116. "0" ends up at 48 - 256 = -208, which reads no key, while "+" gives 443 - 256
// = 187.
TEST_F(ViewComponentsTest, KeyTextRules) {
    struct Case {
        const char* text;
        int code; // the key the text reads; 0 or below reads nothing
    } cases[] = {{"65", 65},        {"a", 65},       {"A", 65},           {"Control key", 17},
                 {"LCTRL", 17},     {"ctrl", 17},    {"right shift", 16}, {"Alt", 18},
                 {"1", 1},          {"0", 48 - 256}, {" ", 32 - 256},     {"F5", 70},
                 {"-5", -5},        {"", 0},         {"  42x", 42},       {"+", 0x1BB - 256 + 0},
                 {"\x01", -1 - 256}};
    for (const Case& c : cases)
        EXPECT_EQ(KeyCodeOfText(c.text), c.code) << '"' << c.text << '"';

    auto* key = Make<CInstIsKeyPressed>(253);
    CConst* text = Text(key, 0, "a");
    const struct {
        const char* text;
        int down;
        bool pressed;
    } reads[] = {{"a", 65, true},    {"a", 66, false},  {"65", 65, true}, {"shift", 16, true},
                 {"1", 1, true},     {"0", 48, false},  {" ", 32, false}, {"F5", 70, true},
                 {"F5", 116, false}, {"-5", 65, false}, {"", 65, false},  {"+", 187, true}};
    for (const auto& r : reads) {
        // Cleared on each round, so r.down is the only key held when the component is asked.
        ui::ClearKeyState();
        ui::SetKeyDown(r.down, true);
        // The text changes in place and the pull repeats id 1, so both the text and the key state
        // must be read anew on each pull.
        text->m_text = r.text;
        EXPECT_EQ(key->R2L_GetBoolean(1, 0), r.pressed) << '"' << r.text << "\" with " << r.down << " down";
    }
}

// Unlike View Size, this component hands the incoming id on unchanged: 77 in, 77 out.
TEST_F(ViewComponentsTest, KeyPressedPassesTheWaveOn) {
    auto* key = Make<CInstIsKeyPressed>(253);
    CListener* l = Listen(key, 0);
    key->L2R_TriggerId(77, 0);
    EXPECT_EQ(l->m_ids, std::vector<int>{77});
}

} // namespace
} // namespace drawtest

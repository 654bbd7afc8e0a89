// The zoom slider's value mapping, snapping and mouse, and the active toolbar with its Developer
// Mode button.
#include <cmath>

#include "common/app_options.h"
#include "controls_fixture.h"
#include "editor/controls/active_toolbar.h"
#include "editor/editor_fixture.h"

namespace controlstest {
namespace {

using editortest::App;

// Tests the zoom slider alone and then inside the active toolbar, together with the toolbar
// button. Mouse handlers are called directly, and an owner window keeps copies of the notification
// records for the tests to read. The slider holds a position from 0 to 1 and derives the value
// from it; in the toolbar its notification sets the model's zoom, and the model's zoom in turn
// places the knob. Both fixtures change an application option and restore it, since the options
// are shared with other tests.
class SliderTest : public ::testing::Test {
protected:
    // App() comes before the first use of the options. The default zoom is fixed at 8 because the
    // tick, the snapping and the double click depend on it.
    void SetUp() override {
        App();
        m_savedZoom = GetAppOptions()->m_defaultZoom;
        GetAppOptions()->m_defaultZoom = 8;
        m_owner.Create(nullptr, RECT{0, 0, 300, 40});
        // The last argument is the control's id, which comes back as idFrom in the notifications.
        ASSERT_TRUE(m_slider.Create(&m_owner, RECT{0, 0, 242, 24}, 7));
        m_slider.SetRange(1, 200, 0.01f);
        m_slider.SetEnabled(true);
    }
    void TearDown() override {
        m_slider.DestroyWindow();
        m_owner.DestroyWindow();
        GetAppOptions()->m_defaultZoom = m_savedZoom;
    }
    RECT Client() const {
        RECT r{};
        m_slider.GetClientRect(&r);
        return r;
    }
    // Worked out anew on each call, because the knob moves with the value.
    POINT KnobCentre() const {
        const RECT k = m_slider.KnobRect(Client());
        return POINT{(k.left + k.right) / 2, (k.top + k.bottom) / 2};
    }
    // A press on the knob and a move to x on the track's row.
    void DragTo(int x) {
        // The knob's place is read once, before the press, so the move and the release stay on the
        // same row even when the knob has moved.
        const POINT down = KnobCentre();
        m_slider.OnLButtonDown(MK_LBUTTON, down);
        m_slider.OnMouseMove(MK_LBUTTON, POINT{x, down.y});
        m_slider.OnLButtonUp(0, POINT{x, down.y});
    }

    float m_savedZoom = 8;
    // Declared before the slider, so it is destroyed after it.
    CNotifyRecorder<NMSLIDERVALUE> m_owner;
    CKvSlider m_slider;
};

TEST_F(SliderTest, ValueAndPositionMapLogarithmically) {
    // The rows follow value = min + (max - min) * (100^pos - 1) / 99. At 0.5 the power is 10, so
    // 0..99 gives 9 and 1..200 gives about 19.09. At 0.25 it is the root of 10, so 1..15 gives
    // about 1.306, which also shows that the value is not rounded to the step of 1.
    struct Case {
        float min, max, step, pos, value;
    } const cases[] = {
        {1, 200, 0.01f, 0.0f, 1.0f},
        {1, 200, 0.01f, 1.0f, 200.0f},
        {1, 200, 0.01f, 0.5f, 1 + 199.0f * 9 / 99},
        {0, 99, 1, 0.5f, 9.0f},
        {1, 15, 1, 0.25f, 1 + 14 * (std::sqrt(10.0f) - 1) / 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.pos);
        m_slider.SetRange(c.min, c.max, c.step);
        // The position is written directly to test the way from position to value. ValueToPos and
        // SetValue then test the way back.
        m_slider.m_fPos = c.pos;
        EXPECT_NEAR(m_slider.GetValue(), c.value, 1e-3f);
        EXPECT_NEAR(m_slider.ValueToPos(c.value), c.pos, 1e-5f);
        m_slider.SetValue(c.value);
        EXPECT_NEAR(m_slider.m_fPos, c.pos, 1e-5f);
    }
    // Values beyond the range keep the knob on the track.
    m_slider.SetRange(1, 200, 0.01f);
    m_slider.SetValue(1000);
    EXPECT_EQ(m_slider.m_fPos, 1.0f);
    m_slider.SetValue(-50);
    EXPECT_EQ(m_slider.m_fPos, 0.0f);
    // SetLinear takes a position, not a value, and is held to 0..1 as well.
    m_slider.SetLinear(-3);
    EXPECT_EQ(m_slider.m_fPos, 0.0f);
}

TEST_F(SliderTest, RangeGivenBackwardsIsNormalised) {
    // The constructor and SetRange both have to put the ends in order, so each is tried. GetRange
    // must come out positive.
    CKvSlider built(15, 1, 1);
    EXPECT_EQ(built.m_fMin, 1);
    EXPECT_EQ(built.m_fMax, 15);
    m_slider.SetRange(200, 1, 0.01f);
    EXPECT_EQ(m_slider.m_fMin, 1);
    EXPECT_EQ(m_slider.m_fMax, 200);
    EXPECT_EQ(m_slider.GetRange(), 199);
}

TEST_F(SliderTest, ZeroRangeOrStepIsHarmless) {
    struct Case {
        float min, max, step;
    } const cases[] = {{5, 5, 1}, {1, 200, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " step " << c.step);
        m_slider.SetRange(c.min, c.max, c.step);
        // Starts the knob in the middle, so that its move to the left end can be seen.
        m_slider.m_fPos = 0.5f;
        m_slider.SetValue(100);
        EXPECT_EQ(m_slider.m_fPos, 0.0f) << "the knob goes to the left end";
        // Going from a value to a position divides by the range, so an empty range could otherwise
        // leave a position that is not a number.
        EXPECT_FALSE(std::isnan(m_slider.GetValue()));
        m_slider.m_fPos = 0.5f;
        const RECT t = CKvSlider::TrackRect(Client());
        // The target is well away from the middle, so a drag that took effect would show.
        DragTo(t.right - 10);
        EXPECT_EQ(m_slider.m_fPos, 0.5f) << "a drag leaves the position";
    }
}

TEST_F(SliderTest, DragNotifiesAndSnapsToTheDefaultTick) {
    const RECT client = Client();
    const RECT t = CKvSlider::TrackRect(client);
    const int tick = m_slider.DefaultTickX(client);
    // The tick must lie more than 3 pixels inside the track, or the drags around it would leave
    // the track. For 8 in 1..200 the position is about 0.33: 7 / 199 * 99 + 1 is about 4.48, and
    // half its base-10 logarithm is 0.326.
    ASSERT_GT(tick, t.left + 3);
    ASSERT_LT(tick, t.right - 3);

    // Far from the tick the position follows the pointer linearly.
    DragTo(t.left + (t.right - t.left) * 3 / 4);
    // One record for the whole press, move and release.
    ASSERT_EQ(m_owner.m_records.size(), 1u);
    EXPECT_NEAR(m_slider.m_fPos, 0.75f, 0.01f);
    EXPECT_NEAR(m_owner.m_records.back().value, m_slider.GetValue(), 1e-4f);
    EXPECT_EQ(m_owner.m_records.back().hdr.idFrom, 7u);
    EXPECT_EQ(m_owner.m_records.back().hdr.code, 1u);
    EXPECT_FALSE(m_slider.m_bDragging);

    for (int dx : {-2, 0, 2}) {
        SCOPED_TRACE(dx);
        // Moves the knob away from the tick first, so that each drag has to come back to it.
        m_slider.SetValue(150);
        DragTo(tick + dx);
        EXPECT_NEAR(m_owner.m_records.back().value, 8.0f, 1e-3f) << "lands exactly on the default zoom";
    }
    m_slider.SetValue(150);
    // Three pixels is just outside the snapping distance of two, so the value follows the pointer
    // and ends above 8.
    DragTo(tick + 3);
    EXPECT_GT(m_owner.m_records.back().value, 8.0f);

    // A move off the track changes nothing.
    const size_t before = m_owner.m_records.size();
    const float pos = m_slider.m_fPos;
    m_slider.OnLButtonDown(MK_LBUTTON, KnobCentre());
    // Four pixels past the right end. The move is ignored, not held to the end of the track, so
    // the position stays and no record is sent.
    m_slider.OnMouseMove(MK_LBUTTON, POINT{t.right + 4, KnobCentre().y});
    m_slider.OnLButtonUp(0, POINT{t.right + 4, KnobCentre().y});
    EXPECT_EQ(m_slider.m_fPos, pos);
    EXPECT_EQ(m_owner.m_records.size(), before);
}

TEST_F(SliderTest, DoubleClickReturnsToTheDefault) {
    // SetValue sends no notification, so the single record below comes from the double click.
    m_slider.SetValue(120);
    m_slider.OnLButtonDblClk(MK_LBUTTON, POINT{100, 12});
    EXPECT_NEAR(m_slider.GetValue(), 8.0f, 1e-3f);
    ASSERT_EQ(m_owner.m_records.size(), 1u);
    EXPECT_NEAR(m_owner.m_records[0].value, 8.0f, 1e-3f);
    KeepWindow(m_slider, "slider_enabled");
}

TEST_F(SliderTest, DisabledSliderIgnoresPressesButTakesValues) {
    m_slider.SetEnabled(false);
    // Disabling blocks the mouse only; a value set by the program still moves the knob. The
    // position must be above zero, or the drag to the left would have little to change.
    m_slider.SetValue(50);
    const float pos = m_slider.m_fPos;
    EXPECT_GT(pos, 0.0f);
    const RECT t = CKvSlider::TrackRect(Client());
    DragTo(t.left + 5);
    m_slider.OnLButtonDblClk(MK_LBUTTON, KnobCentre());
    EXPECT_EQ(m_slider.m_fPos, pos);
    EXPECT_FALSE(m_slider.m_bDragging);
    EXPECT_TRUE(m_owner.m_records.empty());
    KeepWindow(m_slider, "slider_disabled");
}

// ==== Toolbar and button ========================================================================

class ToolbarTest : public editortest::SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        m_savedAdvanced = GetAppOptions()->m_advancedMode;
        // Off, so that a new button starts unchecked.
        GetAppOptions()->m_advancedMode = false;
        m_frame.Create(nullptr, RECT{0, 0, 400, 60});
        // The frame is shown because a test asks whether a control inside it is visible, which
        // also depends on the windows around it.
        m_frame.ShowWindow(true);
    }
    void TearDown() override {
        m_frame.DestroyWindow();
        GetAppOptions()->m_advancedMode = m_savedAdvanced;
        SchematicWndTest::TearDown();
    }
    bool m_savedAdvanced = true;
    CNotifyRecorder<NMBUTTONCOMMAND> m_frame;
};

TEST_F(ToolbarTest, SliderOnlyWhenThereIsRoom) {
    CActiveToolbar bar;
    ASSERT_TRUE(bar.Create(&m_frame, RECT{0, 0, 300, 24}));
    bar.ShowWindow(true);
    // The slider needs a bar at least 171 wide and 13 high. A bar of 170 by 24 fails by one pixel
    // of width, and one of 300 by 12 by one pixel of height.
    struct Case {
        int cx, cy;
        bool shown;
    } const cases[] = {{300, 24, true}, {171, 13, true}, {170, 24, false}, {300, 12, false}, {100, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy);
        bar.OnSize(0, c.cx, c.cy);
        EXPECT_EQ(bar.m_slider.IsWindowVisible(), c.shown);
        if (c.shown) {
            RECT r{};
            bar.m_slider.GetClientRect(&r);
            // The width is fixed at 155 whatever the bar's width; the height is that of the bar.
            EXPECT_EQ(r.right, 155);
            EXPECT_EQ(r.bottom, c.cy);
        }
    }
    bar.DestroyWindow();
}

TEST_F(ToolbarTest, ModelDrivesTheSliderAndTheSliderTheModel) {
    CActiveToolbar bar;
    ASSERT_TRUE(bar.Create(&m_frame, RECT{0, 0, 300, 24}));
    EXPECT_FALSE(bar.m_slider.m_bEnabled) << "no model yet";
    // A press before a model is set must not start a drag, as there is no zoom to change.
    bar.m_slider.OnLButtonDown(MK_LBUTTON, POINT{140, 12});
    EXPECT_FALSE(bar.m_slider.m_bDragging);
    KeepWindow(bar, "toolbar");

    CSchematicModifier& model = m_wnd->m_modifier;
    // Set before the bar is attached, so the slider can only get 12 from the attaching.
    model.SetZoom(12);
    bar.SetModel(&model);
    EXPECT_TRUE(bar.m_slider.m_bEnabled);
    EXPECT_EQ(bar.m_slider.m_fMin, 1);
    EXPECT_EQ(bar.m_slider.m_fMax, 200);
    EXPECT_NEAR(bar.m_slider.GetValue(), 12.0f, 1e-3f);
    EXPECT_EQ(model.m_pActiveToolbar, &bar);

    // A slider change sets the model's zoom.
    bar.m_slider.OnLButtonDblClk(MK_LBUTTON, POINT{60, 12});
    EXPECT_NEAR(model.GetZoom(), GetAppOptions()->m_defaultZoom, 1e-3f);

    bar.SetZoom(40);
    EXPECT_NEAR(bar.m_slider.GetValue(), 40.0f, 1e-2f);

    // The bar is a local object, so the model has to forget it before the test ends.
    bar.SetModel(nullptr);
    EXPECT_FALSE(bar.m_slider.m_bEnabled);
    EXPECT_EQ(model.m_pActiveToolbar, nullptr);
    bar.DestroyWindow();
}

TEST_F(ToolbarTest, ButtonNotifiesOncePerPressAndReleaseInside) {
    CKvToolbarButton button(CString("Developer Mode"), 1);
    ASSERT_TRUE(button.Create(&m_frame, RECT{10, 10, 110, 30}, 33));
    EXPECT_FALSE(button.m_bChecked);
    EXPECT_EQ(button.GetTipText(), CString("Switch On Developer Mode"));

    button.OnMouseMove(0, POINT{20, 10});
    button.OnLButtonDown(MK_LBUTTON, POINT{20, 10});
    EXPECT_TRUE(button.m_bChecked) << "the picture flips at the press";
    // The release is one pixel from the press but still on the button, so the command is sent.
    button.OnLButtonUp(0, POINT{21, 10});
    ASSERT_EQ(m_frame.m_records.size(), 1u);
    EXPECT_EQ(m_frame.m_records[0].command, 1);
    EXPECT_EQ(m_frame.m_records[0].hdr.idFrom, 33u);
    EXPECT_EQ(button.GetTipText(), CString("Switch Off Developer Mode")) << "names the next action";
    EXPECT_EQ(button.m_tooltip.m_tip.m_strText, CString("Switch Off Developer Mode"));
    KeepWindow(button, "button_on");

    // Pressed, dragged out and released outside: no notification, the flipped picture stays
    // until the host reads the option again.
    button.OnLButtonDown(MK_LBUTTON, POINT{20, 10});
    EXPECT_FALSE(button.m_bChecked);
    // The button is 100 pixels wide, so x = 150 is outside it although the left button is still
    // held.
    button.OnMouseMove(MK_LBUTTON, POINT{150, 10});
    EXPECT_FALSE(button.m_bHover);
    button.OnLButtonUp(0, POINT{150, 10});
    EXPECT_EQ(m_frame.m_records.size(), 1u);
    EXPECT_FALSE(button.m_bChecked);
    GetAppOptions()->m_advancedMode = true;
    // The option decides, not the button's own state: the picture was off and follows the option
    // to on.
    button.UpdateFromOptions();
    EXPECT_TRUE(button.m_bChecked);
    KeepWindow(button, "button_after_options");
    button.DestroyWindow();
}

TEST_F(ToolbarTest, HoverShowsTheHintAndLeavingClearsIt) {
    struct CPane : IStatusPane {
        void SetText(const CString& text) override { m_text = text; }
        CString m_text;
    } pane;
    CKvToolbarButton button(CString("Developer Mode"), 1);
    ASSERT_TRUE(button.Create(&m_frame, RECT{10, 10, 110, 30}, 33));
    // The button keeps only a pointer; the pane is declared first and so outlives it.
    button.m_pStatusWnd = &pane;
    button.OnMouseMove(0, POINT{50, 10});
    EXPECT_EQ(pane.m_text, CString("In Developer Mode you have access to all low-level components"));
    EXPECT_TRUE(button.m_bHover);
    // A move to a point outside the button counts as leaving it.
    button.OnMouseMove(0, POINT{500, 10});
    EXPECT_EQ(pane.m_text, CString("Ready"));
    EXPECT_FALSE(button.m_bHover);
    button.DestroyWindow();
}

} // namespace
} // namespace controlstest

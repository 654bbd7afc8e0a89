// The tooltip control driven by a test clock: the initial delay, the show time, quick mode and
// its reset, hiding on any press, the bold first line and the placement on the monitor.
#include <QWidget>

#include <map>

#include "components/gui/monitor_rect.h"
#include "editor/window/tooltip_ctrl.h"
#include "text_editor_fixture.h"

namespace editortest {
namespace {

// Timers that run only when the test moves the clock; they repeat like window timers.
class CTestClock : public CTipTimers {
public:
    explicit CTestClock(CKvToolTipCtrl* tip) : m_tip(tip) {}
    void Start(UINT_PTR id, UINT elapse) override { m_timers[id] = {m_now + elapse, elapse}; }
    void Kill(UINT_PTR id) override { m_timers.erase(id); }
    void Advance(unsigned ms) {
        const unsigned end = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            m_now = next->second.due;
            next->second.due += next->second.period;
            m_tip->OnTimer(next->first);
        }
        m_now = end;
    }
    bool Running(UINT_PTR id) const { return m_timers.count(id) != 0; }

private:
    struct Timer {
        unsigned due, period;
    };
    CKvToolTipCtrl* m_tip;
    std::map<UINT_PTR, Timer> m_timers;
    unsigned m_now = 0;
};

class TooltipTest : public TextEditorTest {
protected:
    void SetUp() override {
        TextEditorTest::SetUp();
        ASSERT_TRUE(m_tip.Create(m_wnd.get()));
        m_tip.SetTimers(&m_clock);
        m_tip.m_isOverOwner = [](POINT) { return true; };
        m_tip.Activate(true);
        Show("tip");
    }
    void TearDown() override {
        m_tip.DestroyWindow();
        TextEditorTest::TearDown();
    }
    void Show(const char* text) {
        m_tip.m_strText = text;
        m_tip.SplitLines();
        m_tip.SetDelays(1000, 3000);
        m_tip.SetToolRect(0, 0, 200, 200);
    }
    // The pointer at a client point of the owner, relayed as a move.
    void MoveTo(int x, int y) {
        POINT p{x, y};
        m_wnd->ClientToScreen(&p);
        m_cursor.m_pos = p;
        m_tip.RelayEvent(0x0200);
    }
    bool Shown() const { return m_tip.m_nShowTimer == 2 && m_tip.IsWindowVisible(); }
    // Rests the pointer and answers how long the tip took to show (ms, in steps of 50).
    unsigned TimeToShow() {
        MoveTo(20, 20);
        for (unsigned t = 50; t <= 5000; t += 50) {
            m_clock.Advance(50);
            if (Shown())
                return t;
        }
        return 0;
    }

    CKvToolTipCtrl m_tip;
    CTestClock m_clock{&m_tip};
};

TEST_F(TooltipTest, ShowsAfterTheDelayForTheShowTime) {
    MoveTo(20, 20);
    m_clock.Advance(950);
    EXPECT_FALSE(Shown());
    m_clock.Advance(50);
    EXPECT_TRUE(Shown());
    m_clock.Advance(2950);
    EXPECT_TRUE(Shown());
    m_clock.Advance(50);
    EXPECT_FALSE(Shown());
    // The same tool shows again only after its rectangle is set again.
    MoveTo(21, 20);
    m_clock.Advance(2000);
    EXPECT_FALSE(Shown());
}

TEST_F(TooltipTest, QuickModeAfterThreeTipsAndItsReset) {
    for (int i = 0; i < 3; ++i) {
        Show("tip");
        EXPECT_EQ(TimeToShow(), 1000u) << i;
        m_tip.RelayEvent(0x0201); // a press hides it
        EXPECT_FALSE(Shown());
    }
    Show("tip");
    EXPECT_EQ(TimeToShow(), 100u) << "the fourth tip is quick";
    m_tip.RelayEvent(0x0201);
    // A pause of the delay + 1000 ms without tips ends quick mode.
    m_clock.Advance(2000);
    EXPECT_FALSE(m_tip.m_bQuick);
    Show("tip");
    EXPECT_EQ(TimeToShow(), 1000u);
}

TEST_F(TooltipTest, AnyPressOrAMoveHidesAShownTip) {
    for (UINT press : {0x0201u, 0x0204u, 0x0207u}) {
        Show("tip");
        ASSERT_NE(TimeToShow(), 0u);
        m_tip.RelayEvent(press);
        EXPECT_FALSE(Shown()) << press;
        EXPECT_TRUE(m_clock.Running(CKvToolTipCtrl::kResetTimer));
    }
    Show("tip");
    ASSERT_NE(TimeToShow(), 0u);
    MoveTo(25, 20);
    EXPECT_FALSE(Shown());
    // Inactive: nothing shows.
    m_tip.Activate(false);
    Show("tip");
    EXPECT_EQ(TimeToShow(), 0u);
}

TEST_F(TooltipTest, OnlyASecondLineMakesTheFirstBold) {
    const RECT one = [&] {
        Show("Caption");
        return m_tip.MeasureText();
    }();
    Show("Caption\nmore");
    const RECT two = m_tip.MeasureText();
    EXPECT_GT(two.right, one.right) << "the bold first line is wider";
    EXPECT_GT(two.bottom, one.bottom);
    Show("Caption\n");
    EXPECT_EQ(m_tip.m_lines.size(), 1u) << "no empty last line";
    EXPECT_EQ(m_tip.MeasureText().right, one.right);
    Show("");
    EXPECT_TRUE(m_tip.m_lines.empty());

    // The picture of a two-line tip, kept for review.
    Show("Float\nA floating point value");
    ASSERT_NE(TimeToShow(), 0u);
    const RECT size = m_tip.MeasureText();
    gfx::Bitmap picture(size.right, size.bottom);
    {
        gfx::Graphics g(&picture);
        m_tip.OnPaint(g, size);
    }
    Keep(picture, "tooltip_two_lines");
}

TEST_F(TooltipTest, PlacedBelowThePointerAndKeptOnTheMonitor) {
    const RECT area = GetMonitorRect(m_wnd.get());
    MoveTo(20, 20);
    m_clock.Advance(1000);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(m_tip.m_rcShown.top, m_cursor.m_pos.y + 24);
    EXPECT_EQ(m_tip.m_rcShown.left, m_cursor.m_pos.x + 8);
    m_tip.RelayEvent(0x0201);

    // Near the right edge of the monitor the tip moves left to stay on it.
    Show("a rather long tooltip text that needs room");
    m_tip.SetToolRect(-100000, -100000, 100000, 100000);
    m_cursor.m_pos = POINT{area.right - 5, 30};
    m_tip.RelayEvent(0x0200);
    m_clock.Advance(1000);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(m_tip.m_rcShown.right, area.right);
}

} // namespace
} // namespace editortest

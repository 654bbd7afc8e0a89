// The window layer: handlers reached from Qt events, timers, capture hand-over, synchronous
// repaints and the command path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/cursor.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screens.h"
#include "platform/ui/wnd.h"

namespace {

// Sends made-up Qt events to a window and checks what arrives at its virtual handlers in Windows
// terms. CRecordingWnd appends what its handlers receive to vectors, and WndTest gives each of its
// tests a new, shown window. QApplication::sendEvent returns after delivery, so its effects are
// checked at once, while timers need ProcessGuiEvents to run. The key state, the cursor counter
// and the backends are shared by the whole process, so tests clear the key state first and take
// their fake backends out again before these go out of scope.
class CRecordingWnd : public CWnd {
public:
    void OnPaint(gfx::Graphics&, const RECT& r) override { paints.push_back(r); }
    void OnLButtonDown(UINT flags, POINT p) override { Note("down", flags, p); }
    void OnLButtonUp(UINT flags, POINT p) override { Note("up", flags, p); }
    void OnMouseMove(UINT flags, POINT p) override { Note("move", flags, p); }
    void OnMouseLeave() override { log.push_back("leave"); }
    // A null argument means that the capture was given up; otherwise it is the window that took
    // it.
    void OnCaptureChanged(CWnd* to) override { log.push_back(to ? "capture lost" : "capture released"); }
    void OnKeyDown(UINT vk, UINT, UINT) override { keys.push_back(vk); }
    void OnTimer(UINT_PTR id) override { ticks.push_back(id); }
    // The message and how many handler notes came before it.
    void PreTranslateMessage(UINT message) override { pre.push_back({message, log.size()}); }
    // Commands are recorded on the way through and still passed to the base class, so its handling
    // stays in effect.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_COMMAND)
            commands.push_back(w);
        return CWnd::WindowProc(message, w, l);
    }
    // Writes one line such as "down 9 5,6": the event, the flags as a decimal number, then x and
    // y.
    void Note(const char* what, UINT flags, POINT p) {
        log.push_back(std::string(what) + " " + std::to_string(flags) + " " + std::to_string(p.x) + "," +
                      std::to_string(p.y));
    }
    QWidget* Widget() const { return static_cast<QWidget*>(GetWidget()); }

    std::vector<RECT> paints;
    std::vector<std::string> log;
    std::vector<UINT> keys;
    std::vector<UINT_PTR> ticks;
    std::vector<WPARAM> commands;
    std::vector<std::pair<UINT, size_t>> pre;
};

class WndTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt needs its application object before the first widget, and that object refers to argc
        // and argv for as long as it lives. All of them are therefore static, and a second call
        // would not build another application.
        static int argc = 1;
        static char name[] = "platform_wnd_tests";
        static char* argv[] = {name, nullptr};
        static CQtApplication* app = new CQtApplication(argc, argv); // kept to the end of the process
        (void)app;
    }
    void SetUp() override {
        ASSERT_TRUE(m_wnd.Create(nullptr, RECT{0, 0, 100, 80}));
        m_wnd.ShowWindow(true);
        ProcessGuiEvents(10);
        // Showing the window can paint it. Those paints are dropped so that a test sees only the
        // ones it causes.
        m_wnd.paints.clear();
    }
    CRecordingWnd m_wnd;
};

TEST_F(WndTest, MouseAndKeysReachTheHandlersWithWindowsCodes) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
    QApplication::sendEvent(m_wnd.Widget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(7, 8), QPointF(7, 8), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_wnd.Widget(), &release);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_wnd.Widget(), &leave);
    // Flags of 9 are MK_LBUTTON (1) plus MK_CONTROL (8). The release carries 0 because Qt's set of
    // held buttons no longer contains the one let go.
    EXPECT_EQ(m_wnd.log, (std::vector<std::string>{"down 9 5,6", "up 0 7,8", "leave"}));

    // Letters and digits use their upper-case ASCII codes as virtual keys; plus and minus are keys
    // of their own, 187 and 189, and not the characters' codes.
    const std::pair<int, UINT> keys[] = {{Qt::Key_A, 65},     {Qt::Key_7, 55},      {Qt::Key_F1, 112},
                                         {Qt::Key_Plus, 187}, {Qt::Key_Minus, 189}, {Qt::Key_Left, 37},
                                         {Qt::Key_Space, 32}};
    for (auto [key, vk] : keys) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(m_wnd.Widget(), &e);
        ASSERT_FALSE(m_wnd.keys.empty());
        EXPECT_EQ(m_wnd.keys.back(), vk) << key;
    }
}

// PreTranslateMessage stores the log's length at the moment it is called. If that equals the
// length taken before the event, no handler had written a note yet; a left press seen after its
// handler would store one more.
TEST_F(WndTest, MovesAndPressesAreSeenBeforeTheirHandlers) {
    const std::pair<Qt::MouseButton, UINT> presses[] = {
        {Qt::LeftButton, WM_LBUTTONDOWN}, {Qt::RightButton, WM_RBUTTONDOWN}, {Qt::MiddleButton, WM_MBUTTONDOWN}};
    for (auto [button, message] : presses) {
        m_wnd.pre.clear();
        const size_t notes = m_wnd.log.size();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), button, button, Qt::NoModifier);
        QApplication::sendEvent(m_wnd.Widget(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), QPointF(5, 6), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(m_wnd.Widget(), &release);
        ASSERT_EQ(m_wnd.pre.size(), 1u) << message << ": releases are not passed";
        EXPECT_EQ(m_wnd.pre.front(), std::make_pair(message, notes));
    }
    m_wnd.pre.clear();
    const size_t notes = m_wnd.log.size();
    QMouseEvent move(QEvent::MouseMove, QPointF(9, 9), QPointF(9, 9), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_wnd.Widget(), &move);
    EXPECT_EQ(m_wnd.pre, (std::vector<std::pair<UINT, size_t>>{{WM_MOUSEMOVE, notes}}));
    ASSERT_GT(m_wnd.log.size(), notes);
    EXPECT_EQ(m_wnd.log.back(), "move 0 9,9");
}

TEST_F(WndTest, RepaintRectPaintsBeforeReturning) {
    m_wnd.RepaintRect(RECT{10, 20, 30, 40});
    ASSERT_FALSE(m_wnd.paints.empty());
    const RECT& r = m_wnd.paints.back();
    // The painted rectangle may be larger than the one asked for, so the checks only require that
    // it covers 10,20 to 30,40.
    EXPECT_LE(r.left, 10);
    EXPECT_LE(r.top, 20);
    EXPECT_GE(r.right, 30);
    EXPECT_GE(r.bottom, 40);
    m_wnd.paints.clear();
    // Left and right are both 10, so the width is 0 although the height is 10.
    m_wnd.RepaintRect(RECT{10, 10, 10, 20}); // empty: nothing
    EXPECT_TRUE(m_wnd.paints.empty());
    RECT client;
    m_wnd.GetClientRect(&client);
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 80);
}

TEST_F(WndTest, TimersTickUntilKilled) {
    m_wnd.SetTimer(7, 5);
    // Waits for two ticks instead of a fixed time, so a slow machine does not fail the test. The
    // limit of 400 rounds, each sleeping at least 5 ms, still ends it if the timer never fires.
    for (int i = 0; i < 400 && m_wnd.ticks.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ProcessGuiEvents(5);
    }
    ASSERT_GE(m_wnd.ticks.size(), 2u);
    EXPECT_EQ(m_wnd.ticks[0], 7u);
    EXPECT_TRUE(m_wnd.KillTimer(7));
    // The first call removed the timer, so a second one finds nothing to kill.
    EXPECT_FALSE(m_wnd.KillTimer(7));
    // Counted after the kill. The six rounds below last at least 30 ms, several periods of the 5
    // ms timer, so a timer still running would have time to show.
    const size_t ticks = m_wnd.ticks.size();
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ProcessGuiEvents(5);
    }
    EXPECT_EQ(m_wnd.ticks.size(), ticks);
}

TEST_F(WndTest, CaptureMovesBetweenWindowsAndTellsTheLoser) {
    CRecordingWnd other;
    other.Create(nullptr, RECT{0, 0, 10, 10});
    m_wnd.SetCapture();
    EXPECT_TRUE(m_wnd.HasCapture());
    other.SetCapture();
    EXPECT_EQ(CWnd::GetCapture(), &other);
    // Taking the capture writes no note; only losing it does, so this is the whole log.
    EXPECT_EQ(m_wnd.log, std::vector<std::string>{"capture lost"});
    m_wnd.ReleaseCapture(); // not the holder: nothing
    EXPECT_EQ(CWnd::GetCapture(), &other);
    other.ReleaseCapture();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(other.log, std::vector<std::string>{"capture released"});
    m_wnd.SetCapture();
    m_wnd.DestroyWindow(); // a destroyed window gives the capture back
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(WndTest, CommandsGoThroughWindowProc) {
    m_wnd.SendCommand(64001);
    // The id 64001 fits in 16 bits and arrives as the entire WPARAM, with nothing set in the upper
    // part.
    EXPECT_EQ(m_wnd.commands, std::vector<WPARAM>{64001});
}

} // namespace

namespace {

// Key and button events of any window feed the key state, in virtual-key codes.
TEST_F(WndTest, KeyAndButtonEventsFeedTheKeyState) {
    // The key state outlives a window, so events sent by an earlier test could otherwise still
    // count as held keys.
    ui::ClearKeyState();
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(m_wnd.Widget(), &shiftDown);
    QKeyEvent aDown(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    QApplication::sendEvent(m_wnd.Widget(), &aDown);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_wnd.Widget(), &press);
    // A key that is down reads as negative, as in Win32, where the top bit of the short is set.
    // Codes 16 and 65 are Shift and A; 1 and 2 are the left and right mouse buttons.
    EXPECT_LT(ui::GetKeyState(16), 0);
    EXPECT_LT(ui::GetKeyState(65), 0);
    EXPECT_LT(ui::GetKeyState(2), 0);
    EXPECT_EQ(ui::GetKeyState(1), 0);

    // The last argument marks the event as an auto-repeat, which some systems send as release and
    // press pairs while a key is held.
    QKeyEvent aRepeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(m_wnd.Widget(), &aRepeat);
    EXPECT_LT(ui::GetKeyState(65), 0) << "an auto-repeat release leaves the key down";
    QKeyEvent aUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(m_wnd.Widget(), &aUp);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), QPointF(5, 6), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(m_wnd.Widget(), &release);
    EXPECT_EQ(ui::GetKeyState(65), 0);
    EXPECT_EQ(ui::GetKeyState(2), 0);
    // The release of A carried no Shift modifier, yet Shift stays down: only its own release event
    // or a clear lifts it.
    EXPECT_LT(ui::GetKeyState(16), 0);
    ui::ClearKeyState();
    EXPECT_EQ(ui::GetKeyState(16), 0);
    ui::SetKeyDown(300, true); // out of range: ignored
    EXPECT_EQ(ui::GetKeyState(300), 0);
}

// The low byte is the virtual key and 0x100 is added when Shift is needed. So '!' is 0x131, Shift
// with the 1 key (0x31), and ':' is 0x1BA, Shift with key 186. A character with no key on this
// layout gives -1.
TEST(Keyboard, ScanOfCharactersOnTheUsLayout) {
    const std::pair<char, int> cases[] = {{'a', 65},     {'A', 0x141},  {'z', 90},     {'0', 48},
                                          {'9', 57},     {')', 0x130},  {'!', 0x131},  {'@', 0x132},
                                          {' ', 32},     {';', 186},    {':', 0x1BA},  {'=', 187},
                                          {'+', 0x1BB},  {'/', 191},    {'?', 0x1BF},  {'~', 0x1C0},
                                          {'\'', 222},   {'"', 0x1DE},  {'\x01', -1},  {'\xE9', -1}};
    for (auto [c, scan] : cases)
        EXPECT_EQ(ui::VkKeyScanA(c), scan) << int(c);
}

// Keeps the position in memory and records each visibility call, so that a test can count the
// calls without touching a real pointer.
class FakeCursor : public ui::CursorBackend {
public:
    void SetVisible(bool visible) override { shown.push_back(visible); }
    POINT GetPos() override { return pos; }
    void SetPos(POINT p) override { pos = p; }
    std::vector<bool> shown;
    POINT pos;
};

// The cursor is hidden while the counter is below 0: only crossings reach the screen.
TEST(Cursor, CounterCrossingsReachTheBackend) {
    FakeCursor fake;
    ui::SetCursorBackend(&fake);
    EXPECT_EQ(ui::ShowCursor(false), -1);
    EXPECT_EQ(ui::ShowCursor(false), -2);
    EXPECT_EQ(ui::ShowCursor(true), -1);
    EXPECT_EQ(ui::ShowCursor(true), 0);
    EXPECT_EQ(ui::ShowCursor(true), 1);
    // Five calls were made, but only 0 to -1 and -1 to 0 cross the border. The steps to -2, back
    // to -1 and up to 1 must not reach the backend.
    EXPECT_EQ(fake.shown, (std::vector<bool>{false, true}));
    ui::SetCursorPos(12, -40); // a monitor above the first has negative y
    EXPECT_EQ(ui::GetCursorPos().y, -40);
    ui::SetCursorBackend(nullptr);
    // The counter stood at 1 before the backend was taken out, so 0 shows that it does not carry
    // over.
    EXPECT_EQ(ui::CursorCounter(), 0);
    // The Qt backend offscreen: best effort, no crash.
    ui::ShowCursor(false);
    ui::ShowCursor(true);
    ui::SetCursorPos(1, 1);
    (void)ui::GetCursorPos();
}

// Client points of a shown window map to the screen through its position.
TEST_F(WndTest, ClientToScreenFollowsTheWindow) {
    // The rectangle holds edges and not a size: 30 to 130 and 40 to 120 keep the window at 100 by
    // 80.
    m_wnd.MoveWindow(RECT{30, 40, 130, 120});
    ProcessGuiEvents(10);
    // The expected origin is asked of Qt rather than taken as 30,40, so the test holds even if the
    // window is placed elsewhere.
    const QPoint origin = m_wnd.Widget()->mapToGlobal(QPoint(0, 0));
    POINT p{7, -3};
    m_wnd.ClientToScreen(&p);
    EXPECT_EQ(p.x, origin.x() + 7);
    EXPECT_EQ(p.y, origin.y() - 3);
    // This window was never created, so it has no position to add.
    CWnd none;
    POINT q{5, 6};
    none.ClientToScreen(&q);
    EXPECT_EQ(q.x, 5) << "no widget: unchanged";
}

class FakeScreens : public ui::ScreensBackend {
public:
    std::vector<ui::ScreenInfo> GetScreens() override { return list; }
    std::vector<ui::ScreenInfo> list;
};

// A second monitor above the primary one and a third to its right, listed before the primary.
TEST(Screens, PrimaryFirstAndTheMonitorOfAPoint) {
    FakeScreens fake;
    // An entry holds the full rectangle, then the work area, then the primary mark. The upper
    // monitor's work area ends 30 rows early and the primary's 40, so the two kinds of result can
    // be told apart.
    fake.list = {{RECT{0, -1024, 1280, 0}, RECT{0, -1024, 1280, -30}, false},
                 {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1024}, false},
                 {RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}};
    ui::SetScreensBackend(&fake);
    const std::vector<ui::ScreenInfo> list = ui::GetScreens();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].primary);
    EXPECT_EQ(list[1].rect.top, -1024) << "the others keep their order";
    const SIZE primary = ui::GetPrimaryScreenSize();
    EXPECT_EQ(primary.cx, 1920);
    EXPECT_EQ(primary.cy, 1080);
    // Left and top edges belong to a monitor, right and bottom ones do not: x = 1919 is on the
    // primary and 1920 on its right neighbour. The point 1600,-500 is on none; it lies about 320
    // to the right of the upper monitor but 500 above the primary, so the upper one is chosen.
    struct Case {
        POINT p;
        bool workArea;
        LONG left, top, right, bottom;
    } cases[] = {
        {{10, 10}, false, 0, 0, 1920, 1080},
        {{10, 10}, true, 0, 0, 1920, 1040},
        {{10, -1}, false, 0, -1024, 1280, 0},     // the bottom row of the upper monitor
        {{10, 0}, false, 0, 0, 1920, 1080},       // bottom edges belong to the next one down
        {{10, -1024}, true, 0, -1024, 1280, -30}, // its top row
        {{1919, 500}, false, 0, 0, 1920, 1080},
        {{1920, 500}, false, 1920, 0, 3200, 1024},
        {{1600, -500}, false, 0, -1024, 1280, 0}, // off every monitor: the nearest
        {{5000, 2000}, false, 1920, 0, 3200, 1024},
    };
    for (const Case& c : cases) {
        const RECT r = ui::GetMonitorRectFromPoint(c.p, c.workArea);
        EXPECT_EQ(r.left, c.left) << c.p.x << "," << c.p.y;
        EXPECT_EQ(r.top, c.top) << c.p.x << "," << c.p.y;
        EXPECT_EQ(r.right, c.right) << c.p.x << "," << c.p.y;
        EXPECT_EQ(r.bottom, c.bottom) << c.p.x << "," << c.p.y;
    }
    // The fake stays installed, so the calls below must ask it again; a list remembered from
    // before would still give 1920.
    fake.list.clear();
    EXPECT_EQ(ui::GetPrimaryScreenSize().cx, 0);
    EXPECT_EQ(ui::GetMonitorRectFromPoint(POINT{0, 0}).right, 0) << "no monitor: empty";
    ui::SetScreensBackend(nullptr);
}

// Offscreen Qt still has one primary screen.
TEST_F(WndTest, QtScreensListThePrimaryScreen) {
    const std::vector<ui::ScreenInfo> list = ui::GetScreens();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list.front().primary);
    const SIZE size = ui::GetPrimaryScreenSize();
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
    // The point lies far outside, so the nearest monitor has to be found through the real backend
    // too, and with a single screen that is the primary.
    const RECT r = ui::GetMonitorRectFromPoint(POINT{-100000, -100000});
    EXPECT_EQ(r.right - r.left, size.cx);
}

} // namespace

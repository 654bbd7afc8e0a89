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
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/cursor.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/wnd.h"

namespace {

class CRecordingWnd : public CWnd {
public:
    void OnPaint(gfx::Graphics&, const RECT& r) override { paints.push_back(r); }
    void OnLButtonDown(UINT flags, POINT p) override { Note("down", flags, p); }
    void OnLButtonUp(UINT flags, POINT p) override { Note("up", flags, p); }
    void OnMouseMove(UINT flags, POINT p) override { Note("move", flags, p); }
    void OnMouseLeave() override { log.push_back("leave"); }
    void OnCaptureChanged(CWnd* to) override { log.push_back(to ? "capture lost" : "capture released"); }
    void OnKeyDown(UINT vk, UINT, UINT) override { keys.push_back(vk); }
    void OnTimer(UINT_PTR id) override { ticks.push_back(id); }
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_COMMAND)
            commands.push_back(w);
        return CWnd::WindowProc(message, w, l);
    }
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
};

class WndTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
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
    EXPECT_EQ(m_wnd.log, (std::vector<std::string>{"down 9 5,6", "up 0 7,8", "leave"}));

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

TEST_F(WndTest, RepaintRectPaintsBeforeReturning) {
    m_wnd.RepaintRect(RECT{10, 20, 30, 40});
    ASSERT_FALSE(m_wnd.paints.empty());
    const RECT& r = m_wnd.paints.back();
    EXPECT_LE(r.left, 10);
    EXPECT_LE(r.top, 20);
    EXPECT_GE(r.right, 30);
    EXPECT_GE(r.bottom, 40);
    m_wnd.paints.clear();
    m_wnd.RepaintRect(RECT{10, 10, 10, 20}); // empty: nothing
    EXPECT_TRUE(m_wnd.paints.empty());
    RECT client;
    m_wnd.GetClientRect(&client);
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 80);
}

TEST_F(WndTest, TimersTickUntilKilled) {
    m_wnd.SetTimer(7, 5);
    for (int i = 0; i < 400 && m_wnd.ticks.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ProcessGuiEvents(5);
    }
    ASSERT_GE(m_wnd.ticks.size(), 2u);
    EXPECT_EQ(m_wnd.ticks[0], 7u);
    EXPECT_TRUE(m_wnd.KillTimer(7));
    EXPECT_FALSE(m_wnd.KillTimer(7));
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
    EXPECT_EQ(m_wnd.commands, std::vector<WPARAM>{64001});
}

} // namespace

namespace {

// Key and button events of any window feed the key state, in virtual-key codes.
TEST_F(WndTest, KeyAndButtonEventsFeedTheKeyState) {
    ui::ClearKeyState();
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(m_wnd.Widget(), &shiftDown);
    QKeyEvent aDown(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    QApplication::sendEvent(m_wnd.Widget(), &aDown);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_wnd.Widget(), &press);
    EXPECT_LT(ui::GetKeyState(16), 0);
    EXPECT_LT(ui::GetKeyState(65), 0);
    EXPECT_LT(ui::GetKeyState(2), 0);
    EXPECT_EQ(ui::GetKeyState(1), 0);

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
    EXPECT_LT(ui::GetKeyState(16), 0);
    ui::ClearKeyState();
    EXPECT_EQ(ui::GetKeyState(16), 0);
    ui::SetKeyDown(300, true); // out of range: ignored
    EXPECT_EQ(ui::GetKeyState(300), 0);
}

TEST(Keyboard, ScanOfCharactersOnTheUsLayout) {
    const std::pair<char, int> cases[] = {{'a', 65},     {'A', 0x141},  {'z', 90},     {'0', 48},
                                          {'9', 57},     {')', 0x130},  {'!', 0x131},  {'@', 0x132},
                                          {' ', 32},     {';', 186},    {':', 0x1BA},  {'=', 187},
                                          {'+', 0x1BB},  {'/', 191},    {'?', 0x1BF},  {'~', 0x1C0},
                                          {'\'', 222},   {'"', 0x1DE},  {'\x01', -1},  {'\xE9', -1}};
    for (auto [c, scan] : cases)
        EXPECT_EQ(ui::VkKeyScanA(c), scan) << int(c);
}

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
    EXPECT_EQ(fake.shown, (std::vector<bool>{false, true}));
    ui::SetCursorPos(12, -40); // a monitor above the first has negative y
    EXPECT_EQ(ui::GetCursorPos().y, -40);
    ui::SetCursorBackend(nullptr);
    EXPECT_EQ(ui::CursorCounter(), 0);
    // The Qt backend offscreen: best effort, no crash.
    ui::ShowCursor(false);
    ui::ShowCursor(true);
    ui::SetCursorPos(1, 1);
    (void)ui::GetCursorPos();
}

} // namespace

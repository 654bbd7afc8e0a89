// The player's window offscreen: client area per zoom, fit screen, full screen and back, the
// context menus and window flags, component notifications, the load progress bar and the splash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "common/build_mode.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "player/about_dlg.h"
#include "player/exe_app.h"
#include "player/exe_doc.h"
#include "player/exe_view.h"
#include "player/main_frame.h"
#include "player/splash.h"
#include "support/worker_waves.h"

// Rectangles and sizes in failure messages as numbers.
static void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
static void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}

namespace {

// Each round handles pending events, sleeps 10 ms and counts 10, whatever the events themselves
// took, so the default 3000 means at most 300 rounds and real time can run longer. The condition
// is asked again after the last round, so it must give the same answer when called twice.
bool RunGuiUntil(const std::function<bool()>& done, int ms = 3000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) {
        ProcessGuiEvents(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The condition never holds, so the whole count is used up: 350 gives 35 rounds.
void RunGuiFor(int ms) {
    RunGuiUntil([] { return false; }, ms);
}

QWidget* WidgetOf(const CWnd& w) {
    return static_cast<QWidget*>(w.GetWidget());
}

QSize ClientSize(const CEXEView& view) {
    RECT r;
    view.GetClientRect(&r);
    return QSize(r.right - r.left, r.bottom - r.top);
}

// A frame whose full-screen area is given by the test.
class TestFrame : public CMainFrame {
public:
    // Fit screen works out its zoom from this size, so the expected factors don't depend on the
    // screen the tests run on. The full-screen window itself still takes the primary screen's
    // geometry.
    SIZE FullScreenSize() const override { return m_screen; }
    SIZE m_screen{1600, 900};
};

// No payload: the window takes the panel size and flags from the globals.
class PlayerWindowTest : public testing::Test {
protected:
    // Runs after doc and frame are constructed but before CreateFrame reads the globals, so a test
    // can still change the panel size or flags before it calls Open().
    void SetUp() override {
        ReleasePayloadFile();
        g_windowWidth = 320;
        g_windowHeight = 200;
        g_windowFlags = 0;
        g_startFullScreen = false;
        // As the player runs: a right click no panel control takes goes on to the view.
        m_standalone = g_isStandaloneExe;
        g_isStandaloneExe = true;
    }
    // A context menu can still be up when a test ends early; it is closed here, before the frame
    // and view are destroyed.
    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        g_windowFlags = 0;
        g_isStandaloneExe = m_standalone;
    }
    // Frame and view with the start-up load done (nothing to load).
    void Open() {
        ASSERT_TRUE(frame.CreateFrame(&doc));
        view = frame.GetView();
        ASSERT_NE(view, nullptr);
        frame.Show();
        // Called directly instead of waiting for the start timer, so the tests begin with a
        // finished load without running the event loop. Tests that look at the state before the
        // load skip Open(), kill the timer and call this themselves.
        view->LoadOnce();
        ASSERT_EQ(view->m_bLoading, 0);
    }
    // Declaration order matters: the recorder is built first and destroyed last, so it covers the
    // document and frame, and the frame goes before the document it was given.
    CScopedMessageRecorder messages;
    CEXEDoc doc;
    TestFrame frame;
    CEXEView* view = nullptr;
    bool m_standalone = false;
};

TEST_F(PlayerWindowTest, ClientAreaIsPanelSizeTimesZoomForEveryZoomCommand) {
    Open();
    EXPECT_EQ(ClientSize(*view), QSize(320, 200));
    // The view area starts below the menu bar, so its top edge is the menu's height. It is
    // measured instead of fixed because it depends on the style and font.
    const int menuHeight = frame.GetViewArea().top;
    EXPECT_GT(menuHeight, 0);
    struct Case {
        UINT id;
        int index;
        QSize client;
    };
    // The index is not in order of size: 1 is 100%, 2 to 4 go down through 75, 50 and 25%, and 5
    // to 7 go up through 125, 150 and 200%. 100% comes last so that it is reached by its command
    // and not just found as the starting state.
    const Case cases[] = {
        {ID_ZOOM_200, 7, {640, 400}}, {ID_ZOOM_150, 6, {480, 300}}, {ID_ZOOM_125, 5, {400, 250}},
        {ID_ZOOM_75, 2, {240, 150}},  {ID_ZOOM_50, 3, {160, 100}},  {ID_ZOOM_25, 4, {80, 50}},
        {ID_ZOOM_100, 1, {320, 200}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(frame.OnCommand(c.id));
        EXPECT_EQ(frame.m_zoomIndex, c.index);
        EXPECT_EQ(ClientSize(*view), c.client) << c.id;
        EXPECT_EQ(WidgetOf(frame)->size(), c.client + QSize(0, menuHeight)) << c.id;
        // All seven items are asked after each command, which shows that the new zoom is checked
        // and the previous one no longer is.
        for (const Case& other : cases) {
            CCmdUI ui;
            ASSERT_TRUE(frame.OnUpdateCommand(other.id, &ui));
            EXPECT_EQ(ui.IsChecked(), other.id == c.id) << c.id << " " << other.id;
        }
    }
    // The caption is the program's name, not the schematic's title.
    frame.SetTitle("Schematic Title");
    EXPECT_EQ(frame.GetTitle(), "Schematic Title");
    EXPECT_NE(WidgetOf(frame)->windowTitle(), QString("Schematic Title"));
}

TEST_F(PlayerWindowTest, FullScreenAndBackRestoreTheFrameAndFitScreenFollows) {
    // Replaces the fixture's size before Open() so that the two fit ratios differ: 1600 / 1000 is
    // 1.6 and 900 / 500 is 1.8, and the smaller must win for the whole panel to fit.
    g_windowWidth = 1000;
    g_windowHeight = 500;
    Open();
    QWidget* frameWidget = WidgetOf(frame);
    QWidget* viewWidget = WidgetOf(*view);
    // Size and view area are noted before full screen, since they are what leaving it has to bring
    // back.
    const QSize frameSize = frameWidget->size();
    const RECT area = frame.GetViewArea();
    EXPECT_EQ(viewWidget->parentWidget(), frameWidget);

    ASSERT_TRUE(frame.OnCommand(ID_FULL_SCREEN));
    EXPECT_EQ(view->m_bFullScreen, 1);
    EXPECT_EQ(frame.m_bFullScreen, 1);
    // In full screen the view is taken out of the frame and becomes a top-level window, while the
    // frame stays but is made fully transparent.
    EXPECT_TRUE(viewWidget->isWindow());
    EXPECT_EQ(viewWidget->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_DOUBLE_EQ(frameWidget->windowOpacity(), 0.0);

    // Fit screen in full screen: min(1600 / 1000, 900 / 500).
    frame.OnCommand(ID_FIT_SCREEN);
    EXPECT_EQ(frame.m_bFitScreen, 1);
    EXPECT_FLOAT_EQ(frame.GetZoom(), 1.6f);
    // An Exe Zoom of 7 (code 13) applies fit screen only in full screen.
    const int fit = 13;
    // The code toggles: fit is on from the command above, so the first notification turns it off
    // and the second turns it on again.
    view->OnNotify(CEXEView::kSchematicId, &fit);
    EXPECT_EQ(frame.m_bFitScreen, 0);
    view->OnNotify(CEXEView::kSchematicId, &fit);
    EXPECT_EQ(frame.m_bFitScreen, 1);

    // Leaving turns fit off but remembers it; the frame is as before.
    ASSERT_TRUE(frame.OnCommand(ID_FULL_SCREEN));
    EXPECT_EQ(view->m_bFullScreen, 0);
    EXPECT_EQ(frame.m_bFullScreen, 0);
    EXPECT_EQ(frame.m_bFitScreen, 0);
    EXPECT_EQ(frame.m_bFitScreenWanted, 1);
    EXPECT_FALSE(viewWidget->isWindow());
    EXPECT_EQ(viewWidget->parentWidget(), frameWidget);
    EXPECT_EQ(frameWidget->size(), frameSize);
    EXPECT_EQ(ClientSize(*view), QSize(area.right - area.left, area.bottom - area.top));
    EXPECT_EQ(viewWidget->pos(), QPoint(area.left, area.top));
    EXPECT_DOUBLE_EQ(frameWidget->windowOpacity(), 1.0);
    // The same code outside full screen must leave fit off, although it is still remembered as
    // wanted.
    view->OnNotify(CEXEView::kSchematicId, &fit);
    EXPECT_EQ(frame.m_bFitScreen, 0);

    // Entering again brings fit back; a zoom item clears it and its memory.
    frame.OnCommand(ID_FULL_SCREEN);
    // Set without a new fit command: entering full screen takes it from m_bFitScreenWanted.
    EXPECT_EQ(frame.m_bFitScreen, 1);
    frame.OnCommand(ID_ZOOM_50);
    EXPECT_EQ(frame.m_bFitScreen, 0);
    EXPECT_EQ(frame.m_bFitScreenWanted, 0);
    frame.OnCommand(ID_FULL_SCREEN);
    EXPECT_EQ(frame.m_bFitScreen, 0);
    // The zoom picked in full screen stays in force after leaving: half of 1000 x 500.
    EXPECT_EQ(ClientSize(*view), QSize(500, 250));
}

TEST_F(PlayerWindowTest, CentreMovesThePanelToTheMiddleOfTheScreen) {
    Open();
    frame.OnCommand(ID_FULL_SCREEN);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The added 1 rounds an odd remainder up: with 480 pixels left over, 481 / 2 gives 240, and
    // with 481 left over, 482 / 2 gives 241.
    const QPoint centred((screen.width() - 320 + 1) / 2, (screen.height() - 200 + 1) / 2);
    // Holds before any centre command, so centring is on from the start and the first ID_CENTRE
    // below turns it off.
    EXPECT_EQ(WidgetOf(view->m_schematicWnd)->pos(), centred);
    frame.OnCommand(ID_CENTRE);
    EXPECT_EQ(view->m_bCentred, 0);
    EXPECT_EQ(WidgetOf(view->m_schematicWnd)->pos(), QPoint(0, 0));
    CCmdUI ui;
    ASSERT_TRUE(frame.OnUpdateCommand(ID_CENTRE, &ui));
    EXPECT_FALSE(ui.IsChecked());
    frame.OnCommand(ID_CENTRE);
    EXPECT_EQ(WidgetOf(view->m_schematicWnd)->pos(), centred);
    frame.OnCommand(ID_FULL_SCREEN);
}

// Entries with id 0 stand between the groups of commands and are kept, so comparing the lists
// checks the grouping as well as the order.
std::vector<UINT> Ids(const CPlayerMenuPopup& p) {
    std::vector<UINT> ids;
    for (const CPlayerMenuItem& i : p.items)
        ids.push_back(i.id);
    return ids;
}

TEST_F(PlayerWindowTest, ContextMenuFollowsFullScreenAndWindowFlags) {
    Open();
    // A right click on the panel reaches the view.
    QWidget* panel = WidgetOf(view->m_schematicWnd);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), panel->mapToGlobal(QPointF(10, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // sendEvent delivers at once, so the menu count can be checked without running the event loop.
    QApplication::sendEvent(panel, &press);
    ASSERT_EQ(view->m_contextMenus, 1);
    EXPECT_EQ(view->m_lastContextMenu.title, "Std");
    const std::vector<UINT> zooms = {32793, 32792, 32791, 32780, 32781, 32782, 32783};
    std::vector<UINT> std = zooms;
    std.insert(std.end(), {0, 32784, 0, 57664, 0, 57665});
    EXPECT_EQ(Ids(view->m_lastContextMenu), std);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // Closed before the next step so that a later look at the active popup can't find this one.
    QApplication::activePopupWidget()->close();

    frame.OnCommand(ID_FULL_SCREEN);
    view->OnRButtonDown(MK_RBUTTON, POINT{5, 5});
    EXPECT_EQ(view->m_lastContextMenu.title, "Full");
    std::vector<UINT> full = zooms;
    full.insert(full.end(), {32788, 0, 32784, 32787, 0, 57664, 0, 32802});
    EXPECT_EQ(Ids(view->m_lastContextMenu), full);
    // Item 9 follows the seven zooms, 32788 and a 0. Its id 32784 is in both menus; the text here
    // is the one for full screen.
    EXPECT_EQ(view->m_lastContextMenu.items[9].text, "Close Full Screen\tF11");
    QApplication::activePopupWidget()->close();
    frame.OnCommand(ID_FULL_SCREEN);

    // Bit 1: no context menu.
    g_windowFlags = kWindowNoContextMenu;
    // The flag was set after the frame was created, so it has to be looked at on each click. The
    // count stays at 2, one for each menu shown above.
    view->OnRButtonDown(MK_RBUTTON, POINT{5, 5});
    EXPECT_EQ(view->m_contextMenus, 2);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(PlayerWindowFlagsTest, BitZeroLeavesTheFrameWithoutMenuBar) {
    ReleasePayloadFile();
    g_windowWidth = 320;
    g_windowHeight = 200;
    // Set before CreateFrame, because the menu bar is decided when the frame is built.
    g_windowFlags = kWindowNoMenuBar;
    CEXEDoc doc;
    CMainFrame frame;
    ASSERT_TRUE(frame.CreateFrame(&doc));
    frame.GetView()->LoadOnce();
    EXPECT_FALSE(frame.m_hasMenu);
    EXPECT_TRUE(frame.m_menu.popups.empty());
    // Without a menu bar the view starts at the very top, so the frame is exactly as large as the
    // panel.
    EXPECT_EQ(frame.GetViewArea().top, 0);
    EXPECT_EQ(WidgetOf(frame)->size(), QSize(320, 200));
    g_windowFlags = 0;
}

TEST_F(PlayerWindowTest, NotificationsPickZoomsFullScreenAndExit) {
    Open();
    struct Case {
        int code;
        int index;
    };
    // Codes 6 to 12 go up through the zooms from 25% to 200%: 6 gives index 4 (25%), 9 gives 1
    // (100%) and 12 gives 7 (200%). Code 9 comes last to leave index 1, which the checks below
    // expect to stay unchanged.
    const Case zooms[] = {{6, 4}, {7, 3}, {8, 2}, {12, 7}, {10, 5}, {11, 6}, {9, 1}};
    for (const Case& c : zooms) {
        EXPECT_TRUE(view->OnNotify(CEXEView::kSchematicId, &c.code));
        EXPECT_EQ(frame.m_zoomIndex, c.index) << c.code;
    }
    // Other ids, codes 3 and 4 and unknown codes do nothing.
    const int zoom25 = 6;
    // Code 6 would pick index 4 if it came from the schematic; from id 2 it must be ignored.
    view->OnNotify(2, &zoom25);
    EXPECT_EQ(frame.m_zoomIndex, 1);
    for (int code : {3, 4, 14, 998}) {
        view->OnNotify(CEXEView::kSchematicId, &code);
        EXPECT_EQ(frame.m_zoomIndex, 1);
        EXPECT_EQ(view->m_bFullScreen, 0);
    }
    const int toggle = 5;
    view->OnNotify(CEXEView::kSchematicId, &toggle);
    EXPECT_EQ(view->m_bFullScreen, 1);
    EXPECT_EQ(view->m_bForceErase, 0);
    // 999 is posted: the frame closes on the next turn of the loop.
    const int quit = 999;
    view->OnNotify(CEXEView::kSchematicId, &quit);
    // Still open here, so the notification returns to its sender before the frame closes.
    EXPECT_FALSE(frame.IsClosed());
    ASSERT_TRUE(RunGuiUntil([&] { return frame.IsClosed(); }));
    // The player was in full screen when the exit came, so closing must also have put the view
    // back into the frame.
    EXPECT_FALSE(WidgetOf(*view)->isWindow());
    EXPECT_FALSE(frame.IsWindowVisible());
}

// The window manager's close (Alt+F4) reaches the full-screen window itself, not the frame.
TEST_F(PlayerWindowTest, ClosingTheFullScreenWindowLeavesFullScreenAndClosesThePlayer) {
    Open();
    QWidget* frameWidget = WidgetOf(frame);
    QWidget* viewWidget = WidgetOf(*view);
    ASSERT_TRUE(frame.OnCommand(ID_FULL_SCREEN));
    ASSERT_TRUE(viewWidget->isWindow());
    ASSERT_DOUBLE_EQ(frameWidget->windowOpacity(), 0.0);

    // Takes effect within the call: the frame is closed and the view is back in it without another
    // turn of the loop.
    viewWidget->close();
    EXPECT_TRUE(frame.IsClosed());
    EXPECT_EQ(view->m_bFullScreen, 0);
    EXPECT_EQ(frame.m_bFullScreen, 0);
    EXPECT_FALSE(viewWidget->isWindow()) << "the view is back in the frame";
    EXPECT_EQ(viewWidget->parentWidget(), frameWidget);
    EXPECT_DOUBLE_EQ(frameWidget->windowOpacity(), 1.0);
    EXPECT_FALSE(frame.IsWindowVisible());
}

TEST_F(PlayerWindowTest, ProgressBarMovesOnlyOnWholePercentGrowth) {
    ASSERT_TRUE(frame.CreateFrame(&doc));
    view = frame.GetView();
    // The start timer would otherwise run the load and change the counters during the test.
    view->KillTimer(CEXEView::kStartTimer);
    struct Case {
        int total, calls, draws, filled;
    };
    // The bar is drawn when loaded * 100 / total reaches a new whole percent. With 3 modules that
    // is 33, 66 and 100, three draws; with 300 the second call is still at 0 and the third makes
    // 1; 15 of 1000 is 1.5, cut to 1. A total of zero or less draws nothing.
    const Case cases[] = {
        {0, 5, 0, 0},  {-4, 5, 0, 0},    {3, 3, 3, 100},   {300, 2, 0, 0},
        {300, 3, 1, 1}, {300, 300, 100, 100}, {50, 60, 50, 100}, {1000, 15, 1, 1},
    };
    for (const Case& c : cases) {
        doc.m_moduleCount = c.total;
        view->m_loadedModules = 0;
        view->m_progressDraws = 0;
        view->m_progressFilled = 0;
        for (int i = 0; i < c.calls; ++i)
            view->DrawLoadProgress();
        EXPECT_EQ(view->m_progressDraws, c.draws) << c.total << " " << c.calls;
        EXPECT_EQ(view->m_progressFilled, c.filled) << c.total << " " << c.calls;
        // Calls past the total don't count: with 50 modules and 60 calls the last ten leave both
        // the counter and the bar at their end.
        EXPECT_LE(view->m_loadedModules, std::max(c.total, 0));
    }
    const RECT bar = view->ProgressBarRect();
    EXPECT_EQ(bar.left, (320 - 100) / 2);
    // For a view 200 high this is 98 + 8 = 106, and the left edge above is 110. The bar is 100
    // wide, one pixel for each percent.
    EXPECT_EQ(bar.top, int((200 - 4) * 0.5 + 8.0));
    EXPECT_EQ(bar.right - bar.left, 100);
}

// The view's erase: what one erase leaves on a white picture of the client size.
gfx::Color ErasedCorner(CEXEView& view) {
    RECT client;
    view.GetClientRect(&client);
    // A new white picture each time, so a pixel that is still white shows that the erase painted
    // nothing there.
    auto picture = gfx::Bitmap::Create(client.right, client.bottom, gfx::PixelFormat::Format32bppARGB);
    gfx::Graphics g(picture.get());
    g.FillRectangle(gfx::SolidBrush(gfx::Color(255, 255, 255, 255)), 0.0f, 0.0f, float(client.right),
                    float(client.bottom));
    EXPECT_TRUE(view.OnEraseBkgnd(g));
    return picture->GetPixel(1, 1);
}

TEST_F(PlayerWindowTest, EraseFollowsTheLoadThePanelAndTheSchematicWindow) {
    const gfx::Color black(255, 0, 0, 0), white(255, 255, 255, 255);
    ASSERT_TRUE(frame.CreateFrame(&doc));
    view = frame.GetView();
    view->KillTimer(CEXEView::kStartTimer);
    // Before LoadOnce the view counts as loading and is erased black even though there is no panel
    // yet.
    EXPECT_EQ(ErasedCorner(*view).GetValue(), black.GetValue()) << "loading";

    view->LoadOnce();
    // No panel: the window's own background colour, never black.
    const QColor window = WidgetOf(*view)->palette().color(QPalette::Window);
    EXPECT_EQ(ErasedCorner(*view).GetValue(), gfx::Color(255, BYTE(window.red()), BYTE(window.green()),
                                                         BYTE(window.blue())).GetValue());

    // A top module with a front panel.
    CInstCustom* root = doc.m_synth.m_pRootModule;
    // Type 1 makes a module inside the root; the component of type 16 put into it below is what
    // makes the front panel count as not empty.
    auto* top = static_cast<CInstCustom*>(root->CreateInstance(&doc.m_synth, root, 1, 10, 10));
    root->GetContents()->AddInst(top);
    top->GetContents()->AddInst(top->CreateInstance(&doc.m_synth, top, 16, 2, 2));
    doc.m_pTopModule = top;
    ASSERT_FALSE(doc.IsFrontPanelEmpty());

    // With a panel the erase paints black except in one case: the schematic window has its rubber
    // band on and neither m_bPaintAlways nor m_bForceErase asks for painting. Then the picture
    // stays white.
    const struct {
        BYTE rubberBand, paintAlways, forceErase;
        bool black;
    } cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {1, 1, 0, true}, {1, 0, 1, true}};
    for (const auto& c : cases) {
        view->m_schematicWnd.m_bRubberBand = c.rubberBand;
        view->m_schematicWnd.m_bPaintAlways = c.paintAlways;
        view->m_bForceErase = c.forceErase;
        EXPECT_EQ(ErasedCorner(*view).GetValue(), (c.black ? black : white).GetValue())
            << int(c.rubberBand) << int(c.paintAlways) << int(c.forceErase);
    }
    view->m_schematicWnd.m_bRubberBand = 0;
    view->m_schematicWnd.m_bPaintAlways = 0;
    view->m_bForceErase = 0;
    // The pointer was put in by hand and is taken back here; the module itself stays in the root's
    // contents.
    doc.m_pTopModule = nullptr;
}

// A component that notes the view window it is handed.
class CViewNote : public CInst {
public:
    using CInst::CInst;
    void AttachView(IRuntimeView* view, float zoom, int, int) override {
        m_view = view;
        m_zoom = zoom;
    }
    IRuntimeView* m_view = nullptr;
    float m_zoom = 0;
};

TEST_F(PlayerWindowTest, LoadHandsTheShownModuleTheWindowAndFocusGoesOnToIt) {
    ASSERT_TRUE(frame.CreateFrame(&doc));
    view = frame.GetView();
    view->KillTimer(CEXEView::kStartTimer);
    CInstCustom* root = doc.m_synth.m_pRootModule;
    // Put straight into the root module before the load, so that LoadOnce finds it and hands it
    // the window and a zoom.
    auto* note = new CViewNote(&doc.m_synth, root, nullptr, 0, 0);
    root->GetContents()->AddInst(note);
    frame.Show();
    view->LoadOnce();
    EXPECT_EQ(note->m_view, static_cast<IRuntimeView*>(&view->m_schematicWnd));
    EXPECT_GT(note->m_zoom, 0.0f);

    // An empty panel hides the schematic window; shown, it takes the view's focus.
    view->m_schematicWnd.ShowWindow(true);
    // Qt gives keyboard focus only inside the active window, and activation arrives through
    // events, hence the wait below.
    WidgetOf(*view)->activateWindow();
    view->SetFocus();
    RunGuiUntil([&] { return view->m_schematicWnd.HasFocus(); });
    EXPECT_TRUE(view->m_schematicWnd.HasFocus());
    root->GetContents()->DeleteInst(note);
}

// The Help menu's About command opens the About box: the header's text read-only under its
// caption, ended by "Close".
TEST_F(PlayerWindowTest, AboutCommandShowsTheAboutBox) {
    Open();
    const CString savedText = g_aboutText, savedCaption = g_aboutCaption;
    const struct {
        const char* text;
        const char* caption;
    } cases[] = {{"", "About This Application"}, {"Line one\nLine two", "About My Synth"}};
    for (const auto& c : cases) {
        g_aboutText = c.text;
        g_aboutCaption = c.caption;
        QString shownText, shownCaption;
        bool readOnly = false;
        // Queued before the command because OnCommand doesn't return until the box is closed; the
        // callback runs in the box's own event loop. The captured locals stay valid because the
        // command is still on the stack.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            shownCaption = box->windowTitle();
            // The control's object name is its numeric id written as text.
            auto* text = box->findChild<QPlainTextEdit*>(QString::number(CAboutDlg::kTextId));
            ASSERT_NE(text, nullptr);
            shownText = text->toPlainText();
            readOnly = text->isReadOnly();
            auto* close = box->findChild<QPushButton*>();
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->text(), "Close");
            // Ends the box's loop and lets OnCommand return, so the values collected here are
            // compared only afterwards.
            close->click();
        });
        EXPECT_TRUE(frame.OnCommand(ID_APP_ABOUT));
        EXPECT_EQ(shownCaption, QString(c.caption));
        EXPECT_EQ(shownText, QString(c.text));
        EXPECT_TRUE(readOnly);
    }
    EXPECT_TRUE(messages.Texts().empty()) << "no message box besides it";
    g_aboutText = savedText;
    g_aboutCaption = savedCaption;
}

// The About command comes in an event, which holds the propagation lock: the box lets it go while
// it is up, so the waves of other threads (MIDI, timers) go on meanwhile.
TEST_F(PlayerWindowTest, TheAboutBoxLetsTheWavesOfOtherThreadsGoOn) {
    Open();
    bool done = false;
    std::vector<bool> othersRan;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(frame.OnCommand(ID_APP_ABOUT));
        done = true;
    });
    // The events of the box's loop hold the lock themselves: the probe runs on a thread of its
    // own, started in one and looked at in later ones.
    testenv::COtherThreadsWaveProbe probe;
    bool started = false;
    QTimer closer;
    // Goes through three stages over its ticks: nothing while no box is up, start the probe at the
    // first sight of it, then once the probe is done note its result and close the box.
    closer.callOnTimeout([&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        if (!started) {
            started = true;
            probe.Start();
        } else if (probe.Done()) {
            othersRan.push_back(probe.Ran());
            box->close();
        }
    });
    closer.start(10);
    // The box's loop runs inside one round of this wait, so the rounds don't add up while it is
    // open; done is seen after the command returns.
    EXPECT_TRUE(RunGuiUntil([&] { return done; }, 10000));
    // Exactly one entry is expected, so this fails both when the other thread was held up and when
    // the probe never reported.
    EXPECT_EQ(othersRan, std::vector<bool>{true}) << "the propagation lock was held across the box";
}

// The About box as its template lays it out, in pixels of its 8-point font (dialog units of
// 6 / 4 pixels across and 13 / 8 down, each edge rounded): 204 x 114 units, the text at 7,7
// size 188x82, the default "Close" at 147,91 size 50x16.
TEST_F(PlayerWindowTest, TheAboutBoxPlacesItsControlsAtTheTemplatesRectangles) {
    Open();
    QSize box;
    QRect text, close;
    bool closeIsDefault = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        box = dialog->size();
        auto* edit = dialog->findChild<QPlainTextEdit*>(QString::number(CAboutDlg::kTextId));
        auto* button = dialog->findChild<QPushButton*>();
        // A missing control leaves an empty rectangle and fails the comparison below, while the
        // dialog is still closed and the command still returns.
        if (edit)
            text = edit->geometry();
        if (button) {
            close = button->geometry();
            closeIsDefault = button->isDefault();
        }
        dialog->close();
    });
    EXPECT_TRUE(frame.OnCommand(ID_APP_ABOUT));
    // 204 * 6 / 4 is 306, and 114 * 13 / 8 is 185.25, rounded to 185.
    EXPECT_EQ(box, QSize(306, 185));
    // Edges are rounded and sizes are their differences: left 10.5 becomes 11 and right 195 * 1.5
    // = 292.5 becomes 293, giving 282; top 11.375 becomes 11 and bottom 144.625 becomes 145,
    // giving 134.
    EXPECT_EQ(text, QRect(11, 11, 282, 134));
    // Likewise left 220.5 becomes 221 and right 295.5 becomes 296, a width of 75; top 147.875
    // becomes 148 and bottom 173.875 becomes 174, a height of 26.
    EXPECT_EQ(close, QRect(221, 148, 75, 26));
    EXPECT_TRUE(closeIsDefault);
}

// ---- Splash -----------------------------------------------------------------------------------

class SplashTest : public testing::Test {
protected:
    // The close is posted, so the loop has to run until the live count is back to zero; otherwise
    // the splash would reach into the next test.
    void TearDown() override {
        if (splash && splash->GetWindow())
            splash->GetWindow()->PostClose();
        RunGuiUntil([] { return CSplash::LiveCount() == 0; });
        EXPECT_EQ(CSplash::LiveCount(), 0);
    }
    // Start() gets the address of this pointer, and it is null again once the splash has gone.
    // That makes it the test for whether there is still a window to close, and it must outlive the
    // splash.
    CSplash* splash = nullptr;
};

TEST_F(SplashTest, CloseAnywayClosesAtTheFirstTickWithoutMainWindow) {
    ASSERT_NE(CSplash::Start(IDB_SPLASH, 100, kSplashCloseAnyway, "v1", &splash), nullptr);
    ASSERT_NE(splash, nullptr);
    QWidget* w = WidgetOf(*splash->GetWindow());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(258, 62));
    ASSERT_TRUE(RunGuiUntil([] { return CSplash::LiveCount() == 0; }, 2000));
    EXPECT_EQ(splash, nullptr);
}

TEST_F(SplashTest, WithoutMainWindowTheTickWaits) {
    ASSERT_NE(CSplash::Start(IDB_SPLASH, 100, 0, "", &splash), nullptr);
    // Long enough for three ticks of 100 ms; the splash has to survive them all, and TearDown
    // closes it.
    RunGuiFor(350);
    EXPECT_EQ(CSplash::LiveCount(), 1);
}

TEST_F(SplashTest, InputClosesOnlyWithBitZero) {
    // Without a timer only the key press can close the splash, so the live count shows the effect
    // of the flag alone.
    for (WORD flags : {WORD(0), kSplashCloseOnInput}) {
        ASSERT_NE(CSplash::Start(IDB_SPLASH, CSplash::kNoTimer, flags, "", &splash), nullptr);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(WidgetOf(*splash->GetWindow()), &key);
        RunGuiFor(50);
        EXPECT_EQ(CSplash::LiveCount(), flags ? 0 : 1) << flags;
        if (splash)
            splash->GetWindow()->PostClose();
        // The same pointer is handed to the next Start(), so the previous splash must be gone
        // first.
        ASSERT_TRUE(RunGuiUntil([] { return CSplash::LiveCount() == 0; }));
    }
}

TEST_F(SplashTest, NologoAndMissingPictureShowNothing) {
    CEXEApp app;
    static char name[] = "player";
    static char nologo[] = "/nologo";
    static char* argv[] = {name, nologo, nullptr};
    app.SetCommandLine(2, argv);
    EXPECT_EQ(CSplash::Start(IDB_SPLASH, 100, 0, "", &splash), nullptr);
    EXPECT_EQ(CSplash::LiveCount(), 0);
    // Bit 1 shows it whatever the command line says.
    ASSERT_NE(CSplash::Start(IDB_SPLASH, 100, kSplashAlways | kSplashCloseAnyway, "", &splash), nullptr);
    ASSERT_TRUE(RunGuiUntil([] { return CSplash::LiveCount() == 0; }));
    // A count of 1 drops "/nologo" from the command line, so the null result below comes from the
    // missing picture 7 and not from the switch.
    app.SetCommandLine(1, argv);
    EXPECT_EQ(CSplash::Start(7, 100, 0, "", &splash), nullptr);
    EXPECT_EQ(CSplash::LiveCount(), 0);
}

} // namespace

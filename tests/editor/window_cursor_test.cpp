// The window layer's cursors: the shape a window shows, and the cursor query before the moves and
// presses that reach the window while no window holds the capture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "platform/ui/wnd.h"

namespace editortest {
namespace {

// Records what the window layer asks of a window, and when. The mouse handlers append to one log,
// and each cursor query stores the length of that log at the moment it arrives, so a test can tell
// whether the query came before or after a given handler. The tests drive it by sending Qt mouse
// events straight to its widget, then read the two lists.
class CCursorQueryWnd : public CWnd {
public:
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override {
        // The log's size gives the order: 0 means no handler had run yet, 1 that a single one had.
        asked.push_back({wnd, hitTest, message, log.size()});
        return TRUE;
    }
    void OnMouseMove(UINT, POINT) override { log.push_back("move"); }
    void OnLButtonDown(UINT, POINT) override { log.push_back("down"); }
    void OnLButtonUp(UINT, POINT) override { log.push_back("up"); }
    QWidget* Widget() const { return static_cast<QWidget*>(GetWidget()); }
    // Delivery is synchronous, so the lists are up to date on return. As Qt defines it, buttons is
    // the state after the event: a press includes its own button, a release leaves it out.
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF p) {
        QMouseEvent e(type, p, Widget()->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &e);
    }

    struct Query {
        CWnd* wnd;
        UINT hitTest;
        UINT message;
        size_t handlersBefore;
    };
    std::vector<Query> asked;
    std::vector<std::string> log;
};

class WindowCursorTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt needs its application object before a widget can be made.
        App();
        m_wnd.Create(nullptr, RECT{0, 0, 100, 80});
        m_wnd.ShowWindow(true);
    }
    CCursorQueryWnd m_wnd;
};

TEST_F(WindowCursorTest, TheCursorIsAskedForAfterMovesAndPressesWithoutACapture) {
    m_wnd.Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(10, 10));
    m_wnd.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPointF(10, 10));
    m_wnd.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPointF(10, 10));
    // Fatal on failure, since the lines below index both entries.
    ASSERT_EQ(m_wnd.asked.size(), 2u) << "not after a release";
    EXPECT_EQ(m_wnd.asked[0].wnd, &m_wnd);
    EXPECT_EQ(m_wnd.asked[0].hitTest, HTCLIENT);
    EXPECT_EQ(m_wnd.asked[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(m_wnd.asked[0].handlersBefore, 0u) << "before the move handler";
    EXPECT_EQ(m_wnd.asked[1].message, WM_LBUTTONDOWN);
    // The one entry is the earlier "move"; "down" is not logged yet.
    EXPECT_EQ(m_wnd.asked[1].handlersBefore, 1u) << "before the press handler";
    EXPECT_EQ(m_wnd.log, (std::vector<std::string>{"move", "down", "up"}));

    // While a window holds the capture its handlers keep the cursor.
    m_wnd.asked.clear();
    m_wnd.SetCapture();
    m_wnd.Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(20, 10));
    EXPECT_TRUE(m_wnd.asked.empty());
    m_wnd.ReleaseCapture();
    // The list was emptied before the capture, so the single query expected here is from this
    // move.
    m_wnd.Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(30, 10));
    EXPECT_EQ(m_wnd.asked.size(), 1u);
}

TEST_F(WindowCursorTest, SetCursorReachesTheWidget) {
    // In a drawn cursor '#' is black, '.' white and a space transparent.
    static const char* const kRows[] = {"#.  ", ".#  ", "  #.", "  .#"};
    // Rows of three and two characters: a picture of uneven width, for which the arrow is
    // expected.
    static const char* const kRagged[] = {"#.#", "#."};
    static const ui::CursorImage kPicture{kRows, 4, 2, 3};
    // Row count, then the hot spot's x and y.
    static const ui::CursorImage kRaggedPicture{kRagged, 2, 0, 0};
    static const ui::CursorImage kEmpty{};
    struct Row {
        ui::Cursor cursor;
        Qt::CursorShape shape;
    };
    const Row rows[] = {
        {{ui::CursorShape::Arrow}, Qt::ArrowCursor},
        {{ui::CursorShape::SizeNWSE}, Qt::SizeFDiagCursor},
        {{ui::CursorShape::SizeWE}, Qt::SizeHorCursor},
        {{ui::CursorShape::SizeNS}, Qt::SizeVerCursor},
        {{ui::CursorShape::OpenHand}, Qt::OpenHandCursor},
        {{ui::CursorShape::ClosedHand}, Qt::ClosedHandCursor},
        {{ui::CursorShape::Forbidden}, Qt::ForbiddenCursor},
        {{ui::CursorShape::Drawn, &kPicture}, Qt::BitmapCursor},
        {{ui::CursorShape::Drawn, &kRaggedPicture}, Qt::ArrowCursor},
        {{ui::CursorShape::Drawn, &kEmpty}, Qt::ArrowCursor},
        {{ui::CursorShape::Drawn, nullptr}, Qt::ArrowCursor},
    };
    for (const Row& row : rows) {
        m_wnd.SetCursor(row.cursor);
        EXPECT_EQ(m_wnd.Widget()->cursor().shape(), row.shape) << int(row.cursor.shape);
        // GetCursor gives back the cursor as set, even where the widget shows the arrow instead.
        EXPECT_EQ(m_wnd.GetCursor(), row.cursor);
    }

    // A drawn cursor: its picture and hot spot.
    m_wnd.SetCursor(ui::Cursor{ui::CursorShape::Drawn, &kPicture});
    const QCursor c = m_wnd.Widget()->cursor();
    EXPECT_EQ(c.hotSpot(), QPoint(2, 3));
    const QImage image = c.pixmap().toImage();
    // Four rows of four characters; a wrong size stops the test before pixels are read.
    ASSERT_EQ(image.size(), QSize(4, 4));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(2, 0).alpha(), 0);
}

} // namespace
} // namespace editortest

// What the schematic window shows while a gesture runs, driven by real Qt mouse and key events:
// the window's pixels as the screen holds them (what its own paints left there) and a fresh
// render of the widget, each compared mid-gesture with the back buffer; the dragged item at its
// new place, the link preview drawn, and no whole redraw for a move.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/app_options.h"
#include "editor/panel_fixture.h"
#include "platform/ui/keyboard.h"
#include "support/test_env.h"

namespace {

using namespace editortest;

QWidget* WidgetOf(const CWnd& w) {
    return static_cast<QWidget*>(w.GetWidget());
}

// The window as the screen has it: only what the window's paints put there.
QImage Shown(const CWnd& w) {
    QWidget* widget = WidgetOf(w);
    return widget->screen()->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The window painted afresh through Qt, as on an expose.
QImage Rendered(const CWnd& w) {
    return WidgetOf(w)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The back buffer with its alpha: a pixel it leaves translucent (its fills leave the top row
// and the left column open) shows on screen over what was there before.
QImage BackBufferImage(const CSchematicWnd& w) {
    const gfx::Bitmap* b = w.GetBackBuffer().GetBitmap();
    if (!b)
        return QImage();
    QImage image(b->GetWidth(), b->GetHeight(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const gfx::Color c = b->GetPixel(x, y);
            image.setPixel(x, y, qRgba(c.GetR(), c.GetG(), c.GetB(), c.GetA()));
        }
    return image;
}

// The pixels of area (cut to both pictures) whose colours differ where both are opaque; -1 when
// the sizes differ.
int Differing(const QImage& a, const QImage& b, QRect area = QRect()) {
    if (a.size() != b.size() || a.isNull())
        return -1;
    area = area.isNull() ? a.rect() : area.intersected(a.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) == 255 && qAlpha(q) == 255 && (p & 0xffffff) != (q & 0xffffff))
                ++n;
        }
    return n;
}

void SaveShown(const QImage& image, const std::string& name) {
    image.save(QString::fromStdString(testenv::ArtefactDir() + "/gesture_screen_" + name + ".png"));
}

// Real Qt input to a window's widget.
class CPointer {
public:
    explicit CPointer(const CWnd& w) : m_widget(WidgetOf(w)) {}
    void Move(POINT p, bool held) {
        Send(QEvent::MouseMove, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton, p);
    }
    void Press(POINT p) {
        Move(p, false);
        Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p);
    }
    void Release(POINT p) { Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p); }
    void Key(QEvent::Type type, int key) {
        QKeyEvent e(type, key, Qt::NoModifier);
        QApplication::sendEvent(m_widget, &e);
    }

private:
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, POINT p) {
        const QPointF local(p.x, p.y);
        QMouseEvent e(type, local, m_widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_widget, &e);
    }
    QWidget* m_widget;
};

// One gesture: where it is pressed, where the pointer goes while held, the state it runs in,
// and what the screen must show after its last move beyond matching the back buffer.
struct Gesture {
    const char* name;
    POINT press;
    std::vector<POINT> moves;
    BYTE CSchematicWnd::*state;
    std::function<void(const QImage& atPress, const QImage& shown)> check;
};

// Runs a gesture with real events and checks the window's picture after every move: the
// screen and a fresh render both show the back buffer, something changed since the press, and
// the move rebuilt no whole picture. The release ends it.
void RunGesture(CSchematicWnd& w, const Gesture& g) {
    SCOPED_TRACE(g.name);
    CPointer pointer(w);
    // The window drops a move to the pixel it saw last: start from elsewhere.
    pointer.Move(POINT{1, 1}, false);
    pointer.Press(g.press);
    ASSERT_TRUE(w.*g.state) << "the gesture did not start";
    const QImage atPress = Shown(w);
    ASSERT_EQ(Differing(atPress, BackBufferImage(w)), 0) << "the press itself is on screen";
    const int builds = w.GetBufferBuildCount();
    QImage shown;
    for (POINT p : g.moves) {
        pointer.Move(p, true);
        ASSERT_TRUE(w.*g.state) << "the gesture ended early";
        shown = Shown(w);
        const QImage buffer = BackBufferImage(w);
        EXPECT_EQ(Differing(shown, buffer), 0) << "the screen shows the gesture's picture";
        EXPECT_EQ(Differing(Rendered(w), buffer), 0) << "a paint mid-gesture shows the same";
        EXPECT_GT(Differing(shown, atPress), 0) << "the move shows on screen";
        EXPECT_EQ(w.GetBufferBuildCount(), builds) << "a move draws only the area it changed";
    }
    SaveShown(shown, g.name);
    if (g.check)
        g.check(atPress, shown);
    pointer.Release(g.moves.empty() ? g.press : g.moves.back());
    EXPECT_FALSE(w.*g.state);
    EXPECT_EQ(Differing(Shown(w), BackBufferImage(w)), 0) << "after the release";
}

QRect RectOf(const gfx::RectF& r) {
    return QRect(int(std::ceil(r.X)), int(std::ceil(r.Y)), int(r.Width), int(r.Height));
}

// ==== The schematic's gestures ==================================================================

class GestureScreenTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        m_autoLink = GetAppOptions()->m_enableAutoLink;
        GetAppOptions()->m_enableAutoLink = false;
    }
    void TearDown() override {
        GetAppOptions()->m_enableAutoLink = m_autoLink;
        ui::ClearKeyState();
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier& M() { return m_wnd->m_modifier; }
    float Z() { return M().GetZoom(); }
    POINT Client(gfx::PointF content) {
        const gfx::PointF c = M().ContentToClient(content);
        return POINT{LONG(c.X), LONG(c.Y)};
    }
    POINT Pin(CInstRef c, int pin) { return Client(c.GetPinCentre(pin, Z())); }
    // The first point of the box (from its bottom middle) that satisfies free.
    POINT FindInBox(CInstRef c, const std::function<bool(float x, float y)>& free) {
        const gfx::RectF r = c.GetRect(Z());
        for (float y = r.GetBottom() - 1; y > r.Y; y -= 1)
            for (float x = r.X + r.Width / 2; x < r.GetRight() - 1; x += 1)
                if (free(x, y))
                    return Client(gfx::PointF(float(int(x)), float(int(y))));
        ADD_FAILURE() << "no such point on the box";
        return POINT{0, 0};
    }
    // A point that moves the component: no connector, grip, label or click area there.
    POINT Body(CInstRef c) {
        return FindInBox(c, [&](float x, float y) {
            const float z = Z();
            return !c.MouseClick(x, y, z) && c.GetPinAt(int(x), int(y), z) < 0 &&
                   !c.HitTestResizeHandle(x, y, z) && !c.HitTestCaption(m_wnd.get(), x, y, z);
        });
    }
    int UndoAll() {
        int n = 0;
        for (; m_wnd->CanUndo(); ++n)
            m_wnd->Undo();
        return n;
    }

    bool m_autoLink = true;
};

TEST_F(GestureScreenTest, EachGestureShowsEveryMoveOnScreen) {
    const float z = Z();
    // Each gesture has its own part of the 40 x 30 unit window.
    CSwatch* swatch = AddSwatch(2, 2);
    const CInstRef dragged(swatch);
    const CInstRef linkFrom(Add(Root(), kFloatPair, 2, 12));
    const CInstRef bendA(Add(Root(), kFloatPair, 2, 22)), bendB(Add(Root(), kFloatPair, 26, 22));
    bendA.MakeLink(1, bendB, 0, true);
    CInstCustom* box = AddModule(Root(), 22, 4);
    const CInstRef sized(box);
    m_wnd->RedrawNow();

    const gfx::RectF boxAtPress = dragged.GetRect(z);
    const POINT body = Body(dragged);
    const POINT output = Pin(linkFrom, 1);
    const POINT linkEnd{output.x + 90, output.y + 30};
    const POINT bendFrom = Pin(bendA, 1), bendTo = Pin(bendB, 0);
    // On the link between the boxes, at a grid square's middle (where a new bend point snaps).
    const POINT bend{LONG((bendFrom.x + bendTo.x) / 2 / int(z) * int(z) + int(z) / 2),
                     LONG(bendFrom.y / int(z) * int(z) - int(z) / 2)};
    const std::vector<Gesture> gestures = {
        {"selection_drag",
         body,
         {POINT{body.x + 16, body.y}, POINT{body.x + 40, body.y + 8}},
         &CSchematicWnd::m_bDraggingSelection,
         [&](const QImage& atPress, const QImage& shown) {
             // Five squares right, one down: the box's inside is on screen there as it was at
             // the press, and its old place shows something else.
             EXPECT_EQ(int(swatch->m_x), 7);
             EXPECT_EQ(int(swatch->m_y), 3);
             const QRect inside = RectOf(boxAtPress).adjusted(2, 2, -2, -2);
             const QRect moved = inside.translated(int(5 * z), int(1 * z));
             EXPECT_EQ(shown.copy(moved), atPress.copy(inside)) << "the box at its new place";
             const QRect left(inside.left(), inside.top(), std::min(int(5 * z), inside.width()),
                              inside.height());
             EXPECT_GT(Differing(shown, atPress, left), 0) << "gone from its old place";
         }},
        {"link_drag",
         output,
         {POINT{output.x + 40, output.y + 10}, linkEnd},
         &CSchematicWnd::m_bMakingLink,
         [&](const QImage& atPress, const QImage& shown) {
             // The dashed preview: most of the pixels on the line from the output to the
             // pointer changed (the dashes' gaps did not).
             int onLine = 0, changed = 0;
             for (int x = output.x + int(z); x < linkEnd.x; ++x, ++onLine) {
                 const int y = output.y + (linkEnd.y - output.y) * (x - output.x) / (linkEnd.x - output.x);
                 changed += (shown.pixel(x, y) & 0xffffff) != (atPress.pixel(x, y) & 0xffffff);
             }
             EXPECT_GT(changed * 2, onLine) << changed << " of " << onLine << " line pixels drawn";
         }},
        {"bend_point_drag",
         bend,
         {POINT{bend.x, bend.y - 16}, POINT{bend.x + 8, bend.y - 40}},
         &CSchematicWnd::m_bDraggingLinkPoint,
         [&](const QImage&, const QImage&) {
             const CLinkRef link = M().GetAllLinks().front();
             // A new bend point, at the pointer (snapped to the grid).
             ASSERT_EQ(link.GetBendPointCount(), 1);
             const gfx::PointF at = link.GetBendPoints(z)[0];
             EXPECT_NEAR(at.X, float(bend.x + 8), z);
             EXPECT_NEAR(at.Y, float(bend.y - 40), z);
         }},
        {"rubber_band",
         POINT{312, 8},
         {POINT{300, 30}, POINT{280, 50}},
         &CSchematicWnd::m_bRubberBand,
         nullptr},
    };
    for (const Gesture& g : gestures)
        RunGesture(*m_wnd, g);
    EXPECT_EQ(UndoAll(), 2) << "the selection move and the bend point";

    // The resize of a selected box by its grip.
    M().DeselectAll(true);
    M().Select(sized, true);
    m_wnd->RedrawNow();
    const POINT grip = FindInBox(sized, [&](float x, float y) { return sized.HitTestResizeHandle(x, y, z); });
    RunGesture(*m_wnd, {"resize",
                        grip,
                        {POINT{grip.x + 16, grip.y + 8}, POINT{grip.x + 32, grip.y + 24}},
                        &CSchematicWnd::m_bResizing,
                        nullptr});
}

// A scroll at the window's edge during a selection drag moves everything on screen: the whole
// window shows the new view, contents included.
TEST_F(GestureScreenTest, AScrollDuringASelectionDragShowsTheWholeNewView) {
    const CInstRef dragged(AddSwatch(2, 2));
    const CInstRef other(AddSwatch(30, 20));
    m_wnd->RedrawNow();
    const POINT body = Body(dragged);
    CPointer pointer(*m_wnd);
    pointer.Move(POINT{1, 1}, false);
    pointer.Press(body);
    ASSERT_TRUE(m_wnd->m_bDraggingSelection);
    pointer.Move(POINT{160, body.y}, true);
    const gfx::PointF before = M().GetViewOrigin();
    pointer.Move(POINT{318, body.y}, true);
    ASSERT_NE(M().GetViewOrigin().X, before.X) << "the view scrolled";
    const QImage shown = Shown(*m_wnd);
    SaveShown(shown, "scroll");
    EXPECT_EQ(Differing(shown, BackBufferImage(*m_wnd)), 0);
    // The other swatch, not selected, comes from the contents: it is drawn where the view
    // puts it now.
    const QRect inside = RectOf(M().ContentRectToClient(other.GetRect(Z()))).adjusted(2, 2, -2, -2);
    const QRgb colour = qRgb(200, 30, 30);
    EXPECT_EQ(shown.pixel(inside.center()) & 0xffffff, colour & 0xffffff);
    pointer.Release(POINT{318, body.y});
    UndoAll();
}

// ==== Front-panel editing in a module's box =====================================================

class PanelScreenTest : public paneledit::PanelEditTest {
protected:
    void SetUp() override {
        PanelEditTest::SetUp();
        ui::ClearKeyState();
        m_module->m_bEditPanel = 1;
        m_wnd->m_modifier.Select(CInstRef(m_module), true);
        m_wnd->RedrawNow();
    }
    void TearDown() override {
        ui::ClearKeyState();
        m_wnd->ResetState();
        PanelEditTest::TearDown();
    }
    // Panel pixel (px, py) as a client point (the view origin is 0).
    POINT PanelAt(float px, float py) const {
        const CGuiSelection panel{CInstRef(m_module)};
        int x = int(px), y = int(py);
        panel.PanelToContent(x, y, kZoom);
        return POINT{x, y};
    }
    POINT PanelGrid(float gx, float gy) const {
        return PanelAt(gx * kZoom + kZoom / 2, gy * kZoom + kZoom / 2);
    }
    // G's rectangle on screen, from its place now (grid units on the panel).
    QRect GOnScreen() const {
        const POINT tl = PanelAt(m_g->m_posX * kZoom, m_g->m_posY * kZoom);
        return QRect(tl.x, tl.y, int(4 * kZoom), int(3 * kZoom));
    }
};

TEST_F(PanelScreenTest, PanelGesturesShowEveryMoveOnScreen) {
    const POINT g = PanelGrid(15, 3);
    const POINT right = PanelAt(24 * kZoom, 8 * kZoom);
    const QRect gBefore = GOnScreen();
    std::vector<Gesture> gestures = {
        {"panel_item_drag",
         g,
         {POINT{g.x + 8, g.y}, POINT{g.x + 16, g.y + 8}},
         &CSchematicWnd::m_bPanelMoving,
         [&](const QImage& atPress, const QImage& shown) {
             EXPECT_EQ(m_g->m_posX, 16.0f);
             EXPECT_EQ(m_g->m_posY, 3.0f);
             const QRect now = GOnScreen();
             EXPECT_GT(Differing(shown, atPress, QRegion(now).subtracted(gBefore).boundingRect()), 0)
                 << "the item drawn at its new place";
             EXPECT_GT(Differing(shown, atPress, QRegion(gBefore).subtracted(now).boundingRect()), 0)
                 << "and gone from where it was";
         }},
        {"panel_edge_drag",
         right,
         {POINT{right.x + 8, right.y}, POINT{right.x + 16, right.y}},
         &CSchematicWnd::m_bPanelEdgeDrag,
         nullptr},
        {"panel_rubber_band",
         PanelAt(20 * kZoom, 12 * kZoom),
         {PanelAt(15 * kZoom, 6 * kZoom), PanelAt(10 * kZoom, 1 * kZoom)},
         &CSchematicWnd::m_bPanelRubberBand,
         nullptr},
    };
    for (const Gesture& c : gestures) {
        RunGesture(*m_wnd, c);
        while (m_wnd->CanUndo())
            m_wnd->Undo();
    }
}

TEST_F(PanelScreenTest, AnArrowKeyNudgeIsOnScreenWhileTheKeyIsHeld) {
    CPointer pointer(*m_wnd);
    const POINT g = PanelGrid(15, 3);
    pointer.Press(g);
    pointer.Release(g);
    m_wnd->RedrawNow();
    const QImage before = Shown(*m_wnd);
    const QRect gBefore = GOnScreen();
    pointer.Key(QEvent::KeyPress, Qt::Key_Right);
    ASSERT_TRUE(m_wnd->m_bKeyNudge);
    EXPECT_EQ(m_g->m_posX, 15.0f);
    const QImage shown = Shown(*m_wnd);
    SaveShown(shown, "panel_nudge");
    EXPECT_EQ(Differing(shown, BackBufferImage(*m_wnd)), 0);
    EXPECT_GT(Differing(shown, before, GOnScreen().united(gBefore)), 0);
    pointer.Key(QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_FALSE(m_wnd->m_bKeyNudge);
}

} // namespace

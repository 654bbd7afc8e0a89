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
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"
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
QImage ImageOf(const gfx::Bitmap* b) {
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

QImage BackBufferImage(const CSchematicWnd& w) {
    return ImageOf(w.GetBackBuffer().GetBitmap());
}

// The window's whole picture drawn afresh from its state, as a full repaint would show it (what
// the drawing leaves translucent is not compared).
QImage FreshPicture(CSchematicWnd& w) {
    RECT client{};
    w.GetClientRect(&client);
    gfx::Bitmap bitmap(client.right, client.bottom);
    {
        gfx::Graphics g(&bitmap);
        w.DrawSchematic(g, nullptr);
    }
    return ImageOf(&bitmap);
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
             EXPECT_FALSE(m_wnd->GetDraggedInputLink().IsValid());
             EXPECT_EQ(Differing(shown, FreshPicture(*m_wnd)), 0) << "nothing of the previous line is left";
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

// A drag from a linked input moves the input end of its last link: the preview is that link,
// through its bend point, ending at the pointer, where a drag from an output shows a straight
// dashed line. Each move repaints the whole old and new curve, so a further move leaves
// nothing of the previous one behind.
TEST_F(GestureScreenTest, ALinkDraggedFromALinkedInputBendsToThePointer) {
    const float z = Z();
    const CInstRef from(Add(Root(), kFloatPair, 2, 2)), to(Add(Root(), kFloatPair, 26, 4));
    from.MakeLink(1, to, 0, true);
    const CLinkRef link = M().GetAllLinks().front();
    // Bent far below the straight way between the ends.
    link.SetBendPoints({gfx::PointF(14 * z, 27 * z)}, z);
    m_wnd->RedrawNow();

    const POINT input = Pin(to, 0), output = Pin(from, 1);
    const POINT first{200, 150}, last{240, 120};
    // Where the link now runs, with its input end at the pointer (client pixels).
    auto curveTo = [&](POINT end) {
        std::vector<gfx::PointF> control = link.GetControlPoints(z);
        control.back() = M().ClientToContent(end);
        gfx::GraphicsPath path;
        path.AddCurve(control.data(), int(control.size()), GetAppOptions()->m_linkCurvature);
        path.Flatten(nullptr, 0.25f);
        // Every pixel or so along the flattened curve.
        std::vector<QPoint> points;
        const std::vector<gfx::PointF>& flat = path.Points();
        for (size_t i = 1; i < flat.size(); ++i) {
            const gfx::PointF a = M().ContentToClient(flat[i - 1]), b = M().ContentToClient(flat[i]);
            const int steps = std::max(1, int(std::hypot(b.X - a.X, b.Y - a.Y)));
            for (int k = 0; k < steps; ++k)
                points.emplace_back(int(a.X + (b.X - a.X) * float(k) / float(steps)),
                                    int(a.Y + (b.Y - a.Y) * float(k) / float(steps)));
        }
        return points;
    };
    auto changedNear = [](const QImage& a, const QImage& b, QPoint q) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint r = q + QPoint(dx, dy);
                if (a.rect().contains(r) && (a.pixel(r) & 0xffffff) != (b.pixel(r) & 0xffffff))
                    return true;
            }
        return false;
    };
    RunGesture(*m_wnd,
               {"link_drag_from_input",
                input,
                {first, last},
                &CSchematicWnd::m_bMakingLink,
                [&](const QImage& atPress, const QImage& shown) {
                    ASSERT_EQ(m_wnd->GetDraggedInputLink(), link);
                    EXPECT_EQ(Differing(shown, FreshPicture(*m_wnd)), 0)
                        << "nothing of the previous preview is left on screen";
                    // The curve's last stretch towards the pointer, short of the arrow head.
                    int near = 0, drawn = 0;
                    for (const QPoint& q : curveTo(last)) {
                        const float d = std::hypot(float(q.x() - last.x), float(q.y() - last.y));
                        if (d < 3 * z || d > 10 * z)
                            continue;
                        ++near;
                        drawn += changedNear(shown, atPress, q);
                    }
                    ASSERT_GT(near, 0);
                    EXPECT_GT(drawn * 4, near * 3) << drawn << " of " << near << " curve points drawn";
                    // No straight line from the fixed end to the pointer (checked short of
                    // where it would cross the link itself).
                    int changed = 0;
                    for (int i = 25; i <= 60; ++i) {
                        const QPoint q(output.x + (last.x - output.x) * i / 100,
                                       output.y + (last.y - output.y) * i / 100);
                        changed += (shown.pixel(q) & 0xffffff) != (atPress.pixel(q) & 0xffffff);
                    }
                    EXPECT_EQ(changed, 0) << "a straight line was drawn";
                }});
    EXPECT_EQ(UndoAll(), 1) << "the link's input end was let go in empty space";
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

/*
 * Puts CWnd windows on top of Qt widgets. CWndWidget turns Qt events into calls of its owner's
 * handlers with Windows-style flags, key codes and coordinates, while CWnd's methods act on the
 * widget it created. Handlers may destroy the window they run in, so the widget is held through
 * guarded pointers and cut from its owner before deletion. The mouse capture and the paint depth
 * are shared by all windows. The functions at the end lead from a screen point or a widget back to
 * the CWnd.
 */
#include "platform/ui/wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <map>

#include "platform/gfx/graphics.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window_at.h"

namespace {

// The window holding the mouse capture, null when none; not owned.
CWnd* g_capture = nullptr;

// Qt's buttons() is the state after the event, so a release no longer includes the button that
// went up.
UINT FlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    UINT f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

POINT PointOf(const QPointF& p) {
    // Fractions are cut toward zero: 10.7 becomes 10.
    return POINT{LONG(p.x()), LONG(p.y())};
}

// The offscreen platform has no pointer to grab; the capture is kept by this layer alone.
bool CanGrabMouse() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

bool IsKeypad(const QKeyEvent* e) {
    return (e->modifiers() & Qt::KeypadModifier) != 0;
}

// The Windows virtual-key code of a key event (the window layer's key table).
UINT VirtualKeyOf(const QKeyEvent* e) {
    return ui::VirtualKeyOfQtKey(e->key(), IsKeypad(e));
}

UINT RepeatOf(const QKeyEvent* e) {
    return UINT(std::max(1, e->count()));
}

// The virtual key of a mouse button; 0 for others.
int ButtonKeyOf(Qt::MouseButton b) {
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 0;
}

// The button-down message of a mouse button; 0 for others.
UINT ButtonDownOf(Qt::MouseButton b) {
    return b == Qt::LeftButton     ? WM_LBUTTONDOWN
           : b == Qt::RightButton  ? WM_RBUTTONDOWN
           : b == Qt::MiddleButton ? WM_MBUTTONDOWN
                                   : 0;
}

Qt::CursorShape QtShapeOf(ui::CursorShape shape) {
    // Drawn gives the arrow here; QtCursorOf deals with drawn cursors before it asks for a shape.
    switch (shape) {
    case ui::CursorShape::SizeNWSE: return Qt::SizeFDiagCursor;
    case ui::CursorShape::SizeWE: return Qt::SizeHorCursor;
    case ui::CursorShape::SizeNS: return Qt::SizeVerCursor;
    case ui::CursorShape::SizeAll: return Qt::SizeAllCursor;
    case ui::CursorShape::Cross: return Qt::CrossCursor;
    case ui::CursorShape::PointingHand: return Qt::PointingHandCursor;
    case ui::CursorShape::OpenHand: return Qt::OpenHandCursor;
    case ui::CursorShape::ClosedHand: return Qt::ClosedHandCursor;
    case ui::CursorShape::Forbidden: return Qt::ForbiddenCursor;
    case ui::CursorShape::IBeam: return Qt::IBeamCursor;
    case ui::CursorShape::DragCopy: return Qt::DragCopyCursor;
    case ui::CursorShape::DragMove: return Qt::DragMoveCursor;
    case ui::CursorShape::DragLink: return Qt::DragLinkCursor;
    case ui::CursorShape::Arrow:
    case ui::CursorShape::Drawn: break;
    }
    return Qt::ArrowCursor;
}

// The row must be non-null and end in a zero; both callers test for null first.
int RowLength(const char* row) {
    int n = 0;
    while (row[n])
        ++n;
    return n;
}

// A drawn cursor from its rows; the arrow when the picture is missing, empty or ragged.
QCursor QtCursorOf(const ui::Cursor& c) {
    if (c.shape != ui::CursorShape::Drawn)
        return QCursor(QtShapeOf(c.shape));
    const ui::CursorImage* im = c.image;
    if (!im || !im->rows || im->rowCount <= 0 || !im->rows[0])
        return QCursor(Qt::ArrowCursor);
    // The first row sets the width, and every other row must match it.
    const int w = RowLength(im->rows[0]), h = im->rowCount;
    if (w == 0)
        return QCursor(Qt::ArrowCursor);
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        const char* row = im->rows[y];
        if (!row || RowLength(row) != w)
            return QCursor(Qt::ArrowCursor);
        // '#' is black and '.' is white; any other character keeps the transparent fill. The row
        // "#. " gives one black, one white and one transparent pixel.
        for (int x = 0; x < w; ++x)
            if (row[x] == '#')
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
            else if (row[x] == '.')
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
    // The hot spot is held inside the picture: 20 in a 16 wide image becomes 15. A negative value
    // must not reach QCursor, which would take it as a request for the centre.
    const int hotX = im->hotX < 0 ? 0 : im->hotX >= w ? w - 1 : im->hotX;
    const int hotY = im->hotY < 0 ? 0 : im->hotY >= h ? h - 1 : im->hotY;
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

// Paints under way on the GUI thread. A repaint asked inside one is queued instead: Qt refuses a
// paint inside a paint, and the widget's backing store is not ready for it.
int g_paintDepth = 0;

// The widget behind a created CWnd. After Detach m_owner is null and the event handlers no longer
// call out, so Qt may still deliver events while the widget is being deleted.
class CWndWidget : public QWidget {
public:
    CWndWidget(CWnd* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        // Without tracking, moves would arrive only while a button is held.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not clear the background first, so OnPaint has to cover the whole rectangle it
        // is given.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    CWnd* Owner() const { return m_owner; }
    void Detach() { m_owner = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!m_owner)
            return;
        QPainter painter(this);
        gfx::Graphics g(&painter);
        const QRect r = e->rect();
        ++g_paintDepth;
        // QRect's right and bottom are the last pixels inside, RECT's lie one beyond: a 10 pixel
        // wide area at 0 has right() 9 and is passed as 10.
        m_owner->OnPaint(g, RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        --g_paintDepth;
    }
    void resizeEvent(QResizeEvent*) override {
        if (m_owner)
            m_owner->OnSize(0, width(), height());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!m_owner)
            return;
        const UINT f = FlagsOf(e->buttons(), e->modifiers());
        const POINT p = PointOf(e->position());
        // A handler may take this widget away.
        const QPointer<CWndWidget> self(this);
        // The key state is updated first, so that the handlers below run with the button already
        // down. Then come PreTranslateMessage, the cursor request and the button handler, in that
        // order.
        ui::SetKeyDown(ButtonKeyOf(e->button()), true);
        if (const UINT down = ButtonDownOf(e->button()))
            m_owner->PreTranslateMessage(down);
        if (self)
            AskForCursor(ButtonDownOf(e->button()));
        // Either call above may have deleted the widget or detached its owner. self is tested
        // first because reading m_owner of a deleted widget would be invalid.
        if (!self || !m_owner)
            return;
        if (e->button() == Qt::LeftButton)
            m_owner->OnLButtonDown(f, p);
        else if (e->button() == Qt::RightButton)
            m_owner->OnRButtonDown(f, p);
        else if (e->button() == Qt::MiddleButton)
            m_owner->OnMButtonDown(f, p);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Comes before the owner check, so the button does not stay marked as down when the window
        // has gone.
        ui::SetKeyDown(ButtonKeyOf(e->button()), false);
        if (!m_owner)
            return;
        const UINT f = FlagsOf(e->buttons(), e->modifiers());
        const POINT p = PointOf(e->position());
        if (e->button() == Qt::LeftButton)
            m_owner->OnLButtonUp(f, p);
        else if (e->button() == Qt::RightButton)
            m_owner->OnRButtonUp(f, p);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (!m_owner)
            return;
        const UINT f = FlagsOf(e->buttons(), e->modifiers());
        const POINT p = PointOf(e->position());
        if (e->button() == Qt::LeftButton)
            m_owner->OnLButtonDblClk(f, p);
        else if (e->button() == Qt::RightButton)
            m_owner->OnRButtonDblClk(f, p);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Guards against deletion between the steps, as in mousePressEvent.
        const QPointer<CWndWidget> self(this);
        if (m_owner)
            m_owner->PreTranslateMessage(WM_MOUSEMOVE);
        if (self)
            AskForCursor(WM_MOUSEMOVE);
        if (self && m_owner)
            m_owner->OnMouseMove(FlagsOf(e->buttons(), e->modifiers()), PointOf(e->position()));
    }
    void wheelEvent(QWheelEvent* e) override {
        // The wheel passes a screen position, as WM_MOUSEWHEEL does, unlike the widget coordinates
        // of the other mouse handlers. When OnMouseWheel returns false the event is ignored, and
        // Qt offers it to the parent widget.
        if (!m_owner || !m_owner->OnMouseWheel(FlagsOf(e->buttons(), e->modifiers()),
                                               short(e->angleDelta().y()), PointOf(e->globalPosition())))
            e->ignore();
    }
    void leaveEvent(QEvent*) override {
        if (m_owner)
            m_owner->OnMouseLeave();
    }
    void keyPressEvent(QKeyEvent* e) override {
        const UINT vk = VirtualKeyOf(e);
        ui::SetKeyDown(int(vk), true);
        if (m_owner)
            m_owner->OnKeyDown(vk, RepeatOf(e),
                               ui::KeyMessageFlags(vk, IsKeypad(e), e->isAutoRepeat(), false));
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        // For a held key Qt sends pairs of release and press, where Windows repeats only the
        // key-down. Dropping these releases keeps the key marked as down until it is really let
        // go.
        if (e->isAutoRepeat())
            return;
        const UINT vk = VirtualKeyOf(e);
        ui::SetKeyDown(int(vk), false);
        if (m_owner)
            m_owner->OnKeyUp(vk, 1, ui::KeyMessageFlags(vk, IsKeypad(e), true, true));
    }
    // Tab and Shift+Tab reach the window's key handler instead of moving the focus.
    bool focusNextPrevChild(bool) override { return false; }
    void focusInEvent(QFocusEvent*) override {
        if (m_owner)
            m_owner->OnSetFocus();
    }
    void focusOutEvent(QFocusEvent*) override {
        if (m_owner)
            m_owner->OnKillFocus();
    }
    void closeEvent(QCloseEvent* e) override {
        // A false from OnClose refuses the close, and the widget stays open. Without an owner
        // nothing objects.
        if (m_owner && !m_owner->OnClose())
            e->ignore();
    }

private:
    // Before the handler, as Windows asks; while a window holds the capture the cursor stays
    // what its handlers set.
    void AskForCursor(UINT message) {
        if (m_owner && !g_capture)
            m_owner->OnSetCursor(m_owner, HTCLIENT, message);
    }

    CWnd* m_owner;
};

} // namespace

// Both widget pointers turn null by themselves when Qt deletes the widget, for instance along with
// its parent. The timers have no Qt parent and are deleted by CWnd.
struct CWnd::Impl {
    QPointer<CWndWidget> widget;
    QPointer<QWidget> external; // attached, not owned
    std::map<UINT_PTR, QTimer*> timers;
    ui::Cursor cursor;
};

CWnd::CWnd() : m_impl(std::make_unique<Impl>()) {}

CWnd::~CWnd() {
    // Cleared before DestroyWindow so that no ReleaseCapture, and with it no OnCaptureChanged,
    // runs for an object under destruction.
    if (g_capture == this)
        g_capture = nullptr;
    DestroyWindow();
}

bool CWnd::Create(CWnd* parent, const RECT& rect) {
    if (m_impl->widget)
        return false;
    // The parent may be a CWnd that only has an attached Qt widget. With no parent widget the new
    // window is top level.
    QWidget* parentWidget = parent ? static_cast<QWidget*>(parent->GetWidget()) : nullptr;
    m_impl->widget = new CWndWidget(this, parentWidget);
    m_impl->widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return true;
}

bool CWnd::HasWindow() const {
    // An attached widget does not count, though GetWidget returns it.
    return m_impl->widget != nullptr;
}

void CWnd::DestroyWindow() {
    // Timers go first, ahead of the widget check, because SetTimer also works without a widget and
    // its callbacks hold this object's address.
    for (auto& [id, timer] : m_impl->timers)
        delete timer;
    m_impl->timers.clear();
    if (!m_impl->widget)
        return;
    // The capture is given up and OnDestroy called while the widget still exists, so both can use
    // it.
    if (g_capture == this)
        ReleaseCapture();
    OnDestroy();
    // Unlinked in both directions before the delete: HasWindow is already false, and events that
    // Qt sends during deletion do not reach this object.
    CWndWidget* w = m_impl->widget;
    m_impl->widget = nullptr;
    w->Detach();
    delete w;
}

void* CWnd::GetWidget() const {
    if (m_impl->widget)
        return m_impl->widget.data();
    return m_impl->external.data();
}

void CWnd::AttachParentWidget(void* widget) {
    // Serves as a parent for child windows and in lookups through GetWidget. Showing, moving and
    // painting act on a created widget only, and this class never deletes the attached one.
    m_impl->external = static_cast<QWidget*>(widget);
}

void CWnd::ShowWindow(bool show) {
    if (m_impl->widget)
        m_impl->widget->setVisible(show);
}

bool CWnd::IsWindowVisible() const {
    return m_impl->widget && m_impl->widget->isVisible();
}

void CWnd::MoveWindow(const RECT& rect) {
    if (m_impl->widget)
        m_impl->widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CWnd::GetClientRect(RECT* rect) const {
    *rect = RECT{};
    if (m_impl->widget)
        *rect = RECT{0, 0, m_impl->widget->width(), m_impl->widget->height()};
}

void CWnd::ClientToScreen(POINT* point) const {
    // Without a created widget the point stays as it is, which ScreenToClient relies on.
    if (!point || !m_impl->widget)
        return;
    const QPoint p = m_impl->widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
}

void CWnd::SetFocus() {
    if (m_impl->widget)
        m_impl->widget->setFocus();
}

bool CWnd::HasFocus() const {
    return m_impl->widget && m_impl->widget->hasFocus();
}

void CWnd::Invalidate() {
    // Only queues a paint; Qt merges several requests into one. RepaintRect is the variant that
    // paints before it returns.
    if (m_impl->widget)
        m_impl->widget->update();
}

void CWnd::InvalidateRect(const RECT& r) {
    if (m_impl->widget)
        m_impl->widget->update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void CWnd::RepaintRect(const RECT& r) {
    if (!m_impl->widget || r.right <= r.left || r.bottom <= r.top)
        return;
    const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // The depth counts paints of any window, so a repaint asked of another window during a paint
    // is queued too.
    if (g_paintDepth > 0)
        m_impl->widget->update(rect);
    else
        m_impl->widget->repaint(rect);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse) {
    // A reference to the map slot, created as null for a new id. Setting an id again restarts the
    // same timer: id 1 at 100 ms and then at 50 ms leaves one timer firing every 50 ms.
    QTimer*& timer = m_impl->timers[id];
    if (!timer) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, id] { OnTimer(id); });
    }
    timer->start(int(elapse));
    return id;
}

bool CWnd::KillTimer(UINT_PTR id) {
    auto it = m_impl->timers.find(id);
    if (it == m_impl->timers.end())
        return false;
    delete it->second;
    m_impl->timers.erase(it);
    return true;
}

void CWnd::SetCapture() {
    // The new holder is recorded before the old one is told, so GetCapture already gives the new
    // window inside OnCaptureChanged. Taking the capture twice in a row notifies no one.
    CWnd* previous = g_capture;
    g_capture = this;
    if (m_impl->widget && CanGrabMouse())
        m_impl->widget->grabMouse();
    if (previous && previous != this)
        previous->OnCaptureChanged(this);
}

void CWnd::ReleaseCapture() {
    if (g_capture != this)
        return;
    // Cleared before the notification, so a ReleaseCapture called from OnCaptureChanged returns at
    // once.
    g_capture = nullptr;
    if (m_impl->widget && CanGrabMouse())
        m_impl->widget->releaseMouse();
    OnCaptureChanged(nullptr);
}

bool CWnd::HasCapture() const {
    return g_capture == this;
}

CWnd* CWnd::GetCapture() {
    return g_capture;
}

void CWnd::SetCursor(const ui::Cursor& cursor) {
    m_impl->cursor = cursor;
    if (m_impl->widget)
        m_impl->widget->setCursor(QtCursorOf(cursor));
}

ui::Cursor CWnd::GetCursor() const {
    return m_impl->cursor;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

// ==== Windows under a point ====================================================================

namespace ui {

CWnd* WindowFromPoint(POINT screen) {
    // Windows the mouse passes through (a drag image under the pointer) are not hit.
    const QPoint pt(screen.x, screen.y);
    QWidget* top = QApplication::topLevelAt(pt);
    if (top && top->testAttribute(Qt::WA_TransparentForMouseEvents))
        top = nullptr;
    // When Qt names no usable window, the visible top-level ones are tried in list order, and the
    // first whose geometry contains the point is taken.
    if (!top)
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !t->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                t->geometry().contains(pt)) {
                top = t;
                break;
            }
    if (!top)
        return nullptr;
    // childAt gives null when the point is on the window itself, and then the climb starts at top.
    // From a plain Qt widget inside a CWnd it goes up to the nearest CWndWidget. dynamic_cast is
    // needed because that class has no Q_OBJECT.
    QWidget* hit = top->childAt(top->mapFromGlobal(pt));
    for (QWidget* w = hit ? hit : top; w; w = w->parentWidget())
        if (auto* own = dynamic_cast<CWndWidget*>(w))
            return own->Owner();
    return nullptr;
}

const CWnd* TopLevelWindow(const CWnd* wnd) {
    const auto* widget = wnd ? static_cast<const QWidget*>(wnd->GetWidget()) : nullptr;
    if (!widget)
        return wnd;
    const auto* own = dynamic_cast<const CWndWidget*>(widget->window());
    // When the outermost widget is plain Qt and has no CWnd, the answer is wnd itself, not null.
    return own ? own->Owner() : wnd;
}

CWnd* ParentWindow(const CWnd* wnd) {
    const auto* widget = wnd ? static_cast<const QWidget*>(wnd->GetWidget()) : nullptr;
    // Plain Qt widgets between the two windows are skipped.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* own = dynamic_cast<CWndWidget*>(w))
            return own->Owner();
    return nullptr;
}

void ScreenToClient(const CWnd* wnd, POINT* point) {
    if (!wnd || !point)
        return;
    // Finds where the client origin lies on screen and subtracts it: with the origin at (100, 50),
    // the screen point (130, 70) becomes (30, 20). A window without a created widget keeps origin
    // (0, 0), so the point does not change.
    POINT origin{0, 0};
    wnd->ClientToScreen(&origin);
    point->x -= origin.x;
    point->y -= origin.y;
}

} // namespace ui

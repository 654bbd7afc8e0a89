#include "components/gui/monitor_rect.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "platform/ui/wnd.h"

RECT g_monitorRect{0, 0, 0, 0};

namespace {

RECT ToRect(const QRect& r) {
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

RECT GetMonitorRect(CWnd* window) {
    g_monitorRect = RECT{0, 0, 0, 0};
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return RECT{0, 0, 0, 0};
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        g_monitorRect = ToRect(screen->availableGeometry());
        break;
    }
    const RECT desktop = ToRect(primary->geometry());
    if (IsEmpty(g_monitorRect))
        return desktop;

    QWidget* widget = window ? static_cast<QWidget*>(window->GetWidget()) : nullptr;
    if (widget)
        widget = widget->window();
    else
        widget = QApplication::activeWindow();
    if (!widget)
        return desktop;
    const QRect w = widget->frameGeometry();
    const int width = desktop.right - desktop.left;
    const int height = desktop.bottom - desktop.top;
    if (w.left() >= 0 && w.left() <= width && w.top() >= 0 && w.top() <= height)
        return desktop;

    RECT r = g_monitorRect;
    const int ownWidth = r.right - r.left;
    const int ownHeight = r.bottom - r.top;
    int dx = 0, dy = 0;
    if (w.left() < 0)
        dx = -ownWidth;
    else if (w.left() > width)
        dx = width;
    else if (w.top() < 0)
        dy = -ownHeight;
    else
        dy = height;
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    g_monitorRect = r;
    return r;
}

/*
 * Chooses between the desktop rectangle and the first other monitor's work area by where a
 * window's top-left corner lies. It leaves that work area in g_monitorRect, which each call
 * overwrites.
 */
#include "components/gui/monitor_rect.h"

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <vector>

#include "platform/ui/screens.h"
#include "platform/ui/wnd.h"

RECT g_monitorRect{0, 0, 0, 0};

namespace {

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

RECT GetMonitorRect(CWnd* window) {
    g_monitorRect = RECT{0, 0, 0, 0};
    const std::vector<ui::ScreenInfo> screens = ui::GetScreens();
    // The rest relies on the primary screen coming first in the list; otherwise the result is an
    // empty rectangle.
    if (screens.empty() || !screens.front().primary)
        return RECT{0, 0, 0, 0};
    for (const ui::ScreenInfo& screen : screens) {
        if (screen.primary)
            continue;
        g_monitorRect = screen.workArea;
        break;
    }
    const RECT desktop = screens.front().rect;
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
    // Both bounds are inclusive: on a desktop 1920 wide, a left edge at 1920 still counts as the
    // desktop.
    if (w.left() >= 0 && w.left() <= width && w.top() >= 0 && w.top() <= height)
        return desktop;

    RECT r = g_monitorRect;
    const int ownWidth = r.right - r.left;
    const int ownHeight = r.bottom - r.top;
    int dx = 0, dy = 0;
    // The horizontal position wins: a window off both the left and the top is treated as left.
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

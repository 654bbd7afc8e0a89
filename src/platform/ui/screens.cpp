/*
 * Answers questions about monitor layout from a list that the current backend makes afresh on each
 * call. GetScreens moves the primary monitor to the front, and the size and nearest-monitor
 * queries build on that order.
 */
#include "platform/ui/screens.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <climits>

namespace ui {
namespace {

RECT ToRect(const QRect& r) {
    // Right and bottom are exclusive, while QRect::right() is the last pixel: a 1920 wide screen
    // at 0 gives 1920, not 1919.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

class QtScreens : public ScreensBackend {
public:
    std::vector<ScreenInfo> GetScreens() override {
        std::vector<ScreenInfo> list;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return list;
        QScreen* primary = QGuiApplication::primaryScreen();
        // GetScreens puts the primary first, for every backend.
        for (QScreen* s : QGuiApplication::screens())
            list.push_back(ScreenInfo{ToRect(s->geometry()), ToRect(s->availableGeometry()), s == primary});
        return list;
    }
};

QtScreens g_qtScreens;
ScreensBackend* g_backend = &g_qtScreens;

// Squared distance from p to the rectangle; 0 inside (right and bottom edges are outside).
long long Distance(const RECT& r, POINT p) {
    // Past the right edge the distance counts from the last pixel inside: with right 1920, x 1925
    // gives 6. The squares need long long.
    const long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1) : 0;
    const long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1) : 0;
    return dx * dx + dy * dy;
}

} // namespace

void SetScreensBackend(ScreensBackend* backend) {
    g_backend = backend ? backend : &g_qtScreens;
}

std::vector<ScreenInfo> GetScreens() {
    std::vector<ScreenInfo> list = g_backend->GetScreens();
    // Stable, so the other monitors keep the backend's order.
    std::stable_partition(list.begin(), list.end(), [](const ScreenInfo& s) { return s.primary; });
    return list;
}

SIZE GetPrimaryScreenSize() {
    const std::vector<ScreenInfo> list = GetScreens();
    if (list.empty())
        return SIZE{0, 0};
    const RECT& r = list.front().rect;
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT GetMonitorRectFromPoint(POINT p, bool workArea) {
    const std::vector<ScreenInfo> list = GetScreens();
    const ScreenInfo* best = nullptr;
    long long bestDistance = LLONG_MAX;
    for (const ScreenInfo& s : list) {
        const long long d = Distance(s.rect, p);
        // Strictly less, so on a tie the earlier monitor wins, which favours the primary.
        if (d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    if (!best)
        return RECT{0, 0, 0, 0};
    return workArea ? best->workArea : best->rect;
}

} // namespace ui

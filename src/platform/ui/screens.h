// The monitors of the desktop, in screen pixels, over QScreen. A test installs its own list to
// place monitors where it likes. GUI thread only.
#pragma once
#include <vector>

#include "platform/base/win_types.h"

namespace ui {

struct ScreenInfo {
    RECT rect;     // the whole monitor
    RECT workArea; // without panels and docks
    bool primary = false;
};

class ScreensBackend {
public:
    virtual ~ScreensBackend() = default;
    virtual std::vector<ScreenInfo> GetScreens() = 0;
};

// Null puts the Qt backend back.
void SetScreensBackend(ScreensBackend* backend);

// Primary first; empty without a GUI application.
std::vector<ScreenInfo> GetScreens();
// The primary monitor's size, as GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN); 0 by 0 when none.
SIZE GetPrimaryScreenSize();
// The monitor that holds the point, else the nearest one (MONITOR_DEFAULTTONEAREST); an empty
// rectangle when there is no monitor.
RECT GetMonitorRectFromPoint(POINT p, bool workArea = false);

} // namespace ui

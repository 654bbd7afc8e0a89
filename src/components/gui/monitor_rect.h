// The screen area on which to place or clamp windows, for windows that may sit on a second
// monitor. GUI thread only.
#pragma once
#include "platform/base/win_types.h"

class CWnd;

// The work area found by the last search (empty with one monitor).
extern RECT g_monitorRect;

// The desktop rectangle, or the other monitor's work area shifted to the side of the desktop the
// window (or the active top-level window when null) lies on.
RECT GetMonitorRect(CWnd* window);

// Which window lies under a screen point, and screen to client conversion.
#pragma once
#include "platform/base/win_types.h"

class CWnd;

namespace ui {
// The window whose widget (or an inner widget of it) is under the point; null when none.
CWnd* WindowFromPoint(POINT screen);
// The top-level window holding wnd; wnd itself when it is top level or has no widget.
const CWnd* TopLevelWindow(const CWnd* wnd);
void ScreenToClient(const CWnd* wnd, POINT* point);
// The window whose widget holds wnd's widget (the nearest one up the parent chain); null for a
// top-level window or one without a widget.
CWnd* ParentWindow(const CWnd* wnd);
} // namespace ui

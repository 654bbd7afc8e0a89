// The selection's rectangle on screen, which the module panel animation measures and repaints.
#include <cmath>

#include "editor/window/schematic_wnd.h"

namespace {

// Nearest whole pixel, also left of and above the client area.
int Round(float v) {
    return int(std::floor(v + 0.5f));
}

} // namespace

RECT CSchematicWnd::GetSelectionArea(bool withLinks) {
    const gfx::RectF r = m_modifier.ContentRectToClient(m_modifier.GetSelectionRedrawArea(withLinks));
    return RECT{Round(r.X), Round(r.Y), Round(r.GetRight()), Round(r.GetBottom())};
}

RECT CSchematicWnd::GetClientArea() {
    return ClientRect();
}

// Hover feedback of the schematic window: a light frame around a connector where a link can
// start, and the mouse-over event for a component that takes clicks at the pointer.
#include <cmath>

#include "components/gui/draw_helpers.h"
#include "editor/window/schematic_wnd.h"
#include "model/mouse_event.h"
#include "platform/gfx/graphics.h"

namespace {

RECT Outer(const gfx::RectF& r) {
    return RECT{LONG(std::floor(r.X)) - 1, LONG(std::floor(r.Y)) - 1, LONG(std::ceil(r.GetRight())) + 1,
                LONG(std::ceil(r.GetBottom())) + 1};
}

} // namespace

void CSchematicWnd::HoverConnector(UINT /*flags*/, int x, int y) {
    if (m_modifier.IsFrontPanelMode() || m_nHoverBarItem != -1)
        return;
    const float z = m_modifier.GetZoom();
    const gfx::PointF c = ContentPoint(POINT{x, y});
    int pin = -1;
    gfx::RectF rect;
    const CInstRef h = HitAt(c);
    if (h.IsValid() && !h.HitTestResizeHandle(c.X, c.Y, z)) {
        pin = h.GetPinAt(int(c.X), int(c.Y), z);
        // Only where a link can start: an output, or an input that has a link to move.
        if (pin >= 0 && (h.IsOutputPin(pin) || (h.IsInputPin(pin) && h.PinHasLinks(pin)))) {
            rect = m_modifier.ContentRectToClient(h.GetPinRect(pin, z));
            rect.Inflate(z, z);
        } else {
            pin = -1;
        }
    }
    CHighlightBox& box = m_highlight[0];
    const BYTE wasShown = box.m_bShown;
    const gfx::RectF was = box.m_rect;
    box.Set(pin != -1, rect, false);
    const bool moved = was.X != box.m_rect.X || was.Y != box.m_rect.Y || was.Width != box.m_rect.Width ||
                       was.Height != box.m_rect.Height;
    if (wasShown != box.m_bShown || moved) {
        const float w = z * 2.0f / 8.0f;
        if (wasShown) {
            gfx::RectF old = was;
            old.Inflate(w, w);
            DrawCachedImage(Outer(old));
        }
        if (box.m_bShown) {
            gfx::RectF now = box.m_rect;
            now.Inflate(w, w);
            DrawCachedImage(Outer(now));
        }
    }
}

void CSchematicWnd::HoverComponent(UINT /*flags*/, int x, int y) {
    if (m_nHoverBarItem != -1 || m_highlight[0].m_bShown)
        return;
    const gfx::PointF c = ContentPoint(POINT{x, y});
    const float z = m_modifier.GetZoom();
    const CInstRef h = HitAt(c);
    // The move's own hover step has told the hovered component already: one event per move.
    if (h.IsValid() && !(m_bHover && h == m_hoverRef) && h.MouseClick(c.X, c.Y, z))
        SendMouse(h, kMouseMove, c);
}

void CSchematicWnd::DrawHighlightFrame(gfx::Graphics* g, gfx::RectF rect) {
    if (!g || rect.IsEmptyArea())
        return;
    const float w = m_modifier.GetZoom() * 2.0f / 8.0f;
    rect.Inflate(w, w);
    editor::CSmoothScope smooth(g);
    g->DrawRectangle(gfx::Pen(gfx::Color(100, 255, 255, 255), w), rect);
}

// Hover feedback of the schematic window: the tooltip and preview of the action-bar item under
// the pointer, a light frame around a connector where a link can start, and the mouse-over event
// for a component that takes clicks at the pointer.
#include <algorithm>
#include <cmath>

#include "editor/window/schematic_wnd.h"
#include "model/draw_helpers.h"
#include "model/mouse_event.h"
#include "platform/gfx/graphics.h"

namespace {

RECT Outer(const gfx::RectF& r) {
    return RECT{LONG(std::floor(r.X)) - 1, LONG(std::floor(r.Y)) - 1, LONG(std::ceil(r.GetRight())) + 1,
                LONG(std::ceil(r.GetBottom())) + 1};
}

RECT Rounded(const gfx::RectF& r) {
    return RECT{LONG(r.X + 0.5f), LONG(r.Y + 0.5f), LONG(r.GetRight() + 0.5f), LONG(r.GetBottom() + 0.5f)};
}

// The smallest rectangle holding both; an empty one adds nothing.
gfx::RectF Joined(const gfx::RectF& a, const gfx::RectF& b) {
    if (a.IsEmptyArea())
        return b;
    if (b.IsEmptyArea())
        return a;
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    return gfx::RectF(l, t, std::max(a.GetRight(), b.GetRight()) - l, std::max(a.GetBottom(), b.GetBottom()) - t);
}

constexpr int kLinkSelectedIndex = 2; // with several components selected
constexpr int kAddToToolboxCode = 5;

} // namespace

void CSchematicWnd::PreTranslateMessage(UINT message) {
    m_toolTip.Relay(message);
}

void CSchematicWnd::OnDestroy() {
    // The tooltip is a child of this window: it goes first, and its timers with it.
    m_toolTip.m_tip.DestroyWindow();
}

void CSchematicWnd::ResetHoverState() {
    m_rcBarPreview = gfx::RectF();
    m_proposedLinks.clear();
    for (CHighlightBox& box : m_highlight)
        box.Hide(false);
    m_toolTip.SetShowTime(60000);
    m_toolTip.Activate(false);
    m_bModuleTipShown = 0;
}

void CSchematicWnd::RedrawSelectionArea() {
    DrawCachedImage(GetSelectionArea(true));
    const float z = m_modifier.GetZoom();
    for (const CLinkProposal& p : m_proposedLinks) {
        const gfx::PointF a = m_modifier.ContentToClient(p.FromPoint(z));
        const gfx::PointF b = m_modifier.ContentToClient(p.ToPoint(z));
        gfx::RectF r(std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(a.X - b.X), std::fabs(a.Y - b.Y));
        r.Inflate(z, z);
        DrawCachedImage(Outer(r));
    }
}

// The cursor shape over the bar is left to the cursor code.
void CSchematicWnd::HoverActionBar(UINT /*flags*/, int x, int y) {
    if (m_modifier.IsFrontPanelMode())
        return;
    const gfx::PointF c = ContentPoint(POINT{x, y});
    const int item = m_modifier.ActionIndexAt(c.X, c.Y);
    if (item != -1 && item != m_nHoverBarItem) {
        const gfx::RectF old = m_rcBarPreview;
        m_rcBarPreview = m_modifier.ContentRectToClient(m_modifier.GetActionCellRectAt(item));
        const int code = m_modifier.GetActionCode(item);
        m_toolTip.Show(CSchematicModifier::GetActionName(code), Rounded(m_rcBarPreview));
        m_nHoverBarItem = item;
        const size_t proposals = m_proposedLinks.size();
        if (m_modifier.GetSelection().size() > 1 && item == kLinkSelectedIndex)
            m_proposedLinks = m_modifier.ProposeChainLinks();
        else
            m_proposedLinks.clear();
        m_bHoldComponentRedraws = 1;
        if (proposals != m_proposedLinks.size() || code == kAddToToolboxCode) {
            // The module preview or the proposals reach beyond the bar.
            RedrawSelectionArea();
        } else {
            const float z = m_modifier.GetZoom();
            const float grow = float(int(z * 0.125f + 0.5f) + 1);
            gfx::RectF both = Joined(old, m_rcBarPreview);
            both.Inflate(grow, grow);
            DrawCachedImage(Rounded(both));
        }
        m_bHoldComponentRedraws = 0;
    } else if (item == -1 && m_nHoverBarItem != -1) {
        m_rcBarPreview = gfx::RectF();
        m_proposedLinks.clear();
        if (!m_bLinkHover && !m_bModuleTipShown)
            m_toolTip.Activate(false);
        m_bHoldComponentRedraws = 1;
        RedrawAll();
        RedrawSelectionArea();
        m_bHoldComponentRedraws = 0;
    }
    m_nHoverBarItem = item;
}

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

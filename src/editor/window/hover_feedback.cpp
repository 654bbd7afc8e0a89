/*
 * Drives a window's tooltip and tracks the frame drawn around a hovered item. The tip's window is
 * made on demand, so a wrapper can exist before its owner has a window. The highlight box only
 * remembers a rectangle and invalidates it; painting is left to the owner.
 */
#include "editor/window/hover_feedback.h"

#include <cmath>

void CToolTipWrapper::Create() {
    if (m_pOwner && !m_tip.HasWindow())
        m_tip.Create(m_pOwner);
}

void CToolTipWrapper::Relay(UINT message) {
    // Made on first use; deactivating here would keep every tip from showing.
    Create();
    m_tip.RelayEvent(message);
}

void CToolTipWrapper::Show(const CString& text, const RECT& rect) {
    if (!m_pOwner)
        return;
    // Hiding first also creates the tip's window if needed, so the settings below reach an
    // existing, inactive tip.
    Hide();
    m_tip.m_strText = text;
    m_tip.SplitLines();
    m_tip.SetToolRect(rect.left, rect.top, rect.right, rect.bottom);
    m_tip.SetDelays(m_nInitialDelay, m_nShowTime);
    m_tip.Activate(true);
}

void CToolTipWrapper::Hide() {
    if (!m_tip.HasWindow() && m_pOwner)
        m_tip.Create(m_pOwner);
    m_tip.Activate(false);
}

void CToolTipWrapper::Activate(bool active) {
    m_tip.Activate(active);
}

void CHighlightBox::InvalidateArea() {
    if (!m_pOwner || m_rect.IsEmptyArea())
        return;
    m_pOwner->InvalidateRect(RECT{LONG(m_rect.X + 0.5f), LONG(m_rect.Y + 0.5f), LONG(m_rect.GetRight() + 0.5f),
                                  LONG(m_rect.GetBottom() + 0.5f)});
}

void CHighlightBox::Set(bool show, gfx::RectF rect, bool invalidate) {
    if (!show) {
        Hide(invalidate);
        return;
    }
    // A moved frame is hidden first, so its old area is invalidated before the rectangle is
    // replaced.
    if (m_bShown && !(rect.X == m_rect.X && rect.Y == m_rect.Y && rect.Width == m_rect.Width &&
                      rect.Height == m_rect.Height))
        Hide(invalidate);
    if (!m_bShown) {
        m_bShown = 1;
        m_rect = rect;
        if (invalidate)
            InvalidateArea();
    }
}

void CHighlightBox::Hide(bool invalidate) {
    m_bShown = 0;
    if (invalidate)
        InvalidateArea();
    // Cleared last, because InvalidateArea needs the old rectangle.
    m_rect = gfx::RectF();
}

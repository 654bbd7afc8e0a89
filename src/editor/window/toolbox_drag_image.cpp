/*
 * Keeps a picture in a window of its own, offset from the pointer, for the length of a drag.
 * BeginDrag prepares the window, DragMove places it and Show reveals it. The last two depend on
 * the dragging flag, so BeginDrag has to succeed first; EndDrag clears the flag and hides the
 * window, which stays for the next drag.
 */
#include "editor/window/toolbox_drag_image.h"

#include <QWidget>

#include "platform/gfx/graphics.h"

CToolboxDragImage::CToolboxDragImage(std::unique_ptr<gfx::Bitmap> picture) : m_picture(std::move(picture)) {}

CToolboxDragImage::~CToolboxDragImage() {
    EndDrag();
}

bool CToolboxDragImage::BeginDrag(const CWnd* frame, POINT hot) {
    if (!m_picture)
        return false;
    m_frame = frame;
    m_hot = hot;
    // A window left from an earlier drag is reused, with the flags it got when created.
    if (!HasWindow()) {
        if (!Create(nullptr, RECT{0, 0, int(m_picture->GetWidth()), int(m_picture->GetHeight())}))
            return false;
        if (auto* w = static_cast<QWidget*>(GetWidget())) {
            w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    m_bDragging = true;
    return true;
}

void CToolboxDragImage::DragMove(POINT pt) {
    if (!m_bDragging)
        return;
    if (m_frame)
        m_frame->ClientToScreen(&pt);
    // With hot at (10, 8) and the pointer at screen (500, 300), the corner lands on (490, 292).
    m_screenPos = POINT{pt.x - m_hot.x, pt.y - m_hot.y};
    MoveWindow(RECT{m_screenPos.x, m_screenPos.y, m_screenPos.x + int(m_picture->GetWidth()),
                    m_screenPos.y + int(m_picture->GetHeight())});
}

void CToolboxDragImage::Show(bool show) {
    if (HasWindow() && IsWindowVisible() != show)
        ShowWindow(show && m_bDragging);
}

void CToolboxDragImage::EndDrag() {
    m_bDragging = false;
    if (HasWindow())
        ShowWindow(false);
}

void CToolboxDragImage::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    if (m_picture)
        g.DrawImage(*m_picture, 0.0f, 0.0f);
}

/*
 * Draws GDI-style lines, rectangles and pixels through a QPainter shared with the caller. The
 * selected pen and brush are held by pointer and read at each drawing call, so they must live as
 * long as they are selected. Drawing calls replace the painter's world transform: pen work runs
 * half a pixel shifted, solid fills unshifted. The constructor saves the painter's state and the
 * destructor restores it, so saves and restores made by others in between must balance.
 */
#include "platform/gfx/dc.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gfx/graphics.h"

namespace {

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    if (m_created)
        return FALSE;
    m_created = true;
    m_style = style;
    m_width = width;
    m_color = color;
    return TRUE;
}

// Deleting only clears the flag, which lets CreatePen set the pen up again; the result tells
// whether there was one to delete.
BOOL CPen::DeleteObject() {
    const BOOL was = m_created;
    m_created = false;
    return was;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    if (m_created)
        return FALSE;
    m_created = true;
    m_color = color;
    return TRUE;
}

BOOL CBrush::DeleteObject() {
    const BOOL was = m_created;
    m_created = false;
    return was;
}

CDC::CDC(gfx::Graphics& graphics) : CDC(graphics.GetPainter()) {}

CDC::CDC(QPainter* painter) : m_painter(painter) {
    m_painter->save();
}

CDC::~CDC() {
    m_painter->restore();
}

CPen* CDC::SelectObject(CPen* pen) {
    CPen* old = m_pen;
    // Null selects the stock pen, so m_pen is never null and the drawing calls need no check.
    m_pen = pen ? pen : &m_stockPen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush) {
    CBrush* old = m_brush;
    m_brush = brush ? brush : &m_stockBrush;
    return old;
}

// GDI device pixels: a pen centred on whole coordinates covers the pixels centred there, so the
// painter works half a pixel shifted; wide pens have round ends and joins.
void CDC::ApplyPen() const {
    m_painter->setWorldTransform(QTransform::fromTranslate(0.5, 0.5));
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    if (m_pen->m_style == PS_NULL) {
        m_painter->setPen(Qt::NoPen);
        return;
    }
    const int w = m_pen->m_width;
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transform.
    QPen q(ToQColor(m_pen->m_color), w <= 1 ? 0 : w);
    q.setCapStyle(w <= 1 ? Qt::FlatCap : Qt::RoundCap);
    q.setJoinStyle(w <= 1 ? Qt::MiterJoin : Qt::RoundJoin);
    switch (m_pen->m_style) {
    case PS_DASH:
        q.setStyle(Qt::DashLine);
        break;
    case PS_DOT:
        q.setStyle(Qt::DotLine);
        break;
    case PS_DASHDOT:
        q.setStyle(Qt::DashDotLine);
        break;
    case PS_DASHDOTDOT:
        q.setStyle(Qt::DashDotDotLine);
        break;
    default:
        break;
    }
    m_painter->setPen(q);
}

CDC::PointI CDC::MoveTo(int x, int y) {
    const PointI old{m_curX, m_curY};
    m_curX = x;
    m_curY = y;
    return old;
}

BOOL CDC::LineTo(int x, int y) {
    ApplyPen();
    if (m_pen->m_style != PS_NULL) {
        if (m_pen->m_width <= 1) {
            // Thin lines leave out their last pixel.
            const int dx = x - m_curX, dy = y - m_curY;
            // One pixel per step along the longer axis, the end point left out: (0,0) to (4,2)
            // fills (0,0), (1,1), (2,1) and (3,2). A line of no length draws nothing.
            const int n = std::max(std::abs(dx), std::abs(dy));
            for (int i = 0; i < n; ++i) {
                const int px = m_curX + (n ? int(std::lround(double(dx) * i / n)) : 0);
                const int py = m_curY + (n ? int(std::lround(double(dy) * i / n)) : 0);
                // The shift set by ApplyPen cancels the -0.5, so the square lands exactly on pixel
                // (px, py).
                m_painter->fillRect(QRectF(px - 0.5, py - 0.5, 1, 1), ToQColor(m_pen->m_color));
            }
        } else {
            m_painter->drawLine(QPointF(m_curX, m_curY), QPointF(x, y));
        }
    }
    m_curX = x;
    m_curY = y;
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    ApplyPen();
    m_painter->fillRect(QRectF(left - 0.5, top - 0.5, right - left, bottom - top),
                        ToQColor(m_brush->m_color));
    if (m_pen->m_style != PS_NULL) {
        // LineTo moves the current position, so it is put back afterwards. Each side starts on the
        // end point the side before left out, which closes the corners.
        const PointI old = MoveTo(left, top);
        LineTo(right - 1, top);
        LineTo(right - 1, bottom - 1);
        LineTo(left, bottom - 1);
        LineTo(left, top);
        MoveTo(old.x, old.y);
    }
    return TRUE;
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF color) {
    // An earlier pen call may have left its half-pixel shift on the painter.
    m_painter->setWorldTransform(QTransform());
    m_painter->fillRect(QRect(x, y, w, h), ToQColor(color));
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
    m_painter->setWorldTransform(QTransform());
    m_painter->fillRect(QRect(x, y, 1, 1), ToQColor(color));
    return color;
}

void CDC::FrameRect(int left, int top, int right, int bottom, int width, COLORREF color) {
    CPen pen(PS_SOLID, width, color);
    CPen* old = SelectObject(&pen);
    // Unlike in Rectangle, the lines run along right and bottom themselves, and the current
    // position stays at (left, top).
    MoveTo(left, top);
    LineTo(right, top);
    LineTo(right, bottom);
    LineTo(left, bottom);
    LineTo(left, top);
    // The local pen must be deselected before it goes out of scope, or m_pen would dangle.
    SelectObject(old);
}

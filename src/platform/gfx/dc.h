// Device-context drawing with GDI pens and brushes, on the same painter as a gfx::Graphics.
// Integer coordinates; a line covers the pixels GDI would cover.
#pragma once
#include <memory>

#include "platform/base/containers.h"
#include "platform/base/win_types.h"

using COLORREF = DWORD;
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) {
    return BYTE(c);
}
inline constexpr BYTE GetGValue(COLORREF c) {
    return BYTE(c >> 8);
}
inline constexpr BYTE GetBValue(COLORREF c) {
    return BYTE(c >> 16);
}

enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };

namespace gfx {
class Graphics;
}
class QPainter;

class CGdiObject : public CObject {
public:
    const char* GetRuntimeClassName() const override { return "CGdiObject"; }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    BOOL DeleteObject();
    const char* GetRuntimeClassName() const override { return "CPen"; }

    bool m_created = false;
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_color = 0;
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    BOOL DeleteObject();
    const char* GetRuntimeClassName() const override { return "CBrush"; }

    bool m_created = false;
    COLORREF m_color = 0;
};

class CDC {
public:
    // Shares the graphics' painter; the graphics must outlive the device context.
    explicit CDC(gfx::Graphics& graphics);
    explicit CDC(QPainter* painter);
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Returns the previously selected object (the stock black pen or white brush at first).
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CPen* GetCurrentPen() const { return m_pen; }

    struct PointI {
        int x, y;
    };
    PointI MoveTo(int x, int y);
    // Draws from the current position, leaving out the end point as GDI does.
    BOOL LineTo(int x, int y);
    PointI GetCurrentPosition() const { return {m_curX, m_curY}; }
    // Outline with the pen, inside filled with the brush; right and bottom excluded.
    BOOL Rectangle(int left, int top, int right, int bottom);
    // The four edges drawn with a pen of this width and colour, corners included; the selected
    // pen is kept.
    void FrameRect(int left, int top, int right, int bottom, int width, COLORREF color);
    void FillSolidRect(int x, int y, int w, int h, COLORREF color);
    COLORREF SetPixel(int x, int y, COLORREF color);

private:
    void ApplyPen() const;

    QPainter* m_painter;
    CPen m_stockPen{PS_SOLID, 1, RGB(0, 0, 0)};
    CBrush m_stockBrush{RGB(255, 255, 255)};
    CPen* m_pen = &m_stockPen;
    CBrush* m_brush = &m_stockBrush;
    int m_curX = 0, m_curY = 0;
};

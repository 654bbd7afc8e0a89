// Vector drawing elements of symbol pictures and connector glyphs. Geometry is in grid units
// relative to an anchor; each element draws at a grid position, at a pixel anchor, or as a shadow.
#pragma once
#include "platform/base/containers.h"

namespace gfx {
class Graphics;
}

// Four floats: a colour (alpha, red, green, blue, 0..255) or a rectangle (x, y, width, height).
class CQFloat : public CObject {
public:
    CQFloat() = default;
    CQFloat(float a, float b, float c, float d) : m_a(a), m_b(b), m_c(c), m_d(d) {}
    const char* GetRuntimeClassName() const override { return "CQFloat"; }

    float m_a = 0, m_b = 0, m_c = 0, m_d = 0;
};

// An element colour: four ints, of which drawing uses the low eight bits each.
struct CSymbColour {
    int a = 0, r = 0, g = 0, b = 0;
    // Components truncated toward zero.
    static CSymbColour FromQFloat(const CQFloat* q);
    unsigned Argb() const;
    // Grey 128 at half this alpha (integer division).
    unsigned ShadowArgb() const;
};

class CSymbElement : public CObject {
public:
    const char* GetRuntimeClassName() const override { return "CSymbElement"; }
    // At grid position (gridX, gridY): point = scale * c + scale * grid.
    virtual void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const;
    // At pixel anchor: point = scale * c + pixel.
    virtual void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const;
    // Grey copy moved 0.4 grid units right and down; kinds without one draw nothing.
    virtual void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const;
};

class CSymbFillRect : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbFillRect"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;
    void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const override;

    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CSymbColour m_colour;
    BYTE m_flag = 0;
};

class CSymbFillEllipse : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbFillEllipse"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;
    void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const override;

    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CSymbColour m_colour;
    BYTE m_flag = 0;
};

class CSymbRoundRect : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbRoundRect"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;
    void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const override;

    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CSymbColour m_colour;
};

class CSymbText : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbText"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;
    void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const override;

    CString m_text;
    CString m_fontName;
    double m_fontSize = 0;
    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CSymbColour m_background;
    CSymbColour m_textColour;
    BYTE m_roundRight = 0;
    BYTE m_centred = 0;
};

class CSymbLine : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbLine"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;

    double m_x = 0, m_y = 0, m_dx = 0, m_dy = 0;
    double m_penWidth = 0;
    CSymbColour m_colour;
};

class CSymbEllipse : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbEllipse"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;
    void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const override;

    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    double m_penWidth = 0;
    CSymbColour m_colour;
    CString m_dashStyle;
};

class CSymbArc : public CSymbElement {
public:
    const char* GetRuntimeClassName() const override { return "CSymbArc"; }
    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const override;
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const override;

    double m_startAngle = 0, m_sweepAngle = 0;
    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    double m_penWidth = 0;
    CSymbColour m_colour;
};

// Dash style of a CSymbEllipse name ("solid", "dash", "dot", "dashdot", "dashdotdot"); 0 (solid)
// for any other name.
int SymbDashStyleFromName(const CString& name);

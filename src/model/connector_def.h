// Connector definitions: one per input or output of a symbol, and the shared per-type prototypes.
#pragma once
#include "platform/base/containers.h"

namespace gfx {
class Graphics;
}
class CSymbolConnector;

// Fields and glyph drawing shared by input and output definitions.
class CSymbConnectorDef : public CObject {
public:
    const char* GetRuntimeClassName() const override { return "CSymbConnectorDef"; }

    // Grid offset of the connector a component gets: the position truncated toward zero.
    int GetGridX() const { return int(m_x); }
    int GetGridY() const { return int(m_y); }

    // The glyph at a connector's own grid position (component position plus offset).
    void DrawGlyph(gfx::Graphics* g, float scale, float gridX, float gridY) const;
    void DrawGlyphShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const;
    // The glyph at pixel (scale * offset + pixel), for a whole symbol drawn at a pixel origin.
    void DrawGlyphAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const;

    double m_x = 0;
    double m_y = 0;
    int m_type = 0;
    int m_glyphIndex = 0;
    CString m_label;
    CSymbolConnector* m_pGlyph = nullptr; // not owned
};

class CSymbInput : public CSymbConnectorDef {
public:
    const char* GetRuntimeClassName() const override { return "CSymbInput"; }
};

class CSymbOutput : public CSymbConnectorDef {
public:
    const char* GetRuntimeClassName() const override { return "CSymbOutput"; }
};

// Connector glyphs: the small picture at each connector and the colour of links there; and the
// per-type input and output prototypes that symbols copy their connector definitions from.
#pragma once
#include "platform/base/containers.h"

namespace gfx {
class Graphics;
}
class CSymbInput;
class CSymbOutput;

class CSymbolConnector : public CObject {
public:
    explicit CSymbolConnector(int glyphIndex = 0) : m_glyphIndex(glyphIndex) {}
    ~CSymbolConnector() override;
    CSymbolConnector(const CSymbolConnector&) = delete;
    CSymbolConnector& operator=(const CSymbolConnector&) = delete;
    const char* GetRuntimeClassName() const override { return "CSymbolConnector"; }

    void AddFillEllipse(int a, int r, int g, int b, float x, float y, float w, float h);
    void AddFillRect(int a, int r, int g, int b, float x, float y, float w, float h);
    void AddEllipse(int a, int r, int g, int b, float x, float y, float w, float h, float penWidth,
                    const CString& dashStyle);
    void AddLine(int a, int r, int g, int b, float x, float y, float dx, float dy, float width);
    void AddArc(int a, int r, int g, int b, float x, float y, float w, float h, float width, float startAngle,
                float sweepAngle);
    void SetLinkColour(int a, int r, int g, int b);
    // False when this glyph has no link colour set (never the case after the build).
    bool GetLinkColour(int& a, int& r, int& g, int& b) const;

    void Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const;
    void DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const;
    // About a centre in pixels.
    void DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const;
    // Fitted into a pixel rectangle: centre of the rectangle, scale half the smaller side.
    void DrawInRect(gfx::Graphics* g, float x, float y, float w, float h) const;

    int m_glyphIndex;
    CObArray m_elements; // CSymbElement*, owned
    int m_linkA = 0, m_linkR = 0, m_linkG = 0, m_linkB = 0;
    bool m_hasLinkColour = false;
};

inline constexpr int kGlyphTableSize = 100;
inline constexpr int kGlyphCount = 49;

// Indexed by glyph index (1..49 filled).
extern CSymbolConnector* ConnectorGlyphTable[kGlyphTableSize];
// Indexed by connector type code (1..48 filled).
extern CSymbInput* InputPrototypeTable[kGlyphTableSize];
extern CSymbOutput* OutputPrototypeTable[kGlyphTableSize];

// Glyphs 1..49 into ConnectorGlyphTable.
void BuildConnectorGlyphsInto(CSymbolConnector** table);
void AddInputPrototype(int code, int glyphIndex);
void AddOutputPrototype(int code, int glyphIndex);
// Prototype of a code, or null (also for codes outside the table).
CSymbInput* GetInputPrototype(int code);
CSymbOutput* GetOutputPrototype(int code);
// The glyph of the first of ConnectorGlyphTable[0..45] with that index, fitted into the rectangle.
void DrawConnectorGlyph(gfx::Graphics* g, int glyphIndex, float x, float y, float w, float h);

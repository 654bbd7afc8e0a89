/*
 * Forwards drawing to the glyph a definition points to, and draws nothing while there is none.
 */
#include "model/connector_def.h"

#include "model/glyphs.h"

void CSymbConnectorDef::DrawGlyph(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    if (m_pGlyph)
        m_pGlyph->Draw(g, scale, gridX, gridY);
}

void CSymbConnectorDef::DrawGlyphShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    if (m_pGlyph)
        m_pGlyph->DrawShadow(g, scale, gridX, gridY);
}

// At scale 10, an m_x of 3 and a pixelX of 100 put the glyph at 130.
void CSymbConnectorDef::DrawGlyphAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    if (m_pGlyph)
        m_pGlyph->DrawAt(g, scale, scale * m_x + pixelX, scale * m_y + pixelY);
}

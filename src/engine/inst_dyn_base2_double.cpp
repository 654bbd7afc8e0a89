/*
 * Turns the double connectors of a stream component into adaptive stream connectors and draws
 * double glyphs on the sides that carry doubles. The constructor changes the types once; from then
 * on only m_doubleSides tells which sides are double, and the drawing reads it. Draw starts from
 * the component's own grid position, DrawFace from an already scaled one; both hand a grid
 * position to DrawBody and then add the caption themselves.
 */
#include "engine/inst_dyn_base2_double.h"

#include <cmath>

#include "model/connector_def.h"
#include "model/draw_helpers.h"
#include "model/glyphs.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/gfx/graphics.h"

namespace {

constexpr int kStreamType = 39;
constexpr int kPolyType = 5;
constexpr int kMonoType = 6;
constexpr int kMono4Type = 28;
constexpr gfx::ARGB kCaptionColour = gfx::Color::MakeARGB(128, 255, 255, 255);

// The glyph values a symbol copies from a connector-type template.
void TakeGlyph(CSymbConnectorDef* def, const CSymbConnectorDef* proto) {
    // Either pointer may be null, and the definition then keeps the glyph it had. m_pGlyph is
    // copied as a pointer, so the definition shares the template's glyph object.
    if (!def || !proto)
        return;
    def->m_type = proto->m_type;
    def->m_glyphIndex = proto->m_glyphIndex;
    def->m_pGlyph = proto->m_pGlyph;
}

void DrawEntry(gfx::Graphics* g, const CSymbConnectorDef* proto, float scale, float gx, float gy) {
    if (proto && proto->m_pGlyph)
        proto->m_pGlyph->Draw(g, scale, gx, gy);
}

} // namespace

CInstDynBase2Double::CInstDynBase2Double(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                         BYTE doubleSides)
    : CInstDynBase2(synth, parent, symbol, x, y), m_doubleSides(doubleSides) {
    for (int k = 0; k < GetOutputCount(); ++k) {
        CInstOutput* out = GetOutput(k);
        if (out->GetType() != kDoubleConnectorType)
            continue;
        // The connector, its definition and the symbol's entry at the same index change together,
        // so that they agree on type and glyph. The index is checked first because the symbol may
        // have fewer outputs than the component.
        out->SetType(kStreamType);
        TakeGlyph(out->m_pDef, GetOutputPrototype(kStreamType));
        if (m_pSymbol && k < m_pSymbol->GetOutputCount())
            TakeGlyph(m_pSymbol->GetOutput(k), GetOutputPrototype(kStreamType));
    }
    for (int k = 0; k < GetInputCount(); ++k) {
        CInstInput* in = GetInput(k);
        if (in->GetType() != kDoubleConnectorType)
            continue;
        in->SetType(kStreamType);
        TakeGlyph(in->m_pDef, GetInputPrototype(kStreamType));
        if (m_pSymbol && k < m_pSymbol->GetInputCount())
            TakeGlyph(m_pSymbol->GetInput(k), GetInputPrototype(kStreamType));
    }
}

int CInstDynBase2Double::DoubleGlyphEntry(int type) {
    switch (type) {
    case kStreamType:
        return 45;
    case kPolyType:
        return 46;
    case kMonoType:
        return 47;
    case kMono4Type:
        return 48;
    default:
        return 0;
    }
}

void CInstDynBase2Double::DrawBody(gfx::Graphics* g, float scale, float gx, float gy, bool shadows) {
    // Fractions are cut, so symbol and connectors share one whole grid position: a gx of 10.5
    // draws at 10.
    const int ix = int(gx), iy = int(gy);
    if (shadows) {
        m_pSymbol->DrawShadows(g, scale, ix, iy);
        for (int k = 0; k < GetOutputCount(); ++k)
            GetOutput(k)->DrawGlyphShadow(g, scale, float(ix), float(iy));
        for (int k = 0; k < GetInputCount(); ++k)
            GetInput(k)->DrawGlyphShadow(g, scale, float(ix), float(iy));
    }
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->DrawGlyph(g, scale, float(ix), float(iy));
    for (int k = 0; k < GetInputCount(); ++k)
        GetInput(k)->DrawGlyph(g, scale, float(ix), float(iy));
    // The symbol goes over the connector glyphs and the shadows, and the double glyphs follow last
    // so that it can't cover them.
    m_pSymbol->Draw(g, scale, ix, iy);
    // A double side shows the double glyph of the connector's current type.
    if (m_doubleSides & 2) {
        for (int k = 0; k < GetOutputCount(); ++k) {
            CInstOutput* out = GetOutput(k);
            // The type is read at each drawing, so the glyph follows a connector whose type has
            // changed: an output of type 6 gets entry 47, while an unlisted type gives 0 and keeps
            // just its ordinary glyph.
            if (const int entry = DoubleGlyphEntry(out->GetType()))
                DrawEntry(g, GetOutputPrototype(entry), scale, float(ix + out->m_x), float(iy + out->m_y));
        }
    }
    if (m_doubleSides & 1) {
        for (int k = 0; k < GetInputCount(); ++k) {
            CInstInput* in = GetInput(k);
            if (const int entry = DoubleGlyphEntry(in->GetType()))
                DrawEntry(g, GetInputPrototype(entry), scale, float(ix + in->m_x), float(iy + in->m_y));
        }
    }
}

void CInstDynBase2Double::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!m_pSymbol || !g)
        return;
    DrawBody(g, zoom, float(m_x), float(m_y), true);
    DrawLabelBox(g, &kCaptionColour, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, zoom * 1.1f,
                 int(zoom * m_pSymbol->m_width));
}

void CInstDynBase2Double::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    if (!m_pSymbol || !g || scale == 0.0f)
        return;
    // DrawBody multiplies by scale again, so the position is first brought back to grid units; the
    // zero test above protects this division. With x 105 and scale 10, gx is 10.5. The caption
    // truncates it as DrawBody does and starts at 100, in line with the symbol.
    const float gx = x / scale, gy = y / scale;
    DrawBody(g, scale, gx, gy, true);
    DrawLabelBox(g, &kCaptionColour, m_caption, scale * std::trunc(gx), scale * (std::trunc(gy) - 1.5f),
                 scale * 1.1f, int(scale * m_pSymbol->m_width));
}

// The base of the stream components that pass double-precision values: connectors of the
// double type (45) become adaptive Stream connectors (39), and the double sides are drawn with
// the double glyph of the connector's current type instead of a label.
#pragma once
#include "engine/inst_dyn_base2.h"

inline constexpr int kDoubleConnectorType = 45;

class CInstDynBase2Double : public CInstDynBase2 {
public:
    // doubleSides: bit 0 the inputs carry doubles, bit 1 the outputs.
    CInstDynBase2Double(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, BYTE doubleSides);
    const char* GetRuntimeClassName() const override { return "CInstDynBase2Double"; }

    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;

    // Glyph-table entry (45 to 48) of the double glyph for a connector type, 0 for none.
    static int DoubleGlyphEntry(int type);
    // Double outputs take four 8-byte lanes.
    int GetOutputBytes() const override { return (m_doubleSides & 2) ? 32 : 16; }

    BYTE m_doubleSides = 0;

private:
    // Steps 2 to 5 of a drawing at grid position (gx, gy); the caption is the caller's.
    void DrawBody(gfx::Graphics* g, float scale, float gx, float gy, bool shadows);
};

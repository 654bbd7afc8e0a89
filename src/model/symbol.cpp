/*
 * Collects the parts of a component type's symbol and draws them. The add calls append heap
 * objects to the symbol's lists, and the destructor frees them all. Connector definitions are
 * filled from a shared prototype first, and one without a prototype goes to a separate list.
 * Drawing walks the elements in the order they were added, so a later one is painted over an
 * earlier one. Positions are in grid units; the caller gives the scale to pixels, except in
 * DrawFitted, which works it out from a pixel box.
 */
#include "model/symbol.h"

#include <cmath>

#include "model/glyphs.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/dc.h"

namespace {

// The arrays hold plain CObject pointers, so the virtual destructor picks the right class.
// Emptying the array afterwards leaves no dangling pointers behind.
void DeleteAll(CObArray& a) {
    for (CObject* o : a)
        delete o;
    a.RemoveAll();
}

// Inputs and outputs both come through here by their common base. Position and label belong to the
// symbol; type and glyph come from the prototype, and the glyph object is shared with it, not
// cloned.
void CopyPrototype(CSymbConnectorDef* def, const CSymbConnectorDef* proto, float x, float y,
                   const CString& label) {
    def->m_type = proto->m_type;
    def->m_glyphIndex = proto->m_glyphIndex;
    def->m_pGlyph = proto->m_pGlyph;
    def->m_x = x;
    def->m_y = y;
    def->m_label = label;
}

} // namespace

CSymbol::~CSymbol() {
    DeleteAll(m_namedAreas);
    DeleteAll(m_elements);
    DeleteAll(m_outputs);
    DeleteAll(m_inputs);
    DeleteAll(m_unplacedDefs);
}

void CSymbol::SetBounds(float left, float top, float width, float height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

// A definition whose prototype is missing is returned unfilled and is not one of the symbol's
// connectors; the symbol still frees it.
CSymbInput* CSymbol::AddInput(int type, float x, float y, CString label) {
    auto* def = new CSymbInput;
    const CSymbInput* proto = GetInputPrototype(type);
    if (!proto) {
        CString msg;
        msg.Format("Error trying to find input symbol %d for symbol %d", type, int(m_typeId));
        AfxMessageBox(msg, MB_OK);
        // Keeping it out of m_inputs means that counts and list positions cover filled definitions
        // only, while the caller still gets a non-null pointer.
        m_unplacedDefs.Add(def);
        return def;
    }
    CopyPrototype(def, proto, x, y, label);
    m_inputs.Add(def);
    return def;
}

CSymbOutput* CSymbol::AddOutput(int type, float x, float y, CString label) {
    auto* def = new CSymbOutput;
    const CSymbOutput* proto = GetOutputPrototype(type);
    if (!proto) {
        CString msg;
        msg.Format("Symbol %d: output symbol %d not found", int(m_typeId), type);
        AfxMessageBox(msg, MB_OK);
        m_unplacedDefs.Add(def);
        return def;
    }
    CopyPrototype(def, proto, x, y, label);
    m_outputs.Add(def);
    return def;
}

// Compares the index stored in the glyph itself, not the definition's own m_glyphIndex;
// definitions without a glyph never match.
bool CSymbol::HasConnectorOfType(int glyphIndex) const {
    for (CObject* o : m_inputs) {
        const auto* d = static_cast<const CSymbInput*>(o);
        if (d->m_pGlyph && d->m_pGlyph->m_glyphIndex == glyphIndex)
            return true;
    }
    // Outputs are searched for 6 when 5 is asked for: 5 is met by an input with glyph 5 or an
    // output with glyph 6. Other indices are compared unchanged on both sides.
    const int outKey = glyphIndex == 5 ? 6 : glyphIndex;
    for (CObject* o : m_outputs) {
        const auto* d = static_cast<const CSymbOutput*>(o);
        if (d->m_pGlyph && d->m_pGlyph->m_glyphIndex == outKey)
            return true;
    }
    return false;
}

void CSymbol::AddFillRect(float x, float y, float width, float height, const CQFloat* colour, BYTE flag) {
    auto* e = new CSymbFillRect;
    e->m_x = x;
    e->m_y = y;
    e->m_width = width;
    e->m_height = height;
    e->m_colour = CSymbColour::FromQFloat(colour);
    e->m_flag = flag;
    m_elements.Add(e);
}

void CSymbol::AddFillEllipse(float x, float y, float size, const CQFloat* colour, BYTE flag) {
    auto* e = new CSymbFillEllipse;
    e->m_x = x;
    e->m_y = y;
    e->m_width = size;
    e->m_height = size;
    e->m_colour = CSymbColour::FromQFloat(colour);
    e->m_flag = flag;
    m_elements.Add(e);
}

// Splits the colour into integer channels and passes them on in the order alpha, red, green, blue.
void CSymbol::AddRoundRect(float x, float y, float width, float height, const CQFloat* colour) {
    const CSymbColour c = CSymbColour::FromQFloat(colour);
    AddRoundRectEx(x, y, width, height, c.a, c.r, c.g, c.b);
}

void CSymbol::AddRoundRectEx(float x, float y, float width, float height, int a, int r, int g, int b) {
    auto* e = new CSymbRoundRect;
    e->m_x = x;
    e->m_y = y;
    e->m_width = width;
    e->m_height = height;
    e->m_colour = {a, r, g, b};
    m_elements.Add(e);
}

void CSymbol::AddLine(float x, float y, float dx, float dy, const CQFloat* colour, float penWidth) {
    auto* e = new CSymbLine;
    e->m_x = x;
    e->m_y = y;
    e->m_dx = dx;
    e->m_dy = dy;
    e->m_penWidth = penWidth;
    e->m_colour = CSymbColour::FromQFloat(colour);
    m_elements.Add(e);
}

void CSymbol::AddText(CString text, CString fontName, float fontSize, const CQFloat* area,
                      const CQFloat* background, const CQFloat* textColour, bool roundRight, bool centred) {
    auto* e = new CSymbText;
    e->m_text = text;
    e->m_fontName = fontName;
    e->m_fontSize = fontSize;
    // The four numbers of a CQFloat serve here as x, y, width and height, not as colour channels.
    // Without an area the element keeps its default box.
    if (area) {
        e->m_x = area->m_a;
        e->m_y = area->m_b;
        e->m_width = area->m_c;
        e->m_height = area->m_d;
    }
    e->m_background = CSymbColour::FromQFloat(background);
    e->m_textColour = CSymbColour::FromQFloat(textColour);
    e->m_roundRight = roundRight ? 1 : 0;
    e->m_centred = centred ? 1 : 0;
    m_elements.Add(e);
}

// Coordinates are cut towards zero, so 2.9 becomes 2 and -0.5 becomes 0. Each call appends another
// area under the same name, of which FindNamedArea returns the first.
void CSymbol::AddNamedArea(float x, float y, float width, float height) {
    auto* a = new CNamedArea;
    a->m_x = int(x);
    a->m_y = int(y);
    a->m_width = int(width);
    a->m_height = int(height);
    a->m_name = "editArea";
    m_namedAreas.Add(a);
}

// The symbol keeps ownership of the area returned; null when no name is equal.
CNamedArea* CSymbol::FindNamedArea(const CString& name) const {
    for (CObject* o : m_namedAreas) {
        auto* a = static_cast<CNamedArea*>(o);
        if (a->m_name == name)
            return a;
    }
    return nullptr;
}

bool CSymbol::HasTag(const CString& tag) const {
    for (const CString& t : m_tags)
        if (t == tag)
            return true;
    return false;
}

void CSymbol::Draw(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    for (CObject* e : m_elements)
        static_cast<CSymbElement*>(e)->Draw(g, scale, float(gridX), float(gridY));
}

void CSymbol::DrawShadows(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    for (CObject* e : m_elements)
        static_cast<CSymbElement*>(e)->DrawShadow(g, scale, gridX, gridY);
}

// A box no taller than the 20 free pixels, or a symbol without width or height, has no usable
// scale (it would be negative or infinite): nothing is drawn then.
bool CSymbol::GetFittedPlacement(int boxX, int boxY, int boxWidth, int boxHeight, double* scale, int* originX,
                                 int* originY) const {
    if (m_width <= 0 || m_height <= 0 || boxWidth <= 0 || boxHeight <= 20)
        return false;
    const double sx = double(boxWidth) / m_width;
    const double sy = (double(boxHeight) - 20.0) / m_height;
    // The smaller ratio lets both dimensions fit. A symbol 8 by 2 with left -1 and top 0, in a 100
    // by 60 box at (10, 10), gives 12.5 across and (60 - 20) / 2 = 20 down; 12.5 wins and the
    // origin is (22, 10).
    const double s = sy < sx ? sy : sx;
    // The results are written only past this test, so on false the caller's variables keep their
    // old values.
    if (!std::isfinite(s) || s <= 0)
        return false;
    *scale = s;
    *originX = int(boxX - m_left * s);
    *originY = int(boxY - m_top * s);
    return true;
}

void CSymbol::DrawFitted(gfx::Graphics* g, int boxX, int boxY, int boxWidth, int boxHeight) const {
    double s = 0;
    int ox = 0, oy = 0;
    if (!GetFittedPlacement(boxX, boxY, boxWidth, boxHeight, &s, &ox, &oy))
        return;
    for (CObject* e : m_elements)
        static_cast<CSymbElement*>(e)->DrawAt(g, s, ox, oy);
    // Glyphs come after the whole picture so that no element covers a connector.
    for (CObject* o : m_inputs)
        static_cast<CSymbInput*>(o)->DrawGlyphAt(g, s, ox, oy);
    for (CObject* o : m_outputs)
        static_cast<CSymbOutput*>(o)->DrawGlyphAt(g, s, ox, oy);
}

// Each edge is scaled as a whole before it is cut to a pixel, so rounding errors do not add up. At
// scale 10 and grid position (3, 2), bounds (-1, 0, 8, 2) give a frame from (20, 20) to (100, 40).
void CSymbol::DrawFrame(CDC* dc, float scale, int gridX, int gridY) const {
    const double gx = double(gridX) * scale, gy = double(gridY) * scale;
    const int left = int(gx + scale * m_left);
    const int top = int(gy + scale * m_top);
    const int right = int(gx + scale * (m_left + m_width));
    const int bottom = int(gy + scale * (m_top + m_height));
    dc->FrameRect(left, top, right, bottom, 3, RGB(0, 255, 0));
}

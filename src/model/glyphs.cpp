/*
 * Builds connector pictures out of simple elements and keeps the tables that lead from a glyph
 * index to its picture and from a type code to its prototype. A definition pairs a style (base
 * shape and colours) with a mark; the build turns it into a list of owned elements, drawn in the
 * order they were added, so later ones lie on top. Coordinates are glyph units about the centre,
 * roughly -1 to 1, and are scaled only when drawn. The glyph table has to be filled before
 * prototypes are added, because a prototype takes its glyph pointer at that moment.
 */
#include "model/glyphs.h"

#include <vector>

#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/symbol_elements.h"

CSymbolConnector* ConnectorGlyphTable[kGlyphTableSize] = {};
// Filled by type code, not by glyph index; each prototype is owned by its slot and holds a
// borrowed pointer to a glyph.
CSymbInput* InputPrototypeTable[kGlyphTableSize] = {};
CSymbOutput* OutputPrototypeTable[kGlyphTableSize] = {};

namespace {

struct Argb {
    int a, r, g, b;
};

constexpr Argb kWhite{255, 255, 255, 255};

// One primitive of a mark: line (x, y) + (dx, dy), arc in [x, y, w, h] from start over sweep, or dot.
struct MarkOp {
    // For 'L', w and h hold the offsets dx and dy rather than a size; start and sweep are degrees
    // and count only for 'A'.
    char kind; // 'L' line, 'A' arc, 'E' filled ellipse
    float x, y, w, h, start, sweep;
};

using Mark = std::vector<MarkOp>;

MarkOp L(float x, float y, float dx, float dy) {
    return {'L', x, y, dx, dy, 0, 0};
}
MarkOp A(float x, float y, float w, float h, float start, float sweep) {
    return {'A', x, y, w, h, start, sweep};
}
MarkOp E(float x, float y, float w, float h) {
    return {'E', x, y, w, h, 0, 0};
}

enum MarkId {
    mNone,
    mS,
    mF,
    mI,
    mM,
    mWave,
    mDot,
    mFourDots,
    mBigDot,
    mV,
    mA,
    mTrigger,
    mGraph,
    mC,
    mMouse,
    mPen,
    mPulse,
    mSquare,
    mFont,
    mSF,
    mArrow,
    mB,
    mBars,
    mP,
    mDB,
    mR,
    mVoices,
    mBrackets,
    mD,
    mTwoDots,
    mMarkCount
};

// Builds the table once, on the first call, and hands out a reference that stays valid from then
// on. An id without an entry, such as mNone, has an empty list and draws nothing.
const std::vector<Mark>& Marks() {
    static const std::vector<Mark> marks = [] {
        std::vector<Mark> m(mMarkCount);
        m[mS] = {A(-0.2f, -0.4f, 0.4f, 0.4f, 90, 240), A(-0.2f, 0, 0.4f, 0.4f, -90, 240)};
        m[mF] = {L(-0.1f, -0.5f, 0, 1), L(-0.1f, -0.5f, 0.4f, 0), L(-0.1f, 0, 0.3f, 0)};
        m[mI] = {L(0, -0.5f, 0, 1), L(-0.2f, -0.5f, 0.4f, 0), L(-0.2f, 0.5f, 0.4f, 0)};
        m[mM] = {L(-0.3f, -0.3f, 0, 0.6f), L(-0.3f, -0.3f, 0.3f, 0.3f), L(0, 0, 0.3f, -0.3f),
                 L(0.3f, -0.3f, 0, 0.6f)};
        m[mWave] = {A(-0.6f, -0.3f, 0.6f, 0.6f, 180, 180), A(0, -0.3f, 0.5f, 0.5f, 0, 180)};
        m[mDot] = {E(-0.2f, -0.2f, 0.4f, 0.4f)};
        m[mFourDots] = {E(-0.45f, -0.45f, 0.4f, 0.4f), E(0.05f, -0.45f, 0.4f, 0.4f),
                        E(-0.45f, 0.05f, 0.4f, 0.4f), E(0.05f, 0.05f, 0.4f, 0.4f)};
        m[mBigDot] = {E(-0.3f, -0.3f, 0.6f, 0.6f)};
        m[mV] = {L(-0.4f, -0.4f, 0.4f, 0.8f), L(0.4f, -0.4f, -0.4f, 0.8f)};
        m[mA] = {L(0, -0.5f, -0.3f, 0.7f), L(0, -0.5f, 0.3f, 0.7f), L(-0.1f, 0, 0.3f, 0)};
        m[mTrigger] = {L(-0.5f, 0.3f, 1, 0), L(0, 0.3f, 0, -0.6f)};
        m[mGraph] = {L(-0.3f, -0.3f, 0, 0.3f), L(0, -0.1f, 0, 0.2f), L(0.3f, 0.1f, 0, 0.3f)};
        m[mC] = {A(-0.4f, -0.4f, 0.8f, 0.8f, 45, 270)};
        m[mMouse] = {L(-0.5f, 0.3f, 1, 0), A(-0.5f, -0.5f, 1, 1.5f, -180, 180)};
        m[mPen] = {L(-0.2f, -0.5f, 0, 0.8f), L(0.2f, -0.5f, 0, 0.8f), L(-0.2f, -0.5f, 0.4f, 0),
                   L(-0.2f, 0.3f, 0.2f, 0.2f), L(0.2f, 0.3f, -0.2f, 0.2f)};
        m[mPulse] = {L(-0.5f, 0.3f, 0.3f, 0), L(-0.2f, 0.3f, 0, -0.6f), L(-0.2f, -0.3f, 0.4f, 0),
                     L(0.2f, -0.3f, 0, 0.6f), L(0.2f, 0.3f, 0.3f, 0)};
        m[mSquare] = {L(-0.4f, -0.4f, 0.8f, 0), L(-0.4f, -0.4f, 0, 0.8f), L(0.4f, 0.4f, 0, -0.8f),
                      L(0.4f, 0.4f, -0.8f, 0)};
        m[mFont] = {L(-0.2f, 0.4f, 0.4f, 0), L(-0.2f, -0.1f, 0.4f, 0), L(0, -0.4f, 0, 0.8f),
                    A(0, -0.5f, 0.3f, 0.3f, 180, 180)};
        m[mSF] = {A(-0.4f, -0.4f, 0.3f, 0.4f, 90, 240), A(-0.4f, 0, 0.3f, 0.4f, -90, 240),
                  L(0.2f, -0.4f, 0, 0.8f), L(0.2f, -0.4f, 0.2f, 0), L(0.2f, 0, 0.1f, 0)};
        m[mArrow] = {L(-0.4f, 0, 0.8f, 0), L(0.4f, 0, -0.4f, -0.4f), L(0.4f, 0, -0.4f, 0.4f)};
        m[mB] = {L(-0.2f, -0.4f, 0, 0.8f), A(-0.2f, -0.4f, 0.4f, 0.4f, -90, 180),
                 A(-0.2f, 0, 0.4f, 0.4f, -90, 180)};
        m[mBars] = {L(-0.3f, -0.4f, 0.6f, 0), L(-0.3f, 0, 0.6f, 0), L(-0.3f, 0.4f, 0.6f, 0)};
        m[mP] = {L(-0.1f, -0.5f, 0, 1), A(-0.4f, -0.5f, 0.6f, 0.6f, -90, 180)};
        m[mDB] = {A(0.1f, -0.4f, 0.3f, 0.4f, -90, 240), A(0.1f, 0, 0.3f, 0.4f, -90, 240),
                  L(-0.4f, -0.4f, 0, 0.8f), A(-0.4f, -0.4f, 0.3f, 0.8f, -90, 240)};
        m[mR] = {L(-0.4f, -0.4f, 0, 0.8f), A(-0.4f, -0.4f, 0.3f, 0.4f, -90, 240), L(-0.4f, 0, 0.3f, 0.4f)};
        m[mVoices] = {L(-0.3f, -0.3f, 0.3f, 0.6f), L(0.3f, -0.3f, -0.3f, 0.6f)};
        m[mBrackets] = {L(-0.35f, -0.3f, 0, 0.6f), L(0.35f, -0.3f, 0, 0.6f)};
        m[mD] = {L(-0.2f, -0.5f, 0, 1), A(-0.7f, -0.5f, 1, 1, -90, 180)};
        m[mTwoDots] = {E(-0.5f, -0.2f, 0.4f, 0.4f), E(0.1f, -0.2f, 0.4f, 0.4f)};
        return m;
    }();
    return marks;
}

enum class Base { Disc, Array, Card, TwoCards };

struct Style {
    Base base;
    Argb fill, outline, link, mark;
};

// The order has to match the rows of kStyles, which is indexed by these values: sMono is 6 and
// picks the seventh row.
enum StyleId {
    sValue,
    sView,
    sValueArray,
    sViewArray,
    sRule,
    sPoly,
    sMono,
    sStream,
    sTemplate,
    sMidi,
    sBus,
    sMem
};

constexpr Argb kDarkGreen{255, 0, 64, 0};
constexpr Argb kBlack{255, 0, 0, 0};
constexpr Argb kBlackHalf{128, 0, 0, 0};

// The rule row's mark has the same colour as its fill, so a mark in that style would not show; its
// glyph uses mNone.
const Style kStyles[] = {
    /* value       */ {Base::Disc, kDarkGreen, {255, 128, 192, 128}, {128, 0, 192, 0}, kWhite},
    /* view        */ {Base::Disc, kDarkGreen, {255, 255, 255, 0}, {128, 255, 255, 128}, kWhite},
    /* value array */ {Base::Array, kDarkGreen, {255, 128, 192, 128}, {128, 0, 192, 0}, kWhite},
    /* view array  */ {Base::Array, kDarkGreen, {255, 255, 255, 0}, {128, 255, 255, 128}, kWhite},
    /* rule        */ {Base::Disc, {255, 255, 255, 255}, {255, 64, 0, 0}, {128, 64, 0, 0}, kWhite},
    /* poly        */ {Base::Disc, {255, 96, 96, 96}, {255, 255, 255, 255}, {128, 255, 255, 255}, kWhite},
    /* mono        */ {Base::Disc, {255, 0, 0, 128}, {255, 128, 128, 255}, {128, 0, 0, 255}, kWhite},
    /* stream      */ {Base::Disc, {255, 64, 64, 64}, kBlackHalf, kBlackHalf, {255, 116, 116, 116}},
    /* template    */ {Base::Disc, {255, 64, 64, 64}, kBlackHalf, {255, 64, 64, 64}, kWhite},
    /* MIDI        */ {Base::Disc, {255, 96, 0, 0}, {255, 255, 128, 128}, {128, 255, 0, 0}, kWhite},
    /* bus         */ {Base::Disc, kBlack, {255, 225, 225, 225}, kBlackHalf, {255, 210, 210, 210}},
    /* memory      */ {Base::Card, kBlack, {255, 128, 128, 128}, kBlackHalf, kWhite},
};

struct GlyphDef {
    StyleId style;
    MarkId mark;
    Base base; // the style's base, except for the two-card memory glyph
    // Puts the disc outline over the mark instead of under it. Meant for disc bases, since
    // MakeGlyph then adds a circle whatever the base is.
    bool outlineLast;
};

GlyphDef G(StyleId s, MarkId m, bool outlineLast = false) {
    return {s, m, kStyles[s].base, outlineLast};
}

// Glyph index -> style and mark (index 0 unused).
std::vector<GlyphDef> GlyphDefs() {
    // The position in this list is the glyph index, so an entry put in the middle would renumber
    // those after it. The list needs kGlyphCount + 1 entries, as the build reads up to kGlyphCount
    // without a range check.
    return {
        {},
        G(sValue, mS),
        G(sValue, mF),
        G(sValue, mI),
        G(sMidi, mM),
        G(sPoly, mWave),
        G(sPoly, mWave),
        G(sMono, mDot),
        G(sView, mV),
        G(sView, mA),
        G(sValue, mTrigger),
        G(sView, mGraph),
        G(sValue, mC),
        G(sView, mMouse),
        G(sView, mC),
        G(sView, mPen),
        G(sValue, mPulse),
        G(sView, mSquare),
        G(sView, mFont),
        G(sView, mSF),
        G(sView, mArrow),
        G(sTemplate, mNone),
        G(sBus, mB),
        G(sPoly, mBars),
        G(sValueArray, mF),
        G(sValueArray, mI),
        G(sPoly, mPulse),
        G(sPoly, mI),
        G(sValue, mP),
        G(sMono, mFourDots),
        G(sViewArray, mBigDot),
        G(sRule, mNone),
        G(sMono, mPulse),
        G(sViewArray, mSquare),
        G(sValueArray, mS),
        G(sMono, mI),
        G(sMem, mNone),
        {sMem, mNone, Base::TwoCards, false},
        G(sMem, mTwoDots),
        G(sMem, mDot),
        G(sStream, mWave),
        G(sValue, mDB),
        G(sValue, mR),
        G(sMidi, mVoices),
        G(sView, mBrackets),
        G(sStream, mPulse),
        G(sStream, mD),
        G(sPoly, mD),
        G(sMono, mD, true),
        G(sMono, mD, true),
    };
}

const char* const kSolid = "dashStyleSolid";

void AddDiscFill(CSymbolConnector* c, const Style& s) {
    c->AddFillEllipse(s.fill.a, s.fill.r, s.fill.g, s.fill.b, -0.9f, -0.9f, 1.8f, 1.8f);
}

void AddDiscOutline(CSymbolConnector* c, const Style& s) {
    c->AddEllipse(s.outline.a, s.outline.r, s.outline.g, s.outline.b, -0.9f, -0.9f, 1.8f, 1.8f, 0.3f, kSolid);
}

// Four touching discs of diameter 1 fill the square from -1 to 1. All fills come before the
// outlines, so that no fill covers part of a neighbour's outline.
void AddArrayBase(CSymbolConnector* c, const Style& s) {
    static const float q[4][2] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
    for (const auto& p : q)
        c->AddFillEllipse(s.fill.a, s.fill.r, s.fill.g, s.fill.b, p[0], p[1], 1, 1);
    for (const auto& p : q)
        c->AddEllipse(s.outline.a, s.outline.r, s.outline.g, s.outline.b, p[0], p[1], 1, 1, 0.3f, kSolid);
    // A disc of radius 0.7 about the centre paints over the inner parts of the four outlines and
    // leaves a clover-shaped rim; it has to come last for that.
    c->AddFillEllipse(s.fill.a, s.fill.r, s.fill.g, s.fill.b, -0.7f, -0.7f, 1.4f, 1.4f);
}

void AddFrameLine(CSymbolConnector* c, const Style& s, float x, float y, float dx, float dy) {
    c->AddLine(s.outline.a, s.outline.r, s.outline.g, s.outline.b, x, y, dx, dy, 0.3f);
}

void AddCardBase(CSymbolConnector* c, const Style& s, bool two) {
    const Argb f = s.fill;
    if (!two) {
        c->AddFillRect(f.a, f.r, f.g, f.b, -0.9f, -0.5f, 1.8f, 1);
        AddFrameLine(c, s, -0.9f, -0.5f, 1.8f, 0);
        AddFrameLine(c, s, -0.9f, 0.5f, 1.8f, 0);
        AddFrameLine(c, s, -0.9f, -0.5f, 0, 1);
        AddFrameLine(c, s, 0.9f, -0.5f, 0, 1);
        return;
    }
    // The back card spans (-0.9, -0.5) to (0.5, 0.3) and the front card (-0.5, -0.1) to (0.9,
    // 0.7). The front card gets all four edges, the back one only its top and left, which lie
    // outside the front card.
    c->AddFillRect(f.a, f.r, f.g, f.b, -0.9f, -0.5f, 1.4f, 0.8f);
    c->AddFillRect(f.a, f.r, f.g, f.b, -0.5f, -0.1f, 1.4f, 0.8f);
    AddFrameLine(c, s, -0.9f, -0.5f, 1.4f, 0);
    AddFrameLine(c, s, -0.9f, -0.5f, 0, 0.8f);
    AddFrameLine(c, s, -0.5f, -0.1f, 1.4f, 0);
    AddFrameLine(c, s, -0.5f, 0.7f, 1.4f, 0);
    AddFrameLine(c, s, -0.5f, -0.1f, 0, 0.8f);
    AddFrameLine(c, s, 0.9f, -0.1f, 0, 0.8f);
}

// Adds the mark's primitives in list order, all in the one colour, with a 0.2 pen that is thinner
// than the 0.3 of the base outlines.
void AddMark(CSymbolConnector* c, MarkId id, Argb col) {
    for (const MarkOp& op : Marks()[id]) {
        switch (op.kind) {
        case 'L':
            c->AddLine(col.a, col.r, col.g, col.b, op.x, op.y, op.w, op.h, 0.2f);
            break;
        case 'A':
            c->AddArc(col.a, col.r, col.g, col.b, op.x, op.y, op.w, op.h, 0.2f, op.start, op.sweep);
            break;
        default:
            c->AddFillEllipse(col.a, col.r, col.g, col.b, op.x, op.y, op.w, op.h);
            break;
        }
    }
}

// The order of the calls is the layering: base, mark, then the disc outline on top when
// outlineLast is set. The caller owns the new glyph.
CSymbolConnector* MakeGlyph(int index, const GlyphDef& d) {
    const Style& s = kStyles[d.style];
    auto* c = new CSymbolConnector(index);
    // Uses the definition's base, not the style's, which is how glyph 37 gets two cards out of the
    // memory style.
    switch (d.base) {
    case Base::Disc:
        AddDiscFill(c, s);
        if (!d.outlineLast)
            AddDiscOutline(c, s);
        break;
    case Base::Array:
        AddArrayBase(c, s);
        break;
    case Base::Card:
        AddCardBase(c, s, false);
        break;
    case Base::TwoCards:
        AddCardBase(c, s, true);
        break;
    }
    AddMark(c, d.mark, s.mark);
    if (d.outlineLast)
        AddDiscOutline(c, s);
    c->SetLinkColour(s.link.a, s.link.r, s.link.g, s.link.b);
    return c;
}

} // namespace

// The array holds plain pointers, so the elements are deleted one by one before it is emptied; the
// virtual destructor of CObject reaches the real type.
CSymbolConnector::~CSymbolConnector() {
    for (CObject* e : m_elements)
        delete e;
    m_elements.RemoveAll();
}

// (x, y) is the corner of the bounding box, not its centre. The new element belongs to the glyph
// once it is in m_elements, and the destructor deletes it; the other Add methods work the same
// way.
void CSymbolConnector::AddFillEllipse(int a, int r, int g, int b, float x, float y, float w, float h) {
    auto* e = new CSymbFillEllipse;
    e->m_x = x;
    e->m_y = y;
    e->m_width = w;
    e->m_height = h;
    e->m_colour = {a, r, g, b};
    m_elements.Add(e);
}

void CSymbolConnector::AddFillRect(int a, int r, int g, int b, float x, float y, float w, float h) {
    auto* e = new CSymbFillRect;
    e->m_x = x;
    e->m_y = y;
    e->m_width = w;
    e->m_height = h;
    e->m_colour = {a, r, g, b};
    m_elements.Add(e);
}

void CSymbolConnector::AddEllipse(int a, int r, int g, int b, float x, float y, float w, float h,
                                  float penWidth, const CString& dashStyle) {
    auto* e = new CSymbEllipse;
    e->m_x = x;
    e->m_y = y;
    e->m_width = w;
    e->m_height = h;
    e->m_penWidth = penWidth;
    e->m_colour = {a, r, g, b};
    e->m_dashStyle = dashStyle;
    m_elements.Add(e);
}

void CSymbolConnector::AddLine(int a, int r, int g, int b, float x, float y, float dx, float dy,
                               float width) {
    auto* e = new CSymbLine;
    e->m_x = x;
    e->m_y = y;
    e->m_dx = dx;
    e->m_dy = dy;
    e->m_penWidth = width;
    e->m_colour = {a, r, g, b};
    m_elements.Add(e);
}

void CSymbolConnector::AddArc(int a, int r, int g, int b, float x, float y, float w, float h, float width,
                              float startAngle, float sweepAngle) {
    auto* e = new CSymbArc;
    e->m_startAngle = startAngle;
    e->m_sweepAngle = sweepAngle;
    e->m_x = x;
    e->m_y = y;
    e->m_width = w;
    e->m_height = h;
    e->m_penWidth = width;
    e->m_colour = {a, r, g, b};
    m_elements.Add(e);
}

void CSymbolConnector::SetLinkColour(int a, int r, int g, int b) {
    m_linkA = a;
    m_linkR = r;
    m_linkG = g;
    m_linkB = b;
    m_hasLinkColour = true;
}

// On false the four arguments keep what the caller put in them, so a default colour can be set
// beforehand.
bool CSymbolConnector::GetLinkColour(int& a, int& r, int& g, int& b) const {
    if (!m_hasLinkColour)
        return false;
    a = m_linkA;
    r = m_linkR;
    g = m_linkG;
    b = m_linkB;
    return true;
}

// The cast is unchecked, so m_elements may hold only CSymbElement objects, as the Add methods see
// to. The same holds for the other draw methods.
void CSymbolConnector::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    for (CObject* e : m_elements)
        static_cast<CSymbElement*>(e)->Draw(g, scale, gridX, gridY);
}

void CSymbolConnector::DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    for (CObject* e : m_elements)
        static_cast<CSymbElement*>(e)->DrawShadow(g, scale, gridX, gridY);
}

void CSymbolConnector::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    for (CObject* e : m_elements)
        static_cast<CSymbElement*>(e)->DrawAt(g, scale, pixelX, pixelY);
}

void CSymbolConnector::DrawInRect(gfx::Graphics* g, float x, float y, float w, float h) const {
    // The scale is pixels per glyph unit; a glyph is about two units across, so half the smaller
    // side fits it. A 40 x 20 rectangle gives 10, with the centre 20 right of and 10 below its
    // corner.
    const double scale = h > w ? w / 2.0 : h / 2.0;
    // A rectangle with a zero or negative side gives no positive scale, and nothing is drawn.
    if (scale > 0)
        DrawAt(g, scale, x + w / 2.0, y + h / 2.0);
}

// Writes slots 1 to kGlyphCount and no others, so the table needs at least kGlyphCount + 1 slots.
// Each slot receives a newly allocated glyph.
void BuildConnectorGlyphsInto(CSymbolConnector** table) {
    const auto defs = GlyphDefs();
    for (int i = 1; i <= kGlyphCount; ++i)
        table[i] = MakeGlyph(i, defs[i]);
}

// The code picks the slot and the glyph index the picture; they are separate numbers. A code
// outside the table is ignored, while a glyph index outside it still makes a prototype, with a
// null glyph.
void AddInputPrototype(int code, int glyphIndex) {
    if (code < 0 || code >= kGlyphTableSize)
        return;
    auto* p = new CSymbInput;
    p->m_type = code;
    p->m_glyphIndex = glyphIndex;
    // Reads the glyph table now, so a prototype added before its glyph is built keeps a null
    // pointer.
    p->m_pGlyph =
        (glyphIndex >= 0 && glyphIndex < kGlyphTableSize) ? ConnectorGlyphTable[glyphIndex] : nullptr;
    // Adding a code again replaces its prototype, and pointers got earlier from GetInputPrototype
    // are then no longer valid. On the first call the slot is null, and deleting null does
    // nothing.
    delete InputPrototypeTable[code];
    InputPrototypeTable[code] = p;
}

void AddOutputPrototype(int code, int glyphIndex) {
    if (code < 0 || code >= kGlyphTableSize)
        return;
    auto* p = new CSymbOutput;
    p->m_type = code;
    p->m_glyphIndex = glyphIndex;
    p->m_pGlyph =
        (glyphIndex >= 0 && glyphIndex < kGlyphTableSize) ? ConnectorGlyphTable[glyphIndex] : nullptr;
    delete OutputPrototypeTable[code];
    OutputPrototypeTable[code] = p;
}

CSymbInput* GetInputPrototype(int code) {
    return (code >= 0 && code < kGlyphTableSize) ? InputPrototypeTable[code] : nullptr;
}

CSymbOutput* GetOutputPrototype(int code) {
    return (code >= 0 && code < kGlyphTableSize) ? OutputPrototypeTable[code] : nullptr;
}

// Compares the index stored in each glyph instead of using glyphIndex as a slot number, so an
// index without a match draws nothing and needs no range check.
void DrawConnectorGlyph(gfx::Graphics* g, int glyphIndex, float x, float y, float w, float h) {
    for (int i = 0; i < ConnectorTypeNamesCount; ++i) {
        const CSymbolConnector* c = ConnectorGlyphTable[i];
        if (c && c->m_glyphIndex == glyphIndex) {
            c->DrawInRect(g, x, y, w, h);
            return;
        }
    }
}

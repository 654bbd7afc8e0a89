/*
 * Paints the pieces of a symbol picture on a graphics object supplied by the caller. A draw call
 * picks a Placement for its anchor kind, converts the element's grid-unit geometry to pixels
 * (through Place into a Box, or directly for lines), then fills or strokes the result. Brushes,
 * pens and paths are made anew for each call and the methods are const, so drawing leaves no state
 * behind in an element. Geometry stays in double until the last step, where it is narrowed to
 * float for the graphics calls.
 */
#include "model/symbol_elements.h"

#include "platform/gfx/graphics.h"

using gfx::Color;
using gfx::GraphicsPath;
using gfx::RectF;

namespace {

// Where element coordinates land: pixel = scale * c + offset.
struct Placement {
    // Offsets are already in pixels, so X and Y scale the coordinate but never the offset.
    double s, ox, oy;
    // The grid position is scaled too: at scale 10 and grid (3, 2) the offset is (30, 20), and the
    // element point (1, 0.5) lands on (40, 25).
    static Placement Grid(double s, double gx, double gy) { return {s, s * gx, s * gy}; }
    static Placement Pixel(double s, double px, double py) { return {s, px, py}; }
    // Adds 0.4 grid units to the grid offset, so the shift grows with the zoom: at scale 10 and
    // grid (3, 2) the offset is (34, 24) instead of (30, 20).
    static Placement Shadow(double s, int gx, int gy) { return {s, s * gx + 0.4 * s, s * gy + 0.4 * s}; }
    double X(double x) const { return s * x + ox; }
    double Y(double y) const { return s * y + oy; }
};

// Pixel rectangle kept in double, so that right and bottom edges are summed before the rounding to
// float.
struct Box {
    double X, Y, W, H;
    double R() const { return X + W; }
    double B() const { return Y + H; }
    RectF ToRectF() const { return RectF(float(X), float(Y), float(W), float(H)); }
};

// Position takes scale and offset, size takes the scale alone; a negative width or height passes
// through unchanged.
Box Place(const Placement& p, double x, double y, double w, double h) {
    return {p.X(x), p.Y(y), p.s * w, p.s * h};
}

// Walks the outline clockwise from the left end of the top-left corner. k is the side of the
// square around each corner arc, hence the corner's diameter: k = 10 gives a radius of 5. Width
// and height should be at least k, otherwise the arc squares reach outside the box.
GraphicsPath RoundRectPath(const Box& b, double k) {
    const float X = float(b.X), Y = float(b.Y), R = float(b.R()), B = float(b.B()), K = float(k);
    GraphicsPath path;
    path.AddArc(X, Y, K, K, 180, 90);
    // The arc before ends at X + K/2 while this line starts at X + K; the path joins the two with
    // a straight piece along the same edge, and does so at the other corners as well.
    path.AddLine(X + K, Y, R - K, Y);
    path.AddArc(R - K, Y, K, K, 270, 90);
    path.AddLine(R, Y + K, R, B - K);
    path.AddArc(R - K, B - K, K, K, 0, 90);
    path.AddLine(R - K, B, X + K, B);
    path.AddArc(X, B - K, K, K, 90, 90);
    path.AddLine(X, B - K, X, Y + K);
    path.CloseFigure();
    return path;
}

// Label with a half circle of diameter h at the right end, square at the left.
GraphicsPath RoundRightPath(const Box& b) {
    const float X = float(b.X), Y = float(b.Y), R = float(b.R()), B = float(b.B()), h = float(b.H);
    GraphicsPath path;
    path.AddLine(X + h, Y, R - h, Y);
    // Two quarter arcs make up the half circle. As B - h equals Y, both lie on the same circle,
    // the first running from top to right and the second from right to bottom.
    path.AddArc(R - h, Y, h, h, 270, 90);
    path.AddArc(R - h, B - h, h, h, 0, 90);
    path.AddLine(R - h, B, X, B);
    path.AddLine(X, B, X, Y);
    // Draws the remaining top edge, from the square corner (X, Y) back to the start at X + h.
    path.CloseFigure();
    return path;
}

// Label with a half circle at the left end, square at the right.
GraphicsPath RoundLeftPath(const Box& b) {
    const float X = float(b.X), Y = float(b.Y), R = float(b.R()), B = float(b.B()), h = float(b.H);
    GraphicsPath path;
    path.AddLine(X + h, Y, R, Y);
    path.AddLine(R, Y, R, B);
    path.AddLine(R, B, X + h, B);
    // Starts at the bottom of the circle (90 degrees) and sweeps 180 through the left side to the
    // top. Sweeping the other way would bulge into the label.
    path.AddArc(X, Y, h, h, 90, 180);
    path.CloseFigure();
    return path;
}

// The width is expected in pixels, so callers multiply the element's pen width by the scale first.
gfx::Pen MakePen(unsigned argb, double width) {
    return gfx::Pen(Color(argb), float(width));
}

} // namespace

// A null pointer gives all zeros, which is fully transparent. The letters shift by one between the
// types: m_a is alpha, m_b becomes red, m_c green and m_d blue.
CSymbColour CSymbColour::FromQFloat(const CQFloat* q) {
    if (!q)
        return {};
    return {int(q->m_a), int(q->m_b), int(q->m_c), int(q->m_d)};
}

unsigned CSymbColour::Argb() const {
    // The casts wrap instead of clamping: a component of 300 becomes 44, and -1 becomes 255.
    return Color::MakeARGB(BYTE(a), BYTE(r), BYTE(g), BYTE(b));
}

unsigned CSymbColour::ShadowArgb() const {
    // Halving comes before the cast to a byte, so alpha 255 gives 127. The element's own red,
    // green and blue play no part.
    return Color::MakeARGB(BYTE(a / 2), 128, 128, 128);
}

// The index in the array is the result and is cast directly to gfx::DashStyle, so the order of the
// names must follow that enumeration. Append or reorder names only together with it, and adjust
// the loop bound.
int SymbDashStyleFromName(const CString& name) {
    static const char* const names[] = {"solid", "dash", "dot", "dashdot", "dashdotdot"};
    for (int i = 0; i < 5; ++i)
        if (name == names[i])
            return i;
    return 0;
}

void CSymbElement::Draw(gfx::Graphics*, float, float, float) const {}
void CSymbElement::DrawAt(gfx::Graphics*, double, double, double) const {}
// CSymbLine and CSymbArc do not override this, so they cast no shadow.
void CSymbElement::DrawShadow(gfx::Graphics*, float, int, int) const {}

// ---- filled rectangle

void CSymbFillRect::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    // The filled kinds share one pattern: the three methods differ in the Placement they choose
    // and in taking Argb or ShadowArgb.
    g->FillRectangle(gfx::SolidBrush(Color(m_colour.Argb())),
                     Place(Placement::Grid(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF());
}

void CSymbFillRect::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    g->FillRectangle(gfx::SolidBrush(Color(m_colour.Argb())),
                     Place(Placement::Pixel(scale, pixelX, pixelY), m_x, m_y, m_width, m_height).ToRectF());
}

void CSymbFillRect::DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    g->FillRectangle(gfx::SolidBrush(Color(m_colour.ShadowArgb())),
                     Place(Placement::Shadow(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF());
}

// ---- filled ellipse

void CSymbFillEllipse::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    g->FillEllipse(gfx::SolidBrush(Color(m_colour.Argb())),
                   Place(Placement::Grid(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF());
}

void CSymbFillEllipse::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    g->FillEllipse(gfx::SolidBrush(Color(m_colour.Argb())),
                   Place(Placement::Pixel(scale, pixelX, pixelY), m_x, m_y, m_width, m_height).ToRectF());
}

void CSymbFillEllipse::DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    g->FillEllipse(gfx::SolidBrush(Color(m_colour.ShadowArgb())),
                   Place(Placement::Shadow(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF());
}

// ---- rounded rectangle: corner arcs in squares of one grid unit

void CSymbRoundRect::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    const Box b = Place(Placement::Grid(scale, gridX, gridY), m_x, m_y, m_width, m_height);
    // Passing the scale as k makes the corner square one grid unit wide at any zoom, so the
    // corners keep their proportion to the box.
    g->FillPath(gfx::SolidBrush(Color(m_colour.Argb())), RoundRectPath(b, scale));
}

void CSymbRoundRect::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    const Box b = Place(Placement::Pixel(scale, pixelX, pixelY), m_x, m_y, m_width, m_height);
    g->FillPath(gfx::SolidBrush(Color(m_colour.Argb())), RoundRectPath(b, scale));
}

void CSymbRoundRect::DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    const Box b = Place(Placement::Shadow(scale, gridX, gridY), m_x, m_y, m_width, m_height);
    g->FillPath(gfx::SolidBrush(Color(m_colour.ShadowArgb())), RoundRectPath(b, scale));
}

// ---- text label

void CSymbText::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    const double s = scale;
    const Box b = Place(Placement::Grid(s, gridX, gridY), m_x, m_y, m_width, m_height);
    gfx::StringFormat fmt;
    fmt.SetLineAlignment(gfx::StringAlignment::Center);
    // Centring wins over m_roundRight for the alignment, but the shape below still follows
    // m_roundRight. Without centring, the text hugs the rounded end.
    fmt.SetAlignment(m_centred      ? gfx::StringAlignment::Center
                     : m_roundRight ? gfx::StringAlignment::Far
                                    : gfx::StringAlignment::Near);
    g->FillPath(gfx::SolidBrush(Color(m_background.Argb())),
                m_roundRight ? RoundRightPath(b) : RoundLeftPath(b));
    // The text gets its own copy of the box, so the adjustments below leave the background alone.
    Box t = b;
    if (!m_centred) {
        // Keeps uncentred text half a grid unit away from the rounded end. For a right-rounded
        // label the narrower width pulls the right edge in; for a left-rounded one X moves by the
        // same amount, which leaves the right edge in place. At scale 10, a box from 0 to 60 gives
        // text from 0 to 55 or from 5 to 60.
        t.W -= 0.5 * s;
        if (!m_roundRight)
            t.X += 0.5 * s;
    }
    // Nudges the text down by a fraction of a grid unit, 3 pixels at scale 50, without changing
    // the height used for centring.
    t.Y += 0.06 * s;
    const float size = float(s * m_fontSize);
    // A font needs a positive size; with the default m_fontSize of 0 the label shows its
    // background alone.
    if (size > 0)
        g->DrawString(m_text, gfx::Font(m_fontName, size, gfx::FontStyleRegular, gfx::Unit::Point),
                      t.ToRectF(), &fmt, gfx::SolidBrush(Color(m_textColour.Argb())));
}

// At a pixel anchor the label is a plain rectangle with centred text; m_roundRight and m_centred
// have no effect here, and the half-unit inset is not applied.
void CSymbText::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    const Box b = Place(Placement::Pixel(scale, pixelX, pixelY), m_x, m_y, m_width, m_height);
    g->FillRectangle(gfx::SolidBrush(Color(m_background.Argb())), b.ToRectF());
    gfx::StringFormat fmt;
    fmt.SetAlignment(gfx::StringAlignment::Center);
    fmt.SetLineAlignment(gfx::StringAlignment::Center);
    Box t = b;
    t.Y += 0.06 * scale;
    const float size = float(scale * m_fontSize);
    if (size > 0)
        g->DrawString(m_text, gfx::Font(m_fontName, size, gfx::FontStyleRegular, gfx::Unit::Point),
                      t.ToRectF(), &fmt, gfx::SolidBrush(Color(m_textColour.Argb())));
}

void CSymbText::DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    const Box b = Place(Placement::Shadow(scale, gridX, gridY), m_x, m_y, m_width, m_height);
    g->FillPath(gfx::SolidBrush(Color(255, 128, 128, 128)), RoundRightPath(b));
}

// ---- line with round caps

namespace {
// Shared by Draw and DrawAt, which differ in the Placement alone. The round caps reach half a pen
// width beyond both end points.
void DrawSymbLine(gfx::Graphics* g, const Placement& p, const CSymbLine& l) {
    gfx::Pen pen = MakePen(l.m_colour.Argb(), p.s * l.m_penWidth);
    pen.SetLineCap(gfx::LineCap::Round, gfx::LineCap::Round, gfx::DashCap::Flat);
    const double x = p.X(l.m_x), y = p.Y(l.m_y);
    // m_dx and m_dy are distances from the start, not an end point, so they are scaled without the
    // offset: from m_x = 1 with m_dx = 2, at scale 10 and no offset, the line runs from 10 to 30.
    g->DrawLine(pen, float(x), float(y), float(x + p.s * l.m_dx), float(y + p.s * l.m_dy));
}
} // namespace

void CSymbLine::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    DrawSymbLine(g, Placement::Grid(scale, gridX, gridY), *this);
}

void CSymbLine::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    DrawSymbLine(g, Placement::Pixel(scale, pixelX, pixelY), *this);
}

// ---- ellipse outline

void CSymbEllipse::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    gfx::Pen pen = MakePen(m_colour.Argb(), double(scale) * m_penWidth);
    // An empty or unknown name yields 0, so such an outline is drawn solid.
    pen.SetDashStyle(gfx::DashStyle(SymbDashStyleFromName(m_dashStyle)));
    g->DrawEllipse(pen, Place(Placement::Grid(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF());
}

void CSymbEllipse::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    g->DrawEllipse(MakePen(m_colour.Argb(), scale * m_penWidth),
                   Place(Placement::Pixel(scale, pixelX, pixelY), m_x, m_y, m_width, m_height).ToRectF());
}

void CSymbEllipse::DrawShadow(gfx::Graphics* g, float scale, int gridX, int gridY) const {
    g->DrawEllipse(MakePen(m_colour.ShadowArgb(), double(scale) * m_penWidth),
                   Place(Placement::Shadow(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF());
}

// ---- arc

void CSymbArc::Draw(gfx::Graphics* g, float scale, float gridX, float gridY) const {
    // The box encloses the full ellipse of which the arc is a part. The angles are independent of
    // zoom and go through unscaled.
    g->DrawArc(MakePen(m_colour.Argb(), double(scale) * m_penWidth),
               Place(Placement::Grid(scale, gridX, gridY), m_x, m_y, m_width, m_height).ToRectF(),
               float(m_startAngle), float(m_sweepAngle));
}

void CSymbArc::DrawAt(gfx::Graphics* g, double scale, double pixelX, double pixelY) const {
    g->DrawArc(MakePen(m_colour.Argb(), scale * m_penWidth),
               Place(Placement::Pixel(scale, pixelX, pixelY), m_x, m_y, m_width, m_height).ToRectF(),
               float(m_startAngle), float(m_sweepAngle));
}

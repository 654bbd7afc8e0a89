// The draw primitives, Smooth and the two gradient fills.
#include <cmath>

#include "components/gui/draw/draw_components.h"
#include "model/draw_helpers.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

// Answers null for an index at or past the input count, so the Pull helpers below need one null
// check each. A component built with fewer inputs then runs on the fallback values instead of
// reading out of range. Negative indices are not checked; callers pass fixed positions.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

// Null has two causes, a missing input or an input that returns no colour. Callers treat both the
// same way and paint nothing.
gfx::ARGB* PullColour(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetColor(id) : nullptr;
}

gfx::Pen* PullPen(CInst* c, int in, int id, float scale) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetPen(id, scale) : nullptr;
}

// A missing input reads as 0, which can't be told apart from a real 0. Code that must know the
// difference asks Linked first, as Corner and the sunburst centre do.
float PullFloat(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

bool Linked(CInst* c, int in) {
    CInstInput* input = In(c, in);
    return input && input->GetLinkCount() > 0;
}

// Corner size in pixels: one grid unit unless input 3 says otherwise.
float Corner(CInst* c, int id, float scale) {
    // With a link the value counts in grid units: at scale 20 a linked 0.5 gives a 10 pixel
    // corner, and a linked 0 gives 0. Without one the result is 20 pixels.
    return (Linked(c, 3) ? PullFloat(c, 3, id) : 1.0f) * scale;
}

} // namespace

// Maps grid units to pixels. The offsets are already in pixels, so they are subtracted after
// scaling and affect the position but not the size. An area at (2, 3) sized 4 by 1, with scale 10
// and offsets of 5, becomes (15, 25) sized 40 by 10.
gfx::RectF AreaToPixels(const Area& area, float scale, float xOffset, float yOffset) {
    return gfx::RectF(area.x * scale - xOffset, area.y * scale - yOffset, area.width * scale,
                      area.height * scale);
}

// ==== Common pattern ============================================================================

void CInstDrawPrimitive::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                       CInst* drawRecord, const gfx::RectF* clip) {
    // Paint runs before the base call, so this component's shape lies beneath whatever the base
    // call goes on to draw. Without a graphics object Paint is skipped but the call still goes on,
    // which is why the Paint methods can use g without testing it.
    if (g)
        Paint(id, g, x, y, scale, drawRecord);
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

// Input 1 holds the area for every component that paints through this class. Null means there is
// nothing to place, and each Paint returns at once.
const Area* CInstDrawPrimitive::PullArea(int id) {
    CInstInput* input = In(this, 1);
    return input ? input->R2L_GetArea(id) : nullptr;
}

// ==== Outlines ==================================================================================

const char* CInstDrawOutline::GetRuntimeClassName() const {
    // The last shape breaks out to the return after the switch, so each path yields a name even if
    // m_shape holds an unlisted value. The other two switches on the shape follow the same
    // pattern; a new shape needs a case in all of them and in Paint.
    switch (m_shape) {
    case Shape::Line:
        return "CInstDrawLine";
    case Shape::Rect:
        return "CInstDrawRect";
    case Shape::Ellipse:
        return "CInstDrawEllipse";
    case Shape::RoundRect:
        break;
    }
    return "CInstDrawRRect";
}

CString CInstDrawOutline::GetTypeName() {
    switch (m_shape) {
    case Shape::Line:
        return "Line";
    case Shape::Rect:
        return "Rectangle";
    case Shape::Ellipse:
        return "Ellipse";
    case Shape::RoundRect:
        break;
    }
    return "Round Rectangle";
}

CString CInstDrawOutline::GetHelpText() {
    switch (m_shape) {
    case Shape::Line:
        return "Draws a straight line in a View. The line is defined by an area. To draw lines in some "
               "directions you may need to provide an area with a negative width or height";
    case Shape::Rect:
        return "Draws a rectangle";
    case Shape::Ellipse:
        return "Draws an ellipse";
    case Shape::RoundRect:
        break;
    }
    return "Draws a rectangle with round edges";
}

// Needs both an area and a pen and returns quietly if either is missing. That return ends this
// component's own painting, while L2R_TriggerId still makes its base call.
void CInstDrawOutline::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* area = PullArea(id);
    if (!area)
        return;
    // The pixel rectangle is worked out before the pen is pulled, so the area pointer is not read
    // again after another input has been asked for its value.
    const gfx::RectF r = AreaToPixels(*area, scale, x, y);
    const gfx::Pen* pen = PullPen(this, 2, id, scale);
    if (!pen)
        return;
    switch (m_shape) {
    case Shape::Line:
        g->DrawLine(*pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height);
        break;
    case Shape::Rect:
        g->DrawRectangle(*pen, r);
        break;
    case Shape::Ellipse:
        g->DrawEllipse(*pen, r);
        break;
    case Shape::RoundRect:
        // Corner is called in this case alone, so input 3 is not pulled for the other shapes.
        DrawRoundRect(g, pen, r.X, r.Y, r.Width, r.Height, Corner(this, id, scale));
        break;
    }
}

// ==== Fills =====================================================================================

const char* CInstDrawFilled::GetRuntimeClassName() const {
    // Uses its own Shape values, which have no Line, so these names must be kept in step
    // separately from those of the outlines.
    switch (m_shape) {
    case Shape::Rect:
        return "CInstDrawFRect";
    case Shape::Ellipse:
        return "CInstDrawFEllipse";
    case Shape::RoundRect:
        break;
    }
    return "CInstDrawFRRect";
}

CString CInstDrawFilled::GetTypeName() {
    switch (m_shape) {
    case Shape::Rect:
        return "Filled Rectangle";
    case Shape::Ellipse:
        return "Filled Ellipse";
    case Shape::RoundRect:
        break;
    }
    return "Filled Round Rectangle";
}

CString CInstDrawFilled::GetHelpText() {
    switch (m_shape) {
    case Shape::Rect:
        return "Draws a filled rectangle";
    case Shape::Ellipse:
        return "Draws a filled ellipse";
    case Shape::RoundRect:
        break;
    }
    return "Draws a filled rectangle with round edges";
}

// Follows the same order as the outline version, but input 2 supplies a colour instead of a pen
// and the brush is built here.
void CInstDrawFilled::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* area = PullArea(id);
    if (!area)
        return;
    const gfx::RectF r = AreaToPixels(*area, scale, x, y);
    const gfx::ARGB* colour = PullColour(this, 2, id);
    if (!colour)
        return;
    // The braces matter: with round brackets this line would be parsed as the declaration of a
    // function taking a parameter named colour.
    const gfx::SolidBrush brush{gfx::Color(*colour)};
    switch (m_shape) {
    case Shape::Rect:
        g->FillRectangle(brush, r);
        break;
    case Shape::Ellipse:
        g->FillEllipse(brush, r);
        break;
    case Shape::RoundRect:
        FillRoundRect(g, &brush, r.X, r.Y, r.Width, r.Height, Corner(this, id, scale));
        break;
    }
}

// ==== Arc and Text ==============================================================================

void CInstDrawArc::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* area = PullArea(id);
    if (!area)
        return;
    const gfx::RectF r = AreaToPixels(*area, scale, x, y);
    // Both angles are pulled before the pen is checked, each under its own NextTriggerId() value,
    // while the area uses the id of the draw call. A missing input gives an angle of 0.
    const float start = PullFloat(this, 3, NextTriggerId());
    const float sweep = PullFloat(this, 4, NextTriggerId());
    if (const gfx::Pen* pen = PullPen(this, 2, NextTriggerId(), scale))
        g->DrawArc(*pen, r, start, sweep);
}

CString CInstDrawText::GetHelpText() {
    return "Draws text on a View. Colour, typeface and other display properties can all be specified";
}

// Area and colour are required. Text, font and format are optional and have fallbacks, so
// connecting a colour and an area is enough to reach DrawString.
void CInstDrawText::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* area = PullArea(id);
    if (!area)
        return;
    const gfx::RectF r = AreaToPixels(*area, scale, x, y);
    const gfx::ARGB* colour = PullColour(this, 2, id);
    if (!colour)
        return;
    CInstInput* textIn = In(this, 3);
    const CString text = textIn ? textIn->R2L_GetString(id) : CString();
    CInstInput* fontIn = In(this, 4);
    CInstInput* formatIn = In(this, 5);
    // Null is a normal result for the font and the format and selects the defaults below. Both are
    // pulled under new trigger ids, unlike the text and the colour.
    const gfx::Font* font = fontIn ? fontIn->R2L_GetFont(NextTriggerId(), scale) : nullptr;
    const gfx::StringFormat* format = formatIn ? formatIn->R2L_GetStringFormat(NextTriggerId()) : nullptr;

    // Built on each call, used or not. It centres the text in the rectangle both across and down
    // when input 5 gives no format.
    gfx::StringFormat defaultFormat;
    defaultFormat.SetAlignment(gfx::StringAlignment::Center);
    defaultFormat.SetLineAlignment(gfx::StringAlignment::Center);
    // Declared outside the if block so that the fallback font lives until DrawString has finished.
    // The plain font pointer may refer to it, and would dangle if the owner were local to the
    // block.
    std::unique_ptr<gfx::Font> defaultFont;
    if (!font) {
        // The size is the scale in pixels, which makes the text one grid unit high: 20 pixels at
        // scale 20. It therefore grows and shrinks with the zoom.
        defaultFont =
            std::make_unique<gfx::Font>("Arial Black", scale, gfx::FontStyleRegular, gfx::Unit::Pixel);
        font = defaultFont.get();
    }
    g->DrawString(text, *font, r, format ? format : &defaultFormat, gfx::SolidBrush(gfx::Color(*colour)));
}

// ==== Smooth ====================================================================================

void CInstSmooth::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                CInst* drawRecord, const gfx::RectF* clip) {
    // With nothing to draw on there are no modes to change, so the call is passed along and input
    // 1 is not pulled.
    if (!g) {
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
        return;
    }
    // Both modes are read before anything is changed, because they must be put back after the base
    // call. An early return added between here and the end would leave the new modes in force for
    // later drawing.
    const gfx::SmoothingMode smoothing = g->GetSmoothingMode();
    const gfx::TextRenderingHint hint = g->GetTextRenderingHint();
    CInstInput* on = In(this, 1);
    // A missing input counts as false, which switches smoothing off for what follows rather than
    // leaving the current mode alone.
    if (on && on->R2L_GetBoolean(id)) {
        g->SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
        g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    } else {
        g->SetSmoothingMode(gfx::SmoothingMode::None);
        g->SetTextRenderingHint(gfx::TextRenderingHint::SystemDefault);
    }
    // Whatever is drawn during this call uses the new modes. Restoring them afterwards keeps the
    // effect from reaching components painted later on the same graphics object.
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
    g->SetSmoothingMode(smoothing);
    g->SetTextRenderingHint(hint);
}

// ==== Gradients =================================================================================

const char* CInstFillGradient::GetRuntimeClassName() const {
    // One class serves two components, and m_sunburst decides the names, the help text and which
    // half of Paint runs.
    return m_sunburst ? "CInstFillRadialGradRect" : "CInstFillLinearGradRect";
}

CString CInstFillGradient::GetTypeName() {
    return m_sunburst ? "Sunburst Gradient" : "Linear Gradient";
}

CString CInstFillGradient::GetHelpText() {
    if (m_sunburst)
        return "Fills an area using a sunburst gradient. This creates a seamless transition through "
               "increasing "
               "concentric circles from a centre to an outer colour";
    return "Fills an area using a linear gradient transition between two colours";
}

void CInstFillGradient::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* area = PullArea(id);
    if (!area)
        return;
    const gfx::RectF shape = AreaToPixels(*area, scale, x, y);
    CInstInput* shapeIn = In(this, 2);
    CString word = shapeIn ? shapeIn->R2L_GetString(id) : CString();
    // Lower case makes the searches below ignore case, so "Ellipse" and "ELL" both match "ell".
    word.MakeLower();
    const gfx::ARGB* c1 = PullColour(this, 3, id);
    const gfx::ARGB* c2 = PullColour(this, 4, id);
    gfx::RectF grown = shape;
    // The brush covers one pixel more than the shape on each side: a 40 by 10 shape at (15, 25)
    // gets a 42 by 12 brush at (14, 24). Edge pixels thus fall inside the gradient and not where
    // it starts to repeat, and an area of zero width still gives the brush a real size.
    grown.Inflate(1.0f, 1.0f);

    if (!m_sunburst) {
        const float angle = PullFloat(this, 5, id);
        if (!c1 || !c2)
            return;
        gfx::LinearGradientBrush brush(grown, gfx::Color(*c1), gfx::Color(*c2), angle, false);
        brush.SetWrapMode(gfx::WrapMode::Tile);
        // The two gradients have opposite defaults. The linear one fills a rectangle unless the
        // word contains "ell", while the sunburst fills an ellipse unless it contains "rect". A
        // missing or unknown word therefore gives different shapes in the two modes.
        if (word.Find("ell") >= 0)
            g->FillEllipse(brush, shape);
        else
            g->FillRectangle(brush, shape);
        return;
    }

    // Uses the same mapping as AreaToPixels, so the centre is given in the grid coordinates of the
    // View and not relative to the area.
    const gfx::PointF centre(scale * PullFloat(this, 5, id) - x, scale * PullFloat(this, 6, id) - y);
    // Linking one of the two inputs is enough to move the centre; the other coordinate then takes
    // whatever its own input returns. With neither linked, the brush keeps the centre it derives
    // from its path.
    const bool useCentre = Linked(this, 5) || Linked(this, 6);
    const float focusX = PullFloat(this, 7, id);
    const float focusY = PullFloat(this, 8, id);
    if (!c1 || !c2)
        return;
    const bool rect = word.Find("rect") >= 0;
    gfx::GraphicsPath path(gfx::FillMode::Alternate);
    if (rect)
        path.AddRectangle(grown);
    else
        path.AddEllipse(grown);
    path.CloseFigure();
    gfx::PathGradientBrush brush(path);
    brush.SetSurroundColor(gfx::Color(*c2));
    // The first colour belongs to the centre and the second to the outer edge, matching the order
    // in the help text.
    brush.SetCenterColor(gfx::Color(*c1));
    brush.SetFocusScales(focusX, focusY);
    if (useCentre)
        brush.SetCenterPoint(centre);
    // The fill uses the original shape, not the enlarged one, so the extra pixel affects the
    // gradient without widening what is painted.
    if (rect)
        g->FillRectangle(brush, shape);
    else
        g->FillEllipse(brush, shape);
}

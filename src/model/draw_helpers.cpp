/*
 * Builds rounded-rectangle paths and uses them to stroke and fill shapes, label boxes and tag
 * boxes. There are two path builders: the global one limits the corner size to the rectangle,
 * while the one in the editor namespace uses the size as given, leaves out edges with no length
 * and can keep the bottom-left corner square. Labels are measured first and their box is derived
 * from the text size, with the same helpers for measuring and drawing so that both agree.
 */
#include "model/draw_helpers.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

// The path runs clockwise from the top-left corner. c is the width of the arc's box, so the radius
// is c / 2: for a 40 by 10 rectangle, a c of 25 is cut to 10 and the ends become half circles of
// radius 5.
void AddRoundRectPath(gfx::GraphicsPath& path, float x, float y, float w, float h, float c) {
    // A corner's radius is at most half the smaller side; none when not positive (or not a number).
    c = c > 0 ? std::min(c, std::min(std::fabs(w), std::fabs(h))) : 0.0f;
    path.AddArc(x, y, c, c, 180.0f, 90.0f);
    path.AddLine(x + c, y, x + w - c, y);
    path.AddArc(x + w - c, y, c, c, 270.0f, 90.0f);
    path.AddLine(x + w, y + c, x + w, y + h - c);
    path.AddArc(x + w - c, y + h - c, c, c, 0.0f, 90.0f);
    path.AddLine(x + w - c, y + h, x + c, y + h);
    path.AddArc(x, y + h - c, c, c, 90.0f, 90.0f);
    path.AddLine(x, y + h - c, x, y + c);
    path.CloseFigure();
}

void DrawRoundRect(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float c) {
    if (!g || !pen)
        return;
    gfx::GraphicsPath path;
    AddRoundRectPath(path, x, y, w, h, c);
    g->DrawPath(*pen, path);
}

void FillRoundRect(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h, float c) {
    if (!g || !brush)
        return;
    gfx::GraphicsPath path;
    AddRoundRectPath(path, x, y, w, h, c);
    g->FillPath(*brush, path);
}

// A null colour means no fill; a null g is caught by FillRoundRect.
void FillRoundRectColor(gfx::Graphics* g, const gfx::ARGB* colour, float x, float y, float w, float h,
                        float c) {
    if (!colour)
        return;
    gfx::SolidBrush brush{gfx::Color(*colour)};
    FillRoundRect(g, &brush, x, y, w, h, c);
}

namespace {

// Measuring and drawing both take their font from here; a change in just one of them would make
// the box miss the text.
gfx::Font LabelFont(float fontSize) {
    return gfx::Font("Arial", fontSize, gfx::FontStyleRegular, gfx::Unit::Pixel);
}

// Places the box for measured text b. Text wider than maxWidth isn't cut: the box keeps its full
// width and moves left by half the excess. With b 100 by 10 at the origin, x 20, y 50 and maxWidth
// 80, the box starts at (10, 47) and is 106 by 14.
gfx::RectF LabelBox(const gfx::RectF& b, float x, float y, int maxWidth) {
    const float excess = b.Width > float(maxWidth) ? b.Width - float(maxWidth) : 0.0f;
    return gfx::RectF(b.X + x - excess / 2, b.Y + y - 0.3f * b.Height, b.Width + 0.6f * b.Height,
                      1.4f * b.Height);
}

// An empty text measures as an empty box, whatever the line height.
gfx::RectF MeasureLabel(gfx::Graphics* g, const CString& text, const gfx::Font& font) {
    if (text.IsEmpty())
        return {};
    return g->MeasureString(text, font, gfx::RectF(0, 0, 1000, 1000));
}

} // namespace

// Gives the rectangle DrawLabelBox would fill for the same arguments. Empty text yields a box of
// no size at (x, y), and a null g an all-zero one.
gfx::RectF GetLabelBoxRect(gfx::Graphics* g, const CString& text, float x, float y, float fontSize,
                           int maxWidth) {
    if (!g)
        return {};
    return LabelBox(MeasureLabel(g, text, LabelFont(fontSize)), x, y, maxWidth);
}

void DrawLabelBox(gfx::Graphics* g, const gfx::ARGB* colour, const CString& text, float x, float y,
                  float fontSize, int maxWidth) {
    (void)colour;
    if (!g)
        return;
    const gfx::Font font = LabelFont(fontSize);
    const gfx::RectF b = MeasureLabel(g, text, font);
    // Empty text ends here, before a gradient brush would be made over a rectangle of no size.
    if (b.Width <= 0 || b.Height <= 0)
        return;
    const gfx::RectF box = LabelBox(b, x, y, maxWidth);
    const float corner = 0.2f * box.Height;

    // At 270 degrees the gradient runs upwards, from the darker grey at the bottom to the lighter
    // one at the top.
    gfx::LinearGradientBrush fill(box, gfx::Color(200, 210, 210, 210), gfx::Color(200, 240, 240, 240),
                                  270.0f);
    FillRoundRect(g, &fill, box.X, box.Y, box.Width, box.Height, corner);
    // The line width follows the height of the text, not that of the padded box.
    gfx::Pen outline(gfx::Color(255, 192, 192, 192), 0.05f * b.Height);
    DrawRoundRect(g, &outline, box.X, box.Y, box.Width, box.Height, corner);

    const float centreX = box.X + box.Width / 2;
    const float centreY = box.Y + box.Height / 2;
    // The text sits slightly below the centre, on a whole pixel. With a text height of 10 and
    // centreY 54 the sum is 56.5, which truncates to 56.
    const gfx::PointF origin(centreX, float(int(0.1f * b.Height + centreY + 0.5f + 1.0f)));
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Center);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    gfx::SolidBrush ink(gfx::Color(255, 64, 64, 64));
    g->DrawString(text, font, origin, &format, ink);
}

// The box is four times as wide as it is high, centred on centreX: size 12 at centreX 100 spans 76
// to 124. A plain tag's text area spans 52 to 148.
void DrawTagBox(gfx::Graphics* g, const CString& text, float centreX, float top, float size, bool highlighted) {
    if (!g)
        return;
    const float h = size;
    const gfx::ARGB fill =
        (highlighted ? gfx::Color(255, 255, 128, 128) : gfx::Color(255, 255, 255, 255)).GetValue();
    FillRoundRectColor(g, &fill, centreX - 2 * h, top, 4 * h, h, 0.5f * h);
    const gfx::Font font("Arial", h, gfx::FontStyleRegular, gfx::Unit::Pixel);
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Center);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    // The hint stays set on g after the call.
    g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    // A plain tag lets its text run wider than the box.
    const gfx::RectF layout = highlighted ? gfx::RectF(centreX - 2 * h, top, 4 * h, h)
                                          : gfx::RectF(centreX - 4 * h, top, 8 * h, h);
    g->DrawString(text, font, layout, &format, gfx::SolidBrush(gfx::Color(255, 0, 0, 0)));
}

// ==== The schematic editor's helpers: smoothing scope, text, rounded rectangles =================

namespace editor {

// The initialisers read the current modes before the body changes them. g must not be null and has
// to outlive the scope, since the destructor writes the modes back through it.
CSmoothScope::CSmoothScope(gfx::Graphics* g)
    : m_g(g), m_smoothing(g->GetSmoothingMode()), m_hint(g->GetTextRenderingHint()) {
    g->SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
}

CSmoothScope::~CSmoothScope() {
    m_g->SetSmoothingMode(m_smoothing);
    m_g->SetTextRenderingHint(m_hint);
}

// With antialias on, the text hint ends up as SystemDefault, whatever it was before the call.
void DrawTextInRect(gfx::Graphics* g, const CString& text, const char* family, float size, gfx::Color colour,
                    gfx::StringAlignment align, gfx::StringAlignment lineAlign, const gfx::RectF* rect,
                    int style, bool antialias) {
    if (!g || !rect)
        return;
    const gfx::Font font(family, size, style, gfx::Unit::Pixel);
    gfx::StringFormat format(0);
    format.SetAlignment(align);
    format.SetLineAlignment(lineAlign);
    if (antialias)
        g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    g->DrawString(text, font, *rect, &format, gfx::SolidBrush(colour));
    if (antialias)
        g->SetTextRenderingHint(gfx::TextRenderingHint::SystemDefault);
}

// Lays the text out in an area of the given width and 100 high. Neither out nor g may be null; out
// is also returned, so the call can be used inside an expression.
gfx::RectF* MeasureTextRect(gfx::RectF* out, gfx::Graphics* g, const CString& text, const char* family,
                            float size, int style, float width) {
    const gfx::Font font(family, size, style, gfx::Unit::Pixel);
    *out = g->MeasureString(text, font, gfx::RectF(0, 0, width, 100.0f));
    return out;
}

// r is the width of the arc's box and isn't limited here, so callers keep it within w and h. An
// edge is added only if it has length left between its corners: with w 30 and r 10 the top line
// runs from x + 10 to x + 20, and with r 15 it is left out and the arcs are joined directly.
void AddRoundRectPath(gfx::GraphicsPath* path, float x, float y, float w, float h, float r,
                      bool squareBottomLeft) {
    path->AddArc(x, y, r, r, 180.0f, 90.0f);
    if (w - 2 * r > 0)
        path->AddLine(x + r, y, x + w - r, y);
    path->AddArc(x + w - r, y, r, r, 270.0f, 90.0f);
    if (h - 2 * r > 0)
        path->AddLine(x + w, y + r, x + w, y + h - r);
    path->AddArc(x + w - r, y + h - r, r, r, 0.0f, 90.0f);
    if (squareBottomLeft) {
        // Just one arc touches the bottom edge in this case, so the test takes off r once, and the
        // line runs right into the corner at (x, y + h).
        if (w - r > 0)
            path->AddLine(x + w - r, y + h, x, y + h);
        if (h - r > 0)
            path->AddLine(x, y + h, x, y + r);
    } else {
        if (w - 2 * r > 0)
            path->AddLine(x + w - r, y + h, x + r, y + h);
        path->AddArc(x, y + h - r, r, r, 90.0f, 90.0f);
        if (h - 2 * r > 0)
            path->AddLine(x, y + h - r, x, y + r);
    }
    path->CloseFigure();
}

namespace {

// Shared by the plain and the tab outline; tab asks for the square bottom-left corner.
void StrokeRoundRect(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float r, bool tab) {
    if (!g || !pen)
        return;
    gfx::GraphicsPath path;
    AddRoundRectPath(&path, x, y, w, h, r, tab);
    g->DrawPath(*pen, path);
}

void PaintRoundRect(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h, float r,
                    bool tab) {
    if (!g || !brush)
        return;
    gfx::GraphicsPath path;
    AddRoundRectPath(&path, x, y, w, h, r, tab);
    g->FillPath(*brush, path);
}

} // namespace

// Takes the same parameters as the global DrawRoundRect and hides it inside this namespace, so an
// unqualified call here gets the version that doesn't limit r.
void DrawRoundRect(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float r) {
    StrokeRoundRect(g, pen, x, y, w, h, r, false);
}

void DrawRoundRectTab(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float r) {
    StrokeRoundRect(g, pen, x, y, w, h, r, true);
}

void FillRoundRect(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h, float r) {
    PaintRoundRect(g, brush, x, y, w, h, r, false);
}

// Pass the same rectangle and r to DrawRoundRectTab to get an outline that follows this fill,
// since both use the same path builder.
void FillRoundRectTab(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h,
                      float r) {
    PaintRoundRect(g, brush, x, y, w, h, r, true);
}

} // namespace editor

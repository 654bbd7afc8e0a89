// Drawing helpers shared by component faces, captions and front-panel controls: rounded
// rectangles and the shaded label box.
#pragma once
#include "platform/base/cstring.h"
#include "platform/gfx/types.h"

namespace gfx {
class Graphics;
class GraphicsPath;
class Pen;
class Brush;
} // namespace gfx

// The rounded-rectangle outline: corner arcs in c x c squares joined by straight sides; c is held
// to the smaller side (a circle or a stadium at most), and 0 when not positive.
void AddRoundRectPath(gfx::GraphicsPath& path, float x, float y, float w, float h, float c);

void DrawRoundRect(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float c);
void FillRoundRect(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h, float c);
void FillRoundRectColor(gfx::Graphics* g, const gfx::ARGB* colour, float x, float y, float w, float h,
                        float c);

// The label box geometry for a text measured at fontSize pixels; maxWidth moves wide boxes left.
gfx::RectF GetLabelBoxRect(gfx::Graphics* g, const CString& text, float x, float y, float fontSize,
                           int maxWidth);

// The text in a shaded rounded box whose left edge is at x (less half of any width beyond
// maxWidth) and whose text line starts at y. The colour is accepted for callers and not used.
void DrawLabelBox(gfx::Graphics* g, const gfx::ARGB* colour, const CString& text, float x, float y,
                  float fontSize, int maxWidth);

// A small rounded tag 4 x size wide and size high centred on centreX, red when highlighted.
void DrawTagBox(gfx::Graphics* g, const CString& text, float centreX, float top, float size, bool highlighted);

// The schematic editor's helpers. Its rounded rectangles differ from the panel ones above: sides
// are drawn only where they are longer than the corners.
namespace editor {

// High-quality smoothing and anti-aliased text while it lives; restores both afterwards.
class CSmoothScope {
public:
    explicit CSmoothScope(gfx::Graphics* g);
    ~CSmoothScope();
    CSmoothScope(const CSmoothScope&) = delete;
    CSmoothScope& operator=(const CSmoothScope&) = delete;

private:
    gfx::Graphics* m_g;
    gfx::SmoothingMode m_smoothing;
    gfx::TextRenderingHint m_hint;
};

// Text in a pixel-size font; with antialias the hint goes to SystemDefault afterwards.
void DrawTextInRect(gfx::Graphics* g, const CString& text, const char* family, float size, gfx::Color colour,
                    gfx::StringAlignment align, gfx::StringAlignment lineAlign, const gfx::RectF* rect,
                    int style, bool antialias);
// The text's box laid out in (0, 0, width, 100): at most 100 pixels high.
gfx::RectF* MeasureTextRect(gfx::RectF* out, gfx::Graphics* g, const CString& text, const char* family,
                            float size, int style, float width);

// Corner arcs in r x r squares; lines only where the sides are longer than the corners; the tab
// form has a square bottom-left corner.
void AddRoundRectPath(gfx::GraphicsPath* path, float x, float y, float w, float h, float r,
                      bool squareBottomLeft);
void DrawRoundRect(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float r);
void DrawRoundRectTab(gfx::Graphics* g, const gfx::Pen* pen, float x, float y, float w, float h, float r);
void FillRoundRect(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h, float r);
void FillRoundRectTab(gfx::Graphics* g, const gfx::Brush* brush, float x, float y, float w, float h, float r);

} // namespace editor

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

// The rounded-rectangle outline: corner arcs in c x c squares joined by straight sides.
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

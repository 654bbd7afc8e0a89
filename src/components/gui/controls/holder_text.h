// What the text holder makes of its text when it is pulled as another kind of value: an area,
// a colour, a pen, a font, a string format, a float buffer and the three arrays. Numbers are
// read as by atof and atoi in the "C" locale; a text that means nothing gives zeros or white.
#pragma once
#include <memory>
#include <vector>

#include "model/area.h"
#include "platform/base/cstring.h"
#include "platform/gfx/graphics.h"

class CFloatBuffer;

namespace holdertext {

// Four comma-separated numbers x, y, width, height; missing leading parts are 0 ("5" is
// (0, 0, 0, 5), "1,2" is (1, 0, 0, 2)).
Area ParseArea(const CString& text);
// A colour name ("RED", "TBLUE", ...) or "(a:r:g:b)"; anything else is opaque white.
gfx::ARGB ParseColour(const CString& text);
// Colour, width and dash style; colour keeps what it held when the text has no colour piece.
std::unique_ptr<gfx::Pen> MakePen(const CString& text, float scale, gfx::ARGB& colour);
// Family, size and style, in pixels at scale.
std::unique_ptr<gfx::Font> MakeFont(const CString& text, float scale);
// Flags, alignment and line alignment, by number or by word.
std::unique_ptr<gfx::StringFormat> MakeStringFormat(const CString& text);
// One float per piece; null for an empty text.
std::unique_ptr<CFloatBuffer> MakeFloatBuffer(const CString& text);
std::unique_ptr<std::vector<float>> MakeFloatArray(const CString& text);
std::unique_ptr<std::vector<int>> MakeIntArray(const CString& text);
std::unique_ptr<std::vector<CString>> MakeStringArray(const CString& text);

// As C atof and atoi (the latter saturating at the int range).
float TextAtof(const CString& text);
int TextAtoi(const CString& text);

} // namespace holdertext

// The colour-matrix value carried on ColourMatrix links, and the parser of its text form.
#pragma once
#include "platform/base/cstring.h"
#include "platform/gfx/types.h"

class CColourMatrix : public gfx::ColorMatrix {};

// Parses 25 comma-separated real numbers (blanks between tokens, a final comma optional) into the
// table from position 0 on, as far as the parse gets: numbers reached before a failure stay
// written, others keep their values, and a 26th is not taken. True when the whole text matched.
bool ParseColourMatrixText(const CString& text, float table[25]);

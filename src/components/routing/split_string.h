// The one text splitter: pieces between separators, each trimmed, appended to an array.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// Line breaks (CR LF) count as separators; a separator directly followed by CR LF counts once.
// With trimEnd the text's trailing white space goes first, so a final line break adds nothing.
// A trailing separator gives an empty last piece. The array is not emptied first. An empty
// separator gives the whole trimmed text as one piece.
void SplitString(CString text, CStringArray* pieces, CString separator, bool trimEnd);

// Size pass of the stream assembler: bytes per stage buffer and label positions.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CAssCodeSize {
public:
    struct calculator; // the grammar (defined where boost spirit is included)

    // Counts what the code pass writes into each stage buffer for text. *size1 holds the
    // starting count of buffer 1 on entry. Labels are appended to labelNames / labelPositions
    // (either may be null) with their positions in their own buffer.
    static void Parse(CString text, int* size0, int* size1, int* size2, int* size3, CStringArray* labelNames,
                      CWordArray* labelPositions);
};

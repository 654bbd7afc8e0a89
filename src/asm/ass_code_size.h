// Size pass of the stream assembler: bytes per stage buffer and label positions.
#pragma once
#include "asm/ass_code.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CAssCodeSize {
public:
    struct calculator; // the grammar (defined where boost spirit is included)

    // Counts what the code pass writes into each stage buffer for text. *size1 holds the
    // starting count of buffer 1 on entry. Labels are appended to labelNames / labelPositions
    // (either may be null) with their positions in their own buffer. commentSkipping as in the
    // code pass. Unaccepted where the code pass, given these labels, stops at a statement no
    // form accepts (a jump to a label the text does not define included), with *stopAt the same
    // offset; the counts still run to where the grammar stops.
    static AssStatus Parse(CString text, int* size0, int* size1, int* size2, int* size3, CStringArray* labelNames,
                           CWordArray* labelPositions, BYTE commentSkipping = 1, int* stopAt = nullptr);
};

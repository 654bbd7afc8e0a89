// Code pass of the stream assembler: machine code into the stage buffers of a CCode.
#pragma once
#include "asm/code.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// What a pass tells its caller beyond the code it wrote.
enum class AssStatus : int {
    Ok = 0,
    // A statement did not fit its stage buffer: nothing was written past the capacity and
    // assembly ended before that statement.
    Overflow = 1,
    // No form accepts the statement at the stop offset: assembly ended before it, as it always
    // has, and the rest of the text was not assembled.
    Unaccepted = 2,
};

// Name of a status, for messages and test output.
const char* AssStatusName(AssStatus status);

class CAssCode {
public:
    struct calculator; // the grammar (defined where boost spirit is included)

    // Assembles text into code, starting in stage buffer 1 at position 0. labelNames and
    // labelPositions come from the size pass over the same text (either may be null: label
    // jumps are then refused). commentSkipping nonzero skips comments between tokens, zero
    // whitespace only. Assembly ends at the first statement no form accepts (Unaccepted) or that
    // does not fit (Overflow); *stopAt (when given) is then that statement's offset in text, else
    // -1. Separators after the last statement (comments of either set included) are not a stop.
    static AssStatus Parse(CString text, CCode* code, CStringArray* labelNames, CWordArray* labelPositions,
                           BYTE commentSkipping, int* stopAt = nullptr);
};

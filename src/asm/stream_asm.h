// Entry points of the stream assembler's two passes.
#pragma once
#include "asm/ass_code.h"
#include "asm/code.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// Size pass: the byte count of each stage buffer (size1 is also read as the starting count of
// buffer 1; callers pass 0) and every label with its position in its own buffer, appended to
// labelNames / labelPositions.
void MeasureCode(CString text, int& size0, int& size1, int& size2, int& size3, CStringArray& labelNames,
                 CWordArray& labelPositions);

// Code pass into the stage buffers of code, with the label table that MeasureCode made of the
// same text. variant nonzero skips comments between tokens, zero whitespace only. Overflow
// when a statement did not fit its buffer (nothing is written past any buffer's capacity).
AssStatus AssembleCode(CString text, CCode* code, CStringArray* labelNames, CWordArray* labelPositions,
                       BYTE variant);

// Assembles text as stage-1 code at buffer + position (whitespace separators only, no labels)
// and advances position by the bytes written; capacity is the size of the whole buffer.
// Variables, table references and other stages are dropped.
AssStatus AssembleCodeIntoBuffer(CString text, BYTE* buffer, int& position, int capacity);

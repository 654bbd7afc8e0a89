// Entry points of the stream assembler's two passes.
#pragma once
#include "asm/ass_code.h"
#include "asm/code.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// Size pass: the byte count of each stage buffer (size1 is also read as the starting count of
// buffer 1; callers pass 0) and every label with its position in its own buffer, appended to
// labelNames / labelPositions. Unaccepted, with *stopAt the statement's offset in text, where
// the code pass of the same text, variant and label table stops at a statement no form accepts
// (the counts go on past a jump to a missing label, as they always have).
AssStatus MeasureCode(CString text, int& size0, int& size1, int& size2, int& size3, CStringArray& labelNames,
                      CWordArray& labelPositions, int* stopAt = nullptr, BYTE variant = 1);

// Code pass into the stage buffers of code, with the label table that MeasureCode made of the
// same text. variant nonzero skips comments between tokens, zero whitespace only. Assembly ends
// at the first statement that did not fit its buffer (Overflow: nothing is written past any
// buffer's capacity) or that no form accepts (Unaccepted); *stopAt is that statement's offset
// in text, -1 when all was assembled. What was assembled before the stop stays.
AssStatus AssembleCode(CString text, CCode* code, CStringArray* labelNames, CWordArray* labelPositions,
                       BYTE variant, int* stopAt = nullptr);

// Assembles text as stage-1 code at buffer + position (whitespace separators only, no labels:
// a label jump is Unaccepted) and advances position by the bytes written; capacity is the size
// of the whole buffer. Variables, table references and other stages are dropped.
AssStatus AssembleCodeIntoBuffer(CString text, BYTE* buffer, int& position, int capacity, int* stopAt = nullptr);

// The statement of text at offset (up to and including its ";", at most a line's worth), for
// messages about a stop.
CString AssStatementAt(const CString& text, int offset);

// Reports that the program's own generated assembly text did not assemble whole: an internal
// fault, said the way the program says those (a message box). who names the part that made the
// text; stopAt is the offset a pass gave with status.
void ReportGeneratedCodeFault(const char* who, const CString& text, AssStatus status, int stopAt);

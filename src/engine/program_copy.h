// Stream code that copies values a program computed, out of the program's data area, into the
// same slots of the area it runs on: a section reads them instead of running their component
// again (whose state lives in the component and must advance once per sample).
#pragma once
#include "platform/base/containers.h"
#include "platform/base/win_types.h"

// Per offset: "mov eax,mainData+offset; movaps xmm0,[eax]; movaps [ebp+offset],xmm0", appended at
// *pos and bounded by the maximum code size (past it the bytes are counted, not written).
void EmitProgramCopy(BYTE* mainData, const CArray<int>& offsets, BYTE* code, int* pos);

// The frame of a compiled code function and its bounded emission, shared by every builder:
// "push ebp; mov ebp,edi;", then one or more stages of the roots, then "pop ebp; ret;".
// Producers append through CCodeWriter with the maximum code size as their limit, so a function
// is always emitted into a buffer of at least that size (a scratch buffer when the caller's is
// smaller) and copied only when it fits.
#pragma once
#include <functional>

#include "platform/base/win_types.h"

class CString;

// Appends one stage of every root at *length (bytes past the limit are counted, not written).
using StageRoots = std::function<void(int stage, BYTE* code, int* length)>;

// Emits the function into buffer (capacity bytes): prologue, roots(stage) for each of the
// stages in order, epilogue. Returns the length of the whole function. When it did not fit
// (the buffer or the maximum code size) *fitted is false and the buffer is a lone 'ret'.
int EmitCodeFunction(BYTE* buffer, int capacity, const int* stages, int stageCount, const StageRoots& roots,
                     bool* fitted);

// The context argument of the compile requests carries the data area of the build.
inline CString* DataAreaContext(BYTE* data) {
    return reinterpret_cast<CString*>(data);
}

inline constexpr BYTE kLoneRet = 0xC3;

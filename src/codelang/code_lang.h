// The DSP code language of the Code component: the compiler to stream assembly text and the
// colouring pass of the code editor. GUI thread only; neither pass is re-entrant.
#pragma once
#include <string>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// Compiles a program into stream assembly text. A text that is accepted only in part gives the
// code of the accepted part; nothing is reported (an array size out of range is told by
// CAssEasyCode::LastStoppedOnArraySize). Reads "Display exact floats" and g_hasSse2.
CString CompileCodeToAsm(CString text);

// Appends a CFormat span (owned by the caller) for every token the colouring grammar matches.
void ParseCodeDeclarations(CString text, CObArray& formats);

class CAssEasyCode {
public:
    // Runs one compilation with the given number format and index form; the result text.
    static std::string Parse(const char* first, const char* last, bool exactFloats, bool sse2);
    // True when the last compilation stopped at a statement that needed a ninth live register.
    static bool LastStoppedOnRegisters();
    // True when the last compilation stopped at an array size outside the int range.
    static bool LastStoppedOnArraySize();
};

class CAssEasyFormats {
public:
    static void Parse(const char* first, const char* last, CObArray& formats);
};

// Colouring pass of the stream assembly editor: one colour span per token the colouring grammar
// matches, also in alternatives it abandons later. GUI thread; not re-entrant.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CAssFormats {
public:
    struct calculator; // the grammar (defined where boost spirit is included)

    // Appends a CFormat span (owned by the caller) to formats for every token recognised in
    // text. labels holds the label names the size pass found in the same text (may be null:
    // every jump target is then red); labelOffsets is kept for the pass and not read.
    static void Parse(CString text, CObArray* formats, CStringArray* labels, CWordArray* labelOffsets);

    // True when name, trimmed, equals a trimmed entry of the current pass's label list.
    static bool IsKnownLabel(CString name);

    // The colour actions: each appends one span over [first, last) of the text being parsed.
    static void ColourKeyword(const char* first, const char* last);
    static void ColourRegister(const char* first, const char* last);
    static void ColourName(const char* first, const char* last);
    static void ColourPunctuation(const char* first, const char* last);
    static void ColourConstant(const char* first, const char* last);
    static void ColourNumber(const char* first, const char* last);
    static void ColourLabelReference(const char* first, const char* last);
};

// Colouring pass over Assembler-component text (see CAssFormats::Parse).
void ParseAsmDeclarations(CString text, CObArray* formats, CStringArray* labels, CWordArray* labelOffsets);

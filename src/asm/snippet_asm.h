// The snippet assembler: short fixed texts of glue code ("push ebp;", "mov ebp,edi;", "jnz %d;",
// lane sums, loops) turned into machine code at compile time. Variable operands are names looked
// up in a table the caller passes with each call; nothing is recorded for later binding.
#pragma once
#include <vector>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CAssembler {
public:
    // Appends the code of the text at buffer + *length and advances *length. The buffer holds
    // capacity bytes. Returns false, and sets *error when given, when the code does not fit
    // (nothing is written and *length stays), or when an operand could not be resolved: a name
    // missing from the table (its displacement is written as -1) or a wave table that does not
    // exist yet, or when no form accepts a statement (the code ends before it and the fault is
    // reported as an internal one: snippets are the program's own text). The caller must not run
    // such code.
    static bool Assemble(const CString& text, CStringArray* names, std::vector<int>* offsets, BYTE* buffer,
                         int* length, int capacity, CString* error = nullptr);
    // Bytes the text assembles to, whatever the names resolve to (up to a statement no form
    // accepts, reported as in Assemble).
    static int Measure(const CString& text);
    // Appends a new CALDecFloat to the list for each float declaration of the text.
    static void ParseFloats(const CString& text, CPtrArray* list);
    // Parses the text and returns the colour spans (CFormat*) of the parse; the list stays the
    // assembler's and is emptied by the next call.
    static CPtrArray* AssembleToList(const CString& text, CStringArray* names, std::vector<int>* offsets);
    // Deletes every span of the span list.
    static void FreeFormats();
    // Displacement of a name in the current table, -1 when it is not there.
    static int FindOffset(const CString& name);
};

// Entry points used by the rest of the program.
bool AssembleSnippet(const CString& text, CStringArray* names, std::vector<int>* offsets, BYTE* buffer,
                     int* length, int capacity, CString* error = nullptr);
int MeasureSnippet(const CString& text);
void ParseSnippetFloats(const CString& text, CPtrArray* list);
CPtrArray* AssembleSnippetToList(const CString& text, CStringArray* names, std::vector<int>* offsets);
void ClearAssemblerFormats();

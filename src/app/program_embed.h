// Putting a program file into a copy of the running program as its raw-data resource
// "DATA_PROGRAM".
#pragma once
#include "platform/base/cstring.h"

// Copies the running program to output (overwriting) and writes input's bytes into the copy as
// "DATA_PROGRAM"; false with a reason (a copy that could not take the bytes is removed).
bool EmbedProgramFile(const CString& input, const CString& output, CString& error);
// Asks for the input program and the output path, then embeds; a failure is shown.
void EmbedProgramResource();

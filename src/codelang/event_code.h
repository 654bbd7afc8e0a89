// The event code language of the Code component: splitter, declaration pass, colouring pass and
// interpreter. Each pass parses from the start and stops silently at the first text that does not
// fit. The interpreter's state belongs to one run. Splits and declaration passes hold the code
// object's event lock; runs take it only for a moment, and a "sleep();" ends a run's first part:
// the code object runs the rest on its event thread once the pause is over.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CCode;

// Replaces the handlers and global declaration text from the code object's event source text.
void SplitEventCode(CCode* code);
// Declared inputs and outputs of the code object from a global declaration text.
void ParseEventGlobals(CString text, CCode* code);
// Appends a CFormat span (owned by the caller) for every coloured item.
void ParseEventDeclarations(CString text, CObArray& formats);
// Runs one handler's statements against the code object, as a handler of it runs.
void RunEventCode(CString code, CCode* object);

// Installs the interpreter and the output sends into the code object's event hooks.
void InstallEventCodeHooks();

// The pause of the "sleep();" statement, in milliseconds (1000); 0 runs straight on.
void SetEventSleepMilliseconds(int ms);

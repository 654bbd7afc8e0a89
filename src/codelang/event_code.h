// The event code language of the Code component: splitter, declaration pass, colouring pass and
// interpreter. Each pass parses from the start and stops silently at the first text that does not
// fit. The interpreter's state belongs to one run; runs, splits and declaration passes hold
// CCode::EventMutex, so a MIDI-thread run never meets a GUI-thread split of the same object.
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
// Runs one handler's statements against the code object.
void RunEventCode(CString code, CCode* object);

// Installs the interpreter and the output sends into the code object's event hooks.
void InstallEventCodeHooks();

// The thread's sleep of the "sleep();" statement, in milliseconds (1000).
void SetEventSleepMilliseconds(int ms);

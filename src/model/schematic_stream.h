// The schematic stream: the module record, the contents block and the resolution of its link
// records, read at every stored version; cancel, host I/O remapping and the purge of exports.
// CInstCustom::Save/Load and CInstCustomContents::Save/Load are defined with it.
#pragma once
#include "platform/base/archive.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInst;
class CInstCustom;
class CSynth;

// Type ids the stream itself knows.
inline constexpr WORD kModuleTypeId = 1;
inline constexpr WORD kLockedModuleTypeId = 543; // a module with m_flags bit 3
inline constexpr WORD kLeftOutTypeId = 0xFFFF;   // a place kept for a module left out of an export

// Shown, then thrown, when a component record has a type id the factory refuses.
inline constexpr char kTypeNotFoundMessage[] = "Schematic Load: Type not found";

// Largest contents the writer accepts: positions are signed WORDs, link counts WORDs and a link's
// bend point count one BYTE.
inline constexpr int kMaxSavedComponents = 32767;
inline constexpr int kMaxSavedLinks = 65535;
inline constexpr int kMaxSavedBendPoints = 255;
// Deepest nesting of module records the reader follows; a deeper stream is refused, not recursed.
inline constexpr int kMaxModuleDepth = 1000;

// A stream the reader stops on, or a module the writer refuses to write; what() says why.
class CSchematicStreamError : public CArchiveException {
public:
    explicit CSchematicStreamError(const CString& text) : CArchiveException(badSchema, text.GetString()) {}
};

// Thrown when a component finds no room for its buffers; its message was said already.
class CNoRoomError : public CSchematicStreamError {
public:
    using CSchematicStreamError::CSchematicStreamError;
};

// Reads a module record, type id first, into a new module of the engine under parent (either may
// be null) at (10, 10) until the record's position is read. The caller puts it into the parent's
// contents. Null when the stream cannot be read: error says why, and nothing read is kept.
CInstCustom* ReadModuleRecord(CArchive& ar, WORD version, CSynth* synth, CInstCustom* parent, CString& error);

// Empty when the module's tree can be written; otherwise why the writer would refuse it.
CString CheckModuleWritable(CInstCustom* module);

// The engine forgets every component inside the module, at any depth (not the module itself).
void ForgetModuleContents(CSynth* synth, CInstCustom* module);

// The payload stream an exported program carries: the schematic header, the bitmap store, the
// module record and the preset-manager path, in the order the player reads them.
#pragma once
#include "platform/base/cstring.h"

class CArchive;
class CInstCustom;

// Writes the stream for module into ar (storing) and records module and title as the engine's last
// export. Returns true; archive errors propagate as CArchiveException / CFileException.
bool WriteExportStream(CInstCustom* module, CArchive& ar, const CString& title, const CString& secondTitle,
                       const CString& aboutText, bool noWaveTableFiles);

// The "mod.vst" stream of a VST plug-in: program and parameter counts, id, kind, zoom, texts, date,
// bitmap store, module record, the preset-manager and delay-compensation paths. Records the
// export in the engine like WriteExportStream.
bool WriteVstExportStream(CInstCustom* module, CArchive& ar, const CString& pluginName, const CString& vendor,
                          const CString& pluginId, int instrument, const CString& versionText,
                          bool noWaveTableFiles);

// Shift or Control held down at the moment of the call (the debug export and the packer skip).
bool IsShiftOrControlDown();
// Replaces the keyboard query (tests; null restores the Qt query). Returns the previous one.
using ExportKeyQuery = bool (*)();
ExportKeyQuery SetExportKeyQuery(ExportKeyQuery query);

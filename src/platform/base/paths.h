// File-system paths at the platform edge: native form, XDG folders, the running program file.
#pragma once
#include <string>

#include "platform/base/cstring.h"

// Name of the program's folders under the XDG base folders.
inline constexpr const char* kProgramFolderName = "flowgrid";

namespace paths {

// Program text (Windows-1252, '\' or '/') to a native UTF-8 path with '/'.
std::string ToNative(const CString& path);
// Native UTF-8 path to program text.
CString FromNative(const std::string& path);

// True for '\' and '/', the separators every path helper accepts.
inline bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}
// Index of the last separator, -1 when there is none.
int LastSeparator(const CString& path);
// base + '/' + name; just name when base is empty; no doubled separator.
CString Join(const CString& base, const char* name);

// The user's home folder; empty when it cannot be found.
std::string HomeFolder();
// $XDG_CONFIG_HOME (absolute) else ~/.config; empty without a home folder.
std::string ConfigHome();
// $XDG_DATA_HOME (absolute) else ~/.local/share; empty without a home folder.
std::string DataHome();
// $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents.
std::string DocumentsFolder();
// Full path of the running program file (/proc/self/exe).
std::string ProgramFile();

} // namespace paths

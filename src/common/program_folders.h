// Program folders (install, per-user data, documents, the running program) and path helpers.
// Helpers take both '\' and '/' as separators; folders made here are joined with '/'.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

extern CString g_appFolderName;   // below the per-user data folder; empty
extern CString g_programPathText; // the running program file, set at load
extern CString g_userFolderText;  // GetUserDataFolder() and a separator

CString GetModulesFolder();
CString GetSharedModulesFolder();
CString GetUserDataFolder();
CString GetUserModulesFolder();
CString GetRecoveryFolder();
CString GetDocumentsFolder();
void InitUserFolderText();

// True when the path existed; else makes every missing prefix, then the path, and gives false.
bool CreateFolderPath(const CString& path);
bool RenameFileInFolder(const CString& path, const CString& newName);
bool MoveFileTo(const CString& from, const CString& to);
// Cuts the extension off name and returns it, dot included; "" and name unchanged without one.
CString ReplaceFileExtension(CString& name);
// Files (not folders) matching a pattern such as "folder/*.hom" whose path ends with suffix,
// sorted by name.
CStringArray ListFilesWithSuffix(const CString& findPattern, const CString& suffix);

CString GetProgramPath();
void SetProgramPath(const CString& path);
CString GetProgramFolder();
CString GetFolderOfPath(const CString& path);
CString GetFileNameOfPath(const CString& path);

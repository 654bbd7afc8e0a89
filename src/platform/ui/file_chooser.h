// The system's open and save dialog, Qt-free for its callers.
#pragma once
#include <optional>

#include "platform/base/cstring.h"

struct FileChooserRequest {
    bool open = true;
    CString title;
    CString folder; // initial folder; empty: the dialog's own
    CString fileName;
    CString defaultExtension; // empty: none
    CString filter;           // Qt's form: "Desc (*.a *.b);;Other (*)"
};

// A modal QFileDialog (GUI thread); the chosen full path, nothing on Cancel.
std::optional<CString> ShowFileDialog(const FileChooserRequest& request);
// The system's folder browser (folders only, GUI thread), starting at start; nothing on Cancel.
std::optional<CString> ChooseFolder(const CString& title, const CString& start = CString());

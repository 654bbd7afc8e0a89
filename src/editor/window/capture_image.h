// Saving the schematic window's picture as an image file: the save dialog the command asks
// (replaceable, so a test can answer it) and the encoder a file name chooses.
#pragma once
#include <functional>
#include <optional>

#include "platform/base/cstring.h"
#include "platform/ui/file_chooser.h"

namespace capture {

// The chosen full path; nothing on Cancel.
using SaveDialog = std::function<std::optional<CString>(const FileChooserRequest& request)>;

// Replaces the save dialog; null puts the window layer's file chooser back. Returns the one
// that was installed.
SaveDialog SetSaveDialog(SaveDialog dialog);

// The request the capture command shows: save mode, "capture.png" offered, image files only.
FileChooserRequest SaveRequest();
// Asks the installed dialog (or the file chooser) for a path.
std::optional<CString> AskSavePath();

// The extension of the path's file name as typed (empty without a dot).
CString FileExtension(const CString& path);
// "image/" + the encoder name for the path's extension: "jpg" becomes "jpeg"; any other
// extension than bmp, jpeg, gif, tiff and png (compared case-sensitively) becomes "png".
CString MimeTypeForPath(const CString& path);

} // namespace capture

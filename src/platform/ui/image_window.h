// Named picture windows: one top-level window per name, sized to the picture it shows. Showing
// again under the same name reuses the window. The header carries no Qt types.
#pragma once
#include <cstddef>
#include <string>

#include "platform/base/cstring.h"

namespace ui {

enum class ImagePixels { Grey8, Bgr24, Bgra32 };

// Opens the window of the name (or finds it), sizes it to the picture and shows a copy of the
// pixels (rows `stride` bytes apart). False, and nothing shown, without a GUI application or
// without pixels. Called on another thread, it copies the pixels and the window follows on the
// GUI thread.
bool ShowImageWindow(const CString& name, int width, int height, ImagePixels format, const BYTE* data,
                     size_t stride);
// Whether a window of the name is open, and its client size.
bool FindImageWindow(const CString& name, int* width = nullptr, int* height = nullptr);
// Writes what the window shows to a PNG file; false when there is no such window.
bool SaveImageWindow(const CString& name, const std::string& path);
void CloseImageWindows();

} // namespace ui

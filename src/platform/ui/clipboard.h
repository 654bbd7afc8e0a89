// The system clipboard as plain text.
#pragma once
#include <string>

// Places the text on the clipboard; does nothing without an application object.
void SetClipboardText(const std::string& text);
// The clipboard's text, empty without an application object.
std::string GetClipboardText();

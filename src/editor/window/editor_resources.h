// The editor's own resources: its cursors and its string table (status prompts, each with the
// command's tooltip after a line feed), compiled in and looked up by number.
#pragma once
#include "platform/base/cstring.h"
#include "platform/ui/cursor.h"

inline constexpr UINT kReadyStringId = 57345;

// Null for an id that names no cursor.
const ui::Cursor* FindEditorCursor(int id);
// The cursor of that id, or the arrow for an id that names none.
ui::Cursor LoadEditorCursor(int id);
// False, text emptied, for an id that names no string.
bool LoadEditorString(UINT id, CString& text);

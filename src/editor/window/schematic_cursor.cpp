// The pointer cursor of the schematic window.
#include "editor/window/schematic_wnd.h"

int CSchematicWnd::UpdateCursor(UINT /*flags*/, int /*x*/, int /*y*/) { return m_nCursorId; }
bool CSchematicWnd::IsPanGesture(UINT /*flags*/) const { return false; }

// Keys of the schematic window.
#include "editor/window/schematic_wnd.h"

void CSchematicWnd::OnKeyDown(UINT /*vk*/, UINT /*repeat*/, UINT /*flags*/) {}
void CSchematicWnd::OnKeyUp(UINT /*vk*/, UINT /*repeat*/, UINT /*flags*/) {}
void CSchematicWnd::NudgeSelection(UINT /*vk*/) {}
void CSchematicWnd::ZoomIn() {}
void CSchematicWnd::ZoomOut() {}

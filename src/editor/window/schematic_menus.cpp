// Right button and context menus of the schematic window.
#include "editor/window/schematic_wnd.h"

void CSchematicWnd::OnRButtonDown(UINT /*flags*/, POINT /*point*/) {}
void CSchematicWnd::OnRButtonUp(UINT /*flags*/, POINT /*point*/) {}
void CSchematicWnd::OnRButtonDblClk(UINT /*flags*/, POINT /*point*/) {}
void CSchematicWnd::ShowContextMenu(UINT /*menuId*/, int /*subMenu*/, int /*x*/, int /*y*/) {}

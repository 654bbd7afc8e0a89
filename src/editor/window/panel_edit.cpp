// Front-panel editing in the schematic window.
#include "editor/window/schematic_wnd.h"

void CSchematicWnd::OnPanelLButtonDown(CInstRef /*module*/, UINT /*flags*/, int /*x*/, int /*y*/) {}
void CSchematicWnd::OnPanelMouseMove(UINT /*flags*/, int /*x*/, int /*y*/) {}
void CSchematicWnd::OnPanelLButtonUp(UINT /*flags*/, int /*x*/, int /*y*/) {}
bool CSchematicWnd::OnPanelRButtonDown(CInstRef /*module*/, UINT /*flags*/, int /*x*/, int /*y*/) { return false; }
void CSchematicWnd::OnPanelDoubleClick(CInstRef /*module*/, UINT /*flags*/, int /*x*/, int /*y*/) {}
void CSchematicWnd::NudgePanelSelection(UINT /*vk*/) {}
void CSchematicWnd::ResetPanelEdit() {}

// Wheel zoom, double-click and panning of the schematic window.
#include "editor/window/schematic_wnd.h"

bool CSchematicWnd::OnMouseWheel(UINT /*flags*/, short /*delta*/, POINT /*screenPt*/) { return false; }
void CSchematicWnd::OnLButtonDblClk(UINT /*flags*/, POINT /*point*/) {}
void CSchematicWnd::BeginPan(bool /*captureFirst*/) {}
void CSchematicWnd::EndPan() {}
void CSchematicWnd::SetZoomKeepCentre(float /*oldZoom*/, float /*newZoom*/) {}

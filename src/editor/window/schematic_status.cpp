// Status texts, module-box tooltips and the CPU readout of the schematic window.
#include "editor/window/schematic_wnd.h"

void CSchematicWnd::SetStatusText(const CString& /*text*/) {}
void CSchematicWnd::SetStatusTextById(UINT /*stringId*/) {}
void CSchematicWnd::UpdateModuleTooltip(int /*x*/, int /*y*/) {}

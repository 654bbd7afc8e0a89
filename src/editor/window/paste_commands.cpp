// Synchronised paste at the pointer, components by key and connector-type changes.
#include "editor/window/schematic_wnd.h"

void CSchematicWnd::PasteSyncAtPointer() {}
void CSchematicWnd::OnUpdatePasteSync(CCmdUI* /*ui*/) {}
bool CSchematicWnd::CreateComponentByKey(WORD /*typeId*/) { return false; }
void CSchematicWnd::ChangeConnectorType(CInstRef /*component*/, int /*connectorIndex*/, int /*connectorType*/) {}

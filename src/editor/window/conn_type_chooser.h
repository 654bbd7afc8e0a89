// The connector-type chooser: a popup of connector-type cells that hands the clicked type to
// the schematic window and then deletes itself.
#pragma once
#include "model/inst_ref.h"
#include "platform/ui/wnd.h"

class CSchematicWnd;

class CConnTypeChooser : public CWnd {
public:
    // Opens at a screen point for a connector (inputs first, then outputs); null when no window
    // could be made. The popup owns itself.
    static CConnTypeChooser* Show(CSchematicWnd* owner, int screenX, int screenY, CInstRef ref, int connector);
};

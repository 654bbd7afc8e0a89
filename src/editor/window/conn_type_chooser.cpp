#include "editor/window/conn_type_chooser.h"

CConnTypeChooser* CConnTypeChooser::Show(CSchematicWnd* /*owner*/, int /*screenX*/, int /*screenY*/, CInstRef /*ref*/,
                                         int /*connector*/) {
    return nullptr;
}

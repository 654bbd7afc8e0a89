#include "editor/window/label_edit.h"

#include "editor/window/schematic_wnd.h"

bool CLabelEdit::Create(CSchematicWnd* parent, const RECT& rect) {
    if (!CInPlaceEdit::Create(parent, rect, kControlId))
        return false;
    m_pWnd = parent;
    m_bNotified = 0;
    return true;
}

void CLabelEdit::EndEdit(bool tab, bool click) {
    const CString text = GetWindowText();
    if (m_bNotified)
        return;
    CSchematicWnd* wnd = m_pWnd;
    m_bNotified = 1;
    // The base tells the window (notification 2, left to the default handling) and destroys
    // the box; the window then records the name and moves on.
    CInPlaceEdit::EndEdit(tab, click);
    if (wnd)
        wnd->EndLabelEdit(text, tab, click);
}

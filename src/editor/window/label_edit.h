// The in-place name editor: an edit box over a component's label that reports its end once to
// the schematic window, however the edit ends (Enter, Tab, Escape, a click away, focus loss).
#pragma once
#include "platform/ui/in_place_edit.h"

class CSchematicWnd;

class CLabelEdit : public CInPlaceEdit {
public:
    static constexpr UINT kControlId = 2;

    // Creates the box; the end of this edit is not reported yet.
    bool Create(CSchematicWnd* parent, const RECT& rect);
    void EndEdit(bool tab, bool click) override;

    BYTE m_bNotified = 0;

private:
    CSchematicWnd* m_pWnd = nullptr;
};

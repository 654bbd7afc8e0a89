// The player's About box: the schematic's about text in a read-only box under its caption, and
// a "Close" button.
#pragma once
#include "platform/base/cstring.h"

class CAboutDlg {
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kTextId = 1002;
    // Dialog units of the box, and the pixels they come to with its 8-point font.
    static constexpr int kWidthUnits = 204;
    static constexpr int kHeightUnits = 114;

    // The texts it shows: g_aboutText and g_aboutCaption unless set otherwise.
    CAboutDlg();
    // Modal; IDOK when "Close" ends it.
    int DoModal();

    CString m_text;
    CString m_caption;
};

// The menu and toolbar item a command's update handler sets: enabled, checked, its text. The
// hosting frame or menu wires it to its own items; by itself it only keeps what was set.
#pragma once
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    virtual void Enable(bool on = true) {
        m_enabled = on;
        m_enableSet = true;
    }
    virtual void SetCheck(int check = 1) { m_check = check; }
    virtual void SetText(const CString& text) {
        m_text = text;
        m_textSet = true;
    }

    bool IsChecked() const { return m_check > 0; }

    UINT m_nID = 0; // the command whose item this is
    bool m_enabled = false;
    bool m_enableSet = false;
    int m_check = -1; // -1: not set
    CString m_text;
    bool m_textSet = false;
};

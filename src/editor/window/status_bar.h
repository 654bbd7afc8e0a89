// The status line of the frame that hosts a schematic window: its own text and numbered panes.
// The frame assigns it to the window and shows what it holds; a subclass repaints on a change.
#pragma once
#include <map>

#include "platform/base/cstring.h"

class CStatusBar {
public:
    virtual ~CStatusBar() = default;

    virtual void SetWindowText(const CString& text) { m_text = text; }
    const CString& GetWindowText() const { return m_text; }
    // update: show the pane's new text at once.
    virtual void SetPaneText(int pane, const CString& text, bool update) {
        m_panes[pane] = text;
        if (update)
            UpdatePane(pane);
    }
    // Empty for a pane never set.
    CString GetPaneText(int pane) const {
        auto it = m_panes.find(pane);
        return it != m_panes.end() ? it->second : CString();
    }
    virtual void UpdatePane(int /*pane*/) {}

private:
    CString m_text;
    std::map<int, CString> m_panes;
};

// A multi-line edit window that lives as a child of a view window and reports every change of
// its text to its owner. The widget stays inside multiline_edit.cpp, so this header carries no
// Qt types. GUI thread only.
#pragma once
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/ui/wnd.h"

class CWndEditMLOwner {
public:
    // The window's whole text after a change (typed, pasted, cut or set).
    virtual void OnTextChanged(const CString& text) = 0;

protected:
    ~CWndEditMLOwner() = default;
};

class CWndEditML {
public:
    explicit CWndEditML(CWndEditMLOwner* owner);
    ~CWndEditML();
    CWndEditML(const CWndEditML&) = delete;
    CWndEditML& operator=(const CWndEditML&) = delete;

    // A hidden child of parent (scrolling both ways) with the control id; false without a
    // screen or while the window exists.
    bool Create(CWnd* parent, UINT id);
    bool HasWindow() const;
    void DestroyWindow();
    void MoveWindow(int x, int y, int width, int height);
    RECT GetWindowRect() const; // parent pixels
    void ShowWindow(bool show);
    bool IsVisible() const;
    CString GetWindowText() const;
    // Counts as a change when it differs.
    void SetWindowText(const CString& text);
    void* GetWidget() const;
    UINT GetDlgCtrlID() const { return m_id; }

    CWndEditMLOwner* m_pOwner; // null once the owner is gone

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    UINT m_id = 0;
};

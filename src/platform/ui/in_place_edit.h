// Single-line edit windows made over a piece of a parent window for one edit: they keep the text
// they started with, end once on Enter, Tab, Escape (after restoring), a click outside or focus
// loss, and tell the parent and their owner how the edit ended. The line edit stays inside
// in_place_edit.cpp, so this header carries no Qt types. GUI thread only.
#pragma once
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/ui/wnd.h"

class CInst;

using COLORREF = DWORD;

// The edit-end record an edit box sends its schematic window (control id 100, code 1).
struct NMEDITEND {
    NMHDR hdr;
    CString oldText;
    CString newText;
    CInst* box = nullptr;
    BYTE tab = 0;
    BYTE click = 0;
};
inline constexpr UINT kEditEndNotifyId = 100;
inline constexpr UINT kEditEndNotifyCode = 1;

class CInPlaceEdit {
public:
    // The accelerator commands that act on the text.
    static constexpr UINT kCommandCopy = 0xE122;
    static constexpr UINT kCommandCut = 0xE123;
    static constexpr UINT kCommandPaste = 0xE125;

    CInPlaceEdit();
    virtual ~CInPlaceEdit();
    CInPlaceEdit(const CInPlaceEdit&) = delete;
    CInPlaceEdit& operator=(const CInPlaceEdit&) = delete;

    // A visible child of parent (a top-level window without one) at rect, parent pixels; the
    // text scrolls sideways. False while the window exists.
    bool Create(CWnd* parent, const RECT& rect, UINT id);
    bool HasWindow() const;
    // Without telling anyone.
    void DestroyWindow();
    void* GetWidget() const;
    CWnd* GetParent() const { return m_pParent; }
    UINT GetDlgCtrlID() const { return m_id; }

    CString GetWindowText() const;
    // Counts as a change of the text when it differs.
    void SetWindowText(const CString& text);
    // Takes the keyboard focus; the text then present becomes the starting text.
    void SetFocus();
    // From start to end; end -1 selects to the end.
    void SetSel(int start, int end);
    void GetSel(int* start, int* end) const;

    // The face at the client-area height, bold for style 1, italic for style 2.
    void SetFontFace(const CString& face, int style);
    void SetBackColour(COLORREF colour);
    void SetTextColour(COLORREF colour);
    CString GetFontFace() const;

    // The parent gets WM_NOTIFY (id, code 1) the first time; then the window goes.
    virtual void EndEdit(bool tab, bool click);
    // The text changed (typed, pasted, cut or set).
    virtual void OnTextChange() {}
    // The window took the focus: the first time in an edit, its text becomes the starting text.
    void OnSetFocus();
    // The accelerator commands: copy, cut and paste act on the text; others are ignored.
    void OnCommand(UINT command);

    BYTE m_notified = 0;
    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_textColour = 0;
    CString m_startText;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    CWnd* m_pParent = nullptr;
    UINT m_id = 0;
    bool m_startTaken = false;
};

// What the edit window of an edit box calls back.
class CKvEditOwner {
public:
    virtual void OnEditChange() = 0;
    virtual void OnEditEnd(const CString& oldText, const CString& newText, bool tab, bool click) = 0;
    // The window is about to delete itself after the edit ended.
    virtual void OnEditWindowGone() = 0;

protected:
    ~CKvEditOwner() = default;
};

// The edit window of an edit box: made for one edit, it deletes itself when the edit ends.
class CKvEdit : public CInPlaceEdit {
public:
    explicit CKvEdit(CKvEditOwner* owner) : m_pOwner(owner) {}
    void EndEdit(bool tab, bool click) override;
    void OnTextChange() override;

    CKvEditOwner* m_pOwner; // null once the owner is gone
    BYTE m_ending = 0;
    BYTE m_deleting = 0;
};

// What the edit window of an Edit Control calls back.
class CKvGuiEditOwner {
public:
    virtual void OnEditChange() = 0;
    virtual void OnEditEnd(const CString& oldText, const CString& newText, bool tab, bool click) = 0;

protected:
    ~CKvGuiEditOwner() = default;
};

// The edit window of an Edit Control, held by the control and made again for every edit.
class CKvGuiEdit : public CInPlaceEdit {
public:
    explicit CKvGuiEdit(CKvGuiEditOwner* owner = nullptr) : m_pOwner(owner) {}
    bool Create(CWnd* parent, const RECT& rect, UINT id);
    void EndEdit(bool tab, bool click) override;
    void OnTextChange() override;
    // Editing: the window exists and the edit has not ended.
    bool IsEditing() const { return HasWindow() && !m_ended; }

    CKvGuiEditOwner* m_pOwner; // null once the owner is gone
    BYTE m_ended = 0;
};

// The modeless HTML dialog: a rich-text browser whose page has two active elements, "ButtonOK"
// and "ButtonCancel", that call OK and Cancel (both hide the dialog). The page is replaced as a
// whole by SetText.
#pragma once
#include "platform/base/cstring.h"

class CKvDHtmlDialog {
public:
    static constexpr int kTemplateId = 105;
    static constexpr int kHtmlResourceId = 106;

    CKvDHtmlDialog() = default;
    virtual ~CKvDHtmlDialog();
    CKvDHtmlDialog(const CKvDHtmlDialog&) = delete;
    CKvDHtmlDialog& operator=(const CKvDHtmlDialog&) = delete;

    // Makes the window, hidden, with no parent and the start page; false where there is no screen
    // (the dialog then has no document).
    bool Create();
    bool HasWindow() const { return m_window != nullptr; }
    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    // Minimises the window.
    void CloseWindow();
    // Writes text as the whole document and repaints; without a document, says so in a message box.
    void SetText(const CString& text);
    // The document as plain text (empty without one).
    CString GetDocumentText() const;
    // The element clicks.
    virtual void OnOK();
    virtual void OnCancel();
    // The page element an anchor reference names: "ButtonOK" and "#ButtonOK" both name ButtonOK.
    static CString ElementOfHref(const CString& href);

private:
    void* m_window = nullptr; // the dialog widget
};

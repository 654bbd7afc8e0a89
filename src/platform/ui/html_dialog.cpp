/*
 * Shows rich text in a QTextBrowser that fills a parentless QDialog. Create must come first: until
 * it has made the window, showing and hiding do nothing and SetText only raises a message box. A
 * click on a link travels from anchorClicked through ElementOfHref to the virtual OnOK or
 * OnCancel, which by default hide the window and keep its page. SetText replaces the start page
 * with its two links, so they stay available only if the new text brings them along.
 */
#include "platform/ui/html_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/base/message_sink.h"

namespace {

// The start page: the text area and the two elements the dialog acts on.
const char* const kStartPage = "<html><body><p></p>"
                               "<p align=\"right\"><a href=\"#ButtonOK\" name=\"ButtonOK\">OK</a>&nbsp;&nbsp;"
                               "<a href=\"#ButtonCancel\" name=\"ButtonCancel\">Cancel</a></p></body></html>";

QDialog* Window(void* w) {
    return static_cast<QDialog*>(w);
}

QTextBrowser* Browser(void* w) {
    // Looked up among the dialog's children, so the browser needs no pointer of its own; no window
    // gives null.
    return w ? Window(w)->findChild<QTextBrowser*>() : nullptr;
}

} // namespace

CKvDHtmlDialog::~CKvDHtmlDialog() {
    // The dialog has no parent to delete it; the layout and browser go with it as its children.
    delete Window(m_window);
}

bool CKvDHtmlDialog::Create() {
    if (m_window)
        return true;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    auto* dialog = new QDialog(nullptr);
    dialog->setObjectName("CKvDHtmlDialog");
    dialog->setWindowTitle("DHtml Dialog");
    dialog->resize(480, 360);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(dialog);
    // Links act on the dialog only; the page never navigates away.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setHtml(kStartPage);
    layout->addWidget(browser);
    // With dialog as context the connection ends when the dialog is deleted.
    QObject::connect(browser, &QTextBrowser::anchorClicked, dialog, [this](const QUrl& url) {
        const CString element = ElementOfHref(CString::FromUtf8(url.toString().toStdString()));
        if (element == "ButtonOK")
            OnOK();
        else if (element == "ButtonCancel")
            OnCancel();
    });
    m_window = dialog;
    return true;
}

void CKvDHtmlDialog::ShowWindow(bool show) {
    if (m_window)
        Window(m_window)->setVisible(show);
}

bool CKvDHtmlDialog::IsWindowVisible() const {
    return m_window && Window(m_window)->isVisible();
}

void CKvDHtmlDialog::CloseWindow() {
    // Minimised without showing a hidden window.
    if (m_window)
        Window(m_window)->setWindowState(Window(m_window)->windowState() | Qt::WindowMinimized);
}

void CKvDHtmlDialog::SetText(const CString& text) {
    QTextBrowser* browser = Browser(m_window);
    if (!browser) {
        AfxMessageBox("CKvDHtmlDialog::SetText> pDoc==NULL", MB_OK);
        return;
    }
    browser->setHtml(QString::fromStdString(text.ToUtf8()));
    Window(m_window)->update();
}

CString CKvDHtmlDialog::GetDocumentText() const {
    QTextBrowser* browser = Browser(m_window);
    return browser ? CString::FromUtf8(browser->toPlainText().toStdString()) : CString();
}

void CKvDHtmlDialog::OnOK() {
    if (m_window)
        Window(m_window)->hide();
}

void CKvDHtmlDialog::OnCancel() {
    if (m_window)
        Window(m_window)->hide();
}

CString CKvDHtmlDialog::ElementOfHref(const CString& href) {
    CString element = href;
    // In "page.htm#ButtonOK" the mark is at 8 and Mid(9) leaves "ButtonOK"; without a mark Find
    // gives a negative value and the text stays whole.
    const int hash = element.Find('#');
    if (hash >= 0)
        element = element.Mid(hash + 1);
    return element;
}

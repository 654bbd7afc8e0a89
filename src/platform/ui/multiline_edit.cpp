/*
 * Wraps a Qt plain-text widget as a child window, converting its text between ANSI and UTF-16 at
 * the border. Each text change, typed or set, runs through the widget's signal to the owner as the
 * whole text. Create must come first: without a widget the setters do nothing and the getters
 * return empty values.
 */
#include "platform/ui/multiline_edit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <algorithm>

#include "platform/base/text_codec.h"

namespace {

QString ToQt(const CString& text) {
    const std::u16string u =
        textcodec::AnsiToUtf16(std::string_view(text.GetString(), size_t(text.GetLength())));
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}

CString FromQt(const QString& text) {
    const std::u16string u(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return CString(textcodec::Utf16ToAnsi(u).c_str());
}

} // namespace

struct CWndEditML::Impl {
    // Turns null by itself when a parent widget deletes its child, so DestroyWindow cannot delete
    // it twice.
    QPointer<QPlainTextEdit> widget;
};

CWndEditML::CWndEditML(CWndEditMLOwner* owner) : m_pOwner(owner), m_impl(std::make_unique<Impl>()) {}

CWndEditML::~CWndEditML() {
    DestroyWindow();
}

bool CWndEditML::Create(CWnd* parent, UINT id) {
    if (m_impl->widget || !qApp)
        return false;
    m_id = id;
    QWidget* parentWidget = parent ? static_cast<QWidget*>(parent->GetWidget()) : nullptr;
    auto* w = new QPlainTextEdit(parentWidget);
    w->setLineWrapMode(QPlainTextEdit::NoWrap);
    w->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    w->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An explicit hide keeps the widget hidden when its parent is shown later, until ShowWindow.
    w->hide();
    m_impl->widget = w;
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [this, w] {
        if (m_pOwner && m_impl->widget == w)
            m_pOwner->OnTextChanged(FromQt(w->toPlainText()));
    });
    return true;
}

bool CWndEditML::HasWindow() const {
    return m_impl->widget != nullptr;
}

void CWndEditML::DestroyWindow() {
    QPlainTextEdit* w = m_impl->widget;
    // Cleared before the delete, so HasWindow is already false and the change handler's test fails
    // while the widget goes.
    m_impl->widget = nullptr;
    if (w) {
        w->disconnect();
        delete w;
    }
}

void CWndEditML::MoveWindow(int x, int y, int width, int height) {
    if (m_impl->widget)
        m_impl->widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
}

RECT CWndEditML::GetWindowRect() const {
    if (!m_impl->widget)
        return RECT{};
    const QRect r = m_impl->widget->geometry();
    // RECT's right and bottom are exclusive, while QRect::right() is one less: x 10 and width 100
    // give 110, not 109.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWndEditML::ShowWindow(bool show) {
    if (m_impl->widget)
        m_impl->widget->setVisible(show);
}

bool CWndEditML::IsVisible() const {
    return m_impl->widget && m_impl->widget->isVisible();
}

CString CWndEditML::GetWindowText() const {
    return m_impl->widget ? FromQt(m_impl->widget->toPlainText()) : CString();
}

void CWndEditML::SetWindowText(const CString& text) {
    // Setting equal text would report a change and reset the cursor and undo history; the test
    // also stops an owner that writes the same text back from looping.
    if (m_impl->widget && FromQt(m_impl->widget->toPlainText()) != text)
        m_impl->widget->setPlainText(ToQt(text));
}

void* CWndEditML::GetWidget() const {
    return m_impl->widget.data();
}

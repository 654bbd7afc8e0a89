/*
 * Puts a one-line editor over a parent window and carries its result to an owner. Ending keys,
 * left presses elsewhere and the loss of focus lead to the virtual EndEdit, where the derived
 * class hands the start and final text to its owner before the base notifies the parent and
 * destroys the widget. The widget and the application-wide mouse filter hold plain pointers back
 * to the edit object, so DestroyWindow detaches both. Since an edit can end inside the widget's
 * own handlers, deletion may wait for the event loop.
 */
#include "platform/ui/in_place_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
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

QColor ColourOf(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// What the application's accelerator table does with a key press: a command, or 0 for a key
// that is not in the table.
enum class Accel { None, Copy, Cut, Paste, Ignored };

// Modifiers must match exactly once the keypad flag and others are masked off: Ctrl+C is Copy, but
// Ctrl+Shift+C comes out as None, which leaves the key to the line edit.
Accel AcceleratorOf(const QKeyEvent* e) {
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int k = e->key();
    if (mods == Qt::ControlModifier) {
        switch (k) {
        case Qt::Key_C:
        case Qt::Key_Insert:
            return Accel::Copy;
        case Qt::Key_X:
            return Accel::Cut;
        case Qt::Key_V:
            return Accel::Paste;
        case Qt::Key_Z: // undo
        case Qt::Key_Y: // the line edit's redo
        case Qt::Key_N:
        case Qt::Key_O:
        case Qt::Key_P:
        case Qt::Key_S:
        case Qt::Key_F:
            return Accel::Ignored;
        default:
            return Accel::None;
        }
    }
    if (mods == Qt::ShiftModifier) {
        if (k == Qt::Key_Delete)
            return Accel::Cut;
        if (k == Qt::Key_Insert)
            return Accel::Paste;
        if (k == Qt::Key_F6)
            return Accel::Ignored;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && k == Qt::Key_Z)
        return Accel::Ignored; // the line edit's redo
    if (mods == Qt::AltModifier && k == Qt::Key_Backspace)
        return Accel::Ignored;
    if (mods == Qt::NoModifier && k == Qt::Key_F6)
        return Accel::Ignored;
    return Accel::None;
}

// The line edit with the edit window's handling: keys through the accelerators first, the ends
// of the edit, no undo, no context menu, no wheel.
class CEditWidget : public QLineEdit {
public:
    CEditWidget(CInPlaceEdit* owner, QWidget* parent) : QLineEdit(parent), m_owner(owner) {
        setContextMenuPolicy(Qt::NoContextMenu);
        setFrame(false);
        QObject::connect(this, &QLineEdit::textChanged, [this](const QString&) {
            if (m_owner && !m_changing)
                m_owner->OnTextChange();
        });
    }
    void Detach() { m_owner = nullptr; }
    // Inside one of its own handlers the widget must outlive the call.
    bool InHandler() const { return m_depth > 0; }
    // One edit action is one change, however many steps the line edit takes for it (typing over
    // a selection removes it first).
    template <class F> void AsOneChange(F action) {
        // Only the outermost call compares and reports. With "12" selected, typing 3 may pass
        // through an empty text, yet one change is reported; pasting "12" over "12" reports none.
        // The report comes last because the callback may end the edit and with it this widget.
        const QString before = text();
        const bool outer = !m_changing;
        m_changing = true;
        action();
        if (outer)
            m_changing = false;
        if (outer && m_owner && text() != before)
            m_owner->OnTextChange();
    }

protected:
    bool event(QEvent* e) override {
        // A deferred delete ends in delete this: nothing of the widget may be touched after.
        if (e->type() == QEvent::DeferredDelete)
            return QLineEdit::event(e);
        // A count and not a flag, because events nest: a focus loss during a key press raises it
        // to 2, and back at 1 the key handler is still running. DestroyWindow reads it through
        // InHandler and defers the delete, so the decrement below has an object to work on.
        ++m_depth;
        const bool result = Dispatch(e);
        --m_depth;
        return result;
    }
    bool Dispatch(QEvent* e) {
        // Tab would move the focus before it reaches the key handler.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                if (CInPlaceEdit* o = m_owner)
                    o->EndEdit(true, false);
                return true;
            }
        }
        if (e->type() == QEvent::ShortcutOverride) {
            // Keys this window handles itself are not application shortcuts.
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        CInPlaceEdit* o = m_owner;
        if (!o) {
            e->accept();
            return;
        }
        switch (AcceleratorOf(e)) {
        case Accel::Copy:
            o->OnCommand(CInPlaceEdit::kCommandCopy);
            return;
        case Accel::Cut:
            o->OnCommand(CInPlaceEdit::kCommandCut);
            return;
        case Accel::Paste:
            o->OnCommand(CInPlaceEdit::kCommandPaste);
            return;
        case Accel::Ignored:
            e->accept();
            return;
        case Accel::None:
            break;
        }
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            o->EndEdit(false, false);
            return;
        case Qt::Key_Escape:
            // Restoring the text can report a change, and that callback may end the edit. m_owner
            // is then null and o may already be deleted, hence the test on the member and not on
            // o. Starting from "10" with "125" typed, OnEditEnd gets "10" as both old and new
            // text.
            o->SetWindowText(o->m_startText);
            if (m_owner)
                o->EndEdit(false, false);
            return;
        default:
            break;
        }
        // The line edit's own undo and redo keys are not the window's.
        if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
            e->accept();
            return;
        }
        AsOneChange([&] { QLineEdit::keyPressEvent(e); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            e->accept();
            return;
        }
        QLineEdit::mousePressEvent(e);
        if (e->button() == Qt::LeftButton && m_owner && !rect().contains(e->position().toPoint()))
            m_owner->EndEdit(false, true);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            e->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (m_owner)
            m_owner->OnSetFocus();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (CInPlaceEdit* o = m_owner)
            o->EndEdit(false, false);
    }

private:
    CInPlaceEdit* m_owner;
    int m_depth = 0;
    bool m_changing = false;
};

// While an edit window is open every mouse press elsewhere in the application comes to it
// first, as the window's mouse capture would have it: a left press ends the edit (taken by the
// window), a right press is swallowed.
class CCaptureFilter : public QObject {
public:
    explicit CCaptureFilter(CEditWidget* edit, CInPlaceEdit* owner) : m_edit(edit), m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick)
            return false;
        if (!m_owner || !m_edit)
            return false;
        // Qt hands a press to the window object before the widget under the mouse. Only the widget
        // tells whether the press belongs to the edit, so other targets pass.
        auto* w = qobject_cast<QWidget*>(target);
        if (!w || w == m_edit || m_edit->isAncestorOf(w))
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            // EndEdit removes this filter and may delete the edit object while this call runs. The
            // filter itself goes by deleteLater, so it outlasts the call.
            CInPlaceEdit* o = m_owner;
            o->EndEdit(false, true);
            return true;
        }
        return m->button() == Qt::RightButton;
    }

private:
    QPointer<CEditWidget> m_edit;
    CInPlaceEdit* m_owner;
};

} // namespace

struct CInPlaceEdit::Impl {
    // Guarded because a parent widget deletes its children: the pointer then turns null by itself
    // and HasWindow gives false.
    QPointer<CEditWidget> widget;
    CCaptureFilter* filter = nullptr;
    CString face = "Arial";
};

CInPlaceEdit::CInPlaceEdit() : m_impl(std::make_unique<Impl>()) {}

CInPlaceEdit::~CInPlaceEdit() {
    DestroyWindow();
}

bool CInPlaceEdit::Create(CWnd* parent, const RECT& rect, UINT id) {
    if (m_impl->widget || !qApp)
        return false;
    m_notified = 0;
    m_startTaken = false;
    m_pParent = parent;
    m_id = id;
    QWidget* parentWidget = parent ? static_cast<QWidget*>(parent->GetWidget()) : nullptr;
    auto* w = new CEditWidget(this, parentWidget);
    m_impl->widget = w;
    w->setGeometry(rect.left, rect.top, std::max(0, int(rect.right - rect.left)),
                   std::max(0, int(rect.bottom - rect.top)));
    // Both setters work through m_impl->widget, so it is assigned before them. A face set before
    // Create gives way to Arial, while colours set before are kept.
    SetFontFace("Arial", 0);
    SetBackColour(m_backColour);
    w->show();
    m_impl->filter = new CCaptureFilter(w, this);
    qApp->installEventFilter(m_impl->filter);
    return true;
}

bool CInPlaceEdit::HasWindow() const {
    return m_impl->widget != nullptr;
}

void CInPlaceEdit::DestroyWindow() {
    // The filter is released by deleteLater, since a press it is handling may be what ended the
    // edit.
    if (m_impl->filter) {
        m_impl->filter->Detach();
        if (qApp)
            qApp->removeEventFilter(m_impl->filter);
        m_impl->filter->deleteLater();
        m_impl->filter = nullptr;
    }
    CEditWidget* w = m_impl->widget;
    // Cleared before hide, which can take the focus away: a second call then finds no window and
    // returns. Detach likewise keeps that focus loss from reaching the edit object.
    m_impl->widget = nullptr;
    if (!w)
        return;
    w->Detach();
    w->hide();
    // Inside one of its own handlers it goes when control is back in the loop.
    if (w->InHandler())
        w->deleteLater();
    else
        delete w;
}

void* CInPlaceEdit::GetWidget() const {
    return static_cast<QWidget*>(m_impl->widget.data());
}

CString CInPlaceEdit::GetWindowText() const {
    return m_impl->widget ? FromQt(m_impl->widget->text()) : CString();
}

void CInPlaceEdit::SetWindowText(const CString& text) {
    if (m_impl->widget)
        m_impl->widget->setText(ToQt(text));
}

void CInPlaceEdit::SetFocus() {
    CEditWidget* w = m_impl->widget;
    if (!w)
        return;
    if (QWidget* top = w->window(); top && top->isVisible()) {
        top->activateWindow();
        QApplication::setActiveWindow(top);
    }
    w->setFocus(Qt::OtherFocusReason);
    // The focus event may wait for the window to become active: the start is taken now.
    OnSetFocus();
}

void CInPlaceEdit::OnSetFocus() {
    // SetFocus and the focus event both come here and the first one counts. A later call must not
    // take half-edited text as the start, since Escape goes back to it.
    if (m_startTaken || !m_impl->widget)
        return;
    m_startTaken = true;
    m_startText = GetWindowText();
}

void CInPlaceEdit::SetSel(int start, int end) {
    CEditWidget* w = m_impl->widget;
    if (!w)
        return;
    // In "hello", SetSel(2, -1) moves end to 5 and selects "llo"; SetSel(4, 2) pulls start down to
    // 2 and selects nothing.
    const int length = int(w->text().size());
    if (end < 0 || end > length)
        end = length;
    start = std::clamp(start, 0, end);
    w->setSelection(start, end - start);
}

void CInPlaceEdit::GetSel(int* start, int* end) const {
    CEditWidget* w = m_impl->widget;
    int s = 0, e = 0;
    if (w) {
        // Without a selection both ends are the caret position. With "llo" selected in "hello"
        // they are 2 and 5, one past the last character.
        if (w->hasSelectedText()) {
            s = int(w->selectionStart());
            e = s + int(w->selectedText().size());
        } else {
            s = e = int(w->cursorPosition());
        }
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
}

void CInPlaceEdit::SetFontFace(const CString& face, int style) {
    m_impl->face = face;
    CEditWidget* w = m_impl->widget;
    if (!w)
        return;
    QFont font(ToQt(face));
    // A window 20 pixels high gets a 20 pixel font; the limit of 1 is there because Qt takes only
    // sizes above 0. Styles other than 1 and 2 give plain text.
    font.setPixelSize(std::max(1, w->height()));
    font.setWeight(style == 1 ? QFont::Bold : QFont::Normal);
    font.setItalic(style == 2);
    w->setFont(font);
}

CString CInPlaceEdit::GetFontFace() const {
    return m_impl->face;
}

void CInPlaceEdit::SetBackColour(COLORREF colour) {
    m_backColour = colour;
    if (CEditWidget* w = m_impl->widget) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, ColourOf(m_backColour));
        p.setColor(QPalette::Text, ColourOf(m_textColour));
        w->setPalette(p);
    }
}

void CInPlaceEdit::SetTextColour(COLORREF colour) {
    m_textColour = colour;
    SetBackColour(m_backColour);
}

void CInPlaceEdit::OnCommand(UINT command) {
    CEditWidget* w = m_impl->widget;
    if (!w)
        return;
    switch (command) {
    case kCommandCopy:
        w->copy();
        break;
    case kCommandCut:
        w->AsOneChange([w] { w->cut(); });
        break;
    case kCommandPaste:
        w->AsOneChange([w] { w->paste(); });
        break;
    default:
        break;
    }
}

void CInPlaceEdit::EndEdit(bool /*tab*/, bool /*click*/) {
    if (!m_impl->widget)
        return;
    // Marked before the call, so a parent that ends the edit again from its handler is not
    // notified twice.
    if (!m_notified) {
        m_notified = 1;
        if (m_pParent) {
            NMHDR header;
            header.hwndFrom = GetWidget();
            header.idFrom = m_id;
            header.code = 1;
            m_pParent->SendNotify(m_id, &header);
        }
    }
    DestroyWindow();
}

// ==== Edit box window ============================================================================

void CKvEdit::EndEdit(bool tab, bool click) {
    // Read first, while the widget still exists. The owner then gets the result, the base notifies
    // the parent and destroys the window, the owner hears that the window is gone, and the object
    // deletes itself. So it must be made with new, and a caller must not touch it after EndEdit.
    const CString text = GetWindowText();
    bool deleting = false;
    if (!m_ending) {
        m_ending = 1;
        // A second EndEdit from inside these callbacks finds both marks set: it destroys the
        // window but reports and deletes nothing, and the outer call does the rest.
        if (!m_deleting) {
            m_deleting = 1;
            deleting = true;
        }
        if (m_pOwner)
            m_pOwner->OnEditEnd(m_startText, text, tab, click);
    }
    CInPlaceEdit::EndEdit(tab, click);
    if (deleting) {
        if (m_pOwner)
            m_pOwner->OnEditWindowGone();
        delete this;
    }
}

void CKvEdit::OnTextChange() {
    // Quiet while ending, so text the owner sets from OnEditEnd does not come back to it as a
    // change.
    if (m_pOwner && !m_ending)
        m_pOwner->OnEditChange();
}

// ==== Edit Control window ========================================================================

bool CKvGuiEdit::Create(CWnd* parent, const RECT& rect, UINT id) {
    // The mark is reset only after success: a Create refused because the window is open must not
    // let the running edit report its end twice.
    if (!CInPlaceEdit::Create(parent, rect, id))
        return false;
    m_ended = 0;
    return true;
}

void CKvGuiEdit::EndEdit(bool tab, bool click) {
    // Unlike CKvEdit, this object outlives its edit and can be opened again with Create. m_ended
    // limits the owner to one OnEditEnd for each successful Create.
    const CString text = GetWindowText();
    if (!m_ended) {
        m_ended = 1;
        if (m_pOwner)
            m_pOwner->OnEditEnd(m_startText, text, tab, click);
    }
    CInPlaceEdit::EndEdit(tab, click);
}

void CKvGuiEdit::OnTextChange() {
    if (m_pOwner && !m_ended)
        m_pOwner->OnEditChange();
}

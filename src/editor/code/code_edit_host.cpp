/*
 * Lets a component's multi-line text be edited in place, and draws the same text as a still
 * picture while no edit is open. OpenAt lays a text view over the canvas; changes go out through
 * TellOwnerChanged, and FinishEditing hands the text before and after to Report, then destroys the
 * window. DropWindowParts saves text and top line into Impl, from where DrawTo paints them. Two
 * subclasses pass these calls to their owners, and the code one also colours lines by the runs
 * that RebuildRuns fills.
 */
#include "editor/code/code_edit_host.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "codelang/code_edit.h"
#include "components/gui/controls/text_component.h"
#include "engine/synth.h"
#include "engine/runtime_view.h"
#include "model/inst_custom.h"
#include "platform/base/text_codec.h"
#include "platform/gfx/graphics.h"

namespace {

QString ToQt(const CString& text) {
    const std::u16string u = textcodec::AnsiToUtf16(std::string_view(text.GetString(), size_t(text.GetLength())));
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}

CString FromQt(const QString& text) {
    const std::u16string u(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return CString(textcodec::Utf16ToAnsi(u).c_str());
}

// The view's lines as one text; the kit's buffer keeps lines, so CR LF joins them.
QString ViewText(const CString& text) {
    QString joined;
    const std::vector<CString> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Goes between lines only: three lines give two newlines and so three text blocks, which
        // keeps block numbers in step with line numbers.
        if (i > 0)
            joined += QChar('\n');
        joined += ToQt(lines[i]);
    }
    return joined;
}

// Walks the blocks because the document's plain text has bare newlines, while host texts are
// joined with CR LF.
CString FromView(const QTextDocument* doc) {
    std::vector<CString> lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.push_back(FromQt(b.text()));
    return JoinLinesCrLf(lines);
}

QFont EditorFont(int height) {
    QFont font(QStringLiteral("Courier New"));
    // Qt refuses a pixel size of zero or less, so the height is kept at 1 or more.
    font.setPixelSize(std::max(1, height));
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

float ZoomOf(CInst* owner) {
    CInstCustom* module = owner ? owner->GetParent() : nullptr;
    return module ? module->GetZoom() : 8.0f;
}

// Colours each line by its runs; lines without runs keep the document's own colour.
class CRunHighlighter : public QSyntaxHighlighter {
public:
    // The runs are borrowed, not copied. RebuildRuns assigns into the same object, so the pointer
    // stays good, but new colours show only after a rehighlight.
    CRunHighlighter(QTextDocument* doc, const LineRuns* runs) : QSyntaxHighlighter(doc), m_runs(runs) {}

protected:
    void highlightBlock(const QString&) override {
        const int line = currentBlock().blockNumber();
        // Qt highlights an edited block before the owner has rebuilt the runs, so a freshly added
        // line can lie past their end; it stays uncoloured until then.
        if (!m_runs || line < 0 || line >= int(m_runs->size()))
            return;
        for (const CColourRun& run : (*m_runs)[size_t(line)]) {
            QTextCharFormat format;
            const COLORREF c = run.colour;
            // COLORREF keeps red in the low byte: 0x00FF8040 gives red 64, green 128, blue 255.
            format.setForeground(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
            // The last index is inclusive, so a run from 4 to 6 colours three characters.
            setFormat(run.first, run.last - run.first + 1, format);
        }
    }

private:
    const LineRuns* m_runs;
};

// The text view: Tab and Escape end the edit, the clipboard and undo commands tell the owner,
// the wheel moves three lines.
class CTextView : public QPlainTextEdit {
public:
    CTextView(CEditHostWnd* host, QWidget* parent) : QPlainTextEdit(parent), m_host(host) {
        // With wrapping off each block is one row, so the vertical scroll bar, which counts lines
        // here, directly holds the top line number.
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameStyle(QFrame::NoFrame);
        setTabChangesFocus(false);
        setContextMenuPolicy(Qt::NoContextMenu);
        // DrawTo uses a zero margin as well, so the text does not jump between picture and editor.
        document()->setDocumentMargin(0);
        QObject::connect(this, &QPlainTextEdit::textChanged, [this] {
            if (m_host && m_quiet == 0)
                m_host->OnViewChanged();
        });
    }
    void Detach() { m_host = nullptr; }
    // Setting the text from outside is no edit.
    template <class F> void Quietly(F f) {
        // A counter and not a flag, so the end of a nested call leaves the outer one quiet.
        ++m_quiet;
        f();
        --m_quiet;
    }

protected:
    bool event(QEvent* e) override {
        // Tab and Escape are caught before the base class, which could use them for focus or text.
        // Escape does not revert: the edited text is reported as with Tab, only with the tab flag
        // false.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                if (CEditHostWnd* h = m_host)
                    h->FinishEditing(true, false);
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                if (CEditHostWnd* h = m_host)
                    h->FinishEditing(false, false);
                return true;
            }
        }
        // Accepting the override keeps application shortcuts from taking the key, so it arrives
        // here as an ordinary key press.
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        return QPlainTextEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Once detached the view only waits for deletion; keys are accepted so that they neither
        // change its text nor travel on to a parent.
        if (!m_host) {
            e->accept();
            return;
        }
        using Command = void (QPlainTextEdit::*)();
        Command command = nullptr;
        if (e->matches(QKeySequence::Copy))
            command = &QPlainTextEdit::copy;
        else if (e->matches(QKeySequence::Cut))
            command = &QPlainTextEdit::cut;
        else if (e->matches(QKeySequence::Paste))
            command = &QPlainTextEdit::paste;
        else if (e->matches(QKeySequence::Undo))
            command = &QPlainTextEdit::undo;
        else if (e->matches(QKeySequence::Redo))
            command = &QPlainTextEdit::redo;
        if (command) {
            // The command, then one word to the owner, copy included.
            Quietly([&] { (this->*command)(); });
            if (m_host)
                m_host->OnViewChanged();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        if (m_host)
            m_host->OnWheel(e->angleDelta().y());
        // Accepted even without a host, so the parent does not scroll as well.
        e->accept();
    }
    void focusOutEvent(QFocusEvent* e) override {
        // The base class goes first because the host's answer may end the edit and detach this
        // view.
        QPlainTextEdit::focusOutEvent(e);
        if (CEditHostWnd* h = m_host)
            h->OnViewFocusLost(e->reason() == Qt::PopupFocusReason);
    }

private:
    CEditHostWnd* m_host;
    int m_quiet = 0;
};

// While the window is open every mouse press elsewhere comes to it first, as its mouse capture
// would have it: a left press ends the edit, a right press is swallowed.
class CCaptureFilter : public QObject {
public:
    CCaptureFilter(CEditHostWnd* host, QWidget* window) : m_host(host), m_window(window) {}
    void Detach() { m_host = nullptr; }

protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        const QEvent::Type t = e->type();
        // Qt sends the second press of a double click as its own event type, so both types are
        // tested.
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick)
            return false;
        auto* w = qobject_cast<QWidget*>(target);
        // Presses in the editor or its children pass through, and so do targets that are not
        // widgets, such as the QWindow that Qt serves before the widget.
        if (!m_host || !m_window || !w || w == m_window || m_window->isAncestorOf(w))
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            CEditHostWnd* h = m_host;
            h->FinishEditing(false, true);
            // Swallowed, so the click that ends the edit does not also act on what lies under it.
            return true;
        }
        // Other buttons, such as the middle one, go on to their target.
        return m->button() == Qt::RightButton;
    }

private:
    CEditHostWnd* m_host;
    QPointer<QWidget> m_window;
};

} // namespace

struct CEditHostWnd::Impl {
    CString text; // the buffer while no window exists
    int topLine = 0;
    // Guarded because the parent may delete the window together with the view; the pointer then
    // reads as null.
    QPointer<CTextView> view;
    QPointer<QSyntaxHighlighter> highlighter; // the view document's
    // Set from OpenAt until DropWindowParts, which detaches it and leaves the deletion to the
    // event loop.
    CCaptureFilter* filter = nullptr;
    bool coloured = false;
    // Set while TellOwnerChanged runs, so an owner that changes the view in its answer does not
    // start another round.
    bool telling = false;
};

CEditHostWnd::CEditHostWnd(CInst* owner, bool coloured) : m_pOwnerInst(owner), m_impl(std::make_unique<Impl>()) {
    m_impl->coloured = coloured;
}

CEditHostWnd::~CEditHostWnd() {
    DestroyWindow();
    DropWindowParts(); // the parent may have taken the window with it
}

QPlainTextEdit* CEditHostWnd::GetView() const {
    return m_impl->view.data();
}

CString CEditHostWnd::GetHostText() const {
    // The live view comes first: during an edit the stored text is not updated by typing.
    if (CTextView* v = m_impl->view)
        return FromView(v->document());
    return m_impl->text;
}

// Line ends are brought to CR LF on the way in, so later comparisons of host texts do not differ
// by line ends alone.
void CEditHostWnd::SetHostText(const CString& text) {
    m_impl->text = JoinLinesCrLf(SplitLines(text));
    if (CTextView* v = m_impl->view)
        v->Quietly([&] {
            // setPlainText goes back to the start of the text, so the position is put back
            // afterwards; the scroll bar limits it when the new text is shorter.
            const int top = v->verticalScrollBar()->value();
            v->setPlainText(ViewText(m_impl->text));
            v->verticalScrollBar()->setValue(top);
        });
}

int CEditHostWnd::GetTopLine() const {
    if (CTextView* v = m_impl->view)
        return v->verticalScrollBar()->value();
    return m_impl->topLine;
}

void CEditHostWnd::SetTopLine(int line) {
    // Only the lower end is limited here. The scroll bar limits the upper end when there is a
    // view, and DrawTo does so for the picture.
    m_impl->topLine = std::max(0, line);
    if (CTextView* v = m_impl->view)
        v->verticalScrollBar()->setValue(m_impl->topLine);
}

// Opens the edit over the canvas window of the owner's engine. It returns false when an edit is
// already open, or when the application, the owner or the canvas window is missing.
bool CEditHostWnd::OpenAt(int left, int top, int right, int bottom) {
    if (CWnd::HasWindow() || !qApp || !m_pOwnerInst)
        return false;
    CSynth* synth = m_pOwnerInst->GetSynth();
    CWnd* parent = synth && synth->m_pView ? synth->m_pView->GetWnd() : nullptr;
    if (!parent || !parent->HasWindow())
        return false;
    if (!Create(parent, RECT{left, top, right, bottom}))
        return false;
    // Cleared for each new edit, so that FinishEditing reports once per opening.
    m_bEnded = 0;
    auto* host = static_cast<QWidget*>(GetWidget());
    auto* view = new CTextView(this, host);
    m_impl->view = view;
    view->setGeometry(0, 0, std::max(0, right - left), std::max(0, bottom - top));
    m_fontHeight = EditorFontHeight(ZoomOf(m_pOwnerInst));
    view->setFont(EditorFont(m_fontHeight));
    if (m_impl->coloured)
        m_impl->highlighter = new CRunHighlighter(view->document(), &m_lineRuns);
    view->Quietly([&] { view->setPlainText(ViewText(m_impl->text)); });
    // Follows the text, because the scroll bar has no range to accept a line number before the
    // lines are there.
    view->verticalScrollBar()->setValue(m_impl->topLine);
    ShowWindow(true);
    view->show();
    m_impl->filter = new CCaptureFilter(this, host);
    qApp->installEventFilter(m_impl->filter);
    // The text at the start of the edit; the host holds the capture, the view the focus.
    m_textBefore = GetHostText();
    if (QWidget* w = host->window(); w && w->isVisible()) {
        w->activateWindow();
        QApplication::setActiveWindow(w);
    }
    view->setFocus(Qt::OtherFocusReason);
    return true;
}

void CEditHostWnd::OnDestroy() {
    DropWindowParts();
}

// Takes the edit apart and keeps its result. It may run twice, from OnDestroy and from the
// destructor: the second call finds filter and view already null and leaves the saved text alone.
void CEditHostWnd::DropWindowParts() {
    if (m_impl->filter) {
        m_impl->filter->Detach();
        if (qApp)
            qApp->removeEventFilter(m_impl->filter);
        m_impl->filter->deleteLater();
        m_impl->filter = nullptr;
    }
    CTextView* v = m_impl->view;
    m_impl->view = nullptr;
    if (!v)
        return;
    // The text and position stay for the static picture.
    m_impl->text = FromView(v->document());
    m_impl->topLine = v->verticalScrollBar()->value();
    // The view may be inside one of its own handlers: it goes when control is back in the loop.
    v->Detach();
    // Hiding a focused view sends it a focus-out event; since Detach has run, that event cannot
    // call FinishEditing again.
    v->hide();
    // Without a parent, the view is not deleted along with the host widget while one of its
    // handlers may still be on the stack.
    v->setParent(nullptr);
    v->deleteLater();
}

void CEditHostWnd::FinishEditing(bool byTab, bool byOutsideClick) {
    if (!CWnd::HasWindow())
        return;
    // Read before the window goes, and before the owner is told anything.
    const CString text = GetHostText();
    if (!m_bEnded) {
        // Set before Report, because the owner's answer may move the focus and come back here; the
        // inner call then skips the report.
        m_bEnded = 1;
        Report(m_textBefore, text, byTab, byOutsideClick);
    }
    DestroyWindow();
}

void CEditHostWnd::OnViewChanged() {
    // The owner's answer (new colours, the text set back) is no further change.
    if (!m_impl->view || m_impl->telling)
        return;
    m_impl->telling = true;
    TellOwnerChanged();
    m_impl->telling = false;
}

void CEditHostWnd::OnViewFocusLost(bool toPopup) {
    // A popup menu borrows the focus; anything else ends the edit.
    if (!toPopup)
        FinishEditing(false, false);
}

void CEditHostWnd::OnWheel(int delta) {
    CTextView* v = m_impl->view;
    if (!v)
        return;
    // Whole lines are counted, and with wrapping off the block count is the line count.
    const int top = WheelTopLine(v->verticalScrollBar()->value(), delta, v->document()->blockCount());
    v->verticalScrollBar()->setValue(top);
}

void CEditHostWnd::RebuildRuns(int mode) {
    // The runs must be in place before rehighlight, which reads them block by block. Without a
    // window they simply wait for the next DrawTo.
    m_lineRuns = BuildLineRuns(GetHostText(), GetCodeSpans(GetHostText(), mode));
    // New colours are no edit of the text.
    if (CTextView* v = m_impl->view; v && m_impl->highlighter)
        v->Quietly([&] { m_impl->highlighter->rehighlight(); });
}

void CEditHostWnd::DrawTo(gfx::Graphics* g, float x, float y, float w, float h, float zoom, bool device) {
    // While the window is open the live view shows the text, so no picture is drawn.
    if (CWnd::HasWindow() || !g || zoom <= 0.0f || w < 1.0f || h < 1.0f || !qApp)
        return;
    // Rounded up so a part pixel is not lost: a width of 100.2 makes a 101 pixel picture, and the
    // clip below cuts it to 100.2 again.
    const int width = int(std::ceil(w)), height = int(std::ceil(h));
    std::unique_ptr<gfx::Bitmap> picture = gfx::Bitmap::Create(width, height, gfx::PixelFormat::Format32bppARGB);
    if (!picture)
        return;
    m_fontHeight = EditorFontHeight(zoom);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(EditorFont(m_fontHeight));
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setPlainText(ViewText(m_impl->text));
    // Lives while the picture is drawn: its formats go with it.
    std::unique_ptr<CRunHighlighter> highlighter;
    if (m_impl->coloured) {
        highlighter = std::make_unique<CRunHighlighter>(&doc, &m_lineRuns);
        // Called directly because a new highlighter puts off its first pass to the event loop,
        // which would come after the drawing.
        highlighter->rehighlight();
    }
    const int lines = doc.blockCount();
    const int first = std::clamp(m_impl->topLine, 0, std::max(0, lines - 1));
    const int fit = height / std::max(1, QFontMetrics(doc.defaultFont()).lineSpacing());
    m_bTextOverflows = first + fit < lines ? 1 : 0;
    {
        // The inner scope ends the painting on the bitmap before it is drawn to g.
        gfx::Graphics pg(picture.get());
        QPainter* p = pg.GetPainter();
        const qreal offset = doc.documentLayout()->blockBoundingRect(doc.findBlockByNumber(first)).top();
        p->save();
        p->translate(0, -offset);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black); // uncoloured text is black
        // The clip is in document coordinates, so it starts at the offset that the translation
        // moves to the top of the picture.
        context.clip = QRectF(0, offset, width, height);
        p->setClipRect(context.clip);
        doc.documentLayout()->draw(p, context);
        p->restore();
    }
    const gfx::GraphicsState state = g->Save();
    // With device set, x and y are taken as untransformed positions; Restore brings back both
    // transform and clip.
    if (device)
        g->ResetTransform();
    g->IntersectClip(gfx::RectF(x, y, w, h));
    g->DrawImage(*picture, x, y);
    g->Restore(state);
}

// ---- The Code component's editor --------------------------------------------------------------

CCodeEditHostWnd::CCodeEditHostWnd(CInstCodeEdit* owner) : CEditHostWnd(owner, true), m_pOwner(owner) {}

void CCodeEditHostWnd::SetText(const CString& text, bool recolour) {
    // The text goes in first, since Recolour builds its runs from the host's text. Without
    // recolour the earlier runs stay.
    SetHostText(text);
    if (recolour)
        Recolour();
}

void CCodeEditHostWnd::Recolour() {
    // The mode is asked of the owner on each call, so a changed mode takes effect at the next
    // recolouring.
    if (m_bRecolour && m_pOwner)
        RebuildRuns(m_pOwner->GetMode());
}

void CCodeEditHostWnd::TellOwnerChanged() {
    if (m_pOwner)
        m_pOwner->UpdateSource();
}

void CCodeEditHostWnd::Report(const CString& before, const CString& after, bool byTab, bool byClick) {
    if (m_pOwner)
        m_pOwner->NotifyEditor(before, after, byTab ? 1 : 0, byClick ? 1 : 0);
}

// ---- The Text component's editor --------------------------------------------------------------

CMultiLineEditHostWnd::CMultiLineEditHostWnd(CMultiLineEditOwner* owner)
    : CEditHostWnd(dynamic_cast<CInst*>(owner), false), m_pOwner(owner) {}

void CMultiLineEditHostWnd::TellOwnerChanged() {
    if (m_pOwner)
        m_pOwner->OnTextEdited();
}

void CMultiLineEditHostWnd::Report(const CString& before, const CString& after, bool byTab, bool byClick) {
    if (m_pOwner)
        m_pOwner->NotifyTextChange(before, after, byTab, byClick ? 1 : 0);
}

// ---- Installation -----------------------------------------------------------------------------

void InstallEditorTextWindows() {
    // The application is looked for when an editor is made, not at installation, so this may run
    // before it exists. The mode argument is unused because Recolour asks the owner.
    SetCodeEditWndFactory([](CInstCodeEdit* owner, CodeColourMode) -> std::unique_ptr<CCodeEditWnd> {
        if (!qApp)
            return nullptr;
        return std::make_unique<CCodeEditHostWnd>(owner);
    });
    SetMultiLineEditWndFactory([](CMultiLineEditOwner* owner) -> std::unique_ptr<CMultiLineEditWnd> {
        if (!qApp)
            return nullptr;
        return std::make_unique<CMultiLineEditHostWnd>(owner);
    });
    // Passes an editor's report to the canvas window of the component's engine; without a
    // component, view or window the report is dropped.
    SetCodeEditNotifier([](const CCodeEditNotify& n) {
        CSynth* synth = n.component ? n.component->GetSynth() : nullptr;
        CWnd* window = synth && synth->m_pView ? synth->m_pView->GetWnd() : nullptr;
        if (!window)
            return;
        // The record lives on the stack, so a receiver must not keep its address after the call.
        NMTEXTCHANGE record;
        record.hdr.hwndFrom = const_cast<CCodeEditWnd*>(n.window);
        record.hdr.idFrom = 101;
        record.hdr.code = UINT(n.code);
        record.component = n.component;
        record.before = n.oldText;
        record.after = n.newText;
        record.tab = n.flag1;
        record.flag = n.flag2;
        window->SendNotify(101, &record.hdr);
    });
}

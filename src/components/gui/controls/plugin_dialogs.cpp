/*
 * Runs two modal Qt dialogs that live on the stack of DoModal and forwards their events to plain
 * methods, which hold the logic and the results. The plug-in choice reads file names into m_names,
 * and a row of the list is an index into that array. The custom dialog passes painting to one
 * shared painter function and turns mouse input into records for its owner. Both give IDCANCEL
 * where no modal loop can run, and both release the propagation lock while theirs does.
 */
#include "components/gui/controls/plugin_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/app_options.h"
#include "model/inst.h"
#include "model/mouse_event.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/base/propagation.h"
#include "platform/base/text_codec.h"
#include "platform/gfx/graphics.h"

namespace fs = std::filesystem;

namespace {

QString ToQt(const CString& s) {
    return QString::fromStdString(textcodec::AnsiToUtf8(s.str()));
}

// One painter serves all custom dialogs; while it is null, OnPaint draws nothing.
CKvCustomDlg::OwnerPainter g_ownerPainter = nullptr;

// The custom dialog's window: paints through the owner and hands it the left button and moves.
class CustomDialogWindow : public QDialog {
public:
    CustomDialogWindow(CKvCustomDlg& dlg, QWidget* parent) : QDialog(parent), m_dlg(dlg) {
        // Without tracking, Qt reports moves just while a button is held, and the cursor would not
        // change on hovering.
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent); // the owner paints everything; no erase
        setObjectName("CKvCustomDlg");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Declared after the painter, so it is destroyed first, while the painter is still active.
        gfx::Graphics g(&painter);
        const gfx::PaintScope paint(g);
        m_dlg.OnPaint(&g, width(), height());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return QDialog::mousePressEvent(e);
        WithGraphics([&](gfx::Graphics* g) { m_dlg.OnLButtonDown(g, Px(e).x(), Px(e).y()); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return QDialog::mouseReleaseEvent(e);
        WithGraphics([&](gfx::Graphics* g) { m_dlg.OnLButtonUp(g, Px(e).x(), Px(e).y()); });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        bool active = false;
        // The owner's answer sets the cursor: a pointing hand over an active spot, the inherited
        // cursor elsewhere.
        WithGraphics([&](gfx::Graphics* g) { active = m_dlg.OnMouseMove(g, Px(e).x(), Px(e).y()); });
        if (active)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }

private:
    static QPoint Px(QMouseEvent* e) { return e->position().toPoint(); }
    // Gives the owner a graphics outside a paint event, where Qt does not allow painting on the
    // widget. What fn draws goes to a scratch image that is thrown away; the visible change comes
    // from the repaint queued by update(). The image is at least 1 x 1, because a painter cannot
    // begin on an empty one.
    template <class Fn> void WithGraphics(Fn fn) {
        // Graphics for the dialog: an image the size of the client area, repainted afterwards.
        QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        {
            gfx::Graphics g(&painter); // gives the painter's state back before the painter ends
            const gfx::PaintScope paint(g);
            fn(&g);
        }
        painter.end();
        update();
    }

    CKvCustomDlg& m_dlg;
};

} // namespace

// ==== Plug-in choice ==============================================================================

BOOL CDlgVstSelect::OnInitDialog() {
    OnRefresh();
    return TRUE;
}

void CDlgVstSelect::OnRefresh() {
    m_names.RemoveAll();
    const CAppOptions* options = GetAppOptions();
    // A folder set by the caller wins over the one in the options.
    const CString folder = !m_folder.IsEmpty() ? m_folder : options ? options->m_pluginsFolder : CString();
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw: a missing or unreadable folder ends the loop and leaves
    // the names found so far.
    for (fs::directory_iterator it(paths::ToNative(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // "verb.so" is listed as "verb"; "verb.so.1" has the extension ".1" and is left out, as is
        // a directory named like a plug-in.
        if (p.extension() == ".so" && it->is_regular_file(ec))
            names.push_back(p.stem().string());
    }
    // Directory order is unspecified. The sort goes by bytes, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        m_names.Add(paths::FromNative(n));
}

void CDlgVstSelect::OnListSelChange(int index) {
    // Index and name change together: an index outside m_names gives -1 and an empty name.
    m_selIndex = m_names.IsValidIndex(index) ? index : -1;
    m_selName = m_selIndex >= 0 ? m_names[m_selIndex] : CString();
}

int CDlgVstSelect::DoModal() {
    // Inside a lock a loop must not keep: no dialog, as if cancelled.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !ModalLoopAllowed())
        return IDCANCEL;
    // Fills m_names before the list widget copies it.
    OnInitDialog();
    QDialog window(QApplication::activeWindow());
    window.setObjectName("CDlgVstSelect");
    window.setWindowTitle("Select Plugin");
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget;
    list->setObjectName(QString::number(kListId));
    // Rows are added in the order of m_names, which lets a row number serve as its index.
    auto fill = [this, list] {
        list->clear();
        for (const CString& name : m_names)
            list->addItem(ToQt(name));
    };
    fill();
    layout->addWidget(list);
    auto* refresh = new QPushButton("Refresh");
    refresh->setObjectName(QString::number(kRefreshId));
    layout->addWidget(refresh);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // The selection, not the focus row: a list that only got the focus has chosen nothing.
    QObject::connect(list, &QListWidget::itemSelectionChanged, [this, list] {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        OnListSelChange(selected.isEmpty() ? -1 : list->row(selected.first()));
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &window, &QDialog::accept);
    QObject::connect(refresh, &QPushButton::clicked, [this, fill] {
        OnRefresh();
        fill();
        // After the refill an old index could stand for another file, so the selection is dropped.
        OnListSelChange(-1);
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    // Waves of other threads go on while the dialog is up.
    CPropagationRelease waves;
    // The selection fields keep their values on cancel too, so the caller must test the result. OK
    // with no row selected leaves m_selIndex at -1.
    return window.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ==== Custom dialog ===============================================================================

void CKvCustomDlg::SetOwnerPainter(OwnerPainter painter) {
    g_ownerPainter = painter;
}

void CKvCustomDlg::OnPaint(gfx::Graphics* g, int width, int height) {
    if (m_pOwner && g_ownerPainter)
        g_ownerPainter(m_pOwner, g, width, height);
}

// Eight pixels make one grid unit, so pixel 20 becomes 2.5. The record and its pixel point live on
// this stack frame and are valid just during MouseEvent.
void CKvCustomDlg::Send(gfx::Graphics* g, int x, int y, int kind) {
    if (!m_pOwner)
        return;
    MouseEventRecord::PixelPoint pixel{x, y};
    MouseEventRecord record;
    record.graphics = g;
    record.x = record.panelX = float(x) / 8.0f;
    record.y = record.panelY = float(y) / 8.0f;
    record.scale = 8.0f;
    record.pixel = &pixel;
    record.kind = kind;
    m_pOwner->MouseEvent(&record);
}

void CKvCustomDlg::OnLButtonDown(gfx::Graphics* g, int x, int y) {
    // The press is remembered if it hit an active spot; the record goes out in either case.
    if (m_pOwner && m_pOwner->MouseClick(float(x) / 8.0f, float(y) / 8.0f))
        m_bPressed = 1;
    Send(g, x, y, 0);
}

void CKvCustomDlg::OnLButtonUp(gfx::Graphics* g, int x, int y) {
    // Kind 2 ends a press that began on an active spot, kind 1 is any other release. Moves use 4
    // and 3 in the same way.
    Send(g, x, y, m_bPressed ? 2 : 1);
    m_bPressed = 0;
}

bool CKvCustomDlg::OnMouseMove(gfx::Graphics* g, int x, int y) {
    const bool active = m_pOwner && m_pOwner->MouseClick(float(x) / 8.0f, float(y) / 8.0f);
    Send(g, x, y, m_bPressed ? 4 : 3);
    return active;
}

int CKvCustomDlg::DoModal(int width, int height) {
    // Zero stands for "not ended", so an EndDialog before the run keeps the window from opening.
    if (m_endResult != 0)
        return m_endResult;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !ModalLoopAllowed())
        return IDCANCEL;
    CustomDialogWindow window(*this, QApplication::activeWindow());
    window.resize(width, height);
    // Converted to QDialog* first, because EndDialog casts the void pointer back to that type.
    m_window = static_cast<QDialog*>(&window);
    m_parentWnd.AttachParentWidget(m_window);
    int code = QDialog::Rejected;
    {
        // Waves of other threads go on while the dialog is up; its paint and mouse events run
        // under the lock as every event does.
        CPropagationRelease waves;
        code = window.exec();
    }
    // Undone before the window leaves scope, so that GetWnd and InvalidateAll cannot reach a
    // destroyed widget.
    m_parentWnd.AttachParentWidget(nullptr);
    m_window = nullptr;
    // Qt's code tells just accepted from rejected; EndDialog(7) closes as rejected, and 7 is
    // returned here.
    if (m_endResult != 0)
        return m_endResult;
    return code == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CKvCustomDlg::EndDialog(int result) {
    // Stored before done(), so DoModal finds it when exec returns.
    m_endResult = result;
    if (m_window)
        static_cast<QDialog*>(m_window)->done(result == IDOK ? QDialog::Accepted : QDialog::Rejected);
}

void CKvCustomDlg::InvalidateAll() {
    if (m_window)
        static_cast<QWidget*>(m_window)->update();
}

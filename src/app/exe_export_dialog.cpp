// The export dialog as a window: the record's values in edits and check boxes.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "app/exe_export.h"
#include "platform/base/propagation.h"
#include "platform/base/text_codec.h"
#include "platform/ui/file_chooser.h"

namespace {

// The program's strings are in the ANSI encoding while QString::fromStdString expects UTF-8;
// passing the bytes on directly would garble accented characters. FromQt is the way back.
QString ToQt(const CString& s) {
    return QString::fromStdString(textcodec::AnsiToUtf8(s.str()));
}

CString FromQt(const QString& s) {
    return CString(textcodec::Utf8ToAnsi(s.toStdString()).c_str());
}

// The first picture of an icon file at 32 x 32; empty when the file has none Qt can read.
QPixmap IconPreview(const CString& path) {
    QImageReader reader(ToQt(path), "ico");
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    // The proportions are kept, so a picture of 64 x 32 becomes 32 x 16 and does not fill the
    // preview.
    return QPixmap::fromImage(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

bool HasExportDialogWindow() {
    // The cast also fails for a null instance and for a plain QCoreApplication, neither of which
    // can show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // These two platforms show nothing to a user. Counting them as no screen makes DoModal take
    // the values as they stand instead of waiting in a dialog nobody can answer.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The edits live in the widgets and reach the record only after OK. The icon is the exception: its
// buttons change the record at once, because the preview is drawn from it.
bool RunExportDialogWindow(CEXEDlg& dlg) {
    // Inside a lock a loop must not keep: no dialog, as if cancelled.
    if (!ModalLoopAllowed())
        return false;
    QDialog window(QApplication::activeWindow());
    window.setWindowTitle("Export Application");
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(ToQt(dlg.m_exeName));
    auto* folder = new QLineEdit(ToQt(dlg.m_folder));
    auto* browse = new QPushButton("...");
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder);
    folderRow->addWidget(browse);
    auto* vendor = new QLineEdit(ToQt(dlg.m_vendor));
    auto* version = new QLineEdit(ToQt(dlg.m_version));
    auto* about = new QPlainTextEdit(ToQt(dlg.m_aboutText));
    auto* preview = new QLabel;
    // The object names let code outside this function find the widgets with findChild.
    preview->setObjectName("1009");
    preview->setFixedSize(32, 32);
    auto* chooseIcon = new QPushButton("Icon...");
    chooseIcon->setObjectName("1040");
    auto* defaultIcon = new QPushButton("Default Icon");
    defaultIcon->setObjectName("1042");
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(preview);
    iconRow->addWidget(chooseIcon);
    iconRow->addWidget(defaultIcon);
    iconRow->addStretch();
    auto box = [](const char* text, int value) {
        auto* b = new QCheckBox(text);
        b->setChecked(value == 1);
        return b;
    };
    QCheckBox* launch = box("Launch the application when it is written", dlg.m_bLaunch);
    QCheckBox* saveCode = box("Save compiled code with the module", dlg.m_bSaveCode);
    QCheckBox* fullScreen = box("Start full screen", dlg.m_bStartFullScreen);
    QCheckBox* loading = box("Loading screen", dlg.m_bLoadingScreen);
    QCheckBox* waveFiles = box("Create wavetable files", dlg.m_bCreateWaveTables);
    form->addRow("Name", name);
    form->addRow("Folder", folderRow);
    form->addRow("Vendor", vendor);
    form->addRow("Version", version);
    form->addRow("About text", about);
    form->addRow("Icon", iconRow);
    for (QCheckBox* b : {launch, saveCode, fullScreen, loading, waveFiles})
        form->addRow(b);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    // The widgets were created without a parent; setting the layout makes them children of the
    // window, which deletes them when it leaves scope.
    window.setLayout(form);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    // Capturing locals by reference works because the dialog runs inside this function: the
    // handlers are called while exec is on the stack.
    QObject::connect(browse, &QPushButton::clicked, &window, [&] {
        if (const std::optional<CString> chosen =
                ChooseFolder("Please select a folder and press 'OK'.", FromQt(folder->text())))
            folder->setText(ToQt(*chosen));
    });
    // The icon: its preview (1009), a file of the user's choice (1040) or the default one (1042).
    auto showIcon = [&] { preview->setPixmap(IconPreview(dlg.GetPreviewIconPath())); };
    // Draws the starting picture; without this call the preview would stay blank until an icon
    // button is used.
    showIcon();
    QObject::connect(chooseIcon, &QPushButton::clicked, &window, [&] {
        FileChooserRequest request;
        request.title = "Select an icon for your application";
        request.fileName = "myicon.ico";
        request.defaultExtension = "ico";
        request.filter = "Icon Files (*.ico)";
        // ChooseIcon refuses a file that does not exist, and then both the record and the preview
        // keep the earlier icon.
        if (const std::optional<CString> chosen = ShowFileDialog(request); chosen && dlg.ChooseIcon(*chosen))
            showIcon();
    });
    QObject::connect(defaultIcon, &QPushButton::clicked, &window, [&] {
        // With the path emptied, GetPreviewIconPath falls back to the default icon file, which the
        // next call shows.
        dlg.UseDefaultIcon();
        showIcon();
    });
    // The folder check when the edit is left: a folder that does not exist gives back the old text.
    QObject::connect(folder, &QLineEdit::editingFinished, &window, [&] {
        // CheckFolder changes the record it is called on, so a throwaway record is used. The
        // folder in dlg stays the one the dialog opened with, and that is what a wrong entry falls
        // back to.
        CEXEDlg probe;
        probe.m_folder = FromQt(folder->text());
        probe.CheckFolder(dlg.m_folder);
        folder->setText(ToQt(probe.m_folder));
    });
    int result = QDialog::Rejected;
    {
        // Waves of other threads go on while the dialog is up.
        CPropagationRelease waves;
        // The release covers just the modal loop; it ends with the block, before the widgets are
        // read back.
        result = window.exec();
    }
    if (result != QDialog::Accepted)
        return false;
    // The folder is taken as typed here; OnOK, which DoModal calls next, checks it again.
    dlg.m_exeName = FromQt(name->text());
    dlg.m_folder = FromQt(folder->text());
    dlg.m_vendor = FromQt(vendor->text());
    dlg.m_version = FromQt(version->text());
    dlg.m_aboutText = FromQt(about->toPlainText());
    // isChecked converts to 1 or 0, which fits the comparisons with 1 in OnOK and in the box
    // helper.
    dlg.m_bLaunch = launch->isChecked();
    dlg.m_bSaveCode = saveCode->isChecked();
    dlg.m_bStartFullScreen = fullScreen->isChecked();
    dlg.m_bLoadingScreen = loading->isChecked();
    dlg.m_bCreateWaveTables = waveFiles->isChecked();
    return true;
}

std::unique_ptr<CProgressWindow> CProgressWindow::Create(CProgressDlg& owner) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto w = std::make_unique<CProgressWindow>();
    // With no active window the parent is null and the dialog stands on its own.
    w->m_dialog = new QDialog(QApplication::activeWindow());
    w->m_dialog->setWindowTitle(ToQt(owner.m_status));
    // Modeless, so show returns at once and the export carries on while the window is up.
    w->m_dialog->setModal(false);
    auto* layout = new QVBoxLayout(w->m_dialog);
    w->m_status = new QLabel(ToQt(owner.m_status), w->m_dialog);
    w->m_status->setObjectName("1006");
    w->m_bar = new QProgressBar(w->m_dialog);
    w->m_bar->setObjectName("1048");
    // The upper bound is raised to the lower one if it is smaller. A fresh record has 0 and 0,
    // which Qt draws as a busy bar without a percentage.
    w->m_bar->setRange(owner.m_low, std::max(owner.m_low, owner.m_high));
    w->m_bar->setValue(owner.m_pos);
    w->m_cancel = new QPushButton("Cancel", w->m_dialog);
    layout->addWidget(w->m_status);
    layout->addWidget(w->m_bar);
    layout->addWidget(w->m_cancel, 0, Qt::AlignRight);
    // The reference to the owner stays valid because the owner holds this window and destroys it,
    // button included, in its own destructor.
    QObject::connect(w->m_cancel, &QPushButton::clicked, [&owner] { owner.OnCancel(); });
    w->m_dialog->show();
    return w;
}

CProgressWindow::~CProgressWindow() {
    // Deleting the dialog takes the label, bar and button with it. If the parent window has
    // already destroyed it, the pointer is null and the delete does nothing.
    delete m_dialog.data();
}

void CProgressWindow::SetRange(int low, int high) {
    // The bar is tested and not assumed, since it disappears with the parent window while the
    // export may still report progress.
    if (m_bar)
        m_bar->setRange(low, std::max(low, high));
}

void CProgressWindow::SetPos(int pos) {
    if (m_bar)
        m_bar->setValue(pos);
}

// Only hidden, not deleted: OnCancel gets here from the Cancel button's own click signal, and
// deleting the dialog would destroy the button while it is still delivering that signal.
void CProgressWindow::Hide() {
    if (m_dialog)
        m_dialog->hide();
}

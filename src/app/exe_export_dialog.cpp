// The export dialog as a window: the record's values in edits and check boxes.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/exe_export.h"
#include "platform/base/text_codec.h"

namespace {

QString ToQt(const CString& s) {
    return QString::fromStdString(textcodec::AnsiToUtf8(s.str()));
}

CString FromQt(const QString& s) {
    return CString(textcodec::Utf8ToAnsi(s.toStdString()).c_str());
}

} // namespace

bool HasExportDialogWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool RunExportDialogWindow(CEXEDlg& dlg) {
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
    for (QCheckBox* b : {launch, saveCode, fullScreen, loading, waveFiles})
        form->addRow(b);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    window.setLayout(form);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &window, [&] {
        const QString chosen = QFileDialog::getExistingDirectory(
            &window, "Please select a folder and press 'OK'.", folder->text());
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    // The folder check when the edit is left: a folder that does not exist gives back the old text.
    QObject::connect(folder, &QLineEdit::editingFinished, &window, [&] {
        CEXEDlg probe;
        probe.m_folder = FromQt(folder->text());
        probe.CheckFolder(dlg.m_folder);
        folder->setText(ToQt(probe.m_folder));
    });
    if (window.exec() != QDialog::Accepted)
        return false;
    dlg.m_exeName = FromQt(name->text());
    dlg.m_folder = FromQt(folder->text());
    dlg.m_vendor = FromQt(vendor->text());
    dlg.m_version = FromQt(version->text());
    dlg.m_aboutText = FromQt(about->toPlainText());
    dlg.m_bLaunch = launch->isChecked();
    dlg.m_bSaveCode = saveCode->isChecked();
    dlg.m_bStartFullScreen = fullScreen->isChecked();
    dlg.m_bLoadingScreen = loading->isChecked();
    dlg.m_bCreateWaveTables = waveFiles->isChecked();
    return true;
}

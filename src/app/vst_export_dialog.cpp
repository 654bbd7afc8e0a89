// The VST export dialog as a window: the record's values in edits, radio buttons and check boxes.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <optional>

#include "app/vst_export.h"
#include "platform/base/propagation.h"
#include "platform/base/text_codec.h"
#include "platform/ui/file_chooser.h"

namespace {

// The record holds ANSI text and Qt takes UTF-8 here, so both directions convert; a direct copy
// would garble characters beyond ASCII.
QString ToQt(const CString& s) {
    return QString::fromStdString(textcodec::AnsiToUtf8(s.str()));
}

CString FromQt(const QString& s) {
    return CString(textcodec::Utf8ToAnsi(s.toStdString()).c_str());
}

} // namespace

// Edits reach the record only after OK, with one exception: the New ID button writes its id into
// the record at once. DoModal ignores the record after a cancel.
bool RunVstDialogWindow(CVSTDlg& dlg) {
    // Inside a lock a loop must not keep: no dialog, as if cancelled.
    if (!ModalLoopAllowed())
        return false;
    QDialog window(QApplication::activeWindow());
    window.setWindowTitle("Export VST Plugin");
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(ToQt(dlg.m_pluginName));
    name->setObjectName("1000");
    auto* folder = new QLineEdit(ToQt(dlg.m_folder));
    folder->setObjectName("1037");
    auto* browse = new QPushButton("...");
    browse->setObjectName("1038");
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder);
    folderRow->addWidget(browse);
    auto* id = new QLineEdit(ToQt(dlg.m_pluginId));
    id->setObjectName("1047");
    // An upper limit only; a shorter id goes into the record as typed.
    id->setMaxLength(4);
    auto* newId = new QPushButton("New ID");
    newId->setObjectName("1039");
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(id);
    idRow->addWidget(newId);
    auto* effect = new QRadioButton("Effect");
    auto* instrument = new QRadioButton("Instrument");
    instrument->setObjectName("1049");
    // The group allows one of the two to be checked, so reading the instrument button alone is
    // enough at the end.
    auto* kind = new QButtonGroup(&window);
    kind->addButton(effect, 0);
    kind->addButton(instrument, 1);
    (dlg.m_bInstrument ? instrument : effect)->setChecked(true);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(effect);
    kindRow->addWidget(instrument);
    auto* vendor = new QLineEdit(ToQt(dlg.m_vendor));
    vendor->setObjectName("1001");
    auto* version = new QLineEdit(ToQt(dlg.m_version));
    version->setObjectName("1002");
    auto* saveCode = new QCheckBox("Save compiled code with the module");
    saveCode->setObjectName("1005");
    saveCode->setChecked(dlg.m_bSaveCode == 1);
    auto* waveFiles = new QCheckBox("Create wavetable files");
    waveFiles->setObjectName("1083");
    waveFiles->setChecked(dlg.m_bCreateWaveTables != 0);
    form->addRow("Plugin name", name);
    form->addRow("Folder", folderRow);
    form->addRow("Plugin ID", idRow);
    form->addRow("Type", kindRow);
    form->addRow("Vendor", vendor);
    form->addRow("Version", version);
    form->addRow(saveCode);
    form->addRow(waveFiles);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    // The widgets were created without a parent. Setting the layout hands them to the window,
    // which deletes them when it goes out of scope.
    window.setLayout(form);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    // The handlers capture locals by reference, which holds because exec returns before those
    // locals end. OK reads the edit again, so an id typed after the click wins.
    QObject::connect(newId, &QPushButton::clicked, &window, [&] {
        dlg.MakeRandomPluginId();
        id->setText(ToQt(dlg.m_pluginId));
    });
    // Without a chosen folder the edit keeps its text. Setting the text in code doesn't emit
    // editingFinished, so the choice may first be checked in OnOK.
    QObject::connect(browse, &QPushButton::clicked, &window, [&] {
        if (const std::optional<CString> chosen =
                ChooseFolder("Please select a folder and press 'OK'.", FromQt(folder->text())))
            folder->setText(ToQt(*chosen));
    });
    QObject::connect(folder, &QLineEdit::editingFinished, &window, [&] {
        // A scratch record applies the same folder rule as OnOK without touching dlg. A folder
        // that doesn't exist turns back into the one the dialog opened with, since dlg.m_folder
        // changes only after OK.
        CVSTDlg probe;
        probe.m_folder = FromQt(folder->text());
        probe.CheckFolder(dlg.m_folder);
        folder->setText(ToQt(probe.m_folder));
    });
    int result = QDialog::Rejected;
    {
        // Waves of other threads go on while the dialog is up.
        CPropagationRelease waves;
        result = window.exec();
    }
    if (result != QDialog::Accepted)
        return false;
    // From here the record takes the edits as they stand; DoModal calls OnOK next, which checks
    // the folder once more and stores the values.
    dlg.m_pluginName = FromQt(name->text());
    dlg.m_folder = FromQt(folder->text());
    dlg.m_pluginId = FromQt(id->text());
    dlg.m_bInstrument = instrument->isChecked() ? 1 : 0;
    dlg.m_vendor = FromQt(vendor->text());
    dlg.m_version = FromQt(version->text());
    dlg.m_bSaveCode = saveCode->isChecked() ? 1 : 0;
    dlg.m_bCreateWaveTables = waveFiles->isChecked() ? 1 : 0;
    return true;
}

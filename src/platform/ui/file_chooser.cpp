/*
 * Shows Qt's open, save and folder dialogs and returns the chosen path converted from its native
 * form. Both functions first ask whether a modal loop is allowed and, if not, give up as a cancel
 * does. While the dialog's loop runs, a CPropagationRelease object is alive. Dialog text goes over
 * as UTF-8, paths through the paths functions.
 */
#include "platform/ui/file_chooser.h"

#include <QApplication>
#include <QFileDialog>

#include "platform/base/paths.h"
#include "platform/base/propagation.h"

namespace {

QString ToQt(const CString& text) {
    return QString::fromStdString(text.ToUtf8());
}

} // namespace

std::optional<CString> ShowFileDialog(const FileChooserRequest& request) {
    // Inside a lock a loop must not keep: no dialog, as if cancelled.
    if (!ModalLoopAllowed())
        return std::nullopt;
    QFileDialog dialog(QApplication::activeWindow(), ToQt(request.title));
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Opening takes one existing file; saving must also accept a name that does not exist yet.
    dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.folder.IsEmpty())
        dialog.setDirectory(QString::fromStdString(paths::ToNative(request.folder)));
    if (!request.filter.IsEmpty())
        dialog.setNameFilter(ToQt(request.filter));
    if (!request.defaultExtension.IsEmpty())
        dialog.setDefaultSuffix(ToQt(request.defaultExtension));
    dialog.selectFile(ToQt(request.fileName));
    int result = QDialog::Rejected;
    {
        // Waves of other threads go on while the dialog is up.
        CPropagationRelease waves;
        result = dialog.exec();
    }
    // An accepted dialog with no file in its list counts as a cancel too, so first() below has an
    // entry to read.
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return paths::FromNative(dialog.selectedFiles().first().toStdString());
}

std::optional<CString> ChooseFolder(const CString& title, const CString& start) {
    if (!ModalLoopAllowed())
        return std::nullopt;
    CPropagationRelease waves;
    const QString chosen = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), ToQt(title),
        start.IsEmpty() ? QString() : QString::fromStdString(paths::ToNative(start)), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return std::nullopt;
    return paths::FromNative(chosen.toStdString());
}

/*
 * Converts between the program's byte strings and Qt's text as Latin-1, so clipboard characters
 * outside that set are lost when read.
 */
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void SetClipboardText(const std::string& text) {
    if (!qApp)
        return;
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

std::string GetClipboardText() {
    if (!qApp)
        return {};
    QClipboard* cb = QGuiApplication::clipboard();
    return cb ? cb->text().toLatin1().toStdString() : std::string();
}

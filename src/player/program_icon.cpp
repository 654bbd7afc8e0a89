/*
 * Reads the running program's icon bytes, decodes the images in them one by one and hands the set
 * to the application as its window icon. The current icon stays as it is when there is no
 * application object, no icon data or no readable image.
 */
#include "player/program_icon.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <vector>

#include "app/program_resources.h"

bool ApplyProgramIcon() {
    std::vector<BYTE> ico;
    if (!qGuiApp || !LoadProgramIconFile(ico))
        return false;
    QByteArray bytes(reinterpret_cast<const char*>(ico.data()), qsizetype(ico.size()));
    // QBuffer works on bytes itself, so bytes must outlive the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    // Every size the file holds, so the desktop picks the one it shows.
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull())
        return false;
    QGuiApplication::setWindowIcon(icon);
    return true;
}

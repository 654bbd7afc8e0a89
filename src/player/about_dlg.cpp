#include "player/about_dlg.h"

#include <QDialog>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>

#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "player/exe_app.h"

namespace {

// The dialog's base units: the average character box of an 8-point Tahoma, 6 x 13 pixels.
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

// units * base / divisor with halves rounded up, as dialog templates are mapped (units >= 0).
constexpr int Scale(int units, int base, int divisor) {
    return (2 * units * base + divisor) / (2 * divisor);
}

// A template rectangle in dialog units to pixels: every edge is mapped, so neighbours that
// share an edge in units share it in pixels too.
QRect TemplateRect(int x, int y, int width, int height) {
    const int left = Scale(x, kBaseX, 4), top = Scale(y, kBaseY, 8);
    const int right = Scale(x + width, kBaseX, 4), bottom = Scale(y + height, kBaseY, 8);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

CAboutDlg::CAboutDlg() : m_text(g_aboutText), m_caption(g_aboutCaption) {}

int CAboutDlg::DoModal() {
    QDialog dialog;
    dialog.setObjectName("about");
    dialog.setWindowTitle(QString::fromUtf8(m_caption.GetString()));
    dialog.setFont(QFont("Tahoma", 8));
    dialog.setFixedSize(TemplateRect(0, 0, kWidthUnits, kHeightUnits).size());

    // Placed where the template puts them; no layout moves them.
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName(QString::number(kTextId));
    text->setReadOnly(true);
    text->setPlainText(QString::fromUtf8(m_text.GetString()));
    text->setGeometry(TemplateRect(7, 7, 188, 82));
    auto* close = new QPushButton("Close", &dialog);
    close->setObjectName(QString::number(IDOK));
    close->setDefault(true);
    close->setGeometry(TemplateRect(147, 91, 50, 16));
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Waves of other threads go on while the box is up.
    CPropagationRelease waves;
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

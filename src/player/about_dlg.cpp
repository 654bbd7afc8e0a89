#include "player/about_dlg.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "player/exe_app.h"
#include "platform/base/message_sink.h"

namespace {

// Dialog units to pixels for an 8-point Tahoma: a quarter and an eighth of its average
// character box (6 x 13 pixels).
constexpr int HorizontalPixels(int units) {
    return units * 6 / 4;
}
constexpr int VerticalPixels(int units) {
    return units * 13 / 8;
}

} // namespace

CAboutDlg::CAboutDlg() : m_text(g_aboutText), m_caption(g_aboutCaption) {}

int CAboutDlg::DoModal() {
    QDialog dialog;
    dialog.setObjectName("about");
    dialog.setWindowTitle(QString::fromUtf8(m_caption.GetString()));
    dialog.setFont(QFont("Tahoma", 8));
    dialog.setFixedSize(HorizontalPixels(kWidthUnits), VerticalPixels(kHeightUnits));

    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName(QString::number(kTextId));
    text->setReadOnly(true);
    text->setPlainText(QString::fromUtf8(m_text.GetString()));
    auto* close = new QPushButton("Close", &dialog);
    close->setObjectName(QString::number(IDOK));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addLayout(row);
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

/*
 * Asks for a colour through an installed answerer or else a QColorDialog on the stack. Close
 * reaches a running choice through two members. m_window lets it reject the dialog, and m_closed
 * makes DoModal return false even when an answerer said OK.
 */
#include "platform/ui/colour_chooser.h"

#include <QApplication>
#include <QColorDialog>
#include <QPointer>

#include "platform/base/propagation.h"

namespace {

ColourAnswerer g_answerer;

} // namespace

ColourAnswerer SetColourAnswerer(ColourAnswerer answerer) {
    ColourAnswerer previous = std::move(g_answerer);
    g_answerer = std::move(answerer);
    return previous;
}

CColourChooser::~CColourChooser() {
    Close();
}

bool CColourChooser::DoModal(COLORREF initial, COLORREF* chosen) {
    // Inside a lock a loop must not keep: no dialog, as if cancelled.
    if (m_closed || m_open || !ModalLoopAllowed())
        return false;
    // Worked on locally, so *chosen stays untouched unless the choice succeeds.
    COLORREF result = initial;
    bool ok = false;
    // Bars a second DoModal, which work done by the nested loop could start.
    m_open = true;
    {
        // Waves of other threads go on while the dialog is up.
        CPropagationRelease waves;
        if (g_answerer) {
            ColourAnswerer answerer = g_answerer; // the answerer may replace itself meanwhile
            ok = answerer(*this, initial, &result);
        } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QColorDialog dialog(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)),
                                QApplication::activeWindow());
            dialog.setObjectName("CColourChooser");
            m_window = &dialog;
            ok = dialog.exec() == QDialog::Accepted;
            m_window = nullptr;
            if (ok) {
                const QColor c = dialog.selectedColor();
                // Red 255, green 128 and blue 0 become 0x000080FF.
                result = RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
            }
        }
    }
    m_open = false;
    if (!ok || m_closed)
        return false;
    if (chosen)
        *chosen = result;
    return true;
}

void CColourChooser::Close() {
    m_closed = true;
    if (m_window)
        static_cast<QColorDialog*>(m_window)->reject();
}

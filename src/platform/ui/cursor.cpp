/*
 * Keeps the show/hide counter and sends visibility changes and positions to one backend. The
 * backend is a plain pointer, so an installed one must outlive its use. With none installed, calls
 * go to Qt.
 */
#include "platform/ui/cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui {
namespace {

class QtCursor : public CursorBackend {
public:
    void SetVisible(bool visible) override {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // Qt stacks override cursors; the flag keeps this backend to one blank entry.
        if (visible && m_overridden) {
            QGuiApplication::restoreOverrideCursor();
            m_overridden = false;
        } else if (!visible && !m_overridden) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
            m_overridden = true;
        }
    }
    POINT GetPos() override {
        const QPoint p = QCursor::pos();
        return POINT{p.x(), p.y()};
    }
    void SetPos(POINT p) override { QCursor::setPos(p.x, p.y); }

private:
    bool m_overridden = false;
};

QtCursor g_qtCursor;
CursorBackend* g_backend = &g_qtCursor;
int g_counter = 0;

} // namespace

void SetCursorBackend(CursorBackend* backend) {
    g_backend = backend ? backend : &g_qtCursor;
    g_counter = 0;
}

int ShowCursor(bool show) {
    // Only a crossing reaches the backend: two hides from 0 give -1 and -2 but one
    // SetVisible(false).
    const bool was = g_counter >= 0;
    g_counter += show ? 1 : -1;
    const bool now = g_counter >= 0;
    if (was != now)
        g_backend->SetVisible(now);
    return g_counter;
}

int CursorCounter() {
    return g_counter;
}

POINT GetCursorPos() {
    return g_backend->GetPos();
}

void SetCursorPos(int x, int y) {
    g_backend->SetPos(POINT{x, y});
}

} // namespace ui

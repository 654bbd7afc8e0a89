/*
 * Gives a plug-in's editor a native window to draw in and keeps a picture of it. Create builds the
 * window, and OnInitDialog sends the opening calls through the owner's Dispatch and starts the
 * idle timer. CaptureEditor copies the window's pixels from the screen into m_pSnapshot, and
 * Destroy takes everything down again. The window pointer tells whether the dialog exists,
 * m_bEditorOpen whether a close call is still due.
 */
#include "platform/plugin/vst_editor.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "platform/gfx/graphics.h"
#include "platform/plugin/vst_plugin.h"
#include "platform/ui/application.h"

using namespace vst2;

struct CDlgVstGui::Impl {
    QDialog* window = nullptr;
    QTimer* idle = nullptr;
};

CDlgVstGui::CDlgVstGui() : m_impl(std::make_unique<Impl>()) {}

CDlgVstGui::~CDlgVstGui() { Destroy(); }

bool CDlgVstGui::CanHostEditors() {
    // The cast gives null without an application or with one that has no widgets, so the platform
    // name counts only when a QApplication exists.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

bool CDlgVstGui::IsCreated() const { return m_impl->window != nullptr; }

bool CDlgVstGui::Create() {
    if (m_impl->window || !CanHostEditors())
        return m_impl->window != nullptr;
    auto* window = new QDialog(nullptr);
    window->setObjectName("CDlgVstGui");
    window->setWindowTitle("VST Plugin");
    window->setAttribute(Qt::WA_NativeWindow);
    window->resize(320, 240);
    m_impl->window = window;
    // The true below says only that the window exists: for a plug-in without an editor it stays
    // empty.
    OnInitDialog();
    return true;
}

void CDlgVstGui::OnInitDialog() {
    QDialog* window = m_impl->window;
    if (!m_pOwner || !m_pOwner->m_bLoaded || !m_pOwner->m_pEffect || !(m_pOwner->m_pEffect->flags & effFlagsHasEditor))
        return;
    m_bEditorOpen = 1;
    // winId makes the native window if need be. The plug-in gets the window's number in the
    // pointer argument, not an address to read from.
    void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->winId()));
    m_pOwner->Dispatch(effEditOpen, 0, 0, handle, 0.0f);
    m_pOwner->Dispatch(effEditTop, 0, 0, nullptr, 0.0f);
    // The plug-in points this at a rectangle of its own. It stays null when the call is refused,
    // and the window then keeps its 320 x 240.
    ERect* rect = nullptr;
    m_pOwner->Dispatch(effEditGetRect, 0, 0, &rect, 0.0f);
    if (rect) {
        int width = rect->right - rect->left;
        int height = rect->bottom - rect->top;
        if (width > 0 && height > 0) {
            // Whatever the plug-in asks, the window stays within the screen.
            QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            const QRect desk = screen ? screen->availableGeometry() : QRect();
            if (!desk.isEmpty()) {
                width = std::min(width, desk.width());
                height = std::min(height, desk.height());
            }
            // Centred: a width of 800 on a desk 1920 wide from x 0 puts the left edge at 960 - 400
            // = 560.
            window->setFixedSize(width, height);
            if (!desk.isEmpty())
                window->move(desk.x() + desk.width() / 2 - width / 2,
                             desk.y() + desk.height() / 2 - height / 2);
        }
    }
    // Editor calls are X11 calls: idle goes from the GUI thread.
    CVSTPlugin* plugin = m_pOwner;
    // The window owns the timer, and the timer keeps the plug-in's pointer, so Destroy must come
    // before the plug-in goes.
    m_impl->idle = new QTimer(window);
    QObject::connect(m_impl->idle, &QTimer::timeout, [plugin] { plugin->Dispatch(effEditIdle, 0, 0, nullptr, 0.0f); });
    m_impl->idle->start(kIdleMs);
}

void CDlgVstGui::Show() {
    if (m_impl->window)
        m_impl->window->show();
}

void CDlgVstGui::Hide() {
    if (m_impl->window)
        m_impl->window->hide();
}

int CDlgVstGui::ClientWidth() const { return m_impl->window ? m_impl->window->width() : 0; }
int CDlgVstGui::ClientHeight() const { return m_impl->window ? m_impl->window->height() : 0; }

void CDlgVstGui::CaptureEditor() {
    QDialog* window = m_impl->window;
    if (!window)
        return;
    // The editor draws meanwhile; the user's edits wait, as the component that shows it is held.
    ProcessGuiEventsWithoutInput(100);
    m_nWidth = window->width();
    m_nHeight = window->height();
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen || m_nWidth <= 0 || m_nHeight <= 0)
        return;
    // The editor is a foreign child window: only the screen has its pixels.
    const QImage image = screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
    // A PNG in memory carries the picture from Qt's image to gfx::Bitmap.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    m_pSnapshot = gfx::Bitmap::FromMemory(reinterpret_cast<const BYTE*>(png.constData()), size_t(png.size()));
}

void CDlgVstGui::Destroy() {
    if (!m_impl->window)
        return;
    // Idle calls stop first, then the editor closes while its parent window still exists.
    if (m_impl->idle)
        m_impl->idle->stop();
    if (m_bEditorOpen && m_pOwner)
        m_pOwner->Dispatch(effEditClose, 0, 0, nullptr, 0.0f);
    m_bEditorOpen = 0;
    delete m_impl->window;
    // Cleared pointers let a second Destroy, such as the destructor's, return at once.
    m_impl->window = nullptr;
    m_impl->idle = nullptr;
}

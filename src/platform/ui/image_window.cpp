/*
 * Keeps picture windows by name and replaces a window's picture when its name is used again.
 * ShowImageWindow checks its input and copies the pixels on the calling thread, then posts the
 * rest to the GUI thread, where the window is looked up or made. The map there holds guarded
 * pointers, because a closed window deletes itself; Find drops such an entry when it meets one.
 * The other functions use the map directly and so belong on the GUI thread.
 */
#include "platform/ui/image_window.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <map>

#include "platform/ui/application.h"

namespace ui {
namespace {

class ImageWindow : public QWidget {
public:
    ImageWindow() { setAttribute(Qt::WA_DeleteOnClose); }
    void SetPicture(QImage picture) {
        m_picture = std::move(picture);
        setFixedSize(m_picture.size());
        update();
    }
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

std::map<std::string, QPointer<ImageWindow>>& Windows() {
    static std::map<std::string, QPointer<ImageWindow>> windows;
    return windows;
}

ImageWindow* Find(const CString& name) {
    auto it = Windows().find(name.GetString());
    if (it == Windows().end())
        return nullptr;
    if (!it->second) {
        Windows().erase(it); // closed by the user
        return nullptr;
    }
    return it->second.data();
}

} // namespace

bool ShowImageWindow(const CString& name, int width, int height, ImagePixels format, const BYTE* data,
                     size_t stride) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !data || width <= 0 || height <= 0)
        return false;
    QImage::Format qformat = QImage::Format_Grayscale8;
    // Formats other than the two tested here are read as 8-bit grey.
    if (format == ImagePixels::Bgr24)
        qformat = QImage::Format_BGR888;
    else if (format == ImagePixels::Bgra32)
        qformat = QImage::Format_ARGB32; // B, G, R, A in memory on little-endian machines
    // The view is copied at once: the caller's pixels may change after the call.
    QImage picture = QImage(data, width, height, qsizetype(stride), qformat).copy();
    // The windows live on the GUI thread: a picture from another thread is handed there.
    PostToGuiThread([name, picture = std::move(picture)]() mutable {
        // The lookup waits until here, so two pictures posted under one name share a window: the
        // second call finds what the first made.
        ImageWindow* window = Find(name);
        if (!window) {
            window = new ImageWindow();
            window->setWindowTitle(QString::fromUtf8(name.GetString()));
            Windows()[name.GetString()] = window;
        }
        window->SetPicture(std::move(picture));
        window->show();
    });
    // From another thread this means accepted; the window may not be up yet.
    return true;
}

bool FindImageWindow(const CString& name, int* width, int* height) {
    ImageWindow* window = Find(name);
    if (!window)
        return false;
    if (width)
        *width = window->width();
    if (height)
        *height = window->height();
    return true;
}

bool SaveImageWindow(const CString& name, const std::string& path) {
    ImageWindow* window = Find(name);
    return window && window->grab().save(QString::fromStdString(path), "PNG");
}

void CloseImageWindows() {
    // An entry whose window was closed holds null, and deleting null does nothing.
    for (auto& [name, window] : Windows())
        delete window.data();
    Windows().clear();
}

} // namespace ui

// The capture command: the window's picture (back buffer, overlays included) saved as an image
// file whose extension picks the encoder.
#include "editor/window/capture_image.h"

#include <memory>
#include <sys/stat.h>
#include <utility>

#include "editor/window/schematic_wnd.h"
#include "platform/base/file_replace.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/cmd_ui.h"

namespace capture {

namespace {

SaveDialog& Installed() {
    static SaveDialog dialog;
    return dialog;
}

} // namespace

SaveDialog SetSaveDialog(SaveDialog dialog) {
    return std::exchange(Installed(), std::move(dialog));
}

FileChooserRequest SaveRequest() {
    FileChooserRequest request;
    request.open = false;
    request.title = "Save captured image";
    request.fileName = "capture";
    request.defaultExtension = "png";
    request.filter = "Image Files (*.png *.jpg *.gif *.tiff *.bmp)";
    return request;
}

std::optional<CString> AskSavePath() {
    const FileChooserRequest request = SaveRequest();
    if (Installed())
        return Installed()(request);
    return ShowFileDialog(request);
}

CString FileExtension(const CString& path) {
    const CString name = path.Mid(paths::LastSeparator(path) + 1);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString MimeTypeForPath(const CString& path) {
    CString e = FileExtension(path);
    if (e == "jpg")
        e = "jpeg";
    if (e != "bmp" && e != "jpeg" && e != "gif" && e != "tiff" && e != "png")
        e = "png";
    return CString("image/") + e;
}

} // namespace capture

int CSchematicWnd::GetEncoderClsid(const char* mimeType) {
    return gfx::GetEncoderClsid(mimeType);
}

void CSchematicWnd::OnUpdateCaptureImage(CCmdUI* ui) {
    if (ui)
        ui->Enable(true);
}

std::unique_ptr<gfx::Bitmap> CSchematicWnd::CaptureWindowImage() {
    const RECT client = ClientRect();
    auto image = gfx::Bitmap::Create(client.right - client.left, client.bottom - client.top,
                                     gfx::PixelFormat::Format32bppPARGB);
    if (!image)
        return nullptr;
    gfx::Graphics g(image.get());
    // A back buffer without a picture makes one and asks to be drawn; two tries, since a
    // picture that cannot be made once will not be made by asking again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_backBuffer.Blit(g))
            return image;
        gfx::Graphics* bg = m_backBuffer.GetGraphics();
        if (!bg)
            break;
        ++m_nBufferBuilds;
        DrawSchematic(*bg, nullptr);
    }
    return nullptr;
}

void CSchematicWnd::CaptureImage() {
    const std::unique_ptr<gfx::Bitmap> image = CaptureWindowImage();
    if (!image)
        return;
    const std::optional<CString> path = capture::AskSavePath();
    if (!path || path->IsEmpty())
        return;
    const CString mime = capture::MimeTypeForPath(*path);
    if (GetEncoderClsid(mime.GetString()) < 0)
        return;
    // A failed save leaves no new file. Where none was there, that says it; an old file stays whole
    // and would pass for the capture, so then the failure is told.
    const std::string native = paths::ToNative(*path);
    struct stat old {};
    const bool hadFile = lstat(native.c_str(), &old) == 0;
    const std::vector<BYTE> bytes = image->Encode(mime.GetString());
    std::string why;
    if (!bytes.empty() && ReplaceFileContents(native, bytes.data(), bytes.size(), &why))
        return;
    if (hadFile)
        AfxMessageBox(CString::Formatted("The image could not be saved to %s, which keeps its old contents.",
                                         path->GetString()) +
                          (why.empty() ? CString() : "\n\n" + CString::FromUtf8(why)),
                      MB_OK | MB_ICONEXCLAMATION);
}

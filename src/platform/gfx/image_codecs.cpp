// Bitmaps made, decoded, cloned and encoded: the pixel formats, the image readers under their
// allocation limit, and the encoders by MIME type (GIF by our own writer).
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstring>

#include "platform/base/file_replace.h"
#include "platform/gfx/bitmap_impl.h"
#include "platform/gfx/gif_encoder.h"

namespace gfx {

namespace {

struct Encoder {
    const char* mime;
    const char* qtFormat; // null: our own writer
};
// The position in this table is the number GetEncoderClsid returns and Encode looks up again, so
// image/png is 4. Reordering the rows changes the numbers callers get.
constexpr Encoder kEncoders[] = {
    {"image/bmp", "BMP"},   {"image/jpeg", "JPEG"}, {"image/gif", nullptr},
    {"image/tiff", "TIFF"}, {"image/png", "PNG"},
};

// Decoded names no layout of its own, so the caller says what it stands for: Create passes
// premultiplied ARGB, Clone the format the copied pixels already have.
QImage::Format ToQFormat(PixelFormat f, QImage::Format own) {
    switch (f) {
    case PixelFormat::Format32bppARGB:
        return QImage::Format_ARGB32;
    case PixelFormat::Format32bppPARGB:
        return QImage::Format_ARGB32_Premultiplied;
    case PixelFormat::Decoded:
        break;
    }
    return own;
}

// The decoder's formats that drawing and pixel access handle as they are; others become 32-bit.
QImage Normalised(QImage img) {
    // RGB888 stays at three bytes a pixel, so code that reads the pixels can't assume four. A
    // palette image, for one, becomes ARGB32 if it has transparency and RGB32 if not.
    switch (img.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
        return img;
    default:
        return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
}

std::unique_ptr<Bitmap> Read(QIODevice* device, std::unique_ptr<Bitmap> (*make)()) {
    QImageReader reader(device);
    // Any orientation stored in the picture is ignored; pixels keep the order they have in the
    // file.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // Checked from the header, before memory is taken for the pixels. Some formats can't give a
    // size without decoding; the size is then invalid, this test is passed over and the one after
    // the read decides.
    if (size.isValid() && !Bitmap::IsAllocatable(size.width(), size.height()))
        return nullptr;
    QImage img;
    if (!reader.read(&img) || img.isNull() || !Bitmap::IsAllocatable(img.width(), img.height()))
        return nullptr;
    std::unique_ptr<Bitmap> b = make();
    b->impl()->image = Normalised(std::move(img));
    // The resolution the picture came with is overwritten, so decoded bitmaps carry the same 96
    // dpi as those from Create and Clone.
    b->impl()->image.setDotsPerMeterX(kDotsPerMeter96);
    b->impl()->image.setDotsPerMeterY(kDotsPerMeter96);
    return b;
}

} // namespace

// The match is exact and case-sensitive: "image/jpg" or "IMAGE/PNG" gives -1, as does null.
int GetEncoderClsid(const char* mimeType) {
    if (!mimeType)
        return -1;
    for (size_t i = 0; i < std::size(kEncoders); ++i)
        if (std::strcmp(kEncoders[i].mime, mimeType) == 0)
            return int(i);
    return -1;
}

// Counts four bytes a pixel whatever the real format, against Qt's limit in megabytes. With a
// limit of 256, 8192 x 8192 is exactly 268435456 bytes and passes, while 8193 x 8192 doesn't. A
// limit of 0 means none to Qt, which leaves the cap of 0x7FFFFFFF bytes.
bool Bitmap::IsAllocatable(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    const qint64 bytes = qint64(width) * qint64(height) * 4;
    const qint64 limitMb = QImageReader::allocationLimit();
    const qint64 limit = limitMb > 0 ? limitMb * 1024 * 1024 : qint64(0x7FFFFFFF);
    return bytes <= limit && bytes <= qint64(0x7FFFFFFF);
}

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, PixelFormat format) {
    if (!IsAllocatable(width, height))
        return nullptr;
    std::unique_ptr<Bitmap> b(new Bitmap());
    QImage& img = b->m_impl->image;
    img = QImage(width, height, ToQFormat(format, QImage::Format_ARGB32_Premultiplied));
    if (img.isNull())
        return nullptr;
    // A new QImage holds uninitialised memory, so without the fill the bitmap would start with
    // random pixels.
    img.fill(Qt::transparent);
    img.setDotsPerMeterX(kDotsPerMeter96);
    img.setDotsPerMeterY(kDotsPerMeter96);
    return b;
}

std::unique_ptr<Bitmap> Bitmap::Decode(const BYTE* data, size_t size) {
    if (!data || size == 0 || size > size_t(0x7FFFFFFF))
        return nullptr;
    // Wraps the caller's memory without copying it. That is enough because Read finishes decoding
    // before this function returns.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return nullptr;
    return Read(&buffer, [] { return std::unique_ptr<Bitmap>(new Bitmap()); });
}

std::unique_ptr<Bitmap> Bitmap::DecodeFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Read(&file, [] { return std::unique_ptr<Bitmap>(new Bitmap()); });
}

// Only the two ARGB layouts have a name; RGB32 and RGB888 both report Decoded.
PixelFormat Bitmap::GetPixelFormat() const {
    switch (m_impl->image.format()) {
    case QImage::Format_ARGB32:
        return PixelFormat::Format32bppARGB;
    case QImage::Format_ARGB32_Premultiplied:
        return PixelFormat::Format32bppPARGB;
    default:
        return PixelFormat::Decoded;
    }
}

// The area is clipped to the picture, so the result can be smaller than asked: 100 x 100 at (10,
// 10) of a 50 x 50 bitmap gives 40 x 40. An area wholly outside gives null.
std::unique_ptr<Bitmap> Bitmap::Clone(const Rect& area, PixelFormat format) const {
    const QRect r = QRect(area.X, area.Y, area.Width, area.Height).intersected(m_impl->image.rect());
    if (r.isEmpty())
        return nullptr;
    std::unique_ptr<Bitmap> b(new Bitmap());
    const QImage part = m_impl->image.copy(r);
    b->m_impl->image = part.convertToFormat(ToQFormat(format, part.format()));
    if (b->m_impl->image.isNull())
        return nullptr;
    b->m_impl->image.setDotsPerMeterX(kDotsPerMeter96);
    b->m_impl->image.setDotsPerMeterY(kDotsPerMeter96);
    return b;
}

std::unique_ptr<Bitmap> Bitmap::Clone(PixelFormat format) const {
    return Clone(Rect(0, 0, GetWidth(), GetHeight()), format);
}

// An empty result stands for each failure: an unknown type, an empty image or a writer that gave
// up. Save depends on this.
std::vector<BYTE> Bitmap::Encode(const char* mimeType) const {
    const int index = GetEncoderClsid(mimeType);
    if (index < 0 || m_impl->image.isNull())
        return {};
    const Encoder& e = kEncoders[index];
    if (!e.qtFormat) {
        const QImage argb = m_impl->image.convertToFormat(QImage::Format_ARGB32);
        // The last argument is the row stride in pixels, not bytes, hence the division by 4. argb
        // must live until the call returns, as the writer reads straight from its memory.
        return EncodeGif(reinterpret_cast<const std::uint32_t*>(argb.constBits()), argb.width(),
                         argb.height(), int(argb.bytesPerLine() / 4));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, e.qtFormat);
    // Also fails when Qt has no writer for the format, as when the plugin for TIFF isn't
    // installed.
    if (!writer.write(m_impl->image))
        return {};
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The picture is encoded fully in memory before the file is touched. The status tells the stages
// apart: InvalidParameter for an unknown type, GenericError for failed encoding, Win32Error for
// failed writing.
Status Bitmap::Save(const std::string& path, const char* mimeType) const {
    if (GetEncoderClsid(mimeType) < 0)
        return Status::InvalidParameter;
    const std::vector<BYTE> bytes = Encode(mimeType);
    if (bytes.empty())
        return Status::GenericError;
    // Beside the file and renamed over it: a failed save keeps the old picture.
    return ReplaceFileContents(path, bytes.data(), bytes.size()) ? Status::Ok : Status::Win32Error;
}

// Compares what would be seen on the background, not the stored pixels: fully transparent red
// equals fully transparent blue, and the two formats may differ.
bool BitmapsEqualOver(const Bitmap& a, const Bitmap& b, Color background) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    auto over = [background](const QImage& img) {
        QImage flat(img.size(), QImage::Format_RGB32);
        flat.fill(QColor::fromRgba(background.GetValue()));
        QPainter p(&flat);
        p.drawImage(0, 0, img);
        return flat;
    };
    const QImage fa = over(a.impl()->image), fb = over(b.impl()->image);
    for (int y = 0; y < fa.height(); ++y)
        if (std::memcmp(fa.constScanLine(y), fb.constScanLine(y), size_t(fa.width()) * 4) != 0)
            return false;
    return true;
}

bool ColorMatrix::IsIdentity() const {
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

// The colour is a row vector R, G, B, A, 1 times the matrix, so the fifth row is a plain offset
// and the fifth column isn't used. With 0.5 in m[4][0] and an otherwise identity matrix, red 128
// becomes 0.502 + 0.5, is cut to 1 and ends as 255.
Color TransformColor(Color c, const ColorMatrix& matrix) {
    const float in[5] = {c.GetR() / 255.0f, c.GetG() / 255.0f, c.GetB() / 255.0f, c.GetA() / 255.0f, 1.0f};
    BYTE out[4];
    for (int col = 0; col < 4; ++col) {
        float v = 0;
        for (int row = 0; row < 5; ++row)
            v += in[row] * matrix.m[row][col];
        if (!(v > 0)) // NaN too
            v = 0;
        else if (v > 1)
            v = 1;
        // Adding 0.5 rounds to nearest, as the cast alone would cut off the fraction.
        out[col] = BYTE(v * 255.0f + 0.5f);
    }
    // Columns are in R, G, B, A order, but Color takes alpha first.
    return Color(out[3], out[0], out[1], out[2]);
}

} // namespace gfx

#include "platform/gfx/gradient_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/gfx/draw_counters.h"

namespace gfx {

namespace {

// A picture larger than this is worked out on a coarser grid and stretched.
constexpr std::int64_t kMaxPicturePixels = 4096 * 4096;
// What the kept pictures may hold together: every gradient of a panel full of them, and a few
// over the whole of a 4K screen, so that a repaint works none of them out again.
constexpr size_t kMaxKept = 64;
constexpr std::int64_t kMaxKeptPixels = 3 * 3840 * 2160;

struct PictureKey {
    std::uint64_t brush = 0;
    std::array<double, 6> transform{};
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

struct KeptPicture {
    PictureKey key;
    GradientPicture picture;
    std::uint64_t lastUse = 0;
};

class PictureStore {
public:
    bool Find(const PictureKey& key, const QRect& area, GradientPicture* out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (KeptPicture& k : m_kept)
            if (k.key == key && k.picture.area.contains(area)) {
                k.lastUse = ++m_clock;
                *out = k.picture;
                return true;
            }
        return false;
    }

    void Keep(const PictureKey& key, const GradientPicture& picture) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A picture that covers an older one of the same key replaces it.
        std::erase_if(m_kept, [&](const KeptPicture& k) {
            return k.key == key && picture.area.contains(k.picture.area);
        });
        m_kept.push_back({key, picture, ++m_clock});
        while (m_kept.size() > kMaxKept || (m_kept.size() > 1 && Pixels() > kMaxKeptPixels)) {
            auto oldest = std::min_element(
                m_kept.begin(), m_kept.end(),
                [](const KeptPicture& a, const KeptPicture& b) { return a.lastUse < b.lastUse; });
            m_kept.erase(oldest);
        }
    }

private:
    std::int64_t Pixels() const {
        std::int64_t n = 0;
        for (const KeptPicture& k : m_kept)
            n += std::int64_t(k.picture.image.width()) * k.picture.image.height();
        return n;
    }

    std::mutex m_mutex;
    std::vector<KeptPicture> m_kept;
    std::uint64_t m_clock = 0;
};

PictureStore& Store() {
    static PictureStore store;
    return store;
}

} // namespace

GradientPicture PathGradientPicture(const PathGradientBrush& brush, const QTransform& toDevice,
                                    const QRect& area) {
    GradientPicture picture;
    bool invertible = false;
    const QTransform inverse = toDevice.inverted(&invertible);
    if (!invertible || area.isEmpty())
        return picture;
    const PictureKey key{
        brush.Fingerprint(),
        {toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), toDevice.dx(), toDevice.dy()}};
    if (Store().Find(key, area, &picture))
        return picture;

    const std::int64_t pixels = std::int64_t(area.width()) * area.height();
    int step = 1;
    while (pixels / (std::int64_t(step) * step) > kMaxPicturePixels)
        ++step;
    const int w = (area.width() + step - 1) / step, h = (area.height() + step - 1) / step;
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull() || image.bytesPerLine() != w * 4)
        return picture;
    // Texel (i, j) at the device point area.topLeft() + ((i, j) + 0.5) * step, taken back to
    // the brush's coordinates.
    const double cx = area.x() + 0.5 * step, cy = area.y() + 0.5 * step;
    const double m[6] = {inverse.m11() * step,
                         inverse.m12() * step,
                         inverse.m21() * step,
                         inverse.m22() * step,
                         inverse.m11() * cx + inverse.m21() * cy + inverse.dx(),
                         inverse.m12() * cx + inverse.m22() * cy + inverse.dy()};
    brush.Rasterise(m, w, h, reinterpret_cast<ARGB*>(image.bits()));
    CountGradientPixels(std::uint64_t(w) * std::uint64_t(h));
    picture.image = image;
    picture.area = QRect(area.x(), area.y(), w * step, h * step);
    picture.step = step;
    Store().Keep(key, picture);
    picture.fresh = true;
    return picture;
}

} // namespace gfx

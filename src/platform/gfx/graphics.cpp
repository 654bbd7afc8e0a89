/*
 * Draws shapes, text and images through a QPainter while keeping the cost of each paint bounded.
 * Public drawing calls build a path or a text layout and hand it to Graphics::Impl, which copies
 * its own state to the painter, works out the device pixels that can change and charges them to
 * the paint's budget. Small plain shapes then go straight to Qt; long, far-reaching or crowded
 * ones are cut to the visible area or filled through a coverage mask. Transform, clip and modes
 * live in Impl's State, so setters touch no painter, and clips are held in device coordinates.
 */
#include "platform/gfx/graphics.h"

#include "platform/gfx/bitmap_impl.h"
#include "platform/gfx/coverage_mask.h"
#include "platform/gfx/draw_counters.h"
#include "platform/gfx/ellipse_cover.h"
#include "platform/gfx/gradient_pictures.h"
#include "platform/gfx/visible_geometry.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace gfx {

namespace {

// fromRgba keeps the alpha byte of the packed value; building a QColor straight from a QRgb would
// make every colour opaque.
QColor ToQColor(Color c) {
    return QColor::fromRgba(c.GetValue());
}

// The length is passed along, so a zero character inside the text does not end it.
QString ToQString(const std::u16string& s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

QPointF ToQ(PointF p) {
    return QPointF(p.X, p.Y);
}

// Walks points and type bytes in step. A curve takes three points at once: with a start at 0 and a
// curve at 1 to 3, i is 1 and last becomes 3, so the close flag is read from the curve's end point
// and the loop goes on at 4. A curve with fewer than three points left falls through to straight
// lines, which keeps the reads inside the array.
QPainterPath ToQPath(const GraphicsPath& path) {
    QPainterPath qp;
    qp.setFillRule(path.GetFillMode() == FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    const auto& pts = path.Points();
    const auto& types = path.Types();
    for (size_t i = 0; i < pts.size(); ++i) {
        const BYTE kind = types[i] & PathPointTypePathTypeMask;
        size_t last = i;
        if (kind == PathPointTypeStart) {
            qp.moveTo(ToQ(pts[i]));
        } else if (kind == PathPointTypeBezier && i + 2 < pts.size()) {
            qp.cubicTo(ToQ(pts[i]), ToQ(pts[i + 1]), ToQ(pts[i + 2]));
            last = i + 2;
        } else {
            qp.lineTo(ToQ(pts[i]));
        }
        if (types[last] & PathPointTypeCloseSubpath)
            qp.closeSubpath();
        i = last;
    }
    return qp;
}

// Where a brush is used: its coordinates reach the device through toDevice, the painter draws
// with world transform painterWorld, and only the device pixels of area can be painted.
struct BrushPlace {
    // The two transforms differ when the painter draws in device pixels, or into a layer, while
    // the brush still has to lie where the world transform puts it.
    QTransform toDevice;
    QTransform painterWorld;
    QRect area;
    std::uint64_t* work = nullptr; // what working the brush out cost, added to the paint's
};

// The work of a paint in pixels, weighted by what each kind costs against a plain fill.
constexpr std::uint64_t kMaskWeight = 8;
// Used less one below, because the callers have already charged each pixel once as a plain fill.
constexpr std::uint64_t kTextureWeight = 6; // gradients and pictures as brushes
constexpr std::uint64_t kGradientWeight = 40;
constexpr std::uint64_t kMatrixWeight = 10;
constexpr std::uint64_t kEdgeCellWeight = 24; // a cell a coverage mask's edge passes through
constexpr std::uint64_t kThinInkWeight = 4;   // a pixel along a thin line Qt draws
// What a paint may do per pixel of its target, however small its fixed budget.
constexpr std::uint64_t kBudgetPerPixel = 96;

// Turns a brush into one Qt can paint with at the given place. A Qt brush's own transform is
// applied before the painter's, so wherever the painter does not draw with toDevice, the brush
// gets toDevice times the inverse of the painter's transform; the two together then land it on the
// same device pixels.
QBrush ToQBrush(const Brush& b, const BrushPlace& place) {
    switch (b.GetType()) {
    case Brush::Type::Solid:
        return QBrush(ToQColor(static_cast<const SolidBrush&>(b).GetColor()));
    case Brush::Type::LinearGradient: {
        const auto& g = static_cast<const LinearGradientBrush&>(b);
        QLinearGradient q(ToQ(g.StartPoint()), ToQ(g.EndPoint()));
        switch (g.GetWrapMode()) {
        case WrapMode::Clamp:
            q.setSpread(QGradient::PadSpread);
            break;
        case WrapMode::Tile:
            q.setSpread(QGradient::RepeatSpread);
            break;
        default:
            q.setSpread(QGradient::ReflectSpread);
            break;
        }
        const QColor c1 = ToQColor(g.StartColor()), c2 = ToQColor(g.EndColor());
        // Without blend factors the line runs evenly from start to end colour. With them, each
        // factor says how far towards the end colour its position lies: a factor of 0.25 between
        // channel values 0 and 200 gives 50. SetBlend fills factors and positions with the same
        // count, which the shared index relies on.
        if (g.BlendFactors().empty()) {
            q.setColorAt(0, c1);
            q.setColorAt(1, c2);
        } else {
            for (size_t i = 0; i < g.BlendFactors().size(); ++i) {
                const double f = std::clamp(double(g.BlendFactors()[i]), 0.0, 1.0);
                // Mixing is done per channel on straight, unpremultiplied values, alpha among
                // them, and rounded to the nearest whole value.
                auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
                q.setColorAt(std::clamp(double(g.BlendPositions()[i]), 0.0, 1.0),
                             QColor(mix(c1.red(), c2.red()), mix(c1.green(), c2.green()),
                                    mix(c1.blue(), c2.blue()), mix(c1.alpha(), c2.alpha())));
            }
        }
        QBrush brush(q);
        if (place.toDevice != place.painterWorld)
            brush.setTransform(place.toDevice * place.painterWorld.inverted());
        if (place.work)
            *place.work +=
                std::uint64_t(place.area.width()) * std::uint64_t(place.area.height()) * (kTextureWeight - 1);
        return brush;
    }
    case Brush::Type::Texture:
        break;
    case Brush::Type::PathGradient: {
        // Worked out only over the pixels that can be painted, and kept for the next paint.
        const auto& g = static_cast<const PathGradientBrush&>(b);
        const GradientPicture picture = PathGradientPicture(g, place.toDevice, place.area);
        // Working the gradient out is charged only when this call did it; a picture kept from an
        // earlier paint costs just the texture weight below. That makes the first paint of a large
        // gradient far dearer than its repaints.
        if (picture.fresh && place.work)
            *place.work += std::uint64_t(picture.image.width()) * std::uint64_t(picture.image.height()) *
                           kGradientWeight;
        if (place.work)
            *place.work +=
                std::uint64_t(place.area.width()) * std::uint64_t(place.area.height()) * (kTextureWeight - 1);
        // No picture could be made, for instance because the transform cannot be inverted, so the
        // shape gets the surround colour as a flat fill.
        if (picture.image.isNull())
            return QBrush(ToQColor(g.GetSurroundColor()));
        QBrush q(picture.image);
        // Takes a texel to device pixels, scaled by step and moved to the picture's corner, then
        // undoes the painter's transform. With step 2 and a corner at (10, 20), texel (3, 0)
        // starts at device point (16, 20).
        q.setTransform(QTransform(picture.step, 0, 0, picture.step, picture.area.x(), picture.area.y()) *
                       place.painterWorld.inverted());
        return q;
    }
    }
    return QBrush();
}

// Relies on the numeric values of LineCap: the caps from 0x10 up are the anchors, which Qt has no
// pen cap for.
bool IsAnchor(LineCap c) {
    return int(c) >= 0x10;
}

Qt::PenCapStyle ToQCap(LineCap c) {
    switch (c) {
    case LineCap::Square:
        return Qt::SquareCap;
    case LineCap::Round:
        return Qt::RoundCap;
    default:
        return Qt::FlatCap;
    }
}

// The pen as Qt draws it; caps that Qt cannot give per end are drawn separately.
QBrush PenBrush(const Pen& pen, const BrushPlace& place) {
    // A pen's brush wins over its colour; the colour is used when the pen was made without a
    // brush.
    return pen.GetBrush() ? ToQBrush(*pen.GetBrush(), place) : QBrush(ToQColor(pen.GetColor()));
}

// With ownCaps the line ends flat here, because DrawCaps adds the end shapes afterwards; a Qt cap
// would stick out beyond them. A dashed pen takes its dash cap instead of the end cap, since Qt
// uses one cap style for every dash.
QPen ToQPen(const Pen& pen, bool ownCaps, const BrushPlace& place) {
    QPen q(PenBrush(pen, place), pen.GetWidth());
    if (pen.GetWidth() <= 0)
        q.setWidthF(0); // one device pixel
    Qt::PenCapStyle cap = ownCaps ? Qt::FlatCap : ToQCap(pen.GetEndCap());
    const auto dash = pen.GetDashPattern();
    if (!dash.empty()) {
        QList<qreal> pattern;
        for (float d : dash)
            pattern.append(qreal(d));
        // Qt wants dash and gap in pairs, so an odd pattern repeats its last length: 3, 1, 2
        // becomes 3, 1, 2, 2. Both sides count lengths in pen widths, so no scaling is needed.
        if (pattern.size() % 2)
            pattern.append(pattern.back());
        q.setDashPattern(pattern);
        q.setDashOffset(pen.GetDashOffset());
        cap = pen.GetDashCap() == DashCap::Round ? Qt::RoundCap : Qt::FlatCap;
    }
    q.setCapStyle(cap);
    switch (pen.GetLineJoin()) {
    case LineJoin::Bevel:
        q.setJoinStyle(Qt::BevelJoin);
        break;
    case LineJoin::Round:
        q.setJoinStyle(Qt::RoundJoin);
        break;
    case LineJoin::MiterClipped:
        q.setJoinStyle(Qt::SvgMiterJoin);
        break;
    default:
        q.setJoinStyle(Qt::MiterJoin);
        break;
    }
    q.setMiterLimit(pen.GetMiterLimit());
    return q;
}

// Em size in pixels of a font size in a unit, at 96 DPI.
double EmPixels(float size, Unit unit) {
    switch (unit) {
    case Unit::Point:
        return size * 96.0 / 72.0;
    case Unit::Inch:
        return size * 96.0;
    case Unit::Document:
        return size * 96.0 / 300.0;
    case Unit::Millimeter:
        return size * 96.0 / 25.4;
    default:
        return size;
    }
}

// Startup comes first because Qt fonts need a running QGuiApplication. The size is held above
// zero, as Qt does not accept a point size of 0 or less. Measuring and drawing both build their
// fonts here, which keeps measured widths in line with what is painted.
QFont ToQFont(const Font& f, bool antialias) {
    Startup();
    QFont q(QString::fromStdString(f.GetResolvedFamily()));
    // Point sizes on our 96 DPI surfaces equal pixels * 0.75.
    q.setPointSizeF(std::max(0.01, f.GetEmPixels() * 72.0 / 96.0));
    q.setBold(f.IsBold());
    q.setItalic(f.IsItalic());
    q.setUnderline((f.GetStyle() & FontStyleUnderline) != 0);
    q.setStrikeOut((f.GetStyle() & FontStyleStrikeout) != 0);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(true);
    if (!antialias)
        q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// A 96 DPI surface for measuring text without a target.
QPaintDevice* MeasureDevice() {
    static QImage* img = [] {
        auto* i = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        i->setDotsPerMeterX(kDotsPerMeter96);
        i->setDotsPerMeterY(kDotsPerMeter96);
        return i;
    }();
    return img;
}

// ---- text layout ----

struct LaidLine {
    // x and top are in world units; top is the upper edge of the line, and the baseline lies the
    // font's ascent below it.
    QString text;
    double x = 0, top = 0, width = 0;
};

struct TextLayoutResult {
    // The lines as they will be drawn, already wrapped, trimmed and placed.
    std::vector<LaidLine> lines;
    double ascent = 0, lineHeight = 0;
    RectF bounds;
    QRectF clip; // empty: no clip
    // UTF-16 units in the shown lines together, an added ellipsis counted too.
    int fitted = 0;
};

// Spaces at the end of a line count only on request, so that centred and right-aligned lines are
// placed by their visible text. A line of spaces alone has width 0 otherwise.
double LineWidth(const QFontMetricsF& fm, const QString& s, bool trailing) {
    if (trailing)
        return fm.horizontalAdvance(s);
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return fm.horizontalAdvance(s.left(n));
}

// Characters of s that fit in width; at a word boundary when words is set. The longest start
// that fits is found by doubling, then halving: measuring every shorter start in turn takes
// minutes on a long line, and halving from its whole length measures all of it many times.
QString TrimToWidth(const QFontMetricsF& fm, const QString& s, double width, bool words) {
    // The start of length fits is known to fit, and tooLong is a length that does not fit or has
    // not been tried. With 10 characters of which 6 fit, lengths 1, 2 and 4 pass and 8 fails;
    // halving then tries 6, which passes, and 7, which fails, so 6 remains. When not even one
    // character fits, the result is empty.
    qsizetype fits = 0, tooLong = 1;
    while (tooLong <= s.size() && fm.horizontalAdvance(s.left(tooLong)) <= width) {
        fits = tooLong;
        tooLong *= 2;
    }
    // Doubling can run past the end. One more than the length stands for a start that cannot be,
    // so a text of 5 that passed at 4 has tooLong cut from 8 to 6, and length 5 is still tried.
    tooLong = std::min(tooLong, s.size() + 1);
    while (tooLong - fits > 1) {
        const qsizetype mid = fits + (tooLong - fits) / 2;
        if (fm.horizontalAdvance(s.left(mid)) > width)
            tooLong = mid;
        else
            fits = mid;
    }
    qsizetype n = fits;
    // Steps back to the nearest place next to a space: "hello world" cut at 8 goes back to 6 and
    // keeps "hello " with its space. When the first word alone is too long there is no such place,
    // and the cut between characters stands. n is below the length here, so s[w] is a valid read.
    if (words && n < s.size()) {
        qsizetype w = n;
        while (w > 0 && !s[w].isSpace() && !s[w - 1].isSpace())
            --w;
        if (w > 0)
            n = w;
    }
    return s.left(n);
}

// Returns the text untouched when it fits. Otherwise the ellipsis's own width is taken off before
// trimming, so text and dots together stay within width; where the dots alone are wider than that,
// room is held at 0 rather than going negative.
QString Ellipsize(const QFontMetricsF& fm, const QString& s, double width, StringTrimming t) {
    if (fm.horizontalAdvance(s) <= width)
        return s;
    if (t == StringTrimming::EllipsisPath)
        return fm.elidedText(s, Qt::ElideMiddle, width);
    const QString dots = QString(QChar(0x2026));
    const double room = std::max(0.0, width - fm.horizontalAdvance(dots));
    return TrimToWidth(fm, s, room, t == StringTrimming::EllipsisWord) + dots;
}

// Breaks, trims and places text for both measuring and drawing, so the two agree. Lines are
// gathered until the layout's height is used up, then trimmed to its width, then placed by
// alignment. A width or height of 0 or less means no bound on that side, and fromPoint ignores
// both and aligns the text round the origin.
TextLayoutResult LayoutText(const QString& text, const QFont& font, double em, const RectF& layout,
                            bool fromPoint, const StringFormat& fmt) {
    TextLayoutResult r;
    const QFontMetricsF fm(font, MeasureDevice());
    r.ascent = fm.ascent();
    r.lineHeight = fm.lineSpacing();
    // Room of a sixth of an em is kept at each side unless the format is typographic. For a 16
    // pixel font that is about 2.67, so a layout 100 wide leaves 94.67 for text.
    const double pad = fmt.IsTypographic() ? 0.0 : em / 6.0;
    const int flags = fmt.GetFormatFlags();
    const bool trailing = (flags & StringFormatFlagsMeasureTrailingSpaces) != 0;
    const bool boundedW = !fromPoint && layout.Width > 0;
    const bool boundedH = !fromPoint && layout.Height > 0;
    const double availW = boundedW ? std::max(0.0, layout.Width - 2 * pad) : 1e9;
    const bool wrap = boundedW && !(flags & StringFormatFlagsNoWrap);

    // At most this many lines are shown; the text after them matters only to an ellipsis.
    size_t fit = SIZE_MAX;
    // With the line limit only whole lines count, otherwise one that is partly visible counts too:
    // height 50 over lines of 20 gives 2 or 3. The tiny offsets keep a rounding error in an exact
    // quotient from costing or adding a line, and the range check keeps the conversion to size_t
    // defined.
    if (boundedH && r.lineHeight > 0) {
        const double n = layout.Height / r.lineHeight;
        const double lines =
            (flags & StringFormatFlagsLineLimit) ? std::floor(n + 1e-6) : std::ceil(n - 1e-6);
        fit = lines < double(SIZE_MAX / 2) ? size_t(std::max(lines, 0.0)) : SIZE_MAX;
    }

    // Paragraphs split at line breaks, then wrapped, until the lines shown are all there; the
    // rest of the text is kept as it is (wrapped lines join back into their paragraph).
    QString norm = text;
    // The pair has to be replaced before the lone carriage return, or each Windows line break
    // would give two breaks and an empty line between them.
    norm.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    norm.replace(QChar('\r'), QChar('\n'));
    const QStringList paragraphs = norm.split(QChar('\n'));
    std::vector<QString> lines;
    QString rest;
    bool more = false;
    for (qsizetype p = 0; p < paragraphs.size() && !more; ++p) {
        const QString& para = paragraphs[p];
        // Tells whether the shown lines are complete once `used` characters of this paragraph are
        // laid out. If so, it also records whether any text is left over and gathers it in rest,
        // from this paragraph and all later ones, for the ellipsis. Setting more ends the outer
        // loop.
        auto stopAfter = [&](qsizetype used) {
            if (lines.size() < fit)
                return false;
            more = used < para.size() || p + 1 < paragraphs.size();
            rest = para.mid(used);
            for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                rest += paragraphs[q];
            return true;
        };
        // True only when fit is 0, as for a line-limited layout lower than one line; then nothing
        // is shown and all the text is left over.
        if (stopAfter(0))
            break;
        // An empty paragraph still takes up a line of its own, so blank lines in the text keep
        // their height.
        if (!wrap || para.isEmpty()) {
            lines.push_back(para);
            stopAfter(para.size());
            continue;
        }
        QTextLayout tl(para, font, MeasureDevice());
        QTextOption opt;
        // Words go to the next line whole, but a word wider than the layout is broken inside
        // rather than left sticking out.
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            // The width has to be set before the line's start and length are read, because Qt only
            // breaks the line at that point.
            line.setLineWidth(availW);
            lines.push_back(para.mid(line.textStart(), line.textLength()));
            if (stopAfter(line.textStart() + line.textLength()))
                break;
        }
        tl.endLayout();
    }

    const size_t visible = lines.size();
    const bool cutLines = more;
    const StringTrimming trim = fmt.GetTrimming();
    if (boundedW && trim != StringTrimming::None) {
        for (size_t i = 0; i < visible; ++i) {
            // The last shown line with text left over after it. The remaining text is joined on
            // below, so that an ellipsis appears even when the line itself would have fitted.
            const bool lastCut = cutLines && i + 1 == visible;
            QString s = lines[i];
            if (lastCut)
                s += (!s.isEmpty() && !s.back().isSpace() ? QStringLiteral(" ") : QString()) + rest;
            // Trailing spaces are left out of this test; wrapped lines often end in one, and it
            // must not cause trimming.
            if (!lastCut && LineWidth(fm, s, false) <= availW)
                continue;
            switch (trim) {
            case StringTrimming::Character:
                lines[i] = lastCut ? lines[i] : TrimToWidth(fm, s, availW, false);
                break;
            case StringTrimming::Word:
                lines[i] = lastCut ? lines[i] : TrimToWidth(fm, s, availW, true);
                break;
            default:
                lines[i] = Ellipsize(fm, lastCut ? s : lines[i], availW - 1e-6, trim);
                break;
            }
        }
    }
    lines.resize(visible);

    // Place the block and each line.
    const double total = double(lines.size()) * r.lineHeight;
    // Aligned round a point, the whole block moves: three lines of 20 centred on Y 100 start at
    // 70. In a rectangle without a height the text starts at the top whatever the alignment. In
    // one with a height, a block taller than it gets a negative shift: 60 in a height of 50,
    // centred, starts 5 above the rectangle.
    double top = layout.Y;
    if (fromPoint || !boundedH) {
        if (fmt.GetLineAlignment() == StringAlignment::Center && fromPoint)
            top -= total / 2;
        else if (fmt.GetLineAlignment() == StringAlignment::Far && fromPoint)
            top -= total;
    } else if (fmt.GetLineAlignment() == StringAlignment::Center) {
        top += (layout.Height - total) / 2;
    } else if (fmt.GetLineAlignment() == StringAlignment::Far) {
        top += layout.Height - total;
    }
    double minX = 1e300, maxX = -1e300;
    for (size_t i = 0; i < lines.size(); ++i) {
        LaidLine l;
        l.text = lines[i];
        l.width = LineWidth(fm, l.text, trailing);
        l.top = top + double(i) * r.lineHeight;
        const double left = layout.X;
        // In a bounded layout the line is placed between the sides, and centring needs no padding
        // as it is the same on both. Without a width, X is the point to align to: right-aligned
        // text 50 wide at X 200 with padding 2.67 starts at 147.33.
        if (boundedW) {
            switch (fmt.GetAlignment()) {
            case StringAlignment::Near:
                l.x = left + pad;
                break;
            case StringAlignment::Center:
                l.x = left + (layout.Width - l.width) / 2;
                break;
            case StringAlignment::Far:
                l.x = left + layout.Width - pad - l.width;
                break;
            }
        } else {
            switch (fmt.GetAlignment()) {
            case StringAlignment::Near:
                l.x = left + pad;
                break;
            case StringAlignment::Center:
                l.x = left - l.width / 2;
                break;
            case StringAlignment::Far:
                l.x = left - pad - l.width;
                break;
            }
        }
        // The padding belongs to the measured bounds, so a measured width is the widest line plus
        // the padding at both sides.
        minX = std::min(minX, l.x - pad);
        maxX = std::max(maxX, l.x + l.width + pad);
        r.fitted += int(l.text.size());
        r.lines.push_back(l);
    }
    if (r.lines.empty())
        r.bounds = RectF(layout.X, float(top), 0, 0);
    else
        r.bounds = RectF(float(minX), float(top), float(maxX - minX), float(total));
    // Lines that were not trimmed can be wider than the layout; the bounds reported are held to
    // the layout even so, first the left edge and then the width.
    if (boundedW && r.bounds.Width > layout.Width) {
        r.bounds.X = std::max(r.bounds.X, layout.X);
        r.bounds.Width = std::min(r.bounds.Width, layout.Width);
    }
    if (boundedH && r.bounds.Height > layout.Height)
        r.bounds.Height = layout.Height;
    // A side without a bound gets a clip ten million units long with the layout's origin in its
    // middle, which leaves the text free in that direction while the other side is still cut.
    if (!(flags & StringFormatFlagsNoClip) && !fromPoint) {
        const double w = boundedW ? layout.Width : 1e7, h = boundedH ? layout.Height : 1e7;
        r.clip = QRectF(boundedW ? layout.X : layout.X - 5e6, boundedH ? layout.Y : layout.Y - 5e6, w, h);
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------- brushes, pens, fonts, formats

LinearGradientBrush::LinearGradientBrush(PointF p1, PointF p2, Color c1, Color c2)
    : Brush(Type::LinearGradient), m_p1(p1), m_p2(p2), m_c1(c1), m_c2(c2) {}

// The modes are plain angles, measured clockwise on a surface whose Y runs down: 90 goes from top
// to bottom, and 135 starts at the top right corner.
LinearGradientBrush::LinearGradientBrush(const RectF& r, Color c1, Color c2, LinearGradientMode mode)
    : Brush(Type::LinearGradient), m_c1(c1), m_c2(c2) {
    switch (mode) {
    case LinearGradientMode::Horizontal:
        SetFromRectAngle(r, 0);
        break;
    case LinearGradientMode::Vertical:
        SetFromRectAngle(r, 90);
        break;
    case LinearGradientMode::ForwardDiagonal:
        SetFromRectAngle(r, 45);
        break;
    case LinearGradientMode::BackwardDiagonal:
        SetFromRectAngle(r, 135);
        break;
    }
}

LinearGradientBrush::LinearGradientBrush(const RectF& r, Color c1, Color c2, float angle, bool)
    : Brush(Type::LinearGradient), m_c1(c1), m_c2(c2) {
    SetFromRectAngle(r, angle);
}

// The gradient line runs through the rectangle's centre at the angle, long enough that lines
// perpendicular to it through the start and end corners bound the rectangle.
void LinearGradientBrush::SetFromRectAngle(const RectF& r, float angle) {
    // half is how far the rectangle reaches from its centre along the direction. For 100 x 50 at
    // the origin and 90 degrees it is 25, giving (50, 0) to (50, 50). At 45 degrees it is about
    // 53.03, giving (12.5, -12.5) to (87.5, 62.5), whose perpendiculars pass through two opposite
    // corners.
    const double a = angle * std::numbers::pi / 180.0;
    const double dx = std::cos(a), dy = std::sin(a);
    const double cx = r.X + r.Width / 2.0, cy = r.Y + r.Height / 2.0;
    const double half = (std::fabs(dx) * r.Width + std::fabs(dy) * r.Height) / 2.0;
    m_p1 = PointF(float(cx - dx * half), float(cy - dy * half));
    m_p2 = PointF(float(cx + dx * half), float(cy + dy * half));
}

// Copies both arrays, each of which must hold count values. A count of 0 or less empties them,
// which brings back the even run between the two colours in ToQBrush.
void LinearGradientBrush::SetBlend(const float* factors, const float* positions, int count) {
    m_blendFactors.assign(factors, factors + std::max(count, 0));
    m_blendPositions.assign(positions, positions + std::max(count, 0));
}

// The pen owns a clone, so the caller's brush need not outlive it. For a solid brush the colour is
// kept as well, so that GetColor agrees with what is drawn.
Pen::Pen(const Brush& b, float width) : m_width(width), m_brush(b.Clone()) {
    if (b.GetType() == Brush::Type::Solid)
        m_color = static_cast<const SolidBrush&>(b).GetColor();
}

// Clones the brush instead of sharing it, which the unique owner demands. A field added to the pen
// has to be added to this list and to the assignment below, or copies lose it without notice.
Pen::Pen(const Pen& o)
    : m_color(o.m_color), m_width(o.m_width), m_brush(o.m_brush ? o.m_brush->Clone() : nullptr),
      m_dashStyle(o.m_dashStyle), m_customDash(o.m_customDash), m_dashOffset(o.m_dashOffset),
      m_dashCap(o.m_dashCap), m_startCap(o.m_startCap), m_endCap(o.m_endCap), m_lineJoin(o.m_lineJoin),
      m_miterLimit(o.m_miterLimit), m_alignment(o.m_alignment) {}

Pen& Pen::operator=(const Pen& o) {
    if (this != &o) {
        // The clone is made in a temporary before this pen changes, so a failure while cloning
        // leaves it as it was. After the swap the temporary takes the old brush with it.
        Pen tmp(o);
        std::swap(m_brush, tmp.m_brush);
        m_color = o.m_color;
        m_width = o.m_width;
        m_dashStyle = o.m_dashStyle;
        m_customDash = o.m_customDash;
        m_dashOffset = o.m_dashOffset;
        m_dashCap = o.m_dashCap;
        m_startCap = o.m_startCap;
        m_endCap = o.m_endCap;
        m_lineJoin = o.m_lineJoin;
        m_miterLimit = o.m_miterLimit;
        m_alignment = o.m_alignment;
    }
    return *this;
}

// Switches the pen to the custom style, without which GetDashPattern would not look at these
// lengths.
void Pen::SetDashPattern(const float* lengths, int count) {
    m_customDash.assign(lengths, lengths + std::max(count, 0));
    m_dashStyle = DashStyle::Custom;
}

// Lengths alternate between dash and gap, in pen widths. An empty result means a solid line, and
// the drawing code tests for just that; a custom style with no lengths is therefore drawn solid.
std::vector<float> Pen::GetDashPattern() const {
    switch (m_dashStyle) {
    case DashStyle::Dash:
        return {3, 1};
    case DashStyle::Dot:
        return {1, 1};
    case DashStyle::DashDot:
        return {3, 1, 1, 1};
    case DashStyle::DashDotDot:
        return {3, 1, 1, 1, 1, 1};
    case DashStyle::Custom:
        return m_customDash;
    default:
        return {};
    }
}

// The installed family is looked up once, when the font is made, and every later use goes by the
// stored answer.
Font::Font(const CString& family, float emSize, int style, Unit unit)
    : m_family(family), m_resolved(ResolveFontFamily(family.str())), m_size(emSize), m_style(style),
      m_unit(unit) {}

float Font::GetEmPixels() const {
    return float(EmPixels(m_size, m_unit));
}

// The distance from one baseline to the next in pixels at 96 DPI, the same line height that
// LayoutText stacks lines with.
float Font::GetHeight() const {
    const QFontMetricsF fm(ToQFont(*this, true), MeasureDevice());
    return float(fm.lineSpacing());
}

// Text laid out with this format has no side padding, shows only whole lines, is not trimmed and
// is not clipped to its rectangle.
StringFormat StringFormat::GenericTypographic() {
    StringFormat f(StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
    f.m_trimming = StringTrimming::None;
    f.m_typographic = true;
    return f;
}

// ---------------------------------------------------------------- bitmap

Bitmap::Bitmap() : m_impl(std::make_unique<Impl>()) {}

// Sizes below 1 become 1, so the bitmap has an image that can be painted on. The fill is needed
// because Qt leaves a new image's memory as it finds it, and the resolution makes point-sized
// fonts come out at 96 DPI.
Bitmap::Bitmap(int width, int height) : m_impl(std::make_unique<Impl>()) {
    m_impl->image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    m_impl->image.fill(Qt::transparent);
    m_impl->image.setDotsPerMeterX(kDotsPerMeter96);
    m_impl->image.setDotsPerMeterY(kDotsPerMeter96);
}

// Defined here, where Impl is a complete type, as deleting it through the unique pointer requires.
Bitmap::~Bitmap() = default;

// Null when the file cannot be read or decoded. Whatever the file's format, pixels are converted
// to premultiplied ARGB and the file's own resolution is replaced by 96 DPI, so a loaded picture
// behaves like one made by size.
std::unique_ptr<Bitmap> Bitmap::FromFile(const std::string& path) {
    QImage img;
    if (!img.load(QString::fromStdString(path)))
        return nullptr;
    std::unique_ptr<Bitmap> b(new Bitmap());
    b->m_impl->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    b->m_impl->image.setDotsPerMeterX(kDotsPerMeter96);
    b->m_impl->image.setDotsPerMeterY(kDotsPerMeter96);
    return b;
}

// The same for an encoded picture in memory; the bytes are decoded before the call returns, and
// null data gives a null result.
std::unique_ptr<Bitmap> Bitmap::FromMemory(const BYTE* data, size_t size) {
    QImage img;
    if (!data || !img.loadFromData(data, qsizetype(size)))
        return nullptr;
    std::unique_ptr<Bitmap> b(new Bitmap());
    b->m_impl->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    b->m_impl->image.setDotsPerMeterX(kDotsPerMeter96);
    b->m_impl->image.setDotsPerMeterY(kDotsPerMeter96);
    return b;
}

int Bitmap::GetWidth() const {
    return m_impl->image.width();
}
int Bitmap::GetHeight() const {
    return m_impl->image.height();
}

// Points outside the picture read as transparent black. Stored values are premultiplied and are
// divided back by alpha here, so a faint colour may return slightly changed from what SetPixel was
// given.
Color Bitmap::GetPixel(int x, int y) const {
    if (!m_impl->image.valid(x, y))
        return Color(0, 0, 0, 0);
    return Color(ARGB(m_impl->image.pixelColor(x, y).rgba()));
}

void Bitmap::SetPixel(int x, int y, Color c) {
    if (m_impl->image.valid(x, y))
        m_impl->image.setPixelColor(x, y, ToQColor(c));
}

Status Bitmap::Save(const std::string& path) const {
    return m_impl->image.save(QString::fromStdString(path)) ? Status::Ok : Status::Win32Error;
}

// The painted image goes through a memory buffer; should Qt fail to encode it, as it does for a
// null image, the result is an empty vector.
std::vector<BYTE> Bitmap::SavePng() const {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    m_impl->image.save(&buf, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- graphics

namespace {

// Paths of more elements are filled through the layer's own coverage mask.
constexpr int kQtElements = 4096;
// Paths reaching further than this beyond what can be seen are cut down before Qt draws them.
constexpr double kFarMargin = 2048;
// Cells of a coverage mask band.
constexpr std::int64_t kMaskCells = std::int64_t(1) << 22;

// Guards the conversions to whole pixels: turning an infinite or not-a-number coordinate into an
// int is undefined.
bool Finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

bool Near(const QRectF& bounds, const QRectF& visible) {
    return visible.adjusted(-kFarMargin, -kFarMargin, kFarMargin, kFarMargin).contains(bounds);
}

// Polygons whose edges cross the rows they span many times over (long self-crossing outlines,
// dense graphs): Qt's rasterisers slow down with every crossing of a row.
bool CrowdedRows(double rows, double height) {
    return rows > 8.0 * std::max(height, 1.0) + 256;
}

// The modulo adds the edge from the last point back to the first, since a filled polygon is closed
// whether or not that point is repeated.
bool Crowded(const std::vector<QPolygonF>& polygons, double height) {
    double rows = 0;
    for (const QPolygonF& polygon : polygons)
        for (qsizetype i = 0; i < polygon.size(); ++i)
            rows += std::fabs(polygon[(i + 1) % polygon.size()].y() - polygon[i].y());
    return CrowdedRows(rows, height);
}

// The cells a coverage mask over the area visits for the polygons' edges, band by band: the rows
// of each edge inside it and the columns the edge crosses along them.
double MaskEdgeCells(const std::vector<QPolygonF>& polygons, const QRect& area, int bands) {
    const double top = area.top(), bottom = area.bottom() + 1.0, width = area.width() + 2.0;
    double cells = 0;
    for (const QPolygonF& polygon : polygons)
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const double dy = std::fabs(b.y() - a.y());
            // The part of the edge's height that lies within the area. For an edge from (0, 0) to
            // (100, 50) and an area of rows 0 to 9 it is 10, and the edge crosses 100 * 10 / 50 =
            // 20 columns there, which makes 32 cells with the two spare rows. Level edges count
            // nothing, and the test is written so that not-a-number is skipped as well.
            const double rows = std::min(std::max(a.y(), b.y()), bottom) - std::max(std::min(a.y(), b.y()), top);
            if (!(dy > 0) || !(rows > 0))
                continue;
            cells += rows + 2 + std::min(std::fabs(b.x() - a.x()) * rows / dy, width);
        }
    return cells + double(bands) * double(polygons.size());
}

// The same for a path by its points and control points, without flattening it.
bool Crowded(const QPainterPath& path, double height) {
    double rows = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!e.isMoveTo())
            rows += std::fabs(e.y - path.elementAt(i - 1).y);
    }
    return CrowdedRows(rows, height);
}

} // namespace

struct Graphics::Impl {
    // What Save copies and Restore brings back. Budget, counters and the borrowed painter's base
    // transform and clip stay outside it, so restoring a state cannot give back work already
    // spent.
    struct State {
        Matrix world;
        std::optional<QPainterPath> clip; // device coordinates; none = unclipped
        SmoothingMode smoothing = SmoothingMode::None;
        PixelOffsetMode pixelOffset = PixelOffsetMode::Default;
        TextRenderingHint textHint = TextRenderingHint::SystemDefault;
        InterpolationMode interpolation = InterpolationMode::Bilinear;
        CompositingMode compositing = CompositingMode::SourceOver;
    };

    // The painter in use, either the caller's or the one held in owned, which is set only when
    // drawing to a Bitmap.
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> owned;
    QTransform base;                      // the painter's transform when we got it
    std::optional<QPainterPath> baseClip; // the painter's clip when we got it (device)
    QRectF deviceRect;
    State st;
    // Saved states with their ids, oldest first.
    std::vector<std::pair<GraphicsState, State>> saved;
    GraphicsState nextState = 1;
    std::uint64_t budget = UINT64_MAX; // unbounded outside a paint
    std::uint64_t spent = 0;
    int paints = 0;
    // Set when the first call of a paint is refused, so that a paint counts as cut once however
    // many calls follow.
    bool cut = false;

    // False once this paint's work has passed its budget: the call then draws nothing.
    bool Spend(double units) {
        if (spent >= budget) {
            if (!cut) {
                cut = true;
                CountPaintCut();
            }
            return false;
        }
        spent += std::uint64_t(std::clamp(units, 0.0, 1e15));
        return true;
    }
    // For a call whose whole work is known before it starts: one that would pass what is left of
    // the budget draws nothing, and the paint is spent.
    bool Afford(double units) { return Fits(units) && Spend(units); }
    // The same, for work that a later call charges: it spends nothing when it fits.
    bool Fits(double units) {
        // Written as a negated comparison so that a cost that is not a number is refused. Setting
        // spent to the budget makes Spend report the cut and return false, and refuses all later
        // calls of this paint too. Outside a paint everything fits.
        if (budget != UINT64_MAX && !(spent < budget && units <= double(budget - spent))) {
            spent = budget;
            return Spend(0);
        }
        return true;
    }
    static double Pixels(const QRect& r) { return double(r.width()) * double(r.height()); }
    // The length in device pixels of a path's lines and control polygons.
    static double InkLength(const QPainterPath& p, const QTransform& t) {
        double length = 0;
        QPointF last;
        for (int i = 0; i < p.elementCount(); ++i) {
            const QPointF at = t.map(QPointF(p.elementAt(i)));
            if (!p.elementAt(i).isMoveTo())
                length += std::hypot(at.x() - last.x(), at.y() - last.y());
            last = at;
        }
        return std::isfinite(length) ? length : 1e15;
    }

    double PixelOffset() const {
        return (st.pixelOffset == PixelOffsetMode::Half || st.pixelOffset == PixelOffsetMode::HighQuality)
                   ? 0.0
                   : 0.5;
    }
    // World to device. Without half-pixel offset, pixel centres sit on whole coordinates.
    QTransform DeviceTransform(bool withOffset = true) const {
        const float* m = st.world.Elements();
        QTransform w(m[0], m[1], m[2], m[3], m[4], m[5]);
        QTransform t = w * base;
        if (withOffset && PixelOffset() != 0)
            t *= QTransform::fromTranslate(PixelOffset(), PixelOffset());
        return t;
    }
    // Brings the painter in line with the current state before something is drawn. All of it is
    // set each time, because the setters only store values and earlier drawing may have left the
    // painter with another transform, clip or mode.
    void Apply(bool withOffset = true) {
        painter->setWorldTransform(DeviceTransform(withOffset));
        const bool aa =
            st.smoothing == SmoothingMode::AntiAlias || st.smoothing == SmoothingMode::HighQuality;
        painter->setRenderHint(QPainter::Antialiasing, aa);
        painter->setRenderHint(QPainter::SmoothPixmapTransform,
                               st.interpolation != InterpolationMode::NearestNeighbor);
        painter->setCompositionMode(st.compositing == CompositingMode::SourceCopy
                                        ? QPainter::CompositionMode_Source
                                        : QPainter::CompositionMode_SourceOver);
        std::optional<QPainterPath> clip = st.clip;
        // Setting a clip on the painter replaces the one it came with, so that one is intersected
        // here each time; otherwise drawing could leave the region the painter's owner allowed.
        if (baseClip)
            clip = clip ? clip->intersected(*baseClip) : *baseClip;
        if (clip) {
            // The clip is held in device coordinates while Qt reads clip paths through the current
            // transform, so the transform is taken off while the clip is set and put back after.
            painter->setWorldTransform(QTransform());
            painter->setClipPath(*clip);
            painter->setWorldTransform(DeviceTransform(withOffset));
        } else {
            painter->setClipping(false);
        }
    }
    bool TextAntialias() const {
        return st.textHint != TextRenderingHint::SingleBitPerPixel &&
               st.textHint != TextRenderingHint::SingleBitPerPixelGridFit;
    }
    // Stands for "no clip" in the path operations of CombineClip, which need a real shape to cut
    // from or join with.
    QPainterPath Huge() const {
        QPainterPath p;
        p.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
        return p;
    }
    // A clip path as Qt's path booleans can take it: cut to a wide margin round the device, and
    // empty where its points are at no number (they crashed inside Qt, and far points only cost).
    QPainterPath TameClip(const QPainterPath& dev) const {
        // Most clips lie wholly within the margin and are returned as they are; only others are
        // flattened to polygons and cut. A piece with fewer than three points left has no area and
        // is dropped.
        const QRectF bounds = dev.controlPointRect();
        const QRectF keep = deviceRect.adjusted(-kFarMargin, -kFarMargin, kFarMargin, kFarMargin);
        if (Finite(bounds) && keep.contains(bounds))
            return dev;
        QPainterPath tame;
        tame.setFillRule(dev.fillRule());
        for (const QPolygonF& polygon : VisiblePolygons(dev, keep)) {
            if (std::any_of(polygon.begin(), polygon.end(),
                            [](QPointF q) { return !std::isfinite(q.x()) || !std::isfinite(q.y()); }))
                continue;
            const QPolygonF inside = ClipPolygon(polygon, keep);
            if (inside.size() >= 3) {
                tame.addPolygon(inside);
                tame.closeSubpath();
            }
        }
        return tame;
    }

    // Takes a path in device coordinates, so a clip stays where it was set when the world
    // transform changes later. An empty clip and no clip are different things: an empty path hides
    // everything, while an unset one hides nothing.
    void CombineClip(QPainterPath dev, CombineMode mode) {
        dev = TameClip(dev);
        dev.setFillRule(Qt::WindingFill);
        const QPainterPath cur = st.clip ? *st.clip : Huge();
        switch (mode) {
        case CombineMode::Replace:
            st.clip = dev;
            break;
        case CombineMode::Intersect:
            st.clip = cur.intersected(dev);
            break;
        case CombineMode::Union:
            // Nothing can be added to an unlimited clip, so without one the union leaves it unset.
            if (st.clip)
                st.clip = cur.united(dev);
            break;
        case CombineMode::Xor:
            st.clip = cur.united(dev).subtracted(cur.intersected(dev));
            break;
        case CombineMode::Exclude:
            st.clip = cur.subtracted(dev);
            break;
        case CombineMode::Complement:
            st.clip = dev.subtracted(cur);
            break;
        }
    }

    // The device pixels that can change: the device cut to the clip.
    QRectF VisibleRect() const {
        QRectF r = deviceRect;
        if (st.clip)
            r = r.intersected(st.clip->boundingRect());
        if (baseClip)
            r = r.intersected(baseClip->boundingRect());
        return r;
    }

    // Picks one of three ways to fill. A path of very many elements, or one that crosses its rows
    // too often, goes through FillMasked; one reaching far outside is first cut to the visible
    // area; the rest goes to Qt as it is. The work is charged before the choice, as the pixels of
    // the visible area plus the path's elements.
    void Fill(const Brush& brush, const QPainterPath& p) {
        Apply();
        const QTransform t = DeviceTransform();
        const QRectF visible = VisibleRect();
        const QRectF bounds = t.mapRect(p.controlPointRect());
        if (!Finite(bounds))
            return;
        // Two pixels are added round the bounds so that smoothed edges are not cut off. Everything
        // below is limited to this area.
        const QRect area = bounds.adjusted(-2, -2, 2, 2).intersected(visible).toAlignedRect();
        if (area.isEmpty() || !Spend(Pixels(area) + p.elementCount()))
            return;
        const bool evenOdd = p.fillRule() == Qt::OddEvenFill;
        if (p.elementCount() > kQtElements) {
            FillMasked(brush, VisiblePolygons(t.map(p), QRectF(area).adjusted(-1, -1, 1, 1)), evenOdd, area,
                       t);
            return;
        }
        if (!Near(bounds, visible)) {
            // Reaching far beyond what can be seen: only the polygons cut to it are drawn.
            const QRectF keep = visible.adjusted(-2, -2, 2, 2);
            // The visible polygons still have points outside, so each is cut to the rectangle;
            // pieces with fewer than three points cover nothing.
            std::vector<QPolygonF> cut;
            for (const QPolygonF& polygon : VisiblePolygons(t.map(p), keep)) {
                QPolygonF inside = ClipPolygon(polygon, keep);
                if (inside.size() >= 3)
                    cut.push_back(std::move(inside));
            }
            if (Crowded(cut, area.height())) {
                FillMasked(brush, cut, evenOdd, area, t);
                return;
            }
            QPainterPath cutPath;
            cutPath.setFillRule(p.fillRule());
            for (const QPolygonF& polygon : cut) {
                cutPath.addPolygon(polygon);
                cutPath.closeSubpath();
            }
            painter->setWorldTransform(QTransform());
            painter->fillPath(cutPath, ToQBrush(brush, {t, QTransform(), area, &spent}));
            return;
        }
        const QPainterPath device = t.map(p);
        if (Crowded(device, bounds.height())) {
            FillMasked(brush, VisiblePolygons(device, QRectF(area).adjusted(-1, -1, 1, 1)), evenOdd, area, t);
            return;
        }
        painter->fillPath(p, ToQBrush(brush, {t, t, area, &spent}));
    }

    // A fill through the layer's own coverage mask, band by band: the work is the edges inside
    // the area and the area's pixels, where Qt's rasterisers slow down with every crossing of a
    // long self-crossing outline.
    void FillMasked(const Brush& brush, const std::vector<QPolygonF>& polygons, bool evenOdd,
                    const QRect& area, const QTransform& toDevice) {
        // Splits the area into bands so that a mask never holds many more than kMaskCells cells.
        // At a width of 1000 a band has 4194304 / 1002 = 4185 rows, so an area 5000 high takes
        // two. The whole cost is checked before the first band, which means a fill is either drawn
        // completely or not at all.
        const bool antialias =
            st.smoothing == SmoothingMode::AntiAlias || st.smoothing == SmoothingMode::HighQuality;
        const int w = area.width();
        const int bandRows = std::max(1, int(kMaskCells / (std::int64_t(w) + 2)));
        const int bands = (area.height() + bandRows - 1) / bandRows;
        if (!Afford(Pixels(area) * double(kMaskWeight - 1) +
                    MaskEdgeCells(polygons, area, bands) * double(kEdgeCellWeight)))
            return;
        for (int y = area.top(); y <= area.bottom(); y += bandRows) {
            const int h = std::min(bandRows, area.bottom() + 1 - y);
            CoverageMask mask(area.x(), y, w, h);
            // Every edge is given to every band's mask, the closing edge too; MaskEdgeCells counts
            // polygons once per band for that reason.
            for (const QPolygonF& polygon : polygons)
                for (qsizetype i = 0; i < polygon.size(); ++i) {
                    const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
                    mask.AddEdge(a.x(), a.y(), b.x(), b.y());
                }
            const std::vector<std::uint8_t> cover = mask.Resolve(evenOdd, antialias);
            CountMaskPixels(std::uint64_t(w) * std::uint64_t(h));
            const QRect band(area.x(), y, w, h);
            Composite(CoveredLayer(brush, toDevice, band, cover), band, cover);
        }
    }

    // Many equal ellipses in one solid colour, upright, through a layer that goes onto the target
    // once: small ones are stamped from a picture of one drawn at its place within a pixel (to a
    // 64th) over what the layer holds, larger ones summed row by row as transmittances. Over-
    // compositing is associative, so either gives what filling them one after another gives.
    // False when the case does not fit.
    bool FillManyEllipses(const Brush& brush, const PointF* centres, int count, float w, float h) {
        constexpr double kMaxStampSide = 8;
        const QTransform t = DeviceTransform();
        const double dw = std::fabs(double(w) * t.m11()), dh = std::fabs(double(h) * t.m22());
        // Fewer than 64 are not worth a layer. A rotated or skewed transform is refused because
        // one upright stamp or span shape must serve for all, and only source-over compositing may
        // be gathered in a layer first.
        if (count < 64 || brush.GetType() != Brush::Type::Solid ||
            st.compositing != CompositingMode::SourceOver || t.m12() != 0 || t.m21() != 0 ||
            !(dw > 0 && dh > 0 && std::isfinite(dw) && std::isfinite(dh)))
            return false;
        Apply();
        // Device top-left corners of the ellipses, and the area they can paint.
        std::vector<QPointF> corners;
        corners.reserve(size_t(count));
        QRectF reach;
        for (int i = 0; i < count; ++i) {
            const QPointF a = t.map(QPointF(centres[i].X - w / 2.0, centres[i].Y - h / 2.0));
            const QPointF b = t.map(QPointF(centres[i].X + w / 2.0, centres[i].Y + h / 2.0));
            // The smaller of both mapped corners is taken because a mirroring transform swaps left
            // with right or top with bottom.
            const QRectF one(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QSizeF(dw, dh));
            if (!Finite(one))
                continue;
            corners.push_back(one.topLeft());
            reach = reach.isNull() ? one : reach.united(one);
        }
        const QRect area = reach.adjusted(-2, -2, 2, 2).intersected(VisibleRect()).toAlignedRect();
        // Each small dot is stamped pixel by pixel, each larger one summed row by row.
        const double perDot = dw <= kMaxStampSide && dh <= kMaxStampSide
                                  ? std::pow(std::ceil(std::max(dw, dh)) + 3, 2)
                                  : std::min(dh, double(area.height())) + 1;
        if (area.isEmpty() ||
            !Afford(Pixels(area) * kMaskWeight + double(corners.size()) * perDot * double(kMaskWeight)))
            return true;
        const bool antialias =
            st.smoothing == SmoothingMode::AntiAlias || st.smoothing == SmoothingMode::HighQuality;
        const Color colour = static_cast<const SolidBrush&>(brush).GetColor();
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            return false;
        if (dw <= kMaxStampSide && dh <= kMaxStampSide) {
            layer.fill(Qt::transparent);
            StampEllipses(layer, area, corners, dw, dh, colour, antialias);
        } else {
            EllipseCover cover(area.x(), area.y(), area.width(), area.height(), colour.GetA() / 255.0,
                               antialias);
            for (const QPointF& c : corners)
                cover.Add(c.x() + dw / 2, c.y() + dh / 2, dw / 2, dh / 2);
            const std::vector<std::uint8_t> alpha = cover.Resolve();
            // Resolve gives alpha alone. The layer is premultiplied, so each colour part is scaled
            // by it: red 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
            const QRgb opaque = qRgba(colour.GetR(), colour.GetG(), colour.GetB(), 255);
            for (int y = 0; y < area.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
                for (int x = 0; x < area.width(); ++x) {
                    const unsigned k = alpha[size_t(y) * size_t(area.width()) + size_t(x)];
                    auto part = [k](unsigned v) { return int((v * k + 127) / 255); };
                    line[x] = qRgba(part(qRed(opaque)), part(qGreen(opaque)), part(qBlue(opaque)), int(k));
                }
            }
        }
        CountMaskPixels(std::uint64_t(area.width()) * std::uint64_t(area.height()));
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The layer is already in device pixels and is drawn without a transform; the clip set by
        // Apply still holds, so nothing outside it changes.
        painter->drawImage(area.topLeft(), layer);
        painter->restore();
        return true;
    }

    static void StampEllipses(QImage& layer, const QRect& area, const std::vector<QPointF>& corners,
                              double dw, double dh, Color colour, bool antialias) {
        constexpr int kPhases = 64;
        // Room for the ellipse, an empty pixel before it, and the shift within a pixel. A dot 5
        // wide gets a side of 8, and at the largest shift it ends at 1 + 63/64 + 5, just under 7.
        const int side = int(std::ceil(std::max(dw, dh))) + 3;
        std::vector<QImage> stamps(kPhases * kPhases);
        // Draws a stamp the first time its shift is needed. There are 64 x 64 possible shifts, but
        // images exist only for those that occur, and equal shifts share one.
        auto stamp = [&](int px, int py) -> const QImage& {
            QImage& s = stamps[size_t(py * kPhases + px)];
            if (s.isNull()) {
                s = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
                s.fill(Qt::transparent);
                QPainter sp(&s);
                sp.setRenderHint(QPainter::Antialiasing, antialias);
                QPainterPath e;
                e.addEllipse(QRectF(1 + double(px) / kPhases, 1 + double(py) / kPhases, dw, dh));
                sp.fillPath(e, ToQColor(colour));
            }
            return s;
        };
        for (const QPointF& c : corners) {
            // Leaves out dots beyond the area while their coordinates are still doubles;
            // converting a very distant one to int would overflow.
            if (c.x() + side < area.left() || c.x() > area.right() + 1 || c.y() + side < area.top() ||
                c.y() > area.bottom() + 1)
                continue;
            const double fx = std::floor(c.x()), fy = std::floor(c.y());
            // The stamp keeps an empty pixel before the ellipse, hence the extra 1. A corner at
            // 10.3 puts the stamp at pixel 9 with shift int(0.3 * 64) = 19, so the ellipse starts
            // at about 10.297.
            const int x0 = int(fx) - 1 - area.x(), y0 = int(fy) - 1 - area.y();
            if (x0 >= area.width() || y0 >= area.height() || x0 + side <= 0 || y0 + side <= 0)
                continue;
            // A corner a hair below a whole number can have a fraction that rounds to 1, which
            // would give shift 64 and run past the table; the minimum holds it at 63.
            const QImage& s = stamp(std::min(kPhases - 1, int((c.x() - fx) * kPhases)),
                                    std::min(kPhases - 1, int((c.y() - fy) * kPhases)));
            for (int sy = std::max(0, -y0); sy < side && y0 + sy < area.height(); ++sy) {
                const auto* from = reinterpret_cast<const QRgb*>(s.constScanLine(sy));
                auto* to = reinterpret_cast<QRgb*>(layer.scanLine(y0 + sy));
                for (int sx = std::max(0, -x0); sx < side && x0 + sx < area.width(); ++sx) {
                    const QRgb src = from[sx];
                    const unsigned a = qAlpha(src);
                    if (a == 0)
                        continue;
                    QRgb& dst = to[x0 + sx];
                    if (a == 255) {
                        dst = src;
                        continue;
                    }
                    // Source-over for premultiplied parts: the new value plus what the new alpha
                    // lets through of the old one. With alpha 128 an old 200 leaves (25400 + 127)
                    // / 255 = 100. Stamps are laid in the order of the centres.
                    auto over = [a](unsigned s, unsigned d) { return s + (d * (255 - a) + 127) / 255; };
                    dst = qRgba(int(over(qRed(src), qRed(dst))), int(over(qGreen(src), qGreen(dst))),
                                int(over(qBlue(src), qBlue(dst))), int(over(a, qAlpha(dst))));
                }
            }
        }
    }

    // The brush over a band of device pixels, each weighted by its coverage (premultiplied).
    static QImage CoveredLayer(const Brush& brush, const QTransform& toDevice, const QRect& band,
                               const std::vector<std::uint8_t>& cover) {
        QImage layer(band.size(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            return layer;
        auto weigh = [](QRgb c, unsigned k) {
            auto part = [k](unsigned v) { return (v * k + 127) / 255; };
            return qRgba(int(part(qRed(c))), int(part(qGreen(c))), int(part(qBlue(c))), int(part(qAlpha(c))));
        };
        const bool solid = brush.GetType() == Brush::Type::Solid;
        const QRgb colour =
            solid ? qPremultiply(QRgb(static_cast<const SolidBrush&>(brush).GetColor().GetValue())) : 0;
        if (!solid) {
            layer.fill(Qt::transparent);
            QPainter lp(&layer);
            // Source mode stores the brush's pixels as they are. The translation passed with the
            // brush moves it so that layer pixel (0, 0) shows what belongs at the band's top left
            // corner.
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            lp.fillRect(layer.rect(),
                        ToQBrush(brush, {toDevice, QTransform::fromTranslate(band.x(), band.y()), band}));
        }
        for (int y = 0; y < band.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
            const std::uint8_t* k = cover.data() + size_t(y) * size_t(band.width());
            for (int x = 0; x < band.width(); ++x) {
                const QRgb c = solid ? colour : line[x];
                line[x] = k[x] == 255 ? c : k[x] == 0 ? 0 : weigh(c, k[x]);
            }
        }
        return layer;
    }

    void Composite(const QImage& layer, const QRect& band, const std::vector<std::uint8_t>& cover) {
        if (layer.isNull())
            return;
        painter->save();
        painter->setWorldTransform(QTransform());
        if (st.compositing == CompositingMode::SourceCopy) {
            // The shape's pixels take the brush's colours: what was under it goes by its coverage,
            // then the layer is added.
            QImage cut(band.size(), QImage::Format_ARGB32_Premultiplied);
            // Pixels with the coverage as alpha and no colour. DestinationOut then leaves 1 -
            // coverage of what was there, and Plus adds the layer: full coverage replaces a pixel,
            // none leaves it alone, and edges come out as a mix of both.
            for (int y = 0; y < band.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(cut.scanLine(y));
                for (int x = 0; x < band.width(); ++x)
                    line[x] = QRgb(cover[size_t(y) * size_t(band.width()) + size_t(x)]) << 24;
            }
            painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter->drawImage(band.topLeft(), cut);
            painter->setCompositionMode(QPainter::CompositionMode_Plus);
        } else {
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter->drawImage(band.topLeft(), layer);
        painter->restore();
    }

    // Strokes a path; caps that differ per end or anchors are drawn as shapes of their own.
    void Stroke(const Pen& pen, const GraphicsPath& path, bool closedShape) {
        const QPainterPath qp = ToQPath(path);
        const bool ownCaps = !closedShape && (pen.GetStartCap() != pen.GetEndCap() ||
                                              IsAnchor(pen.GetStartCap()) || IsAnchor(pen.GetEndCap()));
        Apply();
        const QTransform t = DeviceTransform();
        const QRectF visible = VisibleRect();
        // The root of the determinant is the average scale of the transform, used to judge the
        // pen's width in device pixels; under uneven scaling it is an estimate.
        const double scale = std::sqrt(std::fabs(t.determinant()));
        const bool inset = pen.GetAlignment() == PenAlignment::Inset && closedShape && pen.GetWidth() > 0;
        const double width = pen.GetWidth() > 0 ? double(pen.GetWidth()) * scale * (inset ? 2 : 1) : 1.0;
        const bool mitred =
            pen.GetLineJoin() == LineJoin::Miter || pen.GetLineJoin() == LineJoin::MiterClipped;
        // How far from the path the pen can paint: mitred joins, square caps and anchors.
        const double reach =
            std::max(width, 1.0) * ((mitred ? std::max(double(pen.GetMiterLimit()), 1.0) : 1.0) / 2 + 2.5) +
            2;
        // For a width of 4 and a mitre limit of 10 the reach is 4 * (5 + 2.5) + 2 = 32 pixels;
        // without mitres it is 14.
        const QRectF bounds = t.mapRect(qp.controlPointRect());
        if (!Finite(bounds) || !std::isfinite(reach))
            return;
        // A path may lie outside the visible area while its wide pen still paints into it, so the
        // test for nothing to draw uses the bounds grown by the reach.
        const QRectF painted = bounds.adjusted(-reach, -reach, reach, reach);
        const QRect area = painted.intersected(visible).toAlignedRect();
        if (area.isEmpty() ||
            !Spend(std::min(Pixels(area), InkLength(qp, t) * std::max(width, 1.0)) + qp.elementCount() + 64))
            return;
        const BrushPlace place{t, t, area, &spent};
        if (inset) {
            // Inset pens stay inside the shape: stroke twice as wide, clipped to the shape.
            Pen wide(pen);
            wide.SetWidth(pen.GetWidth() * 2);
            painter->save();
            // The clip is added to the one already set, and restore takes it off again. The outer
            // half of the doubled stroke falls outside the shape and is cut away, leaving the
            // asked width inside.
            painter->setClipPath(qp, Qt::IntersectClip);
            painter->strokePath(qp, ToQPen(wide, false, place));
            painter->restore();
            return;
        }
        // Qt's lines, thin or wide, slow down with every crossing of a row.
        const bool qtStroke = Near(painted, visible) && qp.elementCount() <= kQtElements &&
                              !Crowded(t.map(qp), bounds.height());
        if (qtStroke)
            painter->strokePath(qp, ToQPen(pen, ownCaps, place));
        else
            StrokeVisibleParts(pen, path, ownCaps, t, visible.adjusted(-reach, -reach, reach, reach), width,
                               place);
        if (ownCaps)
            DrawCaps(pen, path, place);
    }

    // Only what the pen can paint inside the visible area is stroked, dashed here, so the work
    // follows what can be seen; wide pens are filled through Fill as outlines.
    void StrokeVisibleParts(const Pen& pen, const GraphicsPath& path, bool ownCaps, const QTransform& t,
                            const QRectF& reachable, double width, const BrushPlace& place) {
        // Parts are cut in the path's own coordinates, so the visible area has to be brought back
        // there; with a transform that has no inverse nothing is drawn.
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (!invertible)
            return;
        const double scale = std::sqrt(std::fabs(t.determinant()));
        std::vector<double> dashes;
        double phase = 0;
        std::vector<float> pattern = pen.GetDashPattern();
        if (!pattern.empty()) {
            if (pattern.size() % 2)
                pattern.push_back(pattern.back());
            // Dash lengths are in pen widths: for width 2 the pattern 3, 1 gives 6 and 2 units
            // with a period of 8. A pen without width is one device pixel, which is 1 / scale
            // units.
            const double unit = pen.GetWidth() > 0 ? double(pen.GetWidth()) : 1 / scale;
            double period = 0;
            for (float d : pattern)
                period += std::max(0.0, double(d)) * unit;
            // A pattern that repeats within two pixels cannot be told from a solid line.
            if (std::isfinite(period) && period * scale >= 2) {
                for (float d : pattern)
                    dashes.push_back(std::max(0.0, double(d)) * unit);
                phase = double(pen.GetDashOffset()) * unit;
                if (!std::isfinite(phase))
                    phase = 0;
            }
        }
        // Device pixel columns in the path's units, where the transform keeps columns upright.
        const double column = t.m12() == 0 && t.m21() == 0 && t.m11() != 0 ? 1 / std::fabs(t.m11()) : 0;
        // What the pen has to cover is known from the undashed parts before any dash is made:
        // a pattern of a pixel or two along a scribble reaching the window thousands of times
        // would otherwise be millions of dashes.
        const QRectF region = back.mapRect(reachable);
        const QPainterPath solidParts = StrokeParts(path, region, {}, 0, 0.25 / scale, column);
        // Thin lines Qt draws cost what they cover; thin ones crossing the rows many times over
        // cost its rasteriser at every crossing, so they and wide ones are outlined and filled
        // through the coverage mask, whose cells run along both sides. What the paint cannot
        // afford is neither dashed nor outlined: a pattern of a pixel or two along a scribble
        // over the window would be millions of dashes.
        const double ink = InkLength(solidParts, t);
        const bool thin = width <= 1;
        const bool masked = !thin || Crowded(t.map(solidParts), reachable.height());
        if (!Fits(masked ? 2 * ink * double(kEdgeCellWeight) : ink * double(kThinInkWeight)))
            return;
        const QPainterPath parts =
            dashes.empty() ? solidParts : StrokeParts(path, region, dashes, phase, 0.25 / scale, column);
        Pen solid(pen);
        // The dashes are already cut into the parts as separate lines; with the pen's own style Qt
        // would dash each of them again.
        solid.SetDashStyle(DashStyle::Solid);
        QPen qpen = ToQPen(solid, ownCaps, place);
        if (!dashes.empty())
            qpen.setCapStyle(pen.GetDashCap() == DashCap::Round ? Qt::RoundCap : Qt::FlatCap);
        // Qt strokes thin, uncrowded parts directly; the parts are still in the path's
        // coordinates, as the painter expects.
        if (!masked) {
            painter->strokePath(parts, qpen);
            return;
        }
        if (thin) {
            // Outlined in device pixels, a pixel wide at most, with no mitred spikes at its turns
            // (Qt draws thin lines without joins).
            const bool antialias =
                st.smoothing == SmoothingMode::AntiAlias || st.smoothing == SmoothingMode::HighQuality;
            QPainterPathStroker stroker(qpen);
            stroker.setWidth(antialias ? width : 1.0);
            stroker.setJoinStyle(Qt::BevelJoin);
            const QPainterPath outline = stroker.createStroke(t.map(parts));
            const QRect area = outline.controlPointRect().intersected(VisibleRect()).toAlignedRect();
            if (area.isEmpty())
                return;
            const SolidBrush colour(pen.GetColor());
            // False asks for the winding rule: an outline overlaps itself where the line crosses
            // itself, and under the even-odd rule those places would become holes.
            FillMasked(pen.GetBrush() ? *pen.GetBrush() : colour,
                       VisiblePolygons(outline, QRectF(area).adjusted(-1, -1, 1, 1)), false, area, t);
            return;
        }
        // Outlined in the path's coordinates, so an uneven scale widens the pen by direction as it
        // would a pen of Qt's. Fill then charges the outline and chooses its way by the outline's
        // own size and crossings.
        QPainterPathStroker stroker(qpen);
        const QPainterPath outline = stroker.createStroke(parts);
        if (pen.GetBrush())
            Fill(*pen.GetBrush(), outline);
        else
            Fill(SolidBrush(pen.GetColor()), outline);
    }

    void DrawCaps(const Pen& pen, const GraphicsPath& path, const BrushPlace& place) {
        GraphicsPath flat(path);
        // Curves become short lines first, so the point next to an end gives the direction the
        // line has there.
        flat.Flatten(nullptr, 0.1f);
        const auto& pts = flat.Points();
        const auto& types = flat.Types();
        const QBrush brush = PenBrush(pen, place);
        const double w = std::max(pen.GetWidth(), 1.0f);
        size_t start = 0;
        while (start < pts.size()) {
            size_t end = start + 1;
            // Finds where the next figure starts; the points from start up to, not including, end
            // form one figure. A closed figure has no ends and gets no caps, nor does a single
            // point, which has no direction.
            while (end < pts.size() && (types[end] & PathPointTypePathTypeMask) != PathPointTypeStart)
                ++end;
            if (end - start >= 2 && !(types[end - 1] & PathPointTypeCloseSubpath)) {
                // The second point is the neighbour further in, which makes each cap point
                // outwards from its own end.
                DrawCap(pen.GetStartCap(), pts[start], pts[start + 1], w, brush);
                DrawCap(pen.GetEndCap(), pts[end - 1], pts[end - 2], w, brush);
            }
            start = end;
        }
    }

    // A cap at point p of a line coming from q.
    void DrawCap(LineCap cap, PointF p, PointF q, double w, const QBrush& brush) {
        double dx = p.X - q.X, dy = p.Y - q.Y;
        // Two equal points give no direction, and dividing by their distance would spoil the
        // shape, so no cap is drawn.
        const double len = std::hypot(dx, dy);
        if (len == 0)
            return;
        dx /= len;
        dy /= len;
        // (dx, dy) points outwards along the line and (nx, ny) across it, both of length 1. For a
        // line from (0, 0) to (10, 0) of width 4 they are (1, 0) and (0, 1), and the arrow anchor
        // has its corners at (10, 0), (2, 4) and (2, -4).
        const double nx = -dy, ny = dx;
        QPainterPath s;
        auto poly = [&](std::initializer_list<QPointF> ps) {
            QPolygonF pg(ps);
            s.addPolygon(pg);
            s.closeSubpath();
        };
        const double h = w / 2;
        switch (cap) {
        case LineCap::Square:
            poly({{p.X + nx * h, p.Y + ny * h},
                  {p.X + nx * h + dx * h, p.Y + ny * h + dy * h},
                  {p.X - nx * h + dx * h, p.Y - ny * h + dy * h},
                  {p.X - nx * h, p.Y - ny * h}});
            break;
        case LineCap::Round:
            s.addEllipse(QPointF(p.X, p.Y), h, h);
            break;
        case LineCap::Triangle:
            poly({{p.X + nx * h, p.Y + ny * h}, {p.X + dx * h, p.Y + dy * h}, {p.X - nx * h, p.Y - ny * h}});
            break;
        case LineCap::SquareAnchor:
            poly({{p.X + (nx + dx) * w, p.Y + (ny + dy) * w},
                  {p.X + (-nx + dx) * w, p.Y + (-ny + dy) * w},
                  {p.X + (-nx - dx) * w, p.Y + (-ny - dy) * w},
                  {p.X + (nx - dx) * w, p.Y + (ny - dy) * w}});
            break;
        case LineCap::RoundAnchor:
            s.addEllipse(QPointF(p.X, p.Y), w, w);
            break;
        case LineCap::DiamondAnchor:
            poly({{p.X + dx * w, p.Y + dy * w},
                  {p.X + nx * w, p.Y + ny * w},
                  {p.X - dx * w, p.Y - dy * w},
                  {p.X - nx * w, p.Y - ny * w}});
            break;
        case LineCap::ArrowAnchor:
            // Tip at the end point, two pen widths long and wide.
            poly({{p.X, p.Y},
                  {p.X - dx * 2 * w + nx * w, p.Y - dy * 2 * w + ny * w},
                  {p.X - dx * 2 * w - nx * w, p.Y - dy * 2 * w - ny * w}});
            break;
        default:
            return;
        }
        painter->fillPath(s, brush);
    }

    void Text(const QString& text, const Font& font, const RectF& layout, bool fromPoint,
              const StringFormat* format, const Brush& brush) {
        // Asks whether the paint is already spent before any layout is done, since laying out a
        // long text is itself costly.
        if (!Spend(0))
            return;
        const StringFormat fmt = format ? *format : StringFormat();
        const QFont qf = ToQFont(font, TextAntialias());
        const TextLayoutResult lr = LayoutText(text, qf, font.GetEmPixels(), layout, fromPoint, fmt);
        // Text is drawn without the half-pixel offset, and the transform used for its brush and
        // its visible area must leave it out as well.
        Apply(false);
        const QTransform t = DeviceTransform(false);
        const QRectF visible = VisibleRect();
        bool invertible = false;
        const QRectF seen = t.inverted(&invertible).mapRect(visible);
        // What the text can cover: its glyphs' squares, no more than the part of it that shows.
        const double em = font.GetEmPixels() * std::sqrt(std::fabs(t.determinant()));
        const QRect shown = t.mapRect(QRectF(lr.bounds.X, lr.bounds.Y, lr.bounds.Width, lr.bounds.Height))
                                .intersected(visible)
                                .toAlignedRect();
        // Charged as the smaller of the pixels the text block shows on and an em square per
        // character, so that a short word in a wide layout is not billed for the empty space.
        if (!Spend(std::min(Pixels(shown), double(text.size()) * em * em) + 64))
            return;
        painter->save();
        if (!lr.clip.isEmpty())
            painter->setClipRect(lr.clip, Qt::IntersectClip);
        painter->setFont(qf);
        // Qt draws glyphs with the pen, so a gradient for text has to be the pen's brush.
        painter->setPen(QPen(ToQBrush(brush, {t, t, visible.toAlignedRect(), &spent}), 0));
        // Lines wholly above or below what can be seen are not drawn.
        for (const LaidLine& l : lr.lines)
            if (!invertible || (l.top < seen.bottom() && l.top + lr.lineHeight > seen.top()))
                painter->drawText(QPointF(l.x, l.top + lr.ascent), l.text);
        painter->restore();
    }
};

// Draws on the bitmap's own image, so the bitmap must outlive this object. The device's size is
// read once, here.
Graphics::Graphics(Bitmap* target) : m_impl(std::make_unique<Impl>()) {
    Startup();
    m_impl->owned = std::make_unique<QPainter>(&target->impl()->image);
    m_impl->painter = m_impl->owned.get();
    m_impl->deviceRect = QRectF(0, 0, target->GetWidth(), target->GetHeight());
}

// Borrows a painter that its owner has already begun and that must outlive this object. save here
// pairs with restore in the destructor, which gives the painter back as it came. Its transform and
// clip are read now because Apply overwrites both.
Graphics::Graphics(QPainter* painter) : m_impl(std::make_unique<Impl>()) {
    m_impl->painter = painter;
    painter->save();
    m_impl->base = painter->worldTransform();
    if (painter->hasClipping()) {
        // The painter's clip in device coordinates.
        m_impl->baseClip = painter->clipPath() * painter->worldTransform();
    }
    if (painter->device())
        m_impl->deviceRect = QRectF(0, 0, painter->device()->width(), painter->device()->height());
}

// An owned painter ends when Impl is destroyed; only a borrowed one has a saved state to put back.
Graphics::~Graphics() {
    if (!m_impl->owned)
        m_impl->painter->restore();
}

// Calls may nest, and only the outermost one sets the budget and clears the counters. A target of
// 1000 x 800 allows at least 800000 * 96 = 76.8 million units, however small the budget passed in.
void Graphics::BeginPaint(std::uint64_t budget) {
    // A paint inside a paint is part of it.
    if (m_impl->paints++ > 0)
        return;
    // A larger target may take more: a few dozen fills of every pixel, a sunburst over all of it
    // worked out afresh among them.
    m_impl->budget = std::max(budget, std::uint64_t(Impl::Pixels(m_impl->deviceRect.toAlignedRect())) *
                                          kBudgetPerPixel);
    m_impl->spent = 0;
    m_impl->cut = false;
}

bool Graphics::IsPaintSpent() const {
    return m_impl->spent >= m_impl->budget;
}

// Must be matched to BeginPaint; a call too many is ignored. When the outermost paint ends,
// drawing becomes unlimited again and IsPaintSpent goes back to false.
void Graphics::EndPaint() {
    if (m_impl->paints == 0 || --m_impl->paints > 0)
        return;
    m_impl->budget = UINT64_MAX;
    m_impl->spent = 0;
}

// Holds a paint open for the length of a C++ scope, so that an early return or an exception still
// ends it. It keeps a reference, so the Graphics must outlive it.
PaintScope::PaintScope(Graphics& g) : m_g(g) {
    m_g.BeginPaint();
}

PaintScope::~PaintScope() {
    m_g.EndPaint();
}

// Changes made directly on this painter last only until the next drawing call here, whose Apply
// sets transform, clip, hints and composition mode anew.
QPainter* Graphics::GetPainter() const {
    return m_impl->painter;
}

// Default and high speed are stored as None, so the getter returns None after either; the drawing
// code then has just the two smoothing modes to test for.
void Graphics::SetSmoothingMode(SmoothingMode m) {
    m_impl->st.smoothing =
        (m == SmoothingMode::Default || m == SmoothingMode::HighSpeed) ? SmoothingMode::None : m;
}
SmoothingMode Graphics::GetSmoothingMode() const {
    return m_impl->st.smoothing;
}
void Graphics::SetPixelOffsetMode(PixelOffsetMode m) {
    m_impl->st.pixelOffset = m;
}
PixelOffsetMode Graphics::GetPixelOffsetMode() const {
    return m_impl->st.pixelOffset;
}
void Graphics::SetTextRenderingHint(TextRenderingHint h) {
    m_impl->st.textHint = h;
}
TextRenderingHint Graphics::GetTextRenderingHint() const {
    return m_impl->st.textHint;
}
void Graphics::SetInterpolationMode(InterpolationMode m) {
    m_impl->st.interpolation = m;
}
InterpolationMode Graphics::GetInterpolationMode() const {
    return m_impl->st.interpolation;
}
void Graphics::SetCompositingMode(CompositingMode m) {
    m_impl->st.compositing = m;
}
CompositingMode Graphics::GetCompositingMode() const {
    return m_impl->st.compositing;
}

// The transform is only stored; the next drawing call passes it to the painter. A clip set earlier
// is in device coordinates and does not move with it.
void Graphics::SetTransform(const Matrix& m) {
    m_impl->st.world = m;
}
Matrix Graphics::GetTransform() const {
    return m_impl->st.world;
}
void Graphics::ResetTransform() {
    m_impl->st.world.Reset();
}
void Graphics::MultiplyTransform(const Matrix& m, MatrixOrder order) {
    m_impl->st.world.Multiply(m, order);
}
void Graphics::TranslateTransform(float dx, float dy, MatrixOrder order) {
    m_impl->st.world.Translate(dx, dy, order);
}
void Graphics::ScaleTransform(float sx, float sy, MatrixOrder order) {
    m_impl->st.world.Scale(sx, sy, order);
}
void Graphics::RotateTransform(float angle, MatrixOrder order) {
    m_impl->st.world.Rotate(angle, order);
}

void Graphics::SetClip(const RectF& r, CombineMode mode) {
    GraphicsPath p;
    p.AddRectangle(r);
    SetClip(p, mode);
}

// The path goes to device coordinates by the transform in force now, the half-pixel offset
// included, so clip edges line up with shapes filled under the same transform.
void Graphics::SetClip(const GraphicsPath& p, CombineMode mode) {
    m_impl->CombineClip(m_impl->DeviceTransform().map(ToQPath(p)), mode);
}

void Graphics::ResetClip() {
    m_impl->st.clip.reset();
}

// Having no clip at all is not an empty clip, so this is false after ResetClip.
bool Graphics::IsClipEmpty() const {
    return m_impl->st.clip && m_impl->st.clip->isEmpty();
}

// The box of the clip within the device, taken back to world coordinates; under a rotation that is
// a box round the turned rectangle, larger than the clip itself. A transform without an inverse
// gives an empty rectangle.
RectF Graphics::GetClipBounds() const {
    QRectF dev = m_impl->deviceRect;
    if (m_impl->st.clip)
        dev = m_impl->st.clip->boundingRect().intersected(dev);
    bool ok = false;
    const QTransform inv = m_impl->DeviceTransform().inverted(&ok);
    if (!ok)
        return RectF();
    const QRectF w = inv.mapRect(dev);
    return RectF(float(w.x()), float(w.y()), float(w.width()), float(w.height()));
}

// Tests one point against the device and the clip's real outline, not its bounding box.
bool Graphics::IsVisible(float x, float y) const {
    const QPointF d = m_impl->DeviceTransform().map(QPointF(x, y));
    if (!m_impl->deviceRect.contains(d))
        return false;
    return !m_impl->st.clip || m_impl->st.clip->contains(d);
}

// Copies the whole state, the clip path too. Ids start at 1 and are not used twice, so an id
// already restored cannot be mistaken for a later one.
GraphicsState Graphics::Save() {
    const GraphicsState id = m_impl->nextState++;
    m_impl->saved.emplace_back(id, m_impl->st);
    return id;
}

void Graphics::Restore(GraphicsState state) {
    auto& s = m_impl->saved;
    // Searches from the newest state down and drops the one found together with all saved after
    // it. After saves 1, 2 and 3, restoring 1 empties the list, and a later restore of 3 finds
    // nothing and changes nothing.
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i].first == state) {
            m_impl->st = s[i].second;
            s.resize(i);
            return;
        }
    }
}

// Source mode replaces pixels, alpha too, so clearing to a transparent colour really empties them.
// The world transform is taken off to cover the whole device, but the clip from Apply still limits
// it.
void Graphics::Clear(Color c) {
    if (!m_impl->Spend(Impl::Pixels(m_impl->deviceRect.toAlignedRect())))
        return;
    m_impl->Apply();
    m_impl->painter->save();
    m_impl->painter->setWorldTransform(QTransform());
    m_impl->painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_impl->painter->fillRect(m_impl->deviceRect, ToQColor(c));
    m_impl->painter->restore();
}

// The false passed to Stroke marks an open line, which gets caps; closed shapes pass true and can
// have an inset pen.
void Graphics::DrawLine(const Pen& pen, float x1, float y1, float x2, float y2) {
    GraphicsPath p;
    p.AddLine(x1, y1, x2, y2);
    m_impl->Stroke(pen, p, false);
}

void Graphics::DrawLines(const Pen& pen, const PointF* pts, int count) {
    if (count < 2)
        return;
    GraphicsPath p;
    p.AddLines(pts, count);
    m_impl->Stroke(pen, p, false);
}

void Graphics::DrawRectangle(const Pen& pen, float x, float y, float w, float h) {
    GraphicsPath p;
    p.AddRectangle(RectF(x, y, w, h));
    m_impl->Stroke(pen, p, true);
}

// Zero or negative sizes draw nothing; they are not turned round to a positive rectangle.
void Graphics::FillRectangle(const Brush& brush, float x, float y, float w, float h) {
    if (w <= 0 || h <= 0)
        return;
    QPainterPath p;
    p.addRect(QRectF(x, y, w, h));
    m_impl->Fill(brush, p);
}

void Graphics::DrawEllipse(const Pen& pen, float x, float y, float w, float h) {
    GraphicsPath p;
    p.AddEllipse(x, y, w, h);
    m_impl->Stroke(pen, p, true);
}

void Graphics::FillEllipse(const Brush& brush, float x, float y, float w, float h) {
    GraphicsPath p;
    p.AddEllipse(x, y, w, h);
    m_impl->Fill(brush, ToQPath(p));
}

// Tries the shared layer first and falls back to single fills when it declines. Both place each
// ellipse by its centre, so the corner is half a size up and left.
void Graphics::FillEllipses(const Brush& brush, const PointF* centres, int count, float w, float h) {
    if (!centres || count <= 0)
        return;
    if (!m_impl->FillManyEllipses(brush, centres, count, w, h))
        for (int i = 0; i < count; ++i)
            FillEllipse(brush, centres[i].X - w / 2, centres[i].Y - h / 2, w, h);
}

void Graphics::DrawArc(const Pen& pen, float x, float y, float w, float h, float startAngle,
                       float sweepAngle) {
    GraphicsPath p;
    p.AddArc(x, y, w, h, startAngle, sweepAngle);
    m_impl->Stroke(pen, p, false);
}

// A pie outline runs through the centre and closes, so it is stroked as a closed shape, unlike the
// arc.
void Graphics::DrawPie(const Pen& pen, float x, float y, float w, float h, float startAngle,
                       float sweepAngle) {
    GraphicsPath p;
    p.AddPie(x, y, w, h, startAngle, sweepAngle);
    m_impl->Stroke(pen, p, true);
}

void Graphics::FillPie(const Brush& brush, float x, float y, float w, float h, float startAngle,
                       float sweepAngle) {
    GraphicsPath p;
    p.AddPie(x, y, w, h, startAngle, sweepAngle);
    m_impl->Fill(brush, ToQPath(p));
}

void Graphics::DrawPolygon(const Pen& pen, const PointF* pts, int count) {
    GraphicsPath p;
    p.AddPolygon(pts, count);
    m_impl->Stroke(pen, p, true);
}

void Graphics::FillPolygon(const Brush& brush, const PointF* pts, int count, FillMode mode) {
    GraphicsPath p(mode);
    p.AddPolygon(pts, count);
    m_impl->Fill(brush, ToQPath(p));
}

void Graphics::DrawBezier(const Pen& pen, PointF p1, PointF p2, PointF p3, PointF p4) {
    GraphicsPath p;
    p.AddBezier(p1, p2, p3, p4);
    m_impl->Stroke(pen, p, false);
}

void Graphics::DrawCurve(const Pen& pen, const PointF* pts, int count, float tension) {
    GraphicsPath p;
    p.AddCurve(pts, count, tension);
    m_impl->Stroke(pen, p, false);
}

void Graphics::DrawClosedCurve(const Pen& pen, const PointF* pts, int count, float tension) {
    GraphicsPath p;
    p.AddClosedCurve(pts, count, tension);
    m_impl->Stroke(pen, p, true);
}

void Graphics::FillClosedCurve(const Brush& brush, const PointF* pts, int count, float tension) {
    GraphicsPath p;
    p.AddClosedCurve(pts, count, tension);
    m_impl->Fill(brush, ToQPath(p));
}

void Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
    // A path counts as a closed shape for inset pens only when all its figures are closed.
    bool closed = !path.Types().empty();
    const auto& t = path.Types();
    for (size_t i = 0; i < t.size(); ++i) {
        // The last point of a figure is the one before the next start or the end of the path, and
        // that is where the close flag sits. One open figure makes the whole path count as open,
        // and so does a path without points.
        const bool last = i + 1 == t.size() || (t[i + 1] & PathPointTypePathTypeMask) == PathPointTypeStart;
        if (last && !(t[i] & PathPointTypeCloseSubpath))
            closed = false;
    }
    m_impl->Stroke(pen, path, closed);
}

void Graphics::FillPath(const Brush& brush, const GraphicsPath& path) {
    m_impl->Fill(brush, ToQPath(path));
}

void Graphics::DrawString(const CString& text, const Font& font, const RectF& layout,
                          const StringFormat* format, const Brush& brush) {
    m_impl->Text(ToQString(text.ToUtf16()), font, layout, false, format, brush);
}

// A layout without size marks the origin as a point: the text is neither wrapped, trimmed nor
// clipped, and the format's alignment places it relative to that point.
void Graphics::DrawString(const CString& text, const Font& font, PointF origin, const StringFormat* format,
                          const Brush& brush) {
    m_impl->Text(ToQString(text.ToUtf16()), font, RectF(origin.X, origin.Y, 0, 0), true, format, brush);
}

void Graphics::DrawString(const std::u16string& text, const Font& font, const RectF& layout,
                          const StringFormat* format, const Brush& brush) {
    m_impl->Text(ToQString(text), font, layout, false, format, brush);
}

RectF Graphics::MeasureString(const CString& text, const Font& font, const RectF& layout,
                              const StringFormat* format, int* codepointsFitted, int* linesFilled) const {
    return MeasureString(text.ToUtf16(), font, layout, format, codepointsFitted, linesFilled);
}

// Lays the text out just as drawing in a rectangle does, though the font is always smoothed here
// whatever the text hint. Both output pointers may be null.
RectF Graphics::MeasureString(const std::u16string& text, const Font& font, const RectF& layout,
                              const StringFormat* format, int* codepointsFitted, int* linesFilled) const {
    const StringFormat fmt = format ? *format : StringFormat();
    const TextLayoutResult lr =
        LayoutText(ToQString(text), ToQFont(font, true), font.GetEmPixels(), layout, false, fmt);
    if (codepointsFitted)
        *codepointsFitted = lr.fitted;
    if (linesFilled)
        *linesFilled = int(lr.lines.size());
    return lr.bounds;
}

void Graphics::DrawImage(const Bitmap& image, float x, float y) {
    DrawImage(image, RectF(x, y, float(image.GetWidth()), float(image.GetHeight())));
}

void Graphics::DrawImage(const Bitmap& image, const RectF& dest) {
    DrawImage(image, dest, RectF(0, 0, float(image.GetWidth()), float(image.GetHeight())));
}

void Graphics::DrawImage(const Bitmap& image, const RectF& dest, const RectF& source,
                         const ImageAttributes* attributes) {
    // Images keep their pixel grid: no half-pixel offset.
    m_impl->Apply(false);
    const QRectF to(dest.X, dest.Y, dest.Width, dest.Height);
    const QRectF shown =
        m_impl->DeviceTransform(false).mapRect(to.normalized()).intersected(m_impl->VisibleRect());
    // Charged by the device pixels covered, not by the size of the source; a rectangle that is not
    // finite is charged nothing.
    if (!m_impl->Spend(Finite(shown) ? Impl::Pixels(shown.toAlignedRect()) : 0))
        return;
    QRectF from(source.X, source.Y, source.Width, source.Height);
    const ColorMatrix* matrix = attributes ? attributes->GetColorMatrix() : nullptr;
    // Without a matrix, or with one that changes nothing, Qt draws from the stored image directly
    // and no copy is made.
    if (!matrix || matrix->IsIdentity()) {
        m_impl->painter->drawImage(to, image.impl()->image, from);
        return;
    }
    // The matrix works on straight alpha, pixel by pixel, over the whole pixels of the source
    // rectangle that land where they can be seen (and two more round them for smoothing).
    QRect whole = from.toAlignedRect().intersected(image.impl()->image.rect());
    bool invertible = false;
    const QRectF seen = m_impl->DeviceTransform(false).inverted(&invertible).mapRect(m_impl->VisibleRect());
    if (invertible && to.width() > 0 && to.height() > 0) {
        // Source pixels per unit of the destination. With a source 100 wide drawn 200 wide, sx is
        // 0.5, and a visible part starting 40 units in needs source pixels from 20 on. A
        // destination of zero or negative size skips this narrowing.
        const double sx = from.width() / to.width(), sy = from.height() / to.height();
        const QRectF shown = seen.intersected(to);
        if (shown.isEmpty())
            return;
        const QRectF needed(from.x() + (shown.x() - to.x()) * sx, from.y() + (shown.y() - to.y()) * sy,
                            shown.width() * sx, shown.height() * sy);
        whole = whole.intersected(needed.normalized().toAlignedRect().adjusted(-2, -2, 2, 2));
    }
    if (whole.isEmpty())
        return;
    QImage part = image.impl()->image.copy(whole);
    // A source drawn much smaller than it is: the matrix works on a copy of it no larger than
    // twice the device pixels it lands on, so its cost follows what is shown, not the source.
    const QRectF landed = m_impl->DeviceTransform(false).mapRect(
        QRectF(to.x() + (whole.x() - from.x()) * to.width() / from.width(),
               to.y() + (whole.y() - from.y()) * to.height() / from.height(),
               whole.width() * to.width() / from.width(), whole.height() * to.height() / from.height())
            .normalized());
    if (Finite(landed) && from.width() != 0 && from.height() != 0) {
        // A source 4000 wide landing on 100 device pixels is reduced to min(4000, 202) = 202
        // columns before the matrix runs; a source already smaller than that keeps its size.
        const int w = int(std::min(double(whole.width()), std::ceil(2 * landed.width()) + 2));
        const int h = int(std::min(double(whole.height()), std::ceil(2 * landed.height()) + 2));
        if (w < whole.width() || h < whole.height()) {
            part = part.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            // The source rectangle is rescaled with the copy and made relative to its corner, and
            // whole now describes the copy, so that the translation further down moves it by
            // nothing.
            from = QRectF((from.x() - whole.x()) * w / whole.width(), (from.y() - whole.y()) * h / whole.height(),
                          from.width() * w / whole.width(), from.height() * h / whole.height());
            whole = QRect(0, 0, w, h);
        }
    }
    part = part.convertToFormat(QImage::Format_ARGB32);
    CountMatrixPixels(std::uint64_t(part.width()) * std::uint64_t(part.height()));
    // Added directly, without a test: this image is still drawn, and only later calls of the paint
    // feel the cost.
    m_impl->spent += std::uint64_t(part.width()) * std::uint64_t(part.height()) * kMatrixWeight;
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            line[x] = TransformColor(Color(line[x]), *matrix).GetValue();
    }
    // Makes the source rectangle relative to the copied part: a source starting at 30 in a copy
    // taken from 20 starts at 10.
    from.translate(-whole.x(), -whole.y());
    m_impl->painter->drawImage(to, part, from);
}

} // namespace gfx

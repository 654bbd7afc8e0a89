// Value types of the drawing layer: colours, points, rectangles, matrices and the enums of the
// drawing calls. Plain data; no Qt here.
#pragma once
#include <cstdint>

#include "platform/base/win_types.h"

namespace gfx {

using ARGB = std::uint32_t;

// Success is zero and the class is scoped, so a result does not convert to bool: compare it with
// Status::Ok. The numbers have gaps and are not in listed order.
enum class Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    NotImplemented = 6,
    Win32Error = 7,
    FileNotFound = 10,
    FontFamilyNotFound = 14,
    UnknownImageFormat = 13
};

// An ARGB colour, 8 bits per component.
class Color {
public:
    constexpr Color() = default;
    constexpr explicit Color(ARGB argb) : m_argb(argb) {}
    // Three components give an opaque colour. The four-component form puts alpha first, so adding
    // an alpha at the end of a call would shift every component by one.
    constexpr Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    constexpr Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}

    // Each byte is widened to ARGB before the shift; left as a BYTE it would be promoted to signed
    // int, which an alpha of 128 or more shifted by 24 does not fit. (255, 16, 32, 48) gives
    // 0xFF102030.
    static constexpr ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }
    // The cast to BYTE drops the components above the wanted one: for 0xFF102030, GetR shifts to
    // 0xFF10 and keeps 0x10.
    constexpr BYTE GetA() const { return BYTE(m_argb >> 24); }
    constexpr BYTE GetR() const { return BYTE(m_argb >> 16); }
    constexpr BYTE GetG() const { return BYTE(m_argb >> 8); }
    constexpr BYTE GetB() const { return BYTE(m_argb); }
    constexpr ARGB GetValue() const { return m_argb; }
    void SetValue(ARGB argb) { m_argb = argb; }
    friend constexpr bool operator==(Color a, Color b) { return a.m_argb == b.m_argb; }

private:
    // A default colour is opaque black, not transparent.
    ARGB m_argb = 0xFF000000u;
};

// PathGradientBrush::Fingerprint hashes arrays of these as raw bytes, so a new member that brings
// in padding would put indeterminate bytes into the hash.
struct PointF {
    float X = 0, Y = 0;
    constexpr PointF() = default;
    constexpr PointF(float x, float y) : X(x), Y(y) {}
    // Exact comparison without tolerance; a point with a NaN coordinate is unequal even to itself.
    friend constexpr bool operator==(PointF a, PointF b) { return a.X == b.X && a.Y == b.Y; }
    friend constexpr PointF operator+(PointF a, PointF b) { return {a.X + b.X, a.Y + b.Y}; }
    friend constexpr PointF operator-(PointF a, PointF b) { return {a.X - b.X, a.Y - b.Y}; }
};

struct SizeF {
    float Width = 0, Height = 0;
    constexpr SizeF() = default;
    constexpr SizeF(float w, float h) : Width(w), Height(h) {}
};

struct RectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
    constexpr RectF() = default;
    constexpr RectF(float x, float y, float w, float h) : X(x), Y(y), Width(w), Height(h) {}
    constexpr float GetLeft() const { return X; }
    constexpr float GetTop() const { return Y; }
    constexpr float GetRight() const { return X + Width; }
    constexpr float GetBottom() const { return Y + Height; }
    // One side at or below zero is enough, so a line-thin rectangle counts as empty.
    constexpr bool IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    // Half-open: the left and top edges are inside, the right and bottom ones outside, so of two
    // rectangles sharing an edge only one claims a point on it. A zero or negative side contains
    // nothing.
    constexpr bool Contains(float x, float y) const {
        return x >= X && x < X + Width && y >= Y && y < Y + Height;
    }
    // Moves every side outwards and keeps the centre, hence twice the amount on the size: (10, 10,
    // 20, 20) by 2 gives (8, 8, 24, 24). Negative amounts shrink without a clamp, so by -15 the
    // same width becomes -10.
    void Inflate(float dx, float dy) {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Offset(float dx, float dy) {
        X += dx;
        Y += dy;
    }
    friend constexpr bool operator==(const RectF& a, const RectF& b) {
        return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
    }
};

struct Point {
    int X = 0, Y = 0;
};

struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    constexpr Rect() = default;
    constexpr Rect(int x, int y, int w, int h) : X(x), Y(y), Width(w), Height(h) {}
};

enum class DashStyle { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };
enum class DashCap { Flat = 0, Round = 2, Triangle = 3 };

// The anchor values have bit 0x10 set and the plain caps do not.
enum class LineCap {
    Flat = 0,
    Square = 1,
    Round = 2,
    Triangle = 3,
    NoAnchor = 0x10,
    SquareAnchor = 0x11,
    RoundAnchor = 0x12,
    DiamondAnchor = 0x13,
    ArrowAnchor = 0x14
};

enum class LineJoin { Miter = 0, Bevel = 1, Round = 2, MiterClipped = 3 };
enum class PenAlignment { Center = 0, Inset = 1 };
enum class FillMode { Alternate = 0, Winding = 1 };
enum class WrapMode { Tile = 0, TileFlipX = 1, TileFlipY = 2, TileFlipXY = 3, Clamp = 4 };
enum class LinearGradientMode { Horizontal = 0, Vertical = 1, ForwardDiagonal = 2, BackwardDiagonal = 3 };
enum class CombineMode { Replace = 0, Intersect = 1, Union = 2, Xor = 3, Exclude = 4, Complement = 5 };
// Points are row vectors, so a prepended step acts on them before the existing matrix. With a move
// by 10 in place, scaling by 2 takes x = 1 to 12 when prepended and to 22 when appended.
enum class MatrixOrder { Prepend = 0, Append = 1 };

enum class SmoothingMode {
    Invalid = -1,
    Default = 0,
    HighSpeed = 1,
    HighQuality = 2,
    None = 3,
    AntiAlias = 4
};
enum class PixelOffsetMode { Invalid = -1, Default = 0, HighSpeed = 1, HighQuality = 2, None = 3, Half = 4 };
enum class TextRenderingHint {
    SystemDefault = 0,
    SingleBitPerPixelGridFit = 1,
    SingleBitPerPixel = 2,
    AntiAliasGridFit = 3,
    AntiAlias = 4,
    ClearTypeGridFit = 5
};
enum class InterpolationMode {
    Default = 0,
    Low = 1,
    High = 2,
    Bilinear = 3,
    Bicubic = 4,
    NearestNeighbor = 5,
    HighQualityBilinear = 6,
    HighQualityBicubic = 7
};
enum class CompositingMode { SourceOver = 0, SourceCopy = 1 };

enum class Unit { World = 0, Display = 1, Pixel = 2, Point = 3, Inch = 4, Document = 5, Millimeter = 6 };

// Font style bits.
enum FontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    // The value is the bold and italic bits together, so test a style by its bits rather than by
    // equality.
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
};

enum class StringAlignment { Near = 0, Center = 1, Far = 2 };
enum class StringTrimming {
    None = 0,
    Character = 1,
    Word = 2,
    EllipsisCharacter = 3,
    EllipsisWord = 4,
    EllipsisPath = 5
};

// String format flag bits.
enum StringFormatFlags : int {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000
};

// Path point types: the low bits give the kind, the high bit closes the figure.
enum PathPointType : BYTE {
    // Start is zero and cannot be tested as a bit: mask the type, then compare.
    PathPointTypeStart = 0,
    PathPointTypeLine = 1,
    // Bezier points come in threes, two controls and an end; the curve begins at the point before
    // them. StrokeParts steps over all three at once.
    PathPointTypeBezier = 3,
    PathPointTypePathTypeMask = 0x07,
    // Set on a figure's last point together with its kind, so 0x81 is a line point that closes.
    // StrokeParts then walks one more line back to the figure's start, which is not stored as a
    // point.
    PathPointTypeCloseSubpath = 0x80
};

// Pixel formats of bitmaps: 32-bit ARGB, premultiplied 32-bit ARGB, and whatever the image
// decoder produced (kept as it came).
enum class PixelFormat { Decoded = 0, Format32bppARGB = 0x26200A, Format32bppPARGB = 0xE200B };

// A 5x5 colour matrix, row-major: a pixel is the row vector (r, g, b, a, 1) with channels in
// 0..1, multiplied by the matrix.
struct ColorMatrix {
    // Identity by default. The pixel's fifth component is 1, so the last row is an offset: 0.2 in
    // m[4][0] adds 0.2 to red.
    float m[5][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
    bool IsIdentity() const;
};

// A 3x2 affine matrix (m11, m12, m21, m22, dx, dy); points are row vectors, as in the
// platform the program was written for.
class Matrix {
public:
    Matrix() = default;
    Matrix(float m11, float m12, float m21, float m22, float dx, float dy) : m{m11, m12, m21, m22, dx, dy} {}

    void Reset() { *this = Matrix(); }
    void Multiply(const Matrix& other, MatrixOrder order = MatrixOrder::Prepend);
    void Translate(float dx, float dy, MatrixOrder order = MatrixOrder::Prepend);
    void Scale(float sx, float sy, MatrixOrder order = MatrixOrder::Prepend);
    // Degrees, clockwise on a y-down surface.
    void Rotate(float angle, MatrixOrder order = MatrixOrder::Prepend);
    void RotateAt(float angle, PointF centre, MatrixOrder order = MatrixOrder::Prepend);
    void Shear(float sx, float sy, MatrixOrder order = MatrixOrder::Prepend);
    // A matrix whose m11 * m22 - m12 * m21 is zero, such as a scale by 0, has no inverse, so look
    // at the status before using the result.
    Status Invert();
    bool IsInvertible() const;
    bool IsIdentity() const;
    void TransformPoints(PointF* pts, int count = 1) const;
    void TransformVectors(PointF* pts, int count = 1) const;
    void GetElements(float* out6) const;
    // Points into this object: valid only while the matrix lives, and later changes show through
    // it.
    const float* Elements() const { return m; }
    float OffsetX() const { return m[4]; }
    float OffsetY() const { return m[5]; }

private:
    // x' = m[0] * x + m[2] * y + m[4] and y' = m[1] * x + m[3] * y + m[5], so {2, 0, 0, 3, 10, 20}
    // takes (1, 1) to (12, 23). PathGradientBrush::Rasterise reads its six elements in the same
    // order.
    float m[6] = {1, 0, 0, 1, 0, 0};
};

} // namespace gfx

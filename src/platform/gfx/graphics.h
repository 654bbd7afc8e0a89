// The program's drawing layer: pens, brushes, fonts, string formats, bitmaps and the Graphics
// surface, with the semantics the drawing code was written for (ARGB colours, angles in degrees
// clockwise, cardinal curves, point-size fonts at 96 DPI, string alignment and trimming).
// Qt stays in the .cpp files.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/gfx/path.h"
#include "platform/gfx/types.h"

class QPainter;

namespace gfx {

// Makes sure a GUI application object exists for fonts and text (creates one when the program has
// none yet). Safe to call again.
void Startup();
void Shutdown();

// The family that stands in for a requested family name: "Arial" is Liberation Sans, "Arial Black"
// Liberation Sans Bold, "Courier New" Liberation Mono, "Tahoma" DejaVu Sans; unknown names give the
// generic sans-serif family. Matching ignores case.
struct ResolvedFamily {
    std::string family;
    bool forceBold = false;
};
ResolvedFamily ResolveFontFamily(const std::string& requested);
// True when the family is installed; the stand-in names above count as installed.
bool IsFontFamilyInstalled(const std::string& family);

class Brush {
public:
    enum class Type { Solid, LinearGradient, Texture, PathGradient };
    virtual ~Brush() = default;
    virtual std::unique_ptr<Brush> Clone() const = 0;
    Type GetType() const { return m_type; }

protected:
    explicit Brush(Type t) : m_type(t) {}

private:
    Type m_type;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(Color c) : Brush(Type::Solid), m_color(c) {}
    std::unique_ptr<Brush> Clone() const override { return std::make_unique<SolidBrush>(*this); }
    Color GetColor() const { return m_color; }
    void SetColor(Color c) { m_color = c; }

private:
    Color m_color;
};

// Colours run from the start point to the end point and repeat beyond them (wrap mode tile)
// unless the wrap mode says otherwise.
class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(PointF p1, PointF p2, Color c1, Color c2);
    LinearGradientBrush(const RectF& r, Color c1, Color c2, LinearGradientMode mode);
    // Angle in degrees clockwise from the +x axis across the rectangle.
    LinearGradientBrush(const RectF& r, Color c1, Color c2, float angle, bool isAngleScalable = false);
    std::unique_ptr<Brush> Clone() const override { return std::make_unique<LinearGradientBrush>(*this); }

    PointF StartPoint() const { return m_p1; }
    PointF EndPoint() const { return m_p2; }
    Color StartColor() const { return m_c1; }
    Color EndColor() const { return m_c2; }
    void SetLinearColors(Color c1, Color c2) {
        m_c1 = c1;
        m_c2 = c2;
    }
    WrapMode GetWrapMode() const { return m_wrap; }
    void SetWrapMode(WrapMode w) { m_wrap = w; }
    // Blend: factors (0..1 of the end colour) at positions (0..1); empty means linear.
    void SetBlend(const float* factors, const float* positions, int count);
    const std::vector<float>& BlendFactors() const { return m_blendFactors; }
    const std::vector<float>& BlendPositions() const { return m_blendPositions; }

private:
    void SetFromRectAngle(const RectF& r, float angle);

    PointF m_p1, m_p2;
    Color m_c1, m_c2;
    WrapMode m_wrap = WrapMode::Tile;
    std::vector<float> m_blendFactors, m_blendPositions;
};

// Colours run from the centre colour at the centre point to the surround colour on the path's
// boundary; focus scales (0..1) shrink a copy of the path about the centre that keeps the centre
// colour. Rasterised by our own code.
class PathGradientBrush : public Brush {
public:
    // The path is flattened; the centre starts at the centre of its bounds.
    explicit PathGradientBrush(const GraphicsPath& path);
    std::unique_ptr<Brush> Clone() const override { return std::make_unique<PathGradientBrush>(*this); }

    Color GetCenterColor() const { return m_centre; }
    void SetCenterColor(Color c) { m_centre = c; }
    Color GetSurroundColor() const { return m_surround; }
    void SetSurroundColor(Color c) { m_surround = c; }
    PointF GetCenterPoint() const { return m_centrePoint; }
    void SetCenterPoint(PointF p) { m_centrePoint = p; }
    void GetFocusScales(float* sx, float* sy) const {
        *sx = m_focusX;
        *sy = m_focusY;
    }
    void SetFocusScales(float sx, float sy) {
        m_focusX = sx;
        m_focusY = sy;
    }
    RectF GetBounds() const { return m_bounds; }
    // The colour at a point in the brush's coordinates.
    Color ColorAt(float x, float y) const;
    // The colours of a block of pixels, row by row: pixel (i, j) takes the colour at the brush
    // point (m[0] i + m[2] j + m[4], m[1] i + m[3] j + m[5]). The boundary is looked up in a
    // table of ray lengths made once per call, so a pixel costs the same however many points
    // the path has.
    void Rasterise(const double m[6], int width, int height, ARGB* out) const;
    // A digest of everything the colours depend on.
    std::uint64_t Fingerprint() const;

private:
    // Distance from the centre to the boundary along (dx, dy) (not normalised); < 0 when none.
    float BoundaryAlong(float dx, float dy) const;
    // The colour of a point at 1 on its ray, with the path's boundary at outer and the focus
    // copy's at inner along the same ray.
    Color Blend(float outer, float inner) const;

    std::vector<std::vector<PointF>> m_polygons;
    RectF m_bounds;
    PointF m_centrePoint;
    Color m_centre{255, 255, 255, 255};
    Color m_surround{255, 255, 255, 255};
    float m_focusX = 0.0f, m_focusY = 0.0f;
};

// What the drawing layer has worked out since the program started, for tests and measurements.
struct DrawCounters {
    std::uint64_t gradientPixels = 0; // path-gradient colours
    std::uint64_t maskPixels = 0;     // pixels of the layer's own coverage masks
    std::uint64_t matrixPixels = 0;   // image pixels put through a colour matrix
    std::uint64_t paintsCut = 0;      // paints whose later drawing calls passed the budget
};
DrawCounters GetDrawCounters();

class Pen {
public:
    explicit Pen(Color c, float width = 1.0f) : m_color(c), m_width(width) {}
    Pen(const Brush& b, float width = 1.0f);
    Pen(const Pen& other);
    Pen& operator=(const Pen& other);

    Color GetColor() const { return m_color; }
    void SetColor(Color c) { m_color = c; }
    float GetWidth() const { return m_width; }
    void SetWidth(float w) { m_width = w; }
    const Brush* GetBrush() const { return m_brush.get(); }
    void SetBrush(const Brush& b) { m_brush = b.Clone(); }

    DashStyle GetDashStyle() const { return m_dashStyle; }
    void SetDashStyle(DashStyle s) { m_dashStyle = s; }
    // Dash and gap lengths in pen widths; sets the custom dash style.
    void SetDashPattern(const float* lengths, int count);
    // The dash pattern in pen widths for the current style (empty for solid).
    std::vector<float> GetDashPattern() const;
    float GetDashOffset() const { return m_dashOffset; }
    void SetDashOffset(float o) { m_dashOffset = o; }
    DashCap GetDashCap() const { return m_dashCap; }
    void SetDashCap(DashCap c) { m_dashCap = c; }

    LineCap GetStartCap() const { return m_startCap; }
    LineCap GetEndCap() const { return m_endCap; }
    void SetStartCap(LineCap c) { m_startCap = c; }
    void SetEndCap(LineCap c) { m_endCap = c; }
    void SetLineCap(LineCap start, LineCap end, DashCap dash) {
        m_startCap = start;
        m_endCap = end;
        m_dashCap = dash;
    }
    LineJoin GetLineJoin() const { return m_lineJoin; }
    void SetLineJoin(LineJoin j) { m_lineJoin = j; }
    float GetMiterLimit() const { return m_miterLimit; }
    void SetMiterLimit(float m) { m_miterLimit = m; }
    PenAlignment GetAlignment() const { return m_alignment; }
    void SetAlignment(PenAlignment a) { m_alignment = a; }

private:
    Color m_color;
    float m_width;
    std::unique_ptr<Brush> m_brush;
    DashStyle m_dashStyle = DashStyle::Solid;
    std::vector<float> m_customDash;
    float m_dashOffset = 0;
    DashCap m_dashCap = DashCap::Flat;
    LineCap m_startCap = LineCap::Flat;
    LineCap m_endCap = LineCap::Flat;
    LineJoin m_lineJoin = LineJoin::Miter;
    float m_miterLimit = 10.0f;
    PenAlignment m_alignment = PenAlignment::Center;
};

class Font {
public:
    // The size is in the given unit; points are converted at 96 DPI.
    Font(const CString& family, float emSize, int style = FontStyleRegular, Unit unit = Unit::Point);
    Font(const char* family, float emSize, int style = FontStyleRegular, Unit unit = Unit::Point)
        : Font(CString(family), emSize, style, unit) {}

    // The requested family name, as given.
    const CString& GetFamilyName() const { return m_family; }
    // The installed family used to draw.
    const std::string& GetResolvedFamily() const { return m_resolved.family; }
    float GetSize() const { return m_size; }
    int GetStyle() const { return m_style; }
    Unit GetUnit() const { return m_unit; }
    // Em height in pixels at 96 DPI.
    float GetEmPixels() const;
    // Line spacing in pixels at 96 DPI.
    float GetHeight() const;
    bool IsBold() const { return (m_style & FontStyleBold) != 0 || m_resolved.forceBold; }
    bool IsItalic() const { return (m_style & FontStyleItalic) != 0; }

private:
    CString m_family;
    ResolvedFamily m_resolved;
    float m_size;
    int m_style;
    Unit m_unit;
};

class StringFormat {
public:
    explicit StringFormat(int flags = 0) : m_flags(flags) {}
    // No padding, no trimming, line limit and no clip: the tight layout.
    static StringFormat GenericTypographic();
    static StringFormat GenericDefault() { return StringFormat(); }

    StringAlignment GetAlignment() const { return m_align; }
    void SetAlignment(StringAlignment a) { m_align = a; }
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    void SetLineAlignment(StringAlignment a) { m_lineAlign = a; }
    StringTrimming GetTrimming() const { return m_trimming; }
    void SetTrimming(StringTrimming t) { m_trimming = t; }
    int GetFormatFlags() const { return m_flags; }
    void SetFormatFlags(int f) { m_flags = f; }
    bool IsTypographic() const { return m_typographic; }

private:
    int m_flags;
    StringAlignment m_align = StringAlignment::Near;
    StringAlignment m_lineAlign = StringAlignment::Near;
    StringTrimming m_trimming = StringTrimming::Character;
    bool m_typographic = false;
};

// The encoders, by MIME type: "image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png".
// The encoder's index, or -1 when none has that type (the text must match exactly).
int GetEncoderClsid(const char* mimeType);

// A 32-bit ARGB image (premultiplied inside), or a decoded picture in the decoder's own format.
class Bitmap {
public:
    Bitmap(int width, int height);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    static std::unique_ptr<Bitmap> FromFile(const std::string& path);
    static std::unique_ptr<Bitmap> FromMemory(const BYTE* data, size_t size);

    // True when a picture of that size has sides above 0 and stays inside the image readers'
    // allocation limit.
    static bool IsAllocatable(int width, int height);
    // A transparent bitmap; null when the size is not allocatable.
    static std::unique_ptr<Bitmap> Create(int width, int height, PixelFormat format);
    // Decodes any format the image readers know, in the decoder's own pixel format; null when the
    // bytes do not decode (damaged, truncated, unknown) or pass the allocation limit.
    static std::unique_ptr<Bitmap> Decode(const BYTE* data, size_t size);
    static std::unique_ptr<Bitmap> DecodeFile(const std::string& path);

    int GetWidth() const;
    int GetHeight() const;
    PixelFormat GetPixelFormat() const;
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);
    // A copy of an area (cut to the bitmap) in a pixel format; Decoded keeps this bitmap's.
    // Null when the area holds no pixel.
    std::unique_ptr<Bitmap> Clone(const Rect& area, PixelFormat format) const;
    std::unique_ptr<Bitmap> Clone(PixelFormat format) const;
    // Format from the extension: png, jpg/jpeg, bmp, tif/tiff.
    Status Save(const std::string& path) const;
    // Through the encoder of a MIME type; an unknown type or a failed write is an error.
    Status Save(const std::string& path, const char* mimeType) const;
    // The encoded bytes; empty when there is no such encoder or it fails.
    std::vector<BYTE> Encode(const char* mimeType) const;
    std::vector<BYTE> SavePng() const;

    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    Bitmap();
    std::unique_ptr<Impl> m_impl;
};

// Same size and, each composited over the background colour, the same pixels.
bool BitmapsEqualOver(const Bitmap& a, const Bitmap& b, Color background);

// Drawing options for images: a colour matrix applied to every source pixel (straight alpha).
class ImageAttributes {
public:
    void SetColorMatrix(const ColorMatrix& matrix) {
        m_matrix = matrix;
        m_hasMatrix = true;
    }
    void ClearColorMatrix() { m_hasMatrix = false; }
    const ColorMatrix* GetColorMatrix() const { return m_hasMatrix ? &m_matrix : nullptr; }

private:
    ColorMatrix m_matrix;
    bool m_hasMatrix = false;
};

// The colour of a pixel after the matrix, each channel clamped to 0..255.
Color TransformColor(Color c, const ColorMatrix& matrix);

using GraphicsState = unsigned;
class Graphics;

// A paint of a Graphics while it lives (BeginPaint and EndPaint).
class PaintScope {
public:
    explicit PaintScope(Graphics& g);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

private:
    Graphics& m_g;
};

class Graphics {
public:
    // Draws on the bitmap until destroyed.
    explicit Graphics(Bitmap* target);
    // Draws through a painter that the caller owns and keeps active (window layer).
    explicit Graphics(QPainter* painter);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    static std::unique_ptr<Graphics> FromImage(Bitmap* target) { return std::make_unique<Graphics>(target); }

    QPainter* GetPainter() const;

    // Between BeginPaint and EndPaint a paint's work is bounded: once what its drawing calls drew
    // passes the budget, in pixels weighted by what each kind costs, its later calls draw
    // nothing. A schematic that draws the window over a thousand times leaves the rest undrawn
    // rather than holding the window for seconds. The budget grows with the target's pixels, so
    // that a panel drawn once over a large screen is never cut. Outside a paint nothing is
    // bounded; a paint begun inside another is part of it.
    static constexpr std::uint64_t kPaintBudget = 60'000'000;
    void BeginPaint(std::uint64_t budget = kPaintBudget);
    void EndPaint();
    // True once the paint's budget is spent: what repeats drawing calls can stop.
    bool IsPaintSpent() const;
    float GetDpiX() const { return 96.0f; }
    float GetDpiY() const { return 96.0f; }

    // Quality settings.
    void SetSmoothingMode(SmoothingMode m);
    SmoothingMode GetSmoothingMode() const;
    void SetPixelOffsetMode(PixelOffsetMode m);
    PixelOffsetMode GetPixelOffsetMode() const;
    void SetTextRenderingHint(TextRenderingHint h);
    TextRenderingHint GetTextRenderingHint() const;
    void SetInterpolationMode(InterpolationMode m);
    InterpolationMode GetInterpolationMode() const;
    void SetCompositingMode(CompositingMode m);
    CompositingMode GetCompositingMode() const;

    // World transform.
    void SetTransform(const Matrix& m);
    Matrix GetTransform() const;
    void ResetTransform();
    void MultiplyTransform(const Matrix& m, MatrixOrder order = MatrixOrder::Prepend);
    void TranslateTransform(float dx, float dy, MatrixOrder order = MatrixOrder::Prepend);
    void ScaleTransform(float sx, float sy, MatrixOrder order = MatrixOrder::Prepend);
    void RotateTransform(float angle, MatrixOrder order = MatrixOrder::Prepend);

    // Clipping, in world coordinates at the time of the call.
    void SetClip(const RectF& r, CombineMode mode = CombineMode::Replace);
    void SetClip(const GraphicsPath& p, CombineMode mode = CombineMode::Replace);
    void IntersectClip(const RectF& r) { SetClip(r, CombineMode::Intersect); }
    void ExcludeClip(const RectF& r) { SetClip(r, CombineMode::Exclude); }
    void ResetClip();
    bool IsClipEmpty() const;
    // The clip's bounds in world coordinates; the whole surface when there is no clip.
    RectF GetClipBounds() const;
    bool IsVisible(float x, float y) const;

    GraphicsState Save();
    void Restore(GraphicsState state);

    void Clear(Color c);
    void DrawLine(const Pen& pen, float x1, float y1, float x2, float y2);
    void DrawLine(const Pen& pen, PointF a, PointF b) { DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    void DrawLines(const Pen& pen, const PointF* pts, int count);
    void DrawRectangle(const Pen& pen, float x, float y, float w, float h);
    void DrawRectangle(const Pen& pen, const RectF& r) { DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    void FillRectangle(const Brush& brush, float x, float y, float w, float h);
    void FillRectangle(const Brush& brush, const RectF& r) {
        FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    void DrawEllipse(const Pen& pen, float x, float y, float w, float h);
    void DrawEllipse(const Pen& pen, const RectF& r) { DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    void FillEllipse(const Brush& brush, float x, float y, float w, float h);
    void FillEllipse(const Brush& brush, const RectF& r) { FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    // Ellipses of one size centred on each point, painted as FillEllipse at each point in turn
    // would paint them. Many of them go through one layer: small ones stamped from a few
    // pictures of one, larger ones summed row by row, so the work is their rows and the pixels
    // that can be seen rather than a fill per ellipse.
    void FillEllipses(const Brush& brush, const PointF* centres, int count, float w, float h);
    void DrawArc(const Pen& pen, float x, float y, float w, float h, float startAngle, float sweepAngle);
    void DrawArc(const Pen& pen, const RectF& r, float startAngle, float sweepAngle) {
        DrawArc(pen, r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    void DrawPie(const Pen& pen, float x, float y, float w, float h, float startAngle, float sweepAngle);
    void FillPie(const Brush& brush, float x, float y, float w, float h, float startAngle, float sweepAngle);
    void DrawPolygon(const Pen& pen, const PointF* pts, int count);
    void FillPolygon(const Brush& brush, const PointF* pts, int count, FillMode mode = FillMode::Alternate);
    void DrawBezier(const Pen& pen, PointF p1, PointF p2, PointF p3, PointF p4);
    void DrawCurve(const Pen& pen, const PointF* pts, int count, float tension = 0.5f);
    void DrawClosedCurve(const Pen& pen, const PointF* pts, int count, float tension = 0.5f);
    void FillClosedCurve(const Brush& brush, const PointF* pts, int count, float tension = 0.5f);
    void DrawPath(const Pen& pen, const GraphicsPath& path);
    void FillPath(const Brush& brush, const GraphicsPath& path);

    // Text in the layout rectangle (a zero width or height is unbounded), or from a point.
    void DrawString(const CString& text, const Font& font, const RectF& layout, const StringFormat* format,
                    const Brush& brush);
    void DrawString(const CString& text, const Font& font, PointF origin, const StringFormat* format,
                    const Brush& brush);
    void DrawString(const std::u16string& text, const Font& font, const RectF& layout,
                    const StringFormat* format, const Brush& brush);
    // Bounding box of the laid-out text; optionally the characters and lines that fit.
    RectF MeasureString(const CString& text, const Font& font, const RectF& layout,
                        const StringFormat* format = nullptr, int* codepointsFitted = nullptr,
                        int* linesFilled = nullptr) const;
    RectF MeasureString(const std::u16string& text, const Font& font, const RectF& layout,
                        const StringFormat* format = nullptr, int* codepointsFitted = nullptr,
                        int* linesFilled = nullptr) const;

    void DrawImage(const Bitmap& image, float x, float y);
    void DrawImage(const Bitmap& image, const RectF& dest);
    // The source rectangle in the image's pixels, stretched into the destination.
    void DrawImage(const Bitmap& image, const RectF& dest, const RectF& source,
                   const ImageAttributes* attributes = nullptr);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace gfx

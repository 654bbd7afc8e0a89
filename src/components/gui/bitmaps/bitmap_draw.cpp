// Bitmap Draw, Bitmap Draw Transform, Bitmap Area and Draw to Bitmap.
#include "components/gui/bitmaps/bitmap_components.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/gfx/graphics.h"

namespace {

// Gives null for an input the component does not have, so the helpers below treat a missing input
// like one that delivers nothing.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

// The bitmap still belongs to the component that delivers it; callers here draw or clone it and
// never delete it.
gfx::Bitmap* PullBitmap(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetBitmap(id) : nullptr;
}

Area* PullAreaAt(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetArea(id) : nullptr;
}

CColourMatrix* PullMatrix(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetColourMatrix(id) : nullptr;
}

// Lets a caller use its own default for an unlinked input instead of the value the input would
// return.
bool Linked(CInst* c, int in) {
    CInstInput* input = In(c, in);
    return input && input->GetLinkCount() > 0;
}

gfx::RectF Whole(const gfx::Bitmap& b) {
    return gfx::RectF(0, 0, float(b.GetWidth()), float(b.GetHeight()));
}

// Scales the source rectangle into the destination. A null matrix takes the plain path, so an
// unlinked matrix input draws the colours unchanged.
void DrawPicture(gfx::Graphics* g, const gfx::Bitmap& b, const gfx::RectF& dest, const gfx::RectF& source,
                 const gfx::ColorMatrix* matrix) {
    if (!matrix) {
        g->DrawImage(b, dest, source);
        return;
    }
    gfx::ImageAttributes attributes;
    attributes.SetColorMatrix(*matrix);
    g->DrawImage(b, dest, source, &attributes);
}

} // namespace

CString CInstDrawBitmap::GetHelpText() {
    if (m_transform)
        return "Draws a bitmap onto a View and allows you to transform the result using a colour matrix. The "
               "bitmap is drawn inside the destination Area provided. If this is a different size to the "
               "bitmap "
               "it will be resized to fit";
    return "Draws a bitmap onto a View. The bitmap is drawn inside the destination Area provided. If this is "
           "a "
           "different size to the bitmap it will be resized to fit";
}

void CInstDrawBitmap::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* area = PullAreaAt(this, 1, id);
    gfx::Bitmap* bitmap = PullBitmap(this, 2, id);
    if (!bitmap)
        return;
    // Without an area the bitmap shows one screen pixel per bitmap pixel at the default zoom.
    const float zoom = DefaultZoom();
    // With a zoom of 8, a bitmap 100 pixels wide is drawn 100 wide at scale 8 and 200 wide at
    // scale 16.
    const gfx::RectF dest = area ? AreaToPixels(*area, scale, x, y)
                                 : gfx::RectF(-x, -y, scale * float(bitmap->GetWidth()) / zoom,
                                              scale * float(bitmap->GetHeight()) / zoom);
    // Input 3 has two meanings: a colour matrix here, an integer alpha below.
    if (m_transform) {
        DrawPicture(g, *bitmap, dest, Whole(*bitmap), PullMatrix(this, 3, id));
        return;
    }
    CInstInput* alphaInput = In(this, 3);
    // Unlinked means opaque, and 255 skips the matrix altogether.
    const int alpha = Linked(this, 3) ? alphaInput->R2L_GetInt(id) : 255;
    if (alpha == 255) {
        DrawPicture(g, *bitmap, dest, Whole(*bitmap), nullptr);
        return;
    }
    gfx::ColorMatrix fade;
    // This element multiplies the alpha channel: an alpha of 51 gives 0.2, a fifth of the opacity.
    fade.m[3][3] = float(alpha) / 255.0f;
    DrawPicture(g, *bitmap, dest, Whole(*bitmap), &fade);
}

CString CInstDrawBitmapArea::GetHelpText() {
    return "Draws a portion of a bitmap onto a View. The bitmap is drawn inside the destination Area "
           "provided. "
           "If this is a different size to the source area, the bitmap will be resized to fit";
}

void CInstDrawBitmapArea::Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst*) {
    const Area* source = PullAreaAt(this, 2, id);
    if (!source)
        return;
    // Copied by value, so the numbers hold whatever the following pulls do to the Area behind the
    // pointer.
    const Area sourcePixels = *source; // in bitmap pixels, as it comes
    const Area* dest = PullAreaAt(this, 3, id);
    if (!dest)
        return;
    // Converted before the bitmap is pulled, so the destination pointer is not needed after
    // another pull.
    const gfx::RectF to = AreaToPixels(*dest, scale, x, y);
    gfx::Bitmap* bitmap = PullBitmap(this, 1, id);
    if (!bitmap)
        return;
    DrawPicture(g, *bitmap, to,
                gfx::RectF(sourcePixels.x, sourcePixels.y, sourcePixels.width, sourcePixels.height),
                PullMatrix(this, 4, id));
}

void CInstBitmapToView::L2R_TriggerId(int id, int) {
    gfx::Bitmap* source = PullBitmap(this, 0, id);
    if (!source)
        return;
    // The step is handed on as the drawing scale. Unlinked, it is the default zoom, at which
    // Bitmap Draw without an area puts one bitmap pixel on one pixel.
    const float step = Linked(this, 1) ? In(this, 1)->R2L_GetFloat(id) : DefaultZoom();
    // Drawing goes to a fresh clone, so the source stays untouched and each trigger starts again
    // from it. The previous result is freed here.
    m_pBitmap = source->Clone(gfx::PixelFormat::Format32bppPARGB);
    if (m_pBitmap && GetOutputCount() > 1) {
        gfx::Graphics g(m_pBitmap.get());
        const gfx::PaintScope paint(g);
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        g.SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
        // Whatever is linked to output 1 draws into the clone during this call. The graphics
        // object is local, so receivers must not keep its pointer.
        GetOutput(1)->L2R_TriggerId(NextTriggerId(), &g, 0.0f, 0.0f, step, nullptr, nullptr);
    }
    // Comes after the block above has closed the graphics object, so receivers that pull the
    // bitmap find the finished drawing.
    for (int out : {0, 2})
        if (out < GetOutputCount())
            GetOutput(out)->L2R_TriggerId(NextTriggerId());
}

// One off-screen picture of the schematic window, redrawn on demand.
#pragma once
#include <memory>

namespace gfx {
class Bitmap;
class Graphics;
} // namespace gfx
struct RECT;

// The picture is a premultiplied ARGB image, the form the raster paint engine draws onto a
// window's backing store without conversion: it serves as its own screen-ready copy. A separate
// cached copy would have to be remade after every change (component redraws write into the
// picture between paints) and costs more to make than it saves when drawn.
class CBackBuffer {
public:
    CBackBuffer();
    ~CBackBuffer();
    CBackBuffer(const CBackBuffer&) = delete;
    CBackBuffer& operator=(const CBackBuffer&) = delete;

    // A new size releases the picture.
    void SetSize(int width, int height);
    void Release();
    // A new picture of the stored size; false when it cannot be made.
    bool Create();
    bool Recreate();
    // Draws the picture onto screen. False when the picture is new and empty (just created):
    // the caller draws into GetGraphics and calls again. A zero size blits as done.
    bool Blit(gfx::Graphics& screen);
    // The part of the picture under rect (client pixels; null: all of it).
    bool BlitRect(gfx::Graphics& screen, const RECT* rect);
    gfx::Graphics* GetGraphics() const { return m_pGraphics.get(); }
    gfx::Bitmap* GetBitmap() const { return m_pBitmap.get(); }
    bool HasPicture() const { return m_pGraphics != nullptr; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    std::unique_ptr<gfx::Bitmap> m_pBitmap;
    std::unique_ptr<gfx::Graphics> m_pGraphics;
    int m_width = 0;
    int m_height = 0;
};

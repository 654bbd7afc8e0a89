/*
 * Keeps one off-screen bitmap and the graphics object that draws into it, both made only when
 * needed. SetSize records a size and drops the picture; the next Blit or BlitRect allocates a new
 * one and returns false. The caller then draws into GetGraphics and blits again.
 */
#include "editor/window/back_buffer.h"

#include <algorithm>

#include "platform/base/win_types.h"
#include "platform/gfx/graphics.h"

CBackBuffer::CBackBuffer() = default;

CBackBuffer::~CBackBuffer() {
    Release();
}

void CBackBuffer::SetSize(int width, int height) {
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    Release();
}

void CBackBuffer::Release() {
    // The graphics object was built on the bitmap's raw pointer, so it goes first.
    m_pGraphics.reset();
    m_pBitmap.reset();
}

namespace {

// Larger than any screen; a bigger request is a bad size, not a picture to allocate.
constexpr int kMaxSide = 16384;

} // namespace

bool CBackBuffer::Create() {
    Release();
    if (m_width <= 0 || m_height <= 0 || m_width > kMaxSide || m_height > kMaxSide)
        return false;
    auto bitmap = std::make_unique<gfx::Bitmap>(m_width, m_height);
    if (bitmap->GetWidth() != m_width || bitmap->GetHeight() != m_height)
        return false; // out of memory for a picture this size
    m_pBitmap = std::move(bitmap);
    m_pGraphics = std::make_unique<gfx::Graphics>(m_pBitmap.get());
    return true;
}

bool CBackBuffer::Recreate() {
    return m_width != 0 && m_height != 0 && Create();
}

bool CBackBuffer::Blit(gfx::Graphics& screen) {
    if (m_width == 0 || m_height == 0)
        return true;
    if (m_pBitmap) {
        screen.DrawImage(*m_pBitmap, 0.0f, 0.0f);
        return true;
    }
    // The result is not passed on: when creation fails GetGraphics stays null, which is what
    // CaptureWindowImage tests before drawing.
    Create();
    return false;
}

bool CBackBuffer::BlitRect(gfx::Graphics& screen, const RECT* rect) {
    if (!m_pBitmap) {
        Create();
        return false;
    }
    if (!rect) {
        screen.DrawImage(*m_pBitmap, 0.0f, 0.0f);
        return true;
    }
    const int left = std::max<int>(rect->left, 0), top = std::max<int>(rect->top, 0);
    const int right = std::min<int>(rect->right, m_width), bottom = std::min<int>(rect->bottom, m_height);
    // A rect wholly outside the picture counts as done. In a picture 100 wide, a rect from 90 to
    // 120 copies 90 to 100.
    if (right <= left || bottom <= top)
        return true;
    const gfx::RectF part(float(left), float(top), float(right - left), float(bottom - top));
    screen.DrawImage(*m_pBitmap, part, part);
    return true;
}

/*
 * Keeps an off-screen picture of the schematic and copies it to the window. Whole redraws drop the
 * picture and build it again; smaller ones draw into it in place, or draw a component or strip on
 * a separate bitmap, paste that in and pass the area to RepaintRect. Two sets of gesture flags
 * steer this: one makes OnPaint copy the picture as it stands, the other holds back redraws asked
 * for by single components. Drawing into the picture needs HasPicture first, as it can be missing
 * between a release and the next build.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "platform/gfx/graphics.h"

namespace {

RECT RoundedClientRect(const gfx::RectF& r) {
    return RECT{int(r.X + 0.5f), int(r.Y + 0.5f), int(r.GetRight() + 0.5f), int(r.GetBottom() + 0.5f)};
}

// Rectangles that do not overlap give all zeros instead of an inverted rectangle: spans 0..10 and
// 20..30 would yield left 20, right 10. Callers can then test the size alone.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{};
    return r;
}

// An empty operand is not ignored, its corner still stretches the result, so callers add only
// areas that exist.
gfx::RectF UnionF(const gfx::RectF& a, const gfx::RectF& b) {
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    return gfx::RectF(l, t, std::max(a.GetRight(), b.GetRight()) - l, std::max(a.GetBottom(), b.GetBottom()) - t);
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Clips g to exactly the pixels of r: the half-pixel offset of the default mode would let the
// drawing through onto the next column and row, which the copy to the screen leaves out.
void ClipToPixels(gfx::Graphics& g, const RECT& r) {
    const gfx::PixelOffsetMode mode = g.GetPixelOffsetMode();
    g.SetPixelOffsetMode(gfx::PixelOffsetMode::Half);
    g.SetClip(gfx::RectF(float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)));
    // The mode goes back at once, but the clip stays on g until the caller resets it.
    g.SetPixelOffsetMode(mode);
}

} // namespace

RECT CSchematicWnd::ClientRect() const {
    RECT r;
    GetClientRect(&r);
    return r;
}

// Panning is absent here, so a paint during a pan may still rebuild the buffer. A parked selection
// drag gives the screen back although the drag flag is still set.
bool CSchematicWnd::GestureOwnsScreen() const {
    return (m_bDraggingSelection && !m_bDragParked) || m_bResizing || m_bMakingLink || m_bRubberBand ||
           m_bDraggingLinkPoint || m_bComponentCapture || m_bPanelDrag || m_bKeyNudge;
}

// Differs from GestureOwnsScreen on purpose of use: a component holding the mouse may still redraw
// itself, while a pan or a parked drag holds such redraws back.
bool CSchematicWnd::ComponentRedrawsHeld() const {
    return m_bDraggingSelection || m_bResizing || m_bMakingLink || m_bRubberBand || m_bPanning ||
           m_bDraggingLinkPoint || m_bHoldComponentRedraws;
}

bool CSchematicWnd::IsIdleForBackground() const {
    return m_bPaintAlways || !GestureOwnsScreen();
}

void CSchematicWnd::OnSize(UINT, int cx, int cy) {
    m_backBuffer.SetSize(cx, cy);
    if (m_modifier.IsFrontPanelMode())
        m_contentBuffer.SetSize(0, 0);
    else
        m_contentBuffer.SetSize(cx, cy);
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || !synth->m_bPanelView)
        m_modifier.RefreshNavigator(false);
}

// True means no failure, not that a picture exists: a window of zero width or height also returns
// true.
bool CSchematicWnd::EnsureBackBuffer() {
    if (m_backBuffer.HasPicture() || m_backBuffer.GetWidth() == 0 || m_backBuffer.GetHeight() == 0)
        return true;
    // One attempt only: a picture that cannot be made now will not be made by trying again.
    if (!m_backBuffer.Create()) {
        // OnPaint comes here again while the picture is missing, so the flag keeps a lasting
        // failure from printing each time.
        if (!m_bPaintFailed)
            std::fprintf(stderr, "Schematic window: cannot make a %d x %d picture; nothing is drawn\n",
                         m_backBuffer.GetWidth(), m_backBuffer.GetHeight());
        m_bPaintFailed = true;
        return false;
    }
    ++m_nBufferBuilds;
    DrawSchematic(*m_backBuffer.GetGraphics(), nullptr);
    return true;
}

void CSchematicWnd::OnPaint(gfx::Graphics& g, const RECT& paint) {
    if (!m_bPaintAlways && !m_modifier.IsFrontPanelMode() && GestureOwnsScreen()) {
        // The gesture keeps the back buffer current area by area: a paint copies it as it stands
        // and never rebuilds it (a pending whole redraw waits for the gesture's end).
        if (m_backBuffer.HasPicture())
            m_backBuffer.BlitRect(g, &paint);
        return;
    }
    // Cleared before drawing, so the override serves one paint and the next one respects a running
    // gesture again.
    m_bPaintAlways = 0;
    if (m_bRedrawAllPending) {
        m_bRedrawAllPending = 0;
        RedrawAll();
    }
    if (EnsureBackBuffer())
        m_backBuffer.BlitRect(g, &paint);
}

// EnsureBackBuffer builds only when there is no picture, so the release is what forces the redraw.
// The screen itself is not touched; RedrawNow adds that step.
void CSchematicWnd::RedrawAll() {
    m_backBuffer.Release();
    m_contentBuffer.Release();
    EnsureBackBuffer();
}

void CSchematicWnd::RedrawNow() {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth)
        return;
    synth->LockView();
    // With a pan snapshot the buffer is kept and drawn over in place. DrawCachedImage takes the
    // view lock itself, so this one is given back first.
    if (m_bPanSnapshot) {
        synth->UnlockView();
        DrawCachedImage(ClientRect());
        return;
    }
    RedrawAll();
    synth->UnlockView();
    RepaintRect(ClientRect());
}

void CSchematicWnd::DrawCachedImage(const RECT& rect) {
    CSynth* synth = m_modifier.GetSynth();
    if (synth)
        synth->LockView();
    if (m_backBuffer.HasPicture()) {
        gfx::Graphics& g = *m_backBuffer.GetGraphics();
        ClipToPixels(g, rect);
        DrawSchematic(g, &rect);
        // The buffer's graphics is reused by later drawing, which a leftover clip would cut off.
        g.ResetClip();
    }
    if (synth)
        synth->UnlockView();
    RepaintRect(rect);
}

void CSchematicWnd::RedrawInstancePatch(CInstRef ref, RECT r, const RECT* clip) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    gfx::Bitmap patch(w, h);
    // A bitmap that could not be made is recognised by its width; the old picture then stays.
    if (patch.GetWidth() != w)
        return;
    {
        gfx::Graphics pg(&patch);
        const gfx::PaintScope paint(pg);
        // Moves the area's corner to the patch origin: with r starting at (120, 80), client point
        // (130, 90) lands on patch pixel (10, 10).
        pg.TranslateTransform(-float(r.left), -float(r.top));
        m_modifier.RedrawInstanceArea(pg, gfx::RectF(float(r.left), float(r.top), float(w), float(h)), ref);
    }
    // The buffer is brought up to date with the screen, so a later expose shows the same.
    if (m_backBuffer.HasPicture()) {
        gfx::Graphics& g = *m_backBuffer.GetGraphics();
        if (clip)
            ClipToPixels(g, *clip);
        g.DrawImage(patch, float(r.left), float(r.top));
        g.ResetClip();
    }
    RepaintRect(clip ? *clip : r);
}

void CSchematicWnd::RedrawComponent(CInstRef ref) {
    if (ComponentRedrawsHeld() || !ref.IsValid() || !m_modifier.GetSynth())
        return;
    const float z = m_modifier.GetZoom();
    gfx::RectF r = ref.GetRect(z);
    // The margin is wider on the right: at zoom 16 it is 4 on the left and 4 + 8 = 12 on the
    // right.
    r.Inflate(z / 4, z / 4);
    r.Width += z / 2;
    const RECT client = Intersect(RoundedClientRect(m_modifier.ContentRectToClient(r)), ClientRect());
    RedrawInstancePatch(ref, client, nullptr);
}

void CSchematicWnd::RedrawComponentRect(CInstRef ref, RECT rect) {
    if (ComponentRedrawsHeld() || !ref.IsValid() || !m_modifier.GetSynth())
        return;
    const float z = m_modifier.GetZoom();
    // An eighth of the zoom, cut to whole pixels but at least 1: zoom 20 gives 2, zoom 4 gives 1.
    const LONG m = std::max(1, int(z * 0.125f));
    rect.left -= m;
    rect.top -= m;
    rect.right += m;
    rect.bottom += m;
    const RECT body = RoundedClientRect(m_modifier.ContentRectToClient(ref.GetBodyRect(z)));
    const RECT r = Intersect(Intersect(rect, body), ClientRect());
    if (IsEmpty(r))
        return;
    RedrawInstancePatch(ref, r, &r);
}

void CSchematicWnd::RedrawStrip(const gfx::RectF& strip) {
    const int w = int(strip.Width), h = int(strip.Height);
    if (w <= 0 || h <= 0)
        return;
    gfx::Bitmap patch(w, h);
    if (patch.GetWidth() != w)
        return;
    {
        gfx::Graphics pg(&patch);
        const gfx::PaintScope paint(pg);
        pg.TranslateTransform(-strip.X, -strip.Y);
        m_modifier.RedrawArea(pg, strip, true);
    }
    if (m_backBuffer.HasPicture())
        m_backBuffer.GetGraphics()->DrawImage(patch, strip.X, strip.Y);
    RepaintRect(RECT{int(strip.X), int(strip.Y), int(strip.X) + w, int(strip.Y) + h});
}

// ComponentRedrawsHeld is not asked, so the strips are redrawn even while a link is being made.
void CSchematicWnd::RedrawConnectorStrips(CInstRef ref, bool wide) {
    if (!ref.IsValid() || !m_modifier.GetSynth())
        return;
    const float z = m_modifier.GetZoom();
    const gfx::RectF r = ref.GetRect(z);
    gfx::RectF left(r.X, r.Y, 2 * z, r.Height);
    gfx::RectF right(r.GetRight() - 2 * z, r.Y, 2 * z, r.Height);
    left.Inflate(z / 4, z / 4);
    right.Inflate(z / 4, z / 4);
    right.Width += z / 2;
    // The only selected component shows its connector labels beside the strips: they are drawn
    // again whole, so a hover change over a connector leaves no part of a tag behind.
    const std::vector<CInstRef>& selection = m_modifier.GetSelection();
    if (selection.size() == 1 && selection.front() == ref) {
        if (ref.GetInputCount() > 0)
            left = UnionF(left, m_modifier.GetInputLabelsArea(ref));
        // Pins beyond the input count are the outputs; without them there is no label area to add.
        if (ref.GetPinCount() > ref.GetInputCount())
            right = UnionF(right, m_modifier.GetOutputLabelsArea(ref));
    }
    left = m_modifier.ContentRectToClient(left);
    right = m_modifier.ContentRectToClient(right);
    // The left strip keeps its right edge and reaches at least 25 zoom units back, stopping at 0:
    // at zoom 10 a right edge of 300 gives a left edge of 50 or less. The right strip keeps its
    // left edge and grows by 25 units up to the window's edge.
    if (wide) {
        // Never narrower than the labels it already holds.
        const float leftEdge = std::max(0.0f, std::min(left.X, left.GetRight() - 25 * z));
        left = gfx::RectF(leftEdge, left.Y, left.GetRight() - leftEdge, left.Height);
        const float rightEdge = std::min(float(ClientRect().right), right.GetRight() + 25 * z);
        right.Width = rightEdge - right.X;
    }
    RedrawStrip(left);
    RedrawStrip(right);
}

/*
 * Computes where a component, its body and its caption label lie in content pixels. The
 * component's grid rectangle is fetched at zoom 1 and scaled afterwards, and the body and caption
 * rectangles are built on that result. Whether a module box loses its frame depends on a
 * process-wide query that other code installs. Caption texts are measured on a private one-pixel
 * surface, so no window is needed.
 */
#include "model/draw_helpers.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_ref.h"
#include "platform/gfx/graphics.h"

namespace {

CInstRef::FrameQuery g_frameQuery = nullptr;

constexpr const char* kCaptionFont = "Arial";

// A surface to measure text on: metrics do not depend on the window here.
gfx::Graphics& MeasuringGraphics() {
    // The graphics object draws on the bitmap, so the bitmap is declared first: statics are
    // destroyed in reverse order and it outlives its user.
    static gfx::Bitmap bitmap(1, 1);
    static gfx::Graphics graphics(&bitmap);
    return graphics;
}

} // namespace

CInstRef::FrameQuery CInstRef::SetModuleFrameQuery(FrameQuery query) {
    FrameQuery previous = g_frameQuery;
    g_frameQuery = query;
    return previous;
}

void CInstRef::GetGridRect(int& x, int& y, int& w, int& h) const {
    x = y = w = h = 0;
    if (m_pInst)
        m_pInst->GetRect(x, y, w, h, 1.0f);
}

gfx::RectF CInstRef::GetRect(float zoom) const {
    int x, y, w, h;
    GetGridRect(x, y, w, h);
    return gfx::RectF(float(x) * zoom, float(y) * zoom, float(w) * zoom, float(h) * zoom);
}

bool CInstRef::HasFramedBox() const {
    CInstCustom* module = GetModule();
    if (!module)
        return false;
    if (!module->m_pGuiStart)
        return true;
    // Until a query is installed, a module with a Module GUI counts as framed too.
    return g_frameQuery ? g_frameQuery(module) : true;
}

gfx::RectF CInstRef::GetBodyRect(float zoom) const {
    gfx::RectF r = GetRect(zoom);
    if (HasFramedBox()) {
        r.Width -= 3 * zoom;
        r.Height -= zoom;
    }
    return r;
}

gfx::RectF CInstRef::GetCaptionRect(CWnd* /*window*/, float zoom) const {
    if (!m_pInst)
        return {};
    gfx::Graphics& g = MeasuringGraphics();
    const float size = 1.1f * zoom;
    gfx::RectF measured;
    // A fixed word gives the line height, so the label's vertical place does not shift with the
    // caption's own letters.
    editor::MeasureTextRect(&measured, &g, "Dummy", kCaptionFont, size, 0, 1000.0f);
    const float h = measured.Height;
    const gfx::RectF r = GetRect(zoom);
    const bool module = m_pInst->IsModule();
    gfx::RectF caption(float(module ? m_pInst->m_x - 1 : m_pInst->m_x) * zoom,
                       (float(m_pInst->m_y) - 1.5f) * zoom - 0.3f * h, r.Width - 2 * zoom, 1.4f * h);
    if (!m_pInst->m_caption.IsEmpty()) {
        editor::MeasureTextRect(&measured, &g, m_pInst->m_caption, kCaptionFont, size, 0, 1000.0f);
        const float t = measured.Width;
        float b = 0;
        if (module)
            b = zoom * float(static_cast<CInstCustom*>(m_pInst)->GetBoxWidth());
        else if (m_pInst->m_pSymbol)
            b = r.Width;
        // Text wider than the box is centred over it: with b = 40 and t = 60 the label starts 10
        // pixels further left. Without a symbol b stays 0, so half the text width is taken off.
        if (b < t)
            caption.X -= (t - b) / 2;
        caption.Width = t + 0.6f * measured.Height;
    }
    return caption;
}

bool CInstRef::HitTestCaption(CWnd* window, float x, float y, float zoom) const {
    return m_pInst && GetCaptionRect(window, zoom).Contains(x, y);
}

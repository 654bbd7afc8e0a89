#include "components/gui/controls/text_edit_wnd.h"

#include "platform/gfx/graphics.h"

namespace {

MultiLineEditWndFactory& Factory() {
    // Built at first use, so it can be set even during static initialisation.
    static MultiLineEditWndFactory f;
    return f;
}

} // namespace

void SetMultiLineEditWndFactory(MultiLineEditWndFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<CMultiLineEditWnd> MakeMultiLineEditWnd(CMultiLineEditOwner* owner) {
    if (Factory())
        if (auto w = Factory()(owner))
            return w;
    return std::make_unique<CHeadlessMultiLineEditWnd>();
}

void CHeadlessMultiLineEditWnd::Draw(gfx::Graphics* g, int left, int top, int right, int bottom, float scale) {
    // Reset first, so an early return reports no text below.
    m_textBelow = false;
    if (!g || scale <= 0.0f || right <= left || bottom <= top)
        return;
    const float lineHeight = scale;
    const gfx::Font font("Courier New", scale * 0.8f, gfx::FontStyleRegular, gfx::Unit::Pixel);
    const gfx::StringFormat format = gfx::StringFormat::GenericTypographic();
    const gfx::SolidBrush brush(gfx::Color(0, 0, 0));
    const gfx::GraphicsState state = g->Save();
    g->ResetTransform(); // the rectangle is in device pixels
    g->IntersectClip(gfx::RectF(float(left), float(top), float(right - left), float(bottom - top)));
    int line = 0;
    int start = 0;
    const int n = m_text.GetLength();
    // Using <= lets an empty text or a final line feed count as an empty line.
    while (start <= n) {
        int end = m_text.Find('\n', start);
        if (end < 0)
            end = n;
        const int row = line - m_firstLine;
        if (row >= 0) {
            const float y = float(top) + float(row) * lineHeight;
            // A line that would be cut at the bottom is not drawn.
            if (y + lineHeight > float(bottom)) {
                m_textBelow = true;
                break;
            }
            CString text = m_text.Mid(start, end - start);
            text.Remove('\r');
            g->DrawString(text, font, gfx::PointF(float(left), y), &format, brush);
        }
        ++line;
        start = end + 1;
    }
    g->Restore(state);
}

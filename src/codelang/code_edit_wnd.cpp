/*
 * Holds two process-wide hooks, one that makes the text windows and one that receives ended edits,
 * plus the windowless text view used when no factory supplies a window. In that view, a recolour
 * turns the text into colour spans, and drawing looks up each character's colour in them. Spans
 * refer to text positions, so they match the text only after a recolour that follows the last text
 * change.
 */
#include "codelang/code_edit_wnd.h"

#include "asm/ass_formats.h"
#include "asm/code_var.h"
#include "codelang/code_lang.h"
#include "codelang/event_code.h"
#include "platform/gfx/graphics.h"

namespace {

// A function-local static is built on first use, so a hook can be set even during another file's
// static initialisation.
CodeEditWndFactory& Factory() {
    static CodeEditWndFactory f;
    return f;
}

CodeEditNotifier& Notifier() {
    static CodeEditNotifier n;
    return n;
}

void FreeFormats(CObArray& formats) {
    for (CObject* f : formats)
        delete f;
    formats.RemoveAll();
}

} // namespace

void SetCodeEditWndFactory(CodeEditWndFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<CCodeEditWnd> MakeCodeEditWnd(CInstCodeEdit* owner, CodeColourMode mode) {
    if (Factory())
        if (auto w = Factory()(owner, mode))
            return w;
    return std::make_unique<CHeadlessCodeEditWnd>(mode);
}

void SetCodeEditNotifier(CodeEditNotifier notifier) {
    Notifier() = std::move(notifier);
}

const CodeEditNotifier& GetCodeEditNotifier() {
    return Notifier();
}

CHeadlessCodeEditWnd::~CHeadlessCodeEditWnd() {
    FreeFormats(m_formats);
}

void CHeadlessCodeEditWnd::SetText(const CString& text, bool recolour) {
    m_text = text;
    if (recolour)
        Recolour();
}

void CHeadlessCodeEditWnd::Recolour() {
    // The passes append to the list, so the old spans must be freed first or they would pile up
    // and leak.
    FreeFormats(m_formats);
    ++m_recolourCount;
    switch (m_mode) {
    case 0:
        ParseAsmDeclarations(m_text, &m_formats, nullptr, nullptr);
        break;
    case 2:
        ParseCodeDeclarations(m_text, m_formats);
        break;
    case 3:
        ParseEventDeclarations(m_text, m_formats);
        break;
    default:
        break;
    }
}

unsigned CHeadlessCodeEditWnd::GetColourAt(int pos) const {
    // Later spans cover earlier ones, as a rich edit applies them in order.
    unsigned colour = 0;
    for (CObject* o : m_formats) {
        auto* f = static_cast<CFormat*>(o);
        if (pos >= f->m_nStart && pos < f->m_nEnd)
            colour = f->m_cf.crTextColor;
    }
    return colour;
}

void CHeadlessCodeEditWnd::Draw(gfx::Graphics* g, float x, float y, float w, float h, float zoom) {
    if (!g || zoom <= 0.0f)
        return;
    const float lineHeight = zoom;
    const gfx::Font font("Courier New", zoom * 0.8f, gfx::FontStyleRegular, gfx::Unit::Pixel);
    const gfx::StringFormat format = gfx::StringFormat::GenericTypographic();
    const float charWidth = g->MeasureString("0", font, gfx::RectF(0, 0, 1000, 1000), &format).Width;
    const gfx::GraphicsState state = g->Save();
    g->IntersectClip(gfx::RectF(x, y, w, h));
    const int n = m_text.GetLength();
    int line = 0;
    int column = 0;
    m_textBelow = false;
    for (int i = 0; i < n; ++i) {
        const char c = m_text.GetAt(i);
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        if (c == '\r')
            continue;
        const int row = line - m_firstLine;
        const float top = y + float(row) * lineHeight;
        // A row that would cross the bottom edge is not drawn at all: with zoom 12 and h 50, rows
        // 0 to 3 end at 48 and row 4 would end at 60.
        if (row >= 0 && top + lineHeight > y + h) {
            m_textBelow = true;
            break;
        }
        if (row >= 0 && c != ' ' && c != '\t') {
            const unsigned bgr = GetColourAt(i);
            const gfx::SolidBrush brush(gfx::Color(BYTE(bgr & 0xFF), BYTE((bgr >> 8) & 0xFF), BYTE((bgr >> 16) & 0xFF)));
            g->DrawString(CString(c), font, gfx::PointF(x + float(column) * charWidth, top), &format, brush);
        }
        // A tab moves to the next multiple of 4: from column 5 it adds 3, giving 8.
        column += c == '\t' ? 4 - column % 4 : 1;
    }
    g->Restore(state);
}

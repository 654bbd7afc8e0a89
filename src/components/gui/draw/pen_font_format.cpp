// Pen, Font and StringFormat: objects built from text keywords at each pull.
#include <cstdlib>

#include "components/gui/draw/draw_components.h"
#include "components/routing/split_string.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

// One table row: a word and the number it stands for. Words must be upper case, because the
// parsers upper-case the text before they look for them.
struct Keyword {
    const char* word;
    int value;
};

// Pen styles are compared whole.
constexpr Keyword kPenStyles[] = {
    {"1", 1}, {"DASH", 1}, {"2", 2}, {"DOT", 2}, {"3", 3}, {"DASHDOT", 3}, {"4", 4}, {"DASHDOTDOT", 4},
};
// The other texts add up every keyword they contain.
constexpr Keyword kFontStyles[] = {{"BOLD", 1}, {"ITALIC", 2}, {"UNDERLINE", 4}, {"STRIKE", 8}};
// Found as fragments, so "righttoleft,nowrap" contains RIGHTTO and NOWRAP and gives 1 + 4096 =
// 4097.
constexpr Keyword kFormatFlags[] = {{"RIGHTTO", 1}, {"VERT", 2}, {"NOWRAP", 4096}};
// Alignments take the first keyword found.
constexpr Keyword kHorz[] = {{"CENT", 1}, {"RIGHT", 2}, {"FAR", 2}};
// Text such as "top" matches no row and gives 0, which Alignment turns into Near.
constexpr Keyword kVert[] = {{"CENT", 1}, {"BOTT", 2}, {"DOWN", 2}, {"FAR", 2}};

CString Upper(CString s) {
    s.MakeUpper();
    return s;
}

// Text that starts with a non-zero number is taken as the finished value and the table is not
// used. Otherwise each keyword counts once, however often it occurs: "bold,italic" gives 1 + 2 =
// 3.
template <size_t N> int SumOfKeywords(const CString& text, const Keyword (&table)[N]) {
    if (text.IsEmpty())
        return 0;
    // atoi gives 0 both for words and for "0"; both go on to the keyword search, where "0" matches
    // nothing and still ends as 0.
    if (const int n = std::atoi(text.GetString()))
        return n;
    const CString up = Upper(text);
    int sum = 0;
    for (const Keyword& k : table)
        if (up.Find(k.word) >= 0)
            sum += k.value;
    return sum;
}

// Table order decides, not the order in the text: "right,center" gives 1, because CENT is tried
// before RIGHT. A leading non-zero number wins over the table, as in SumOfKeywords, and is not
// limited to the alignment range.
template <size_t N> int FirstKeyword(const CString& text, const Keyword (&table)[N]) {
    if (text.IsEmpty())
        return 0;
    if (const int n = std::atoi(text.GetString()))
        return n;
    const CString up = Upper(text);
    for (const Keyword& k : table)
        if (up.Find(k.word) >= 0)
            return k.value;
    return 0;
}

// An input the component does not have reads as empty text, which the parsers turn into 0.
CString Pull(CInst* c, int in, int id) {
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetString(id) : CString();
}

// A missing input reads as 0, which the pen and font code treat as "not given" because they accept
// only sizes above 0.
float PullFloat(CInst* c, int in, int id) {
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetFloat(id) : 0.0f;
}

void SendOn(CInst* c, int id) {
    if (c->GetOutputCount() > 0)
        c->GetOutput(0)->L2R_TriggerId(id);
}

// Values outside the alignment enum leave the default, as the drawing layer refuses them.
gfx::StringAlignment Alignment(int v) {
    // Numeric text bypasses the keyword tables, so a value such as 7 or -1 can arrive here; it
    // becomes Near.
    return v >= 0 && v <= 2 ? gfx::StringAlignment(v) : gfx::StringAlignment::Near;
}

} // namespace

// DASH is also part of DASHDOT, so a search for fragments would stop at the wrong row. The whole
// text has to match, apart from case; anything else, "5" included, gives 0.
int ParsePenStyle(const CString& text) {
    const CString up = Upper(text);
    for (const Keyword& k : kPenStyles)
        if (up.Compare(k.word) == 0)
            return k.value;
    return 0;
}

int ParseFontStyle(const CString& text) {
    return SumOfKeywords(text, kFontStyles);
}

int ParseFormatFlags(const CString& text) {
    return SumOfKeywords(text, kFormatFlags);
}

int ParseHorzAlignment(const CString& text) {
    return FirstKeyword(text, kHorz);
}

int ParseVertAlignment(const CString& text) {
    return FirstKeyword(text, kVert);
}

// Tries the requested family, then the comma-separated alternatives from left to right, and
// returns the first that is installed. The final "Arial" is returned without that test.
CString ResolveFamilyName(const CString& requested, const CString& alternatives) {
    if (!requested.IsEmpty() && gfx::IsFontFamilyInstalled(requested.GetString()))
        return requested;
    if (!alternatives.IsEmpty()) {
        CStringArray pieces;
        SplitString(alternatives, &pieces, ",", false);
        for (int i = 0; i < pieces.GetSize(); ++i)
            if (!pieces[i].IsEmpty() && gfx::IsFontFamilyInstalled(pieces[i].GetString()))
                return pieces[i];
    }
    return "Arial";
}

// ==== Pen =======================================================================================

gfx::Pen* CInstPen::R2L_GetPen(int id, float zoom, int) {
    // Without inputs the pen is opaque black and 0.2 units wide, which is 1.6 at zoom 8.
    gfx::Color colour(255, 0, 0, 0);
    float width = 0.2f * zoom;
    if (GetInputCount() > 0)
        if (const gfx::ARGB* c = GetInput(0)->R2L_GetColor(id))
            colour = gfx::Color(*c);
    // Zero or a negative thickness keeps the default width; a thickness of 2 at zoom 8 gives 16.
    const float thickness = PullFloat(this, 1, id) * zoom;
    if (thickness > 0.0f)
        width = thickness;
    const int style = ParsePenStyle(Pull(this, 2, id));
    // The component owns the pen and replaces it at every pull, so a pointer from an earlier pull
    // must not be kept.
    m_pen = std::make_unique<gfx::Pen>(colour, width);
    // The cast stays within 0 to 4, the values ParsePenStyle can return.
    m_pen->SetDashStyle(gfx::DashStyle(style));
    return m_pen.get();
}

void CInstPen::L2R_TriggerId(int id, int) {
    SendOn(this, id);
}

CString CInstPen::GetHelpText() {
    return "Creates a Pen of a particular colour, thickness and style.\nStyles can be "
           "solid,dash,dot,dashdot and dashdotdot. If you don't provide a style a solid line will be assumed";
}

// ==== Font ======================================================================================

gfx::Font* CInstFont::R2L_GetFont(int id, float zoom, int) {
    // Starting from the last resolved family means an empty typeface input keeps the font in use.
    CString name = m_family;
    float size = zoom;
    const CString face = Pull(this, 0, id);
    const float sizeValue = PullFloat(this, 1, id);
    const CString style = Pull(this, 2, id);
    const CString alternatives = Pull(this, 3, id);
    if (!face.IsEmpty())
        name = face;
    // The installed-font lookup is skipped while the name equals the resolved family. If a
    // substitute was chosen, the requested name still differs from it, so the lookup runs again at
    // each pull.
    if (name.Compare(m_family) != 0)
        m_family = ResolveFamilyName(name, alternatives);
    if (sizeValue * zoom > 0.0f)
        size = sizeValue * zoom;
    // Zoom is already in the size, hence the pixel unit: size 2 at zoom 8 is a 16 pixel font.
    m_font = std::make_unique<gfx::Font>(m_family, size, ParseFontStyle(style), gfx::Unit::Pixel);
    return m_font.get();
}

void CInstFont::L2R_TriggerId(int id, int) {
    SendOn(this, id);
}

CString CInstFont::GetHelpText() {
    return "Creates a Font. Typeface is the name of the font eg. \"Arial\".\nStyles can be any combination "
           "of bold,italic,underline,strike. If you don't provide a style a Normal style will be assumed";
}

// ==== StringFormat ==============================================================================

gfx::StringFormat* CInstStringFormat::R2L_GetStringFormat(int id, int) {
    const int flags = ParseFormatFlags(Pull(this, 0, id));
    const int horz = ParseHorzAlignment(Pull(this, 1, id));
    const int vert = ParseVertAlignment(Pull(this, 2, id));
    // A new object each time, so no flags or alignment from the last pull remain; the pointer
    // returned earlier ends here.
    m_format = std::make_unique<gfx::StringFormat>(0);
    m_format->SetFormatFlags(flags);
    m_format->SetAlignment(Alignment(horz));
    m_format->SetLineAlignment(Alignment(vert));
    return m_format.get();
}

void CInstStringFormat::L2R_TriggerId(int id, int) {
    SendOn(this, id);
}

CString CInstStringFormat::GetHelpText() {
    return "Creates a StringFormat. This determines alignment options when drawing text.\nStyle flags can be "
           "combinations of righttoleft,nowrap and vertical. If you don't provide any style flags then left "
           "to right horizontal text with wrapping is assumed.\nAlignment can be left,center or right for "
           "horizontal and top,center or bottom for vertical";
}

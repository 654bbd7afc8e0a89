/*
 * Turns the text of a holder into numbers, areas, colours, pens, fonts, string formats and arrays.
 * Most makers cut the text at commas with Pieces and convert the pieces with TextAtof or TextAtoi,
 * while option words are compared in upper case so that their case does not matter. Pieces left
 * out of a pen, font or format keep the defaults set at the start of its maker, and the buffer and
 * array makers answer null for empty text. Objects come back in a unique_ptr, so the caller owns
 * them.
 */
#include "components/gui/controls/holder_text.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

#include "components/routing/split_string.h"
#include "model/float_buffer.h"
#include "platform/base/containers.h"
#include "platform/base/crt.h"

namespace holdertext {

namespace {

constexpr gfx::ARGB kOpaqueWhite = 0xFFFFFFFFu;

struct NamedColour {
    const char* name;
    BYTE a, r, g, b;
};

constexpr NamedColour kColourNames[] = {
    {"BLACK", 255, 0, 0, 0},        {"TBLACK", 128, 0, 0, 0},      {"WHITE", 255, 255, 255, 255},
    {"TWHITE", 128, 255, 255, 255}, {"RED", 255, 255, 0, 0},       {"TRED", 128, 255, 0, 0},
    {"GREEN", 255, 0, 255, 0},      {"TGREEN", 128, 0, 255, 0},    {"BLUE", 255, 0, 0, 255},
    {"TBLUE", 128, 0, 0, 255},      {"YELLOW", 255, 255, 255, 0},  {"TYELLOW", 128, 255, 255, 0},
    {"GREY", 255, 128, 128, 128},   {"TGREY", 128, 128, 128, 128},
};

CStringArray Pieces(const CString& text) {
    CStringArray pieces;
    SplitString(text, &pieces, ",", true);
    return pieces;
}

CString Upper(CString text) {
    text.MakeUpper();
    return text;
}

// Matches anywhere in the text, so CENT finds both CENTRE and CENTER; the caller must pass upper
// case.
bool Has(const CString& upper, const char* word) {
    return upper.Find(word) >= 0;
}

BYTE Channel(const CString& piece) {
    // Clamped before the cast, which would otherwise wrap 300 to 44.
    return BYTE(std::clamp(TextAtoi(piece), 0, 255));
}

// The text before the first comma, the rest kept after it; without a comma an empty part.
CString TakePart(CString& rest) {
    const int comma = rest.Find(',');
    if (comma < 0)
        return CString();
    CString part = rest.Left(comma);
    rest = rest.Mid(comma + 1);
    return part;
}

} // namespace

float TextAtof(const CString& text) {
    // The "C" decimal point whatever locale the process was given.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // Under a locale with a decimal comma atof would stop 0.5 at the point and give 0, so it
    // serves only when the C locale could not be made. Text without a leading number gives 0.
    return c ? float(strtod_l(text.GetString(), nullptr, c)) : float(std::atof(text.GetString()));
}

int TextAtoi(const CString& text) {
    return SaturatingAtoi(text.GetString());
}

// Each TakePart eats one number from the front and the height gets what remains, so missing commas
// show up as zeros in the middle: "1,2" gives x 1, y 0, width 0 and height 2.
Area ParseArea(const CString& text) {
    CString rest = text;
    rest.Trim();
    Area a;
    a.x = TextAtof(TakePart(rest));
    a.y = TextAtof(TakePart(rest));
    a.width = TextAtof(TakePart(rest));
    a.height = TextAtof(rest);
    return a;
}

// Names must match whole, in any case. A bracketed text holds alpha, red, green and blue, split at
// colons because commas separate the pieces of a pen text: "(128:255:0:0)" is half-transparent
// red. An unknown name or a count other than four gives opaque white.
gfx::ARGB ParseColour(const CString& text) {
    const CString upper = Upper(text);
    if (upper.Left(1) != "(") {
        for (const NamedColour& c : kColourNames)
            if (upper == c.name)
                return gfx::Color::MakeARGB(c.a, c.r, c.g, c.b);
        return kOpaqueWhite;
    }
    CString inner = upper;
    inner.TrimLeft('(');
    inner.TrimRight(')');
    if (inner.IsEmpty())
        return kOpaqueWhite;
    CStringArray pieces;
    SplitString(inner, &pieces, ":", true);
    if (pieces.GetSize() != 4)
        return kOpaqueWhite;
    return gfx::Color::MakeARGB(Channel(pieces[0]), Channel(pieces[1]), Channel(pieces[2]),
                                Channel(pieces[3]));
}

// colour is both input and result: the caller's value is used unless the text gives one, and the
// colour used comes back in it. "RED,0.5,dot" at scale 10 gives a dotted red pen 5 pixels wide; an
// unknown style stays solid.
std::unique_ptr<gfx::Pen> MakePen(const CString& text, float scale, gfx::ARGB& colour) {
    float width = 0.2f * scale;
    gfx::DashStyle dash = gfx::DashStyle::Solid;
    if (!text.IsEmpty()) {
        const CStringArray pieces = Pieces(text);
        // An empty colour piece keeps the colour ("",2,dot changes only width and style).
        if (pieces.GetSize() > 0 && !pieces[0].IsEmpty())
            colour = ParseColour(pieces[0]);
        if (pieces.GetSize() > 1)
            width = scale * TextAtof(pieces[1]);
        if (pieces.GetSize() > 2) {
            const CString s = Upper(pieces[2]);
            if (s == "1" || s == "DASH")
                dash = gfx::DashStyle::Dash;
            else if (s == "2" || s == "DOT")
                dash = gfx::DashStyle::Dot;
            else if (s == "3" || s == "DASHDOT")
                dash = gfx::DashStyle::DashDot;
            else if (s == "4" || s == "DASHDOTDOT")
                dash = gfx::DashStyle::DashDotDot;
        }
    }
    auto pen = std::make_unique<gfx::Pen>(gfx::Color(colour), width);
    pen->SetDashStyle(dash);
    return pen;
}

std::unique_ptr<gfx::Font> MakeFont(const CString& text, float scale) {
    CString family = "Arial";
    float size = 1.0f;
    int style = 0;
    const CStringArray pieces = Pieces(text);
    // A family counts only together with a size, so a single piece leaves Arial at size 1.
    if (pieces.GetSize() >= 2) {
        family = pieces[0];
        size = TextAtof(pieces[1]);
    }
    if (pieces.GetSize() >= 3) {
        style = TextAtoi(pieces[2]);
        // Words read as the number 0, so only then are they searched: "bold italic" adds both
        // style bits, and a plain 0 matches none.
        if (style == 0) {
            const CString s = Upper(pieces[2]);
            style += Has(s, "BOLD") ? gfx::FontStyleBold : 0;
            style += Has(s, "ITALIC") ? gfx::FontStyleItalic : 0;
            style += Has(s, "UNDERLINE") ? gfx::FontStyleUnderline : 0;
            style += Has(s, "STRIKE") ? gfx::FontStyleStrikeout : 0;
        }
    }
    return std::make_unique<gfx::Font>(family, size * scale, style, gfx::Unit::Pixel);
}

std::unique_ptr<gfx::StringFormat> MakeStringFormat(const CString& text) {
    int flags = 0;
    int align = 0;
    int lineAlign = 0;
    const CStringArray pieces = Pieces(text);
    if (pieces.GetSize() > 0) {
        flags = TextAtoi(pieces[0]);
        if (flags == 0) {
            const CString s = Upper(pieces[0]);
            flags += Has(s, "RIGHTTO") ? 1 : 0;
            flags += Has(s, "VERT") ? 2 : 0;
            flags += Has(s, "NOWRAP") ? 4096 : 0;
        }
    }
    if (pieces.GetSize() > 1) {
        align = TextAtoi(pieces[1]);
        if (align == 0) {
            const CString s = Upper(pieces[1]);
            // The centre is looked for first; text matching no word means near, 0.
            align = Has(s, "CENT") ? 1 : (Has(s, "RIGHT") || Has(s, "FAR")) ? 2 : 0;
        }
    }
    if (pieces.GetSize() > 2) {
        lineAlign = TextAtoi(pieces[2]);
        if (lineAlign == 0) {
            const CString s = Upper(pieces[2]);
            // Same rule as the alignment above, with BOTT and DOWN as words for the far edge.
            lineAlign = Has(s, "CENT") ? 1 : (Has(s, "BOTT") || Has(s, "DOWN") || Has(s, "FAR")) ? 2 : 0;
        }
    }
    auto format = std::make_unique<gfx::StringFormat>(0);
    format->SetFormatFlags(flags);
    // Numbers beyond the three alignments are kept as the nearest one.
    format->SetAlignment(gfx::StringAlignment(std::clamp(align, 0, 2)));
    format->SetLineAlignment(gfx::StringAlignment(std::clamp(lineAlign, 0, 2)));
    return format;
}

std::unique_ptr<CFloatBuffer> MakeFloatBuffer(const CString& text) {
    if (text.IsEmpty())
        return nullptr;
    const CStringArray pieces = Pieces(text);
    if (pieces.GetSize() == 0)
        return nullptr;
    auto buffer = std::make_unique<CFloatBuffer>(pieces.GetSize());
    // The lower of the two counts bounds the loop, so a buffer holding fewer elements than asked
    // for is not overrun.
    for (int i = 0; i < std::min(pieces.GetSize(), buffer->GetCount()); ++i)
        buffer->m_data[i] = TextAtof(pieces[i]);
    return buffer;
}

// Null stands for no values, so callers must test the pointer; a vector that is returned holds at
// least one element. MakeIntArray and MakeStringArray keep the same rule.
std::unique_ptr<std::vector<float>> MakeFloatArray(const CString& text) {
    const CStringArray pieces = text.IsEmpty() ? CStringArray() : Pieces(text);
    if (pieces.GetSize() == 0)
        return nullptr;
    auto values = std::make_unique<std::vector<float>>();
    for (int i = 0; i < pieces.GetSize(); ++i)
        values->push_back(TextAtof(pieces[i]));
    return values;
}

std::unique_ptr<std::vector<int>> MakeIntArray(const CString& text) {
    const CStringArray pieces = text.IsEmpty() ? CStringArray() : Pieces(text);
    if (pieces.GetSize() == 0)
        return nullptr;
    auto values = std::make_unique<std::vector<int>>();
    for (int i = 0; i < pieces.GetSize(); ++i)
        values->push_back(TextAtoi(pieces[i]));
    return values;
}

std::unique_ptr<std::vector<CString>> MakeStringArray(const CString& text) {
    const CStringArray pieces = text.IsEmpty() ? CStringArray() : Pieces(text);
    if (pieces.GetSize() == 0)
        return nullptr;
    auto values = std::make_unique<std::vector<CString>>();
    for (int i = 0; i < pieces.GetSize(); ++i)
        values->push_back(pieces[i]);
    return values;
}

} // namespace holdertext

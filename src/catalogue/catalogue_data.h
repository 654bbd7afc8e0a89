// The component catalogue written as data: flat constexpr tables of rows, walked by one routine that
// builds the symbols into SymbolTable.
//
// A table is a run of rows. An entry starts with one shape row (Custom, Box, Convert, TextBar, ...)
// that carries the type id, the name, the tags and the shape's arguments; the rows after it, up to
// the next shape row, add the entry's connectors and drawing elements in the order written. The
// walker builds each entry in a fixed order: symbol and shape, then the rows in table order (inputs
// and outputs each in index order, elements in drawing order), then the tags, then the store.
//
//     const CatalogueRow kRows[] = {
//         cat::Box(13, "M to P", {"rel", "low", "Audio"}, 4, 6, 4),
//         cat::In(ctMidi, "MIDI", "MIDI input"),
//         cat::Out(ctPoly, nullptr, "Frequency"),
//         cat::Custom(15, "Add", {"rel", "DSP"}, -1, 0, 6, 4),
//         cat::Disc(1, 1, 2, cat::Argb(255, 255, 255, 255)),
//         cat::In(ctStream).At(0, 1),
//         cat::Convert(8, "poly", {"rel", "low", "Audio"}, ctPoly, ctMono),
//         cat::SetHeight(4),
//         cat::Out(ctString).At(4, 3),
//     };
//     extern const CatalogueTable kMyRows = {kRows, std::size(kRows)};
//
// Connector texts: `face` is the text drawn beside the connector (nullptr or "" for none), `label`
// is the text its definition carries (nullptr for the empty label).
#pragma once
#include <cstddef>
#include <span>

#include "model/connector_types.h"
#include "platform/base/cstring.h"

class CSymbolRegistry;

enum class CatalogueOp : unsigned char {
    // Shape rows: each starts an entry.
    Custom,     // new symbol; name, bounds n[0..3]
    Box,        // BuildBoxSymbol: rows = row, width n[0], input face width n[1], output face width n[2]
    Element,    // BuildElementSymbol (output of `type`)
    ElementEx,  // BuildElementSymbolEx (input of `type`)
    Convert,    // BuildConvertSymbol: in `type`, out `type2`
    Edit,       // BuildEditSymbol: in `type`, out `type2`
    Operator,   // BuildOperatorSymbol: operator `text2`, disc c1, mark c2; in `type`, out `type2`
    OperatorEx, // BuildOperatorSymbolEx: bar text `text2`, fill c1, text c2; in `type`, out `type2`
    TextBar,    // bounds (-1, 0, 7, 4), grey bar text `text2`; in (0, 2), out (5, 2)
    NamedDisc, // bounds (-1, 0, 6, 4), green disc with `glyph` (text `text2`); ins (0, 1), (0, 3); out (4, 2)
    RuleBlock, // bounds (-1, 0, n[0], n[1]), text `text2` (none when null); ins (0, 1), (0, 3);
               // outs (W - 2, 1 + 2k)
    EditPanel, // bounds (-1, 0, n[0], 18), area "editArea" (2, 2, 32, 38); connectors need At
    TitleStrip,   // bounds (-1, 0, 8, 7), white strip and name; ins box rows 0, 1; out (6, 3)
    Plate,        // bounds (-1, 0, 9, 2), plate c1 with white text `text2`; in (0, 1)
    LinkPlateIn,  // bounds (-1, 0, 8, 2), "Link" plate; in (0, 1)
    LinkPlateOut, // bounds (0, 0, 8, 2), "Link" plate; out (7, 1)
    // Rows inside an entry.
    In,
    Out,
    FillRect,    // (n[0], n[1], n[2], n[3]) in c1, style 1
    RoundRect,   // (n[0], n[1], n[2], n[3]) in c1
    RoundRectEx, // as RoundRect through AddRoundRectEx
    Disc,        // at (n[0], n[1]), diameter n[2], c1, style 1
    Line,        // from (n[0], n[1]) by (n[2], n[3]), pen width n[4], c1
    Text,        // `text` size n[4] in (n[0], n[1], n[2], n[3]), colour c1 on background c2, font "Arial"
    EditArea,    // AddNamedArea (n[0], n[1], n[2], n[3])
    BoxText,     // BuildBoxText: `text`, row `row`, width n[0], round right flags[0], lines flags[1]
    SetBound,    // bound `row` (0 left, 1 top, 2 width, 3 height) set to n[0]
    SetName,     // name set to `text`
};

// Where a connector row goes.
enum class CataloguePlace : unsigned char {
    Auto, // box: row = its index; families: the family's place; elsewhere invalid
    Row,  // BuildBoxInput / BuildBoxOutput in row `row`
    At,   // AddInput / AddOutput at (n[0], n[1])
    AtX,  // box row of its index, but at x n[0]
};

enum class CatalogueGlyph : unsigned char { None, Cross, Slash, Percent, Plus, Text };

struct CatalogueColour {
    unsigned char a = 0, r = 0, g = 0, b = 0;
};

// Up to three tags, appended in order: status, level, category.
struct CatalogueTags {
    const char* t[3] = {};
};

struct CatalogueRow {
    CatalogueOp op = CatalogueOp::Custom;
    short id = 0;                // shape rows: the type id
    const char* text = nullptr;  // shape rows: name; connectors: face text; Text/BoxText/SetName: the text
    const char* text2 = nullptr; // shape rows: operator / bar / plate text; connectors: label
    CatalogueTags tags;
    int type = 0, type2 = 0; // connectors: type; builders: input and output type
    float n[5] = {};
    CatalogueColour c1, c2;
    CataloguePlace place = CataloguePlace::Auto;
    CatalogueGlyph glyph = CatalogueGlyph::None;
    unsigned char flags[2] = {1, 1}; // Text: right-end and centred flags
    int row = 0;
    float face = -1; // connectors: face width; below 0 takes the entry's

    // Connector modifiers.
    constexpr CatalogueRow Face(float width) const {
        CatalogueRow r = *this;
        r.face = width;
        return r;
    }
    constexpr CatalogueRow Row(int boxRow) const {
        CatalogueRow r = *this;
        r.place = CataloguePlace::Row;
        r.row = boxRow;
        return r;
    }
    constexpr CatalogueRow At(float x, float y) const {
        CatalogueRow r = *this;
        r.place = CataloguePlace::At;
        r.n[0] = x;
        r.n[1] = y;
        return r;
    }
    constexpr CatalogueRow AtX(float x) const {
        CatalogueRow r = *this;
        r.place = CataloguePlace::AtX;
        r.n[0] = x;
        return r;
    }
    // Text modifier: the right-end and centred flags.
    constexpr CatalogueRow Flags(int rightEnd, int centred) const {
        CatalogueRow r = *this;
        r.flags[0] = static_cast<unsigned char>(rightEnd);
        r.flags[1] = static_cast<unsigned char>(centred);
        return r;
    }
};

struct CatalogueTable {
    const CatalogueRow* rows = nullptr;
    size_t count = 0;
};

// Row makers for the tables.
namespace cat {

constexpr CatalogueColour Argb(int a, int r, int g, int b) {
    return {static_cast<unsigned char>(a), static_cast<unsigned char>(r), static_cast<unsigned char>(g),
            static_cast<unsigned char>(b)};
}

inline constexpr CatalogueColour kWhite = Argb(255, 255, 255, 255);
inline constexpr CatalogueColour kGreenDisc = Argb(255, 0, 96, 0);
inline constexpr CatalogueColour kBlueMark = Argb(255, 0, 0, 255);
inline constexpr CatalogueColour kGreyBar = Argb(255, 128, 128, 128);
inline constexpr CatalogueColour kBrownBar = Argb(255, 100, 90, 80);

constexpr CatalogueRow Shape(CatalogueOp op, short id, const char* name, CatalogueTags tags) {
    CatalogueRow r;
    r.op = op;
    r.id = id;
    r.text = name;
    r.tags = tags;
    return r;
}

constexpr CatalogueRow Custom(short id, const char* name, CatalogueTags tags, float left, float top,
                              float width, float height) {
    CatalogueRow r = Shape(CatalogueOp::Custom, id, name, tags);
    r.n[0] = left;
    r.n[1] = top;
    r.n[2] = width;
    r.n[3] = height;
    return r;
}

// Box of `rows` rows and `width`; face widths of inputs and outputs that draw a face text.
constexpr CatalogueRow Box(short id, const char* name, CatalogueTags tags, int rows, float width,
                           float faceWidth = 4, float outFaceWidth = 4) {
    CatalogueRow r = Shape(CatalogueOp::Box, id, name, tags);
    r.row = rows;
    r.n[0] = width;
    r.n[1] = faceWidth;
    r.n[2] = outFaceWidth;
    return r;
}

constexpr CatalogueRow Builder(CatalogueOp op, short id, const char* name, CatalogueTags tags, int in,
                               int out) {
    CatalogueRow r = Shape(op, id, name, tags);
    r.type = in;
    r.type2 = out;
    return r;
}

// Module output style element: one output of `type`.
constexpr CatalogueRow Element(short id, const char* name, CatalogueTags tags, int type) {
    return Builder(CatalogueOp::Element, id, name, tags, 0, type);
}
// Module input style element: one input of `type`.
constexpr CatalogueRow ElementEx(short id, const char* name, CatalogueTags tags, int type) {
    return Builder(CatalogueOp::ElementEx, id, name, tags, type, 0);
}
constexpr CatalogueRow Convert(short id, const char* name, CatalogueTags tags, int in, int out) {
    return Builder(CatalogueOp::Convert, id, name, tags, in, out);
}
constexpr CatalogueRow Edit(short id, const char* name, CatalogueTags tags, int in, int out) {
    return Builder(CatalogueOp::Edit, id, name, tags, in, out);
}
// Operator disc; the symbol's name stays empty.
constexpr CatalogueRow Operator(short id, CatalogueTags tags, const char* op, CatalogueColour disc,
                                CatalogueColour mark, int in, int out) {
    CatalogueRow r = Builder(CatalogueOp::Operator, id, nullptr, tags, in, out);
    r.text2 = op;
    r.c1 = disc;
    r.c2 = mark;
    return r;
}
// Function bar; the symbol is named after its text.
constexpr CatalogueRow OperatorEx(short id, CatalogueTags tags, const char* text, CatalogueColour fill,
                                  CatalogueColour textColour, int in, int out) {
    CatalogueRow r = Builder(CatalogueOp::OperatorEx, id, nullptr, tags, in, out);
    r.text2 = text;
    r.c1 = fill;
    r.c2 = textColour;
    return r;
}

constexpr CatalogueRow TextBar(short id, const char* name, CatalogueTags tags, const char* text) {
    CatalogueRow r = Shape(CatalogueOp::TextBar, id, name, tags);
    r.text2 = text;
    return r;
}
constexpr CatalogueRow NamedDisc(short id, const char* name, CatalogueTags tags, CatalogueGlyph glyph,
                                 const char* text = nullptr) {
    CatalogueRow r = Shape(CatalogueOp::NamedDisc, id, name, tags);
    r.glyph = glyph;
    r.text2 = text;
    return r;
}
constexpr CatalogueRow RuleBlock(short id, const char* name, CatalogueTags tags, float width, float height,
                                 const char* text) {
    CatalogueRow r = Shape(CatalogueOp::RuleBlock, id, name, tags);
    r.n[0] = width;
    r.n[1] = height;
    r.text2 = text;
    return r;
}
constexpr CatalogueRow EditPanel(short id, const char* name, CatalogueTags tags, float width) {
    CatalogueRow r = Shape(CatalogueOp::EditPanel, id, name, tags);
    r.n[0] = width;
    return r;
}
constexpr CatalogueRow TitleStrip(short id, const char* name, CatalogueTags tags) {
    return Shape(CatalogueOp::TitleStrip, id, name, tags);
}
constexpr CatalogueRow Plate(short id, const char* name, CatalogueTags tags, CatalogueColour colour,
                             const char* text) {
    CatalogueRow r = Shape(CatalogueOp::Plate, id, name, tags);
    r.c1 = colour;
    r.text2 = text;
    return r;
}
constexpr CatalogueRow LinkPlateIn(short id, const char* name, CatalogueTags tags) {
    return Shape(CatalogueOp::LinkPlateIn, id, name, tags);
}
constexpr CatalogueRow LinkPlateOut(short id, const char* name, CatalogueTags tags) {
    return Shape(CatalogueOp::LinkPlateOut, id, name, tags);
}

constexpr CatalogueRow Connector(CatalogueOp op, int type, const char* face, const char* label) {
    CatalogueRow r;
    r.op = op;
    r.type = type;
    r.text = face;
    r.text2 = label;
    return r;
}
constexpr CatalogueRow In(int type, const char* face = nullptr, const char* label = nullptr) {
    return Connector(CatalogueOp::In, type, face, label);
}
constexpr CatalogueRow Out(int type, const char* face = nullptr, const char* label = nullptr) {
    return Connector(CatalogueOp::Out, type, face, label);
}

constexpr CatalogueRow Rect(CatalogueOp op, float x, float y, float w, float h, CatalogueColour c) {
    CatalogueRow r;
    r.op = op;
    r.n[0] = x;
    r.n[1] = y;
    r.n[2] = w;
    r.n[3] = h;
    r.c1 = c;
    return r;
}
constexpr CatalogueRow FillRect(float x, float y, float w, float h, CatalogueColour c) {
    return Rect(CatalogueOp::FillRect, x, y, w, h, c);
}
constexpr CatalogueRow RoundRect(float x, float y, float w, float h, CatalogueColour c) {
    return Rect(CatalogueOp::RoundRect, x, y, w, h, c);
}
constexpr CatalogueRow RoundRectEx(float x, float y, float w, float h, CatalogueColour c) {
    return Rect(CatalogueOp::RoundRectEx, x, y, w, h, c);
}
constexpr CatalogueRow EditArea(float x, float y, float w, float h) {
    return Rect(CatalogueOp::EditArea, x, y, w, h, {});
}
constexpr CatalogueRow Disc(float x, float y, float diameter, CatalogueColour c) {
    return Rect(CatalogueOp::Disc, x, y, diameter, 0, c);
}
constexpr CatalogueRow Line(float x, float y, float dx, float dy, float width, CatalogueColour c) {
    CatalogueRow r = Rect(CatalogueOp::Line, x, y, dx, dy, c);
    r.n[4] = width;
    return r;
}
// Text in font "Arial", right-end and centred flags set unless .Flags() says otherwise.
constexpr CatalogueRow Text(const char* text, float size, float x, float y, float w, float h,
                            CatalogueColour textColour, CatalogueColour background) {
    CatalogueRow r = Rect(CatalogueOp::Text, x, y, w, h, textColour);
    r.text = text;
    r.n[4] = size;
    r.c2 = background;
    return r;
}
constexpr CatalogueRow BoxText(const char* text, int row, float width, bool roundRight, int lines) {
    CatalogueRow r;
    r.op = CatalogueOp::BoxText;
    r.text = text;
    r.row = row;
    r.n[0] = width;
    r.flags[0] = roundRight ? 1 : 0;
    r.flags[1] = static_cast<unsigned char>(lines);
    return r;
}
constexpr CatalogueRow SetBound(int which, float value) {
    CatalogueRow r;
    r.op = CatalogueOp::SetBound;
    r.row = which;
    r.n[0] = value;
    return r;
}
constexpr CatalogueRow SetLeft(float v) {
    return SetBound(0, v);
}
constexpr CatalogueRow SetTop(float v) {
    return SetBound(1, v);
}
constexpr CatalogueRow SetWidth(float v) {
    return SetBound(2, v);
}
constexpr CatalogueRow SetHeight(float v) {
    return SetBound(3, v);
}
constexpr CatalogueRow SetName(const char* name) {
    CatalogueRow r;
    r.op = CatalogueOp::SetName;
    r.text = name;
    return r;
}

} // namespace cat

// The entry files. Each range is defined exactly once, by the entry files of that range; a range
// written in several files lists its tables in ascending id order, e.g.
//     std::span<const CatalogueTable> GetCatalogueTables001To239() {
//         static const CatalogueTable tables[] = {kRows001To070, kRows071To140, kRows141To239};
//         return tables;
//     }
// The build links a range only when a file named entries_001_239*.cpp (entries_240_656*.cpp) exists
// in this folder; until then the range is empty.
std::span<const CatalogueTable> GetCatalogueTables001To239();
std::span<const CatalogueTable> GetCatalogueTables240To656();

// Builds the symbols of every entry of `table` whose type id lies in first..last into SymbolTable,
// in table order. Returns the number of entries built.
int BuildCatalogueTable(const CatalogueTable& table, int firstId, int lastId);
// Checks a table's rows: a shape row first, ids in 1..656 and not repeated within the table,
// connector types 1..48, connector places its shape can take, at most one status, level and
// category tag in that order. False with a message naming the first fault.
bool CheckCatalogueTable(const CatalogueTable& table, CString* error);

// The three blocks, in build order: block 1 (ids 1..140), then block 3 (141..445), then block 2
// (446..656), whose last step sets SymbolTableSize to 657. The first clears the table and runs the
// other two.
void BuildComponentCatalogue(CSymbolRegistry& registry);
void BuildComponentCataloguePart3(CSymbolRegistry& registry);
void BuildComponentCataloguePart2(CSymbolRegistry& registry);

// For tests: blocks read these tables instead of the entry files (null restores them), and the
// observer hears every type id as its symbol is stored.
void SetCatalogueTableOverride(const std::span<const CatalogueTable>* tables);
using CatalogueStoreObserver = void (*)(short typeId);
void SetCatalogueStoreObserver(CatalogueStoreObserver observer);

// Installs BuildComponentCatalogue as the symbol table's catalogue builder (before InitSymbolTables).
void InstallComponentCatalogue();

/*
 * Walks flat tables of catalogue rows and turns each entry into a symbol stored in SymbolTable
 * under its type id. The shape row creates the symbol; the rows after it add connectors and
 * drawing elements, and the tags and the store come last. The full build runs three id ranges in a
 * fixed sequence, reading its tables from two getters or from an override kept in a file-level
 * pointer. A separate check walks the same entries without building anything and shares the
 * placement and face-width rules with the builder, so both must change together.
 */
#include <cstring>

#include "catalogue/catalogue_data.h"
#include "model/connector_types.h"
#include "model/symbol.h"
#include "model/symbol_builders.h"
#include "model/symbol_table.h"

#ifndef CATALOGUE_HAS_ENTRIES_001_239
// Empty fallback, compiled only while its macro is undefined, so the getter has one definition
// whether or not the range has entry files.
std::span<const CatalogueTable> GetCatalogueTables001To239() {
    return {};
}
#endif
#ifndef CATALOGUE_HAS_ENTRIES_240_656
std::span<const CatalogueTable> GetCatalogueTables240To656() {
    return {};
}
#endif

namespace {

// Points at the caller's own span, which must therefore outlive every build made while it is set.
// Null selects the two getters.
const std::span<const CatalogueTable>* g_tableOverride = nullptr;
CatalogueStoreObserver g_storeObserver = nullptr;

// Upper end of the last block, and also the size of the duplicate check's array and the limit it
// enforces.
constexpr int kLastTypeId = 656;
constexpr float kDefaultFaceWidth = 4;
const char* const kFont = "Arial";

// Relies on the enumerator order: shape operations are declared before In. A new shape declared
// after In would be taken for a row inside an entry.
bool IsShapeOp(CatalogueOp op) {
    return op < CatalogueOp::In;
}

// Components go in alpha, red, green, blue order. The same type also serves as an x, y, width,
// height rectangle in AddText.
CQFloat ToQ(const CatalogueColour& c) {
    return CQFloat(c.a, c.r, c.g, c.b);
}

CString Str(const char* text) {
    return text ? CString(text) : CString();
}

// Takes the text colour before the background, while the symbol's own call wants the background
// first; the swap happens here.
void AddText(CSymbol* s, const char* text, float size, float x, float y, float w, float h,
             const CatalogueColour& textColour, const CatalogueColour& background, bool rightEnd = true,
             bool centred = true) {
    const CQFloat area(x, y, w, h), fg = ToQ(textColour), bg = ToQ(background);
    s->AddText(Str(text), kFont, size, &area, &bg, &fg, rightEnd, centred);
}

void AddLine(CSymbol* s, float x, float y, float dx, float dy, float width, const CatalogueColour& c) {
    const CQFloat q = ToQ(c);
    s->AddLine(x, y, dx, dy, &q, width);
}

void AddDisc(CSymbol* s, float x, float y, float size, const CatalogueColour& c) {
    const CQFloat q = ToQ(c);
    s->AddFillEllipse(x, y, size, &q, 1);
}

void AddFillRect(CSymbol* s, float x, float y, float w, float h, const CatalogueColour& c) {
    const CQFloat q = ToQ(c);
    s->AddFillRect(x, y, w, h, &q, 1);
}

// The result belongs to the caller; BuildEntry finally stores it in SymbolTable or deletes it.
CSymbol* NewSymbol(CSymbolRegistry* registry, const CatalogueRow& head, float left, float top, float width,
                   float height) {
    auto* s = new CSymbol(registry);
    s->m_typeId = head.id;
    s->m_name = Str(head.text);
    s->SetBounds(left, top, width, height);
    return s;
}

// The line marks are laid out around (2, 2): the slash starts at (1.6, 2.4) and moves by (0.8,
// -0.8), ending at (2.4, 1.6).
void DrawDiscGlyph(CSymbol* s, const CatalogueRow& head) {
    const CatalogueColour white = cat::kWhite;
    switch (head.glyph) {
    case CatalogueGlyph::Cross:
        AddLine(s, 1.6f, 1.6f, 0.8f, 0.8f, 0.2f, white);
        AddLine(s, 1.6f, 2.4f, 0.8f, -0.8f, 0.2f, white);
        break;
    case CatalogueGlyph::Slash:
        AddLine(s, 1.6f, 2.4f, 0.8f, -0.8f, 0.2f, white);
        break;
    case CatalogueGlyph::Percent:
        AddLine(s, 1.6f, 2.4f, 0.8f, -0.8f, 0.2f, white);
        AddDisc(s, 1.5f, 1.5f, 0.3f, white);
        AddDisc(s, 2.2f, 2.2f, 0.3f, white);
        break;
    case CatalogueGlyph::Plus:
        AddLine(s, 1.6f, 2, 0.8f, 0, 0.2f, white);
        AddLine(s, 2, 1.6f, 0, 0.8f, 0.2f, white);
        break;
    case CatalogueGlyph::Text:
        AddText(s, head.text2, 1, 0.5f, 0.2f, 4, 1.2f, white, cat::Argb(0, 0, 0, 0));
        break;
    case CatalogueGlyph::None:
        break;
    }
}

// Step 1 and 2 of an entry: the symbol with its name, bounds and the shape's own picture.
CSymbol* BuildShape(CSymbolRegistry* registry, const CatalogueRow& h) {
    const short id = h.id;
    const CString name = Str(h.text);
    const CQFloat c1 = ToQ(h.c1), c2 = ToQ(h.c2);
    switch (h.op) {
    case CatalogueOp::Custom:
        // Nothing is drawn here; the picture comes entirely from the entry's element rows.
        return NewSymbol(registry, h, h.n[0], h.n[1], h.n[2], h.n[3]);
    case CatalogueOp::Box: {
        auto* s = new CSymbol(registry);
        s->m_typeId = id;
        // Only the row count and width are used now. The face widths in n[1] and n[2] wait until
        // FaceWidth reads them for each connector.
        BuildBoxSymbol(h.row, s, h.n[0], name);
        return s;
    }
    case CatalogueOp::Element:
        // An output-only element keeps its type in type2 and an input-only one in type, because
        // the row makers put 0 on the unused side.
        return BuildElementSymbol(id, name, h.type2);
    case CatalogueOp::ElementEx:
        return BuildElementSymbolEx(id, name, h.type);
    case CatalogueOp::Convert:
        return BuildConvertSymbol(id, h.type, h.type2, name);
    case CatalogueOp::Edit:
        return BuildEditSymbol(id, name, h.type, h.type2);
    // The operator builders get text2 instead of the name, which their row makers leave null.
    case CatalogueOp::Operator:
        return BuildOperatorSymbol(id, &c1, &c2, Str(h.text2), h.type, h.type2);
    case CatalogueOp::OperatorEx:
        return BuildOperatorSymbolEx(id, &c1, &c2, Str(h.text2), h.type, h.type2);
    case CatalogueOp::TextBar: {
        CSymbol* s = NewSymbol(registry, h, -1, 0, 7, 4);
        AddText(s, h.text2, 0.8f, 0.5f, 0.2f, 4, 1.2f, cat::kWhite, cat::kGreyBar);
        return s;
    }
    case CatalogueOp::NamedDisc: {
        CSymbol* s = NewSymbol(registry, h, -1, 0, 6, 4);
        AddDisc(s, 1, 1, 2, cat::kGreenDisc);
        DrawDiscGlyph(s, h);
        return s;
    }
    case CatalogueOp::RuleBlock: {
        CSymbol* s = NewSymbol(registry, h, -1, 0, h.n[0], h.n[1]);
        // Null adds no text element at all, whereas an empty string would still add one.
        if (h.text2)
            AddText(s, h.text2, 0.8f, 0.5f, 0.2f, 4, 1.2f, cat::Argb(255, 64, 0, 0), cat::kWhite);
        return s;
    }
    case CatalogueOp::EditPanel: {
        CSymbol* s = NewSymbol(registry, h, -1, 0, h.n[0], 18);
        s->AddNamedArea(2, 2, 32, 38);
        return s;
    }
    case CatalogueOp::TitleStrip: {
        CSymbol* s = NewSymbol(registry, h, -1, 0, 8, 7);
        const CQFloat white = ToQ(cat::kWhite);
        s->AddRoundRect(0, 0, 6, 1.5f, &white);
        AddText(s, h.text, 0.8f, 0.5f, 0.2f, 4, 1.2f, cat::Argb(255, 0, 0, 0), cat::kWhite);
        return s;
    }
    case CatalogueOp::Plate: {
        CSymbol* s = NewSymbol(registry, h, -1, 0, 9, 2);
        AddFillRect(s, 0, 0, 7, 2, h.c1);
        AddText(s, h.text2, 1, 0.5f, 0.2f, 4, 1.2f, cat::kWhite, h.c1);
        return s;
    }
    case CatalogueOp::LinkPlateIn:
    case CatalogueOp::LinkPlateOut: {
        // Both directions share one plate. The input form starts its bounds at -1 and shifts its
        // text left; the output form starts at 0.
        const bool in = h.op == CatalogueOp::LinkPlateIn;
        const CatalogueColour plate = cat::Argb(255, 64, 64, 64);
        CSymbol* s = NewSymbol(registry, h, in ? -1.0f : 0.0f, 0, 8, 2);
        AddFillRect(s, 0, 0, 7, 2, plate);
        AddText(s, "Link", 1.2f, in ? 0.2f : 1.2f, 0.2f, in ? 6.0f : 5.0f, 1.6f, cat::kWhite, plate);
        return s;
    }
    // Reached only by an operation that is no shape; BuildEntry skips the entry on null.
    default:
        return nullptr;
    }
}

struct Point {
    float x, y;
};

// The place a shape gives its k-th input or output when the row names none; false where it has none.
bool FamilyPlace(const CatalogueRow& h, bool input, int k, Point* p) {
    // The point may be written even when the result is false, so use it only on true. A third
    // input of a NamedDisc computes (0, 5) but is refused because k is 2.
    switch (h.op) {
    case CatalogueOp::TextBar:
        *p = input ? Point{0, 2} : Point{5, 2};
        return k == 0;
    case CatalogueOp::NamedDisc:
        *p = input ? Point{0, float(2 * k + 1)} : Point{4, 2};
        return input ? k < 2 : k == 0;
    // Outputs sit two units inside the right bound: a width of 9 puts them at x 7 and y 1, 3 and
    // 5.
    case CatalogueOp::RuleBlock:
        *p = input ? Point{0, float(2 * k + 1)} : Point{h.n[0] - 2, float(2 * k + 1)};
        return input ? k < 2 : k < 3;
    case CatalogueOp::TitleStrip:
        *p = Point{6, 3};
        return !input && k == 0;
    case CatalogueOp::Plate:
    case CatalogueOp::LinkPlateIn:
        *p = Point{0, 1};
        return input && k == 0;
    case CatalogueOp::LinkPlateOut:
        *p = Point{7, 1};
        return !input && k == 0;
    default:
        return false;
    }
}

// Whether an Auto connector is a box row of its index in this shape.
bool AutoIsBoxRow(const CatalogueRow& h, bool input) {
    // Ask this before FamilyPlace, which returns false for a Box and for a TitleStrip input
    // although both have a valid box row.
    return h.op == CatalogueOp::Box || (input && h.op == CatalogueOp::TitleStrip);
}

// The row's own width wins, then the box's width for that direction, then the default. A given
// width of 0 counts as given, since only negative values fall through.
float FaceWidth(const CatalogueRow& h, const CatalogueRow& r, bool input) {
    if (r.face >= 0)
        return r.face;
    if (h.op == CatalogueOp::Box)
        return input ? h.n[1] : h.n[2];
    return kDefaultFaceWidth;
}

// k is the connector's index among the entry's inputs or among its outputs. Cases that return
// place the connector by coordinates and ignore the face text; those that break reach the box
// calls at the end, which pass it on.
void AddConnector(CSymbol* s, const CatalogueRow& h, const CatalogueRow& r, int k) {
    const bool input = r.op == CatalogueOp::In;
    const CString face = Str(r.text), label = Str(r.text2);
    const float fw = FaceWidth(h, r, input);
    int row = k;
    switch (r.place) {
    case CataloguePlace::At:
        if (input)
            s->AddInput(r.type, r.n[0], r.n[1], label);
        else
            s->AddOutput(r.type, r.n[0], r.n[1], label);
        return;
    // The y follows from the index: 3 for the first connector, 5 for the second, 7 for the third.
    case CataloguePlace::AtX:
        if (input)
            s->AddInput(r.type, r.n[0], float(2 * k + 3), label);
        else
            s->AddOutput(r.type, r.n[0], float(2 * k + 3), label);
        return;
    // An explicit row does not shift later connectors: after a first input with Row(3), an Auto
    // second input of a box still takes row 1.
    case CataloguePlace::Row:
        row = r.row;
        break;
    case CataloguePlace::Auto: {
        // Leaves the switch with row still equal to k.
        if (AutoIsBoxRow(h, input))
            break;
        Point p{};
        if (!FamilyPlace(h, input, k, &p))
            return; // CheckCatalogueTable reports it
        if (input)
            s->AddInput(r.type, p.x, p.y, label);
        else
            s->AddOutput(r.type, p.x, p.y, label);
        return;
    }
    }
    if (input)
        BuildBoxInput(s, row, r.type, fw, face, label);
    else
        BuildBoxOutput(s, row, r.type, fw, face, label);
}

void AddElement(CSymbol* s, const CatalogueRow& r) {
    switch (r.op) {
    case CatalogueOp::FillRect:
        AddFillRect(s, r.n[0], r.n[1], r.n[2], r.n[3], r.c1);
        break;
    case CatalogueOp::RoundRect: {
        const CQFloat q = ToQ(r.c1);
        s->AddRoundRect(r.n[0], r.n[1], r.n[2], r.n[3], &q);
        break;
    }
    case CatalogueOp::RoundRectEx:
        s->AddRoundRectEx(r.n[0], r.n[1], r.n[2], r.n[3], r.c1.a, r.c1.r, r.c1.g, r.c1.b);
        break;
    case CatalogueOp::Disc:
        AddDisc(s, r.n[0], r.n[1], r.n[2], r.c1);
        break;
    case CatalogueOp::Line:
        AddLine(s, r.n[0], r.n[1], r.n[2], r.n[3], r.n[4], r.c1);
        break;
    // The font size travels in n[4] because the rectangle fills n[0] to n[3].
    case CatalogueOp::Text:
        AddText(s, r.text, r.n[4], r.n[0], r.n[1], r.n[2], r.n[3], r.c1, r.c2, r.flags[0] != 0,
                r.flags[1] != 0);
        break;
    case CatalogueOp::EditArea:
        s->AddNamedArea(r.n[0], r.n[1], r.n[2], r.n[3]);
        break;
    case CatalogueOp::BoxText:
        // flags[1] is a line count here, not the centred flag it is for Text.
        BuildBoxText(s, r.row, r.n[0], Str(r.text), r.flags[0] != 0, r.flags[1]);
        break;
    case CatalogueOp::SetBound: {
        // The array order defines the meaning of row: 0 left, 1 top, 2 width, 3 height. Other
        // values change nothing. Rows run in table order, so the last setting of a bound wins.
        double* bounds[] = {&s->m_left, &s->m_top, &s->m_width, &s->m_height};
        if (r.row >= 0 && r.row < 4)
            *bounds[r.row] = r.n[0];
        break;
    }
    case CatalogueOp::SetName:
        s->m_name = Str(r.text);
        break;
    default:
        break;
    }
}

// Builds the entry whose shape row is rows[0] and whose own rows end before rows[count].
void BuildEntry(CSymbolRegistry* registry, const CatalogueRow* rows, size_t count) {
    const CatalogueRow& h = rows[0];
    CSymbol* s = BuildShape(registry, h);
    if (!s)
        return;
    // Separate counters let input and output rows interleave freely while each kind is still
    // numbered from 0.
    int inputs = 0, outputs = 0;
    for (size_t i = 1; i < count; ++i) {
        const CatalogueRow& r = rows[i];
        if (r.op == CatalogueOp::In)
            AddConnector(s, h, r, inputs++);
        else if (r.op == CatalogueOp::Out)
            AddConnector(s, h, r, outputs++);
        else
            AddElement(s, r);
    }
    // Unused tag slots are null and are passed over.
    for (const char* tag : h.tags.t)
        if (tag)
            s->AddTag(tag);
    // The id is bounded only after the symbol is complete; one that does not fit the table is
    // discarded with everything added to it.
    if (h.id < 0 || h.id >= kSymbolTableCapacity) {
        delete s;
        return;
    }
    // A later entry with the same id replaces the earlier symbol, so pointers to the old one
    // become invalid. Deleting an empty slot does nothing.
    delete SymbolTable[h.id];
    SymbolTable[h.id] = s;
    // Called after the store, so the observer can already read the new symbol from the table.
    if (g_storeObserver)
        g_storeObserver(h.id);
}

// Hands fn each shape row with the count of rows up to the next shape, itself included. Box, In,
// Out, Custom, Disc gives a run of 3 and then a run of 2. Rows ahead of the first shape are
// skipped silently.
template <typename Fn> void ForEachEntry(const CatalogueTable& table, Fn fn) {
    size_t i = 0;
    while (i < table.count) {
        if (!IsShapeOp(table.rows[i].op)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < table.count && !IsShapeOp(table.rows[end].op))
            ++end;
        fn(table.rows + i, end - i);
        i = end;
    }
}

int BuildTable(CSymbolRegistry* registry, const CatalogueTable& table, int firstId, int lastId) {
    int built = 0;
    ForEachEntry(table, [&](const CatalogueRow* rows, size_t count) {
        // The shape row's id decides for the whole entry, so its connectors and elements are
        // skipped along with it.
        if (rows[0].id < firstId || rows[0].id > lastId)
            return;
        BuildEntry(registry, rows, count);
        ++built;
    });
    return built;
}

void BuildRange(CSymbolRegistry& registry, int firstId, int lastId) {
    // An override replaces both getters completely, even when its span is empty; the id range
    // still applies.
    if (g_tableOverride) {
        for (const CatalogueTable& t : *g_tableOverride)
            BuildTable(&registry, t, firstId, lastId);
        return;
    }
    // Both getters are read for each block because the blocks do not match their split: ids 141 to
    // 445 draw on both.
    for (auto tables : {GetCatalogueTables001To239(), GetCatalogueTables240To656()})
        for (const CatalogueTable& t : tables)
            BuildTable(&registry, t, firstId, lastId);
}

// The enumerator order is the required tag order; CheckCatalogueTable compares these values as
// numbers.
enum class TagKind { Status, Level, Category };

// A tag not found in the two fixed lists counts as a category, so a misspelt status is judged as a
// category too.
TagKind KindOfTag(const char* tag) {
    for (const char* s : {"rel", "sup", "alpha", "beta", "tagA", "tagB"})
        if (std::strcmp(tag, s) == 0)
            return TagKind::Status;
    if (std::strcmp(tag, "high") == 0 || std::strcmp(tag, "low") == 0)
        return TagKind::Level;
    return TagKind::Category;
}

// The constant false lets a caller record the message and its result in one expression. A null
// error drops the message only.
bool Fail(CString* error, int id, const char* what) {
    if (error)
        error->Format("type %d: %s", id, what);
    return false;
}

} // namespace

int BuildCatalogueTable(const CatalogueTable& table, int firstId, int lastId) {
    return BuildTable(&SymbolRegistry, table, firstId, lastId);
}

bool CheckCatalogueTable(const CatalogueTable& table, CString* error) {
    // Tested before the rows pointer, so an empty table passes even with null rows.
    if (table.count == 0)
        return true;
    // ForEachEntry would step over stray leading rows without a word, so they are caught here.
    if (!table.rows || !IsShapeOp(table.rows[0].op))
        return Fail(error, 0, "the table does not start with a shape row");
    bool seen[kLastTypeId + 1] = {};
    bool ok = true;
    ForEachEntry(table, [&](const CatalogueRow* rows, size_t count) {
        // The walk cannot be cut short, so after a fault the remaining entries return at once and
        // the first message survives.
        if (!ok)
            return;
        const CatalogueRow& h = rows[0];
        const int id = h.id;
        // Must come before the seen lookup, which uses the id as an array index.
        if (id < 1 || id > kLastTypeId) {
            ok = Fail(error, id, "type id outside 1..656");
            return;
        }
        if (seen[id]) {
            ok = Fail(error, id, "type id registered twice");
            return;
        }
        seen[id] = true;
        int lastKind = -1;
        for (const char* tag : h.tags.t) {
            if (!tag)
                continue;
            const int kind = int(KindOfTag(tag));
            // Kinds must rise strictly, so a repeated kind fails as well as a wrong order: "rel",
            // "low", "DSP" gives 0, 1, 2, while "low", "rel" gives 1, 0. Starting from -1 lets an
            // entry begin with any kind.
            if (kind <= lastKind) {
                ok = Fail(error, id, "tags out of order (status, level, category)");
                return;
            }
            lastKind = kind;
        }
        int k[2] = {0, 0};
        for (size_t i = 1; i < count; ++i) {
            const CatalogueRow& r = rows[i];
            if (r.op != CatalogueOp::In && r.op != CatalogueOp::Out)
                continue;
            const bool input = r.op == CatalogueOp::In;
            // Counted the same way as in BuildEntry, so the place tested is the one the builder
            // would use.
            const int index = k[input ? 0 : 1]++;
            if (r.type < 1 || r.type > kMaxConnectorType) {
                ok = Fail(error, id, "connector type outside 1..48");
                return;
            }
            Point p{};
            // Matches the case in which AddConnector would leave the connector out, such as a
            // second output on a TextBar.
            if (r.place == CataloguePlace::Auto && !AutoIsBoxRow(h, input) &&
                !FamilyPlace(h, input, index, &p)) {
                ok = Fail(error, id, "connector without a place: give it At or Row");
                return;
            }
            const bool faced = r.text && r.text[0];
            if (faced && (r.place == CataloguePlace::At || r.place == CataloguePlace::AtX)) {
                ok = Fail(error, id, "a face text needs a box row");
                return;
            }
            if (faced && r.place == CataloguePlace::Auto && !AutoIsBoxRow(h, input)) {
                ok = Fail(error, id, "a face text needs a box row");
                return;
            }
            // Written as a negation so that a NaN width is refused along with 0.
            if (faced && !(FaceWidth(h, r, input) > 0)) {
                ok = Fail(error, id, "a face text without a face width");
                return;
            }
        }
    });
    return ok;
}

void BuildComponentCatalogue(CSymbolRegistry& registry) {
    for (CSymbol*& s : SymbolTable)
        s = nullptr;
    BuildRange(registry, 1, 140);
    // Part 3 covers the middle ids and runs before part 2, which finishes by setting the table
    // size.
    BuildComponentCataloguePart3(registry);
    BuildComponentCataloguePart2(registry);
}

void BuildComponentCataloguePart3(CSymbolRegistry& registry) {
    BuildRange(registry, 141, 445);
}

void BuildComponentCataloguePart2(CSymbolRegistry& registry) {
    BuildRange(registry, 446, kLastTypeId);
    // Plain modules: created with the symbol of id 1.
    for (int id : {542, 543}) {
        // Runs after the range is built, so whatever an entry stored under these ids is removed.
        // The slot is nulled to leave no dangling pointer.
        delete SymbolTable[id];
        SymbolTable[id] = nullptr;
    }
    SymbolTableSize = kBuiltSymbolTableSize;
}

void InstallComponentCatalogue() {
    // Only hands over the function; no symbol is built by this call.
    SetComponentCatalogueBuilder(&BuildComponentCatalogue);
}

void SetCatalogueTableOverride(const std::span<const CatalogueTable>* tables) {
    g_tableOverride = tables;
}

// Null turns the notifications off.
void SetCatalogueStoreObserver(CatalogueStoreObserver observer) {
    g_storeObserver = observer;
}

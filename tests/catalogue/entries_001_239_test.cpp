// Entries of type ids 1 to 239 against a separately written line-per-entry fixture, and each entry
// drawn offscreen (with a contact sheet of all of them as an artefact).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue_data.h"
#include "catalogue_test_env.h"
#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/glyphs.h"
#include "model/symbol_elements.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

namespace {

// Both ends are included, which makes 239 entries. The fixture file and the table getter cover the
// same range, so the bounds cannot be changed alone.
constexpr int kFirstId = 1;
constexpr int kLastId = 239;

// ---- fixture ----

struct FxConnector {
    // Filled from six words in this order. An empty face means that no text is drawn in the box
    // for this connector, and its width is then not looked at.
    std::string type;
    double x = 0, y = 0;
    std::string face;
    double faceWidth = 0;
    bool ownLabel = false; // "?": a face text with a label of our own wording
    std::string label;
};

// The meaning of n depends on the kind. F, R and A hold x, y, width and height; E holds x, y and
// one diameter; L holds x, y, the two extents and the pen width; T holds the font size and then
// the text area. c2 is filled for T alone, as its background.
struct FxElement {
    char kind = 0; // F R E L T A
    std::string text;
    std::vector<double> n;
    std::vector<int> c1, c2;
};

struct FxEntry {
    int id = 0;
    int line = 0;
    std::string name;
    double bounds[4] = {};
    std::vector<std::string> tags;
    std::vector<FxConnector> ins, outs;
    // How much the fixture says about the drawing. "-" leaves it unchecked, "=" demands that there
    // is none, a leading "+ " lists only the last elements, and anything else lists them all.
    enum class Elements { Unlisted, None, Extra, Exact } elements = Elements::Unlisted;
    std::vector<FxElement> drawn;
};

// Splits on a separator that never occurs inside the fixture's quoted texts.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty parts are kept, so n separators give n + 1 parts and "1,,2" gives three. The count of
    // fields per line depends on this. The separator must not be empty, or the search would stop
    // advancing.
    for (;;) {
        const size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return out;
        start = p + sep.size();
    }
}

// Words and "quoted texts" (the quotes kept, so that an empty text stays visible).
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    // Runs of spaces count as one gap. A quoted text ends at the next quote, so it may contain
    // spaces but no quote of its own.
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        size_t end;
        if (s[i] == '"') {
            end = s.find('"', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("unterminated quote in: " + s);
            ++end;
        } else {
            end = s.find(' ', i);
            if (end == std::string::npos)
                end = s.size();
        }
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string Unquote(const std::string& w) {
    // The length is tested first because in a lone quote the first and last characters are the
    // same one and would pass the other two tests.
    if (w.size() < 2 || w.front() != '"' || w.back() != '"')
        throw std::runtime_error("expected a quoted text: " + w);
    return w.substr(1, w.size() - 2);
}

std::vector<int> Argb(const std::string& w) {
    std::vector<int> c;
    for (const std::string& p : Split(w, ","))
        c.push_back(std::stoi(p));
    // SameColour() indexes four values without checking, so a wrong count has to stop here.
    if (c.size() != 4)
        throw std::runtime_error("expected a,r,g,b: " + w);
    return c;
}

std::vector<FxConnector> ParseConnectors(const std::string& field) {
    std::vector<FxConnector> out;
    // A dash stands for no connectors. It has to be caught before splitting, which would turn it
    // into one item with a single word.
    if (field == "-")
        return out;
    for (const std::string& item : Split(field, " | ")) {
        const std::vector<std::string> w = Words(item);
        if (w.size() != 6)
            throw std::runtime_error("connector needs 6 words: " + item);
        FxConnector c;
        c.type = w[0];
        c.x = std::stod(w[1]);
        c.y = std::stod(w[2]);
        c.face = Unquote(w[3]);
        c.faceWidth = std::stod(w[4]);
        c.ownLabel = w[5] == "?";
        if (!c.ownLabel)
            c.label = Unquote(w[5]);
        out.push_back(c);
    }
    return out;
}

FxElement ParseElement(const std::string& item) {
    const std::vector<std::string> w = Words(item);
    FxElement e;
    if (w.empty() || w[0].size() != 1)
        throw std::runtime_error("bad element: " + item);
    e.kind = w[0][0];
    // The switch only sets how many numbers and colours follow and where they begin. A plain
    // element starts at word 1, a text at word 2 because its text comes first.
    size_t numbers = 0, colours = 0, first = 1;
    switch (e.kind) {
    case 'F':
    case 'R':
        numbers = 4, colours = 1;
        break;
    case 'E':
        numbers = 3, colours = 1;
        break;
    case 'L':
        numbers = 5, colours = 1;
        break;
    case 'T':
        // at() throws for a text element with nothing after the letter, which would otherwise read
        // past the end before the length test is reached.
        e.text = Unquote(w.at(1));
        first = 2, numbers = 5, colours = 2;
        break;
    case 'A':
        numbers = 4;
        break;
    default:
        throw std::runtime_error("bad element kind: " + item);
    }
    // Must come before the unchecked indexing below. A fill rect needs 1 + 4 + 1 = 6 words and a
    // text 2 + 5 + 2 = 9.
    if (w.size() != first + numbers + colours)
        throw std::runtime_error("bad element length: " + item);
    for (size_t i = 0; i < numbers; ++i)
        e.n.push_back(std::stod(w[first + i]));
    if (colours > 0)
        e.c1 = Argb(w[first + numbers]);
    if (colours > 1)
        e.c2 = Argb(w[first + numbers + 1]);
    return e;
}

std::vector<FxEntry> LoadFixture() {
    const std::string path = std::string(CATALOGUE_FIXTURES_DIR) + "/entries_001_239.txt";
    std::ifstream in(path);
    // Throwing makes the calling test fail. An empty list returned here would hide the cause.
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<FxEntry> entries;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        // Tabs separate the seven fields: id, name, bounds, tags, inputs, outputs and elements.
        // The quoted texts contain spaces, so spaces could not serve.
        const std::vector<std::string> f = Split(line, "\t");
        if (f.size() != 7)
            throw std::runtime_error("line " + std::to_string(lineNo) + ": expected 7 fields");
        FxEntry e;
        e.line = lineNo;
        e.id = std::stoi(f[0]);
        e.name = Unquote(f[1]);
        const std::vector<std::string> b = Words(f[2]);
        if (b.size() != 4)
            throw std::runtime_error("line " + std::to_string(lineNo) + ": bounds need 4 numbers");
        for (int i = 0; i < 4; ++i)
            e.bounds[i] = std::stod(b[i]);
        if (f[3] != "-")
            e.tags = Split(f[3], ",");
        e.ins = ParseConnectors(f[4]);
        e.outs = ParseConnectors(f[5]);
        std::string el = f[6];
        if (el == "=") {
            e.elements = FxEntry::Elements::None;
        } else if (el != "-") {
            e.elements = FxEntry::Elements::Exact;
            // True only when the field begins with the plus sign and a space. The prefix is cut
            // off so that both forms go through the same parser.
            if (el.rfind("+ ", 0) == 0) {
                e.elements = FxEntry::Elements::Extra;
                el = el.substr(2);
            }
            for (const std::string& item : Split(el, " | "))
                e.drawn.push_back(ParseElement(item));
        }
        entries.push_back(e);
    }
    return entries;
}

// ---- comparisons ----

constexpr double kEps = 1e-4;

// An absolute tolerance, strict at the limit. It absorbs the rounding of a value such as 0.7 held
// in single precision.
bool Near(double a, double b) {
    return std::fabs(a - b) < kEps;
}

// Goes from the name to its place in the type list and from there to the code, so the fixture can
// use names.
int TypeCode(const std::string& name) {
    return ListPosToConnectorType(FindConnectorTypeName(CString(name.c_str())));
}

std::string Str(const CString& s) {
    return s.GetString();
}

// The vector is in the order a, r, g, b and must hold four values, which Argb() ensures.
bool SameColour(const CSymbColour& c, const std::vector<int>& v) {
    return c.a == v[0] && c.r == v[1] && c.g == v[2] && c.b == v[3];
}

// Face tabs are the 0.8-size, 1.6-high texts of the box builders.
bool IsFaceTab(const CSymbText* t) {
    // Judged by size alone. Any other text with exactly these two measures would count as a tab
    // and upset the tab count in ExpectEntry().
    return Near(t->m_fontSize, 0.8) && Near(t->m_height, 1.6);
}

void ExpectConnector(const CSymbol* s, const CSymbConnectorDef* d, const FxConnector& c, bool input) {
    EXPECT_EQ(d->m_type, TypeCode(c.type)) << c.type;
    EXPECT_TRUE(Near(d->m_x, c.x) && Near(d->m_y, c.y))
        << "at (" << d->m_x << ", " << d->m_y << "), expected (" << c.x << ", " << c.y << ")";
    if (c.ownLabel)
        EXPECT_FALSE(d->m_label.IsEmpty()) << "a connector with face text \"" << c.face << "\" needs a label";
    else
        EXPECT_EQ(Str(d->m_label), c.label);
    if (c.face.empty())
        return;
    // The tab sits inside the box edge, one unit above the connector's row.
    const double tabX = input ? 0.7 : c.x - 0.7 - c.faceWidth;
    bool found = false;
    // The tab is found by text and position, so its place among the elements is free. For an
    // output at x = 7 with a face 2 wide the tab starts at 7 - 0.7 - 2 = 4.3 and ends 0.7 inside
    // the edge. Its top is 0.8 above the row and it is 1.6 high, so it is centred on the row.
    for (CObject* o : s->m_elements) {
        const auto* t = dynamic_cast<const CSymbText*>(o);
        if (t && Str(t->m_text) == c.face && Near(t->m_x, tabX) && Near(t->m_y, c.y - 0.8) &&
            Near(t->m_width, c.faceWidth) && IsFaceTab(t))
            found = true;
    }
    EXPECT_TRUE(found) << "no face tab \"" << c.face << "\" " << c.faceWidth << " wide for the connector at ("
                       << c.x << ", " << c.y << ")";
}

void ExpectElement(const CObject* o, const FxElement& e) {
    const std::vector<double>& n = e.n;
    // Each case first asserts the element's class. A failed assertion leaves this function only,
    // so the cast pointer is not used and the caller goes on with the next element.
    switch (e.kind) {
    case 'F': {
        const auto* r = dynamic_cast<const CSymbFillRect*>(o);
        ASSERT_NE(r, nullptr) << "expected a fill rect, got " << o->GetRuntimeClassName();
        EXPECT_TRUE(Near(r->m_x, n[0]) && Near(r->m_y, n[1]) && Near(r->m_width, n[2]) &&
                    Near(r->m_height, n[3]));
        EXPECT_TRUE(SameColour(r->m_colour, e.c1));
        EXPECT_EQ(r->m_flag, 1);
        break;
    }
    case 'R': {
        const auto* r = dynamic_cast<const CSymbRoundRect*>(o);
        ASSERT_NE(r, nullptr) << "expected a round rect, got " << o->GetRuntimeClassName();
        EXPECT_TRUE(Near(r->m_x, n[0]) && Near(r->m_y, n[1]) && Near(r->m_width, n[2]) &&
                    Near(r->m_height, n[3]));
        EXPECT_TRUE(SameColour(r->m_colour, e.c1));
        break;
    }
    case 'E': {
        const auto* r = dynamic_cast<const CSymbFillEllipse*>(o);
        ASSERT_NE(r, nullptr) << "expected a disc, got " << o->GetRuntimeClassName();
        // The one diameter is compared with both the width and the height, so an ellipse that is
        // not round fails.
        EXPECT_TRUE(Near(r->m_x, n[0]) && Near(r->m_y, n[1]) && Near(r->m_width, n[2]) &&
                    Near(r->m_height, n[2]));
        EXPECT_TRUE(SameColour(r->m_colour, e.c1));
        EXPECT_EQ(r->m_flag, 1);
        break;
    }
    case 'L': {
        const auto* r = dynamic_cast<const CSymbLine*>(o);
        ASSERT_NE(r, nullptr) << "expected a line, got " << o->GetRuntimeClassName();
        // A line is held as a start and an extent, not as two end points: from (1, 1) to (4, 1) is
        // written 1 1 3 0.
        EXPECT_TRUE(Near(r->m_x, n[0]) && Near(r->m_y, n[1]) && Near(r->m_dx, n[2]) && Near(r->m_dy, n[3]))
            << "line (" << r->m_x << ", " << r->m_y << ") by (" << r->m_dx << ", " << r->m_dy << ")";
        EXPECT_TRUE(Near(r->m_penWidth, n[4]));
        EXPECT_TRUE(SameColour(r->m_colour, e.c1));
        break;
    }
    case 'T': {
        const auto* t = dynamic_cast<const CSymbText*>(o);
        ASSERT_NE(t, nullptr) << "expected a text, got " << o->GetRuntimeClassName();
        EXPECT_EQ(Str(t->m_text), e.text);
        // The font name and the two settings at the end are the same for all listed texts, so they
        // are fixed here and not repeated in the fixture.
        EXPECT_EQ(Str(t->m_fontName), "Arial");
        EXPECT_TRUE(Near(t->m_fontSize, n[0])) << t->m_fontSize;
        EXPECT_TRUE(Near(t->m_x, n[1]) && Near(t->m_y, n[2]) && Near(t->m_width, n[3]) &&
                    Near(t->m_height, n[4]))
            << "text area (" << t->m_x << ", " << t->m_y << ", " << t->m_width << ", " << t->m_height << ")";
        EXPECT_TRUE(SameColour(t->m_textColour, e.c1)) << "text colour";
        EXPECT_TRUE(SameColour(t->m_background, e.c2)) << "background";
        EXPECT_EQ(t->m_roundRight, 1);
        EXPECT_EQ(t->m_centred, 1);
        break;
    }
    // Named areas end up here if passed by mistake; ExpectEntry() sorts them out beforehand
    // because they are kept in a separate list of the symbol.
    default:
        FAIL() << "unexpected element kind " << e.kind;
    }
}

void ExpectEntry(const CSymbol* s, const FxEntry& e) {
    EXPECT_EQ(s->m_typeId, e.id);
    EXPECT_EQ(Str(s->m_name), e.name);
    EXPECT_TRUE(Near(s->m_left, e.bounds[0]) && Near(s->m_top, e.bounds[1]) &&
                Near(s->m_width, e.bounds[2]) && Near(s->m_height, e.bounds[3]))
        << "bounds (" << s->m_left << ", " << s->m_top << ", " << s->m_width << ", " << s->m_height << ")";
    std::vector<std::string> tags;
    // Collected in order and compared as a sequence, because the position of a tag matters: the
    // last one is the category.
    for (int i = 0; i < s->m_tags.GetSize(); ++i)
        tags.push_back(Str(s->m_tags.GetAt(i)));
    EXPECT_EQ(tags, e.tags);

    // Fatal, since the loops below index the symbol's connectors by the fixture's counts.
    ASSERT_EQ(s->GetInputCount(), int(e.ins.size())) << "inputs";
    ASSERT_EQ(s->GetOutputCount(), int(e.outs.size())) << "outputs";
    for (size_t i = 0; i < e.ins.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        ExpectConnector(s, s->GetInput(int(i)), e.ins[i], true);
    }
    for (size_t i = 0; i < e.outs.size(); ++i) {
        SCOPED_TRACE("output " + std::to_string(i));
        ExpectConnector(s, s->GetOutput(int(i)), e.outs[i], false);
    }
    // No face tab beyond those of the connectors.
    size_t faces = 0, tabs = 0;
    // ExpectConnector() has shown that each face has its tab; equal totals show that there are no
    // further ones. This comes before the switch, so it also holds for entries whose drawing is
    // unlisted.
    for (const auto* list : {&e.ins, &e.outs})
        for (const FxConnector& c : *list)
            faces += !c.face.empty();
    for (CObject* o : s->m_elements)
        if (const auto* t = dynamic_cast<const CSymbText*>(o))
            tabs += IsFaceTab(t);
    EXPECT_EQ(tabs, faces) << "face tabs";

    std::vector<const FxElement*> drawn, areas;
    // Keeps the order within each group, which the comparisons by index need. The pointers refer
    // into the entry, which outlives them.
    for (const FxElement& d : e.drawn)
        (d.kind == 'A' ? areas : drawn).push_back(&d);
    switch (e.elements) {
    case FxEntry::Elements::Unlisted:
        return;
    case FxEntry::Elements::None:
        EXPECT_EQ(s->m_elements.GetSize(), 0);
        EXPECT_EQ(s->m_namedAreas.GetSize(), 0);
        return;
    case FxEntry::Elements::Extra: {
        ASSERT_GE(s->m_elements.GetSize(), int(drawn.size()));
        // The listed elements must be the last ones. With 12 elements and 3 listed, the base is 9
        // and elements 9 to 11 are compared. The assertion above keeps the base from going
        // negative.
        const int base = s->m_elements.GetSize() - int(drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE("extra element " + std::to_string(i));
            ExpectElement(s->m_elements.GetAt(base + int(i)), *drawn[i]);
        }
        return;
    }
    case FxEntry::Elements::Exact:
        ASSERT_EQ(s->m_elements.GetSize(), int(drawn.size())) << "elements";
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE("element " + std::to_string(i));
            ExpectElement(s->m_elements.GetAt(int(i)), *drawn[i]);
        }
        ASSERT_EQ(s->m_namedAreas.GetSize(), int(areas.size())) << "named areas";
        for (size_t i = 0; i < areas.size(); ++i) {
            const auto* a = static_cast<const CNamedArea*>(s->m_namedAreas.GetAt(int(i)));
            const std::vector<double>& n = areas[i]->n;
            EXPECT_EQ(Str(a->m_name), "editArea");
            // Compared exactly, without the tolerance used elsewhere, so the fixture must give
            // values the members can hold without rounding.
            EXPECT_TRUE(a->m_x == n[0] && a->m_y == n[1] && a->m_width == n[2] && a->m_height == n[3]);
        }
        return;
    }
}

// ---- tests ----

class Entries001To239Test : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        gfx::Startup();
        // The vector is static and would still hold the ids of the previous test. It must be
        // emptied, and the observer set, before the build starts storing entries.
        s_stored.clear();
        SetCatalogueStoreObserver([](short id) { s_stored.push_back(id); });
        CScopedMessageRecorder messages;
        BuildWith(GetCatalogueTables001To239());
        // Copied out here because the recorder ends with this function, while the tests look at
        // the messages later.
        m_buildMessages = messages.Texts();
    }

    static std::vector<short> s_stored;
    std::vector<CString> m_buildMessages;
};

std::vector<short> Entries001To239Test::s_stored;

TEST_F(Entries001To239Test, TablesAreWellFormedAndStoreEachIdOnceInAscendingOrder) {
    for (const CatalogueTable& t : GetCatalogueTables001To239()) {
        CString error;
        EXPECT_TRUE(CheckCatalogueTable(t, &error)) << error.GetString();
    }
    std::vector<short> expected;
    for (int id = kFirstId; id <= kLastId; ++id)
        expected.push_back(short(id));
    // One comparison covers three faults: a missing id, an id stored twice and a wrong order each
    // make the sequences differ.
    EXPECT_EQ(s_stored, expected);
    for (int id = kFirstId; id <= kLastId; ++id)
        EXPECT_NE(GetSymbolById(short(id)), nullptr) << id;
    // The range ends here, so the slot after the last id must still be empty.
    EXPECT_EQ(GetSymbolById(kLastId + 1), nullptr);
    // The message is evaluated only on failure, when the list is not empty, so front() has
    // something to return.
    EXPECT_TRUE(m_buildMessages.empty()) << m_buildMessages.front().GetString();
}

TEST_F(Entries001To239Test, EntriesMatchTheSeparateTranscription) {
    const std::vector<FxEntry> fixture = LoadFixture();
    std::set<int> ids;
    for (const FxEntry& e : fixture) {
        SCOPED_TRACE("type " + std::to_string(e.id) + " (fixture line " + std::to_string(e.line) + ")");
        EXPECT_TRUE(ids.insert(e.id).second) << "listed twice";
        const CSymbol* s = GetSymbolById(short(e.id));
        ASSERT_NE(s, nullptr);
        ExpectEntry(s, e);
    }
    // Together these three checks prove complete coverage: 239 distinct ids between 1 and 239
    // leave none out.
    EXPECT_EQ(int(ids.size()), kLastId - kFirstId + 1);
    EXPECT_EQ(*ids.begin(), kFirstId);
    EXPECT_EQ(*ids.rbegin(), kLastId);
}

// The readers' rules: the category is the last tag, "sup" marks superseded types, the operator
// discs of block 1 have no name and the rest of the range has one.
TEST_F(Entries001To239Test, TagAndNameRulesHoldAcrossTheRange) {
    const std::set<std::string> status = {"rel", "sup", "alpha", "beta", "tagA", "tagB"};
    const std::set<int> untagged = {12, 14, 52, 68};
    const std::set<int> unnamed = {56, 57, 58, 59, 78, 133};
    for (int id = kFirstId; id <= kLastId; ++id) {
        SCOPED_TRACE(id);
        const CSymbol* s = GetSymbolById(short(id));
        ASSERT_NE(s, nullptr);
        // Comparing two conditions checks both sides: the listed ids have no tags and all others
        // have at least one. The next line does the same for names.
        EXPECT_EQ(s->m_tags.GetSize() == 0, untagged.count(id) == 1);
        EXPECT_EQ(s->m_name.IsEmpty(), unnamed.count(id) == 1);
        if (id > 140) {
            // Block 3: a category last, never "high".
            ASSERT_GE(s->m_tags.GetSize(), 1);
            // The last tag must be a category, so it may not be one of the status words.
            EXPECT_EQ(status.count(Str(s->m_tags.GetAt(s->m_tags.GetSize() - 1))), 0u);
            EXPECT_FALSE(s->HasTag("high"));
        }
    }
    EXPECT_TRUE(GetSymbolById(150)->m_tags.GetSize() == 1 && GetSymbolById(150)->HasTag("Element"));
    EXPECT_TRUE(GetSymbolById(155)->m_tags.GetSize() == 1 && GetSymbolById(155)->HasTag("Code"));
    EXPECT_TRUE(GetSymbolById(34)->m_tags.GetSize() == 1 && GetSymbolById(34)->HasTag("sup"));
}

TEST_F(Entries001To239Test, EveryEntryDrawsItsGlyphsAndGoesOnTheContactSheet) {
    using gfx::Bitmap;
    using gfx::Color;
    using gfx::Graphics;
    constexpr int kCols = 16, kCellW = 150, kCellH = 130, kPad = 5;
    // Rounds up: (239 - 1 + 16) / 16 gives 15 rows in integer division, where 239 / 16 would give
    // 14 and lose the last entries.
    const int rows = (kLastId - kFirstId + kCols) / kCols;
    const Color paper(255, 200, 210, 220); // light, so that white elements show
    Bitmap sheet(kCols * kCellW, rows * kCellH);
    Graphics g(&sheet);
    g.Clear(paper);
    const gfx::Font caption("Arial", 7);
    const gfx::SolidBrush ink(Color(255, 0, 0, 0));

    for (int id = kFirstId; id <= kLastId; ++id) {
        SCOPED_TRACE(id);
        const CSymbol* s = GetSymbolById(short(id));
        ASSERT_NE(s, nullptr);

        // Each connector carries the glyph of its type, which draws about the connector's point.
        for (int side = 0; side < 2; ++side) {
            const int n = side == 0 ? s->GetInputCount() : s->GetOutputCount();
            for (int i = 0; i < n; ++i) {
                // The two arms have different pointer types. Casting one to the common base lets
                // the other convert.
                const CSymbConnectorDef* d =
                    side == 0 ? static_cast<const CSymbConnectorDef*>(s->GetInput(i)) : s->GetOutput(i);
                ASSERT_NE(d->m_pGlyph, nullptr) << (side == 0 ? "input " : "output ") << i;
                EXPECT_EQ(d->m_pGlyph->m_glyphIndex,
                          side == 0 ? InputGlyphIndex(d->m_type) : OutputGlyphIndex(d->m_type));
                Bitmap probe(40, 40);
                {
                    Graphics pg(&probe);
                    // The origin is shifted so that the connector lands in the middle of the
                    // bitmap. At 10 pixels per unit a connector at (7, 3) gets the origin (-50,
                    // -10), and 10 * 7 - 50 = 20.
                    d->DrawGlyphAt(&pg, 10, 20 - 10 * d->m_x, 20 - 10 * d->m_y);
                }
                int painted = 0;
                // Only the middle 20 by 20 pixels count, one unit to each side of the connector,
                // so a glyph drawn elsewhere does not pass. The inner block has closed the
                // graphics object before the pixels are read.
                for (int y = 10; y < 30; ++y)
                    for (int x = 10; x < 30; ++x)
                        painted += probe.GetPixel(x, y).GetA() > 0;
                EXPECT_GT(painted, 0) << "glyph of " << (side == 0 ? "input " : "output ") << i
                                      << " draws nothing at its connector";
            }
        }

        // Cells fill row by row: id 18 is cell 17, which is column 1 of row 1, with its corner at
        // (150, 130).
        const int cell = id - kFirstId;
        const int cx = (cell % kCols) * kCellW, cy = (cell / kCols) * kCellH;
        double scale = 0;
        int ox = 0, oy = 0;
        ASSERT_TRUE(s->GetFittedPlacement(cx + kPad, cy + kPad, kCellW - 2 * kPad, kCellH - 2 * kPad, &scale,
                                          &ox, &oy));
        s->DrawFitted(&g, cx + kPad, cy + kPad, kCellW - 2 * kPad, kCellH - 2 * kPad);
        int changed = 0;
        // The bottom 20 rows are left out because they hold the caption, which is drawn only
        // afterwards. Text therefore cannot pass for a drawn entry.
        for (int y = cy; y < cy + kCellH - 20; ++y)
            for (int x = cx; x < cx + kCellW; ++x)
                changed += !(sheet.GetPixel(x, y) == paper);
        EXPECT_GT(changed, 0) << "entry draws nothing";
        CString text;
        text.Format("%d %s", id, s->m_name.GetString());
        g.DrawString(text, caption,
                     gfx::RectF(float(cx + kPad), float(cy + kCellH - 20), float(kCellW - 2 * kPad), 18),
                     nullptr, ink);
    }
    const std::string path = testenv::ArtefactDir() + "/catalogue_entries_001_239.png";
    ASSERT_EQ(sheet.Save(path), gfx::Status::Ok);
    // Reading the file back shows that what was saved can be opened as a picture.
    EXPECT_NE(Bitmap::FromFile(path), nullptr);
}

} // namespace

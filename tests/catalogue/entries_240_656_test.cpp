// Entries of type ids 240 to 656 against a separately written, resolved line-per-entry fixture; the
// picture details of the hand-drawn families; the gaps; the totals of the complete catalogue; and
// contact sheets of every entry as artefacts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue_data.h"
#include "catalogue_test_env.h"
#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/glyphs.h"
#include "model/symbol_builders.h"
#include "model/symbol_elements.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

namespace {

// ---- fixture ----

struct FxConnector {
    // Connector type code as TypeCode returns it; ExpectConnectors compares it directly with
    // m_type of the built symbol.
    int type = 0;
    std::string help;
    bool placed = false; // an explicit @x,y
    // Meaningful when placed is set. Otherwise ExpectConnectors works out the default place from
    // the connector's position in the list and the symbol's width.
    double x = 0, y = 0;
};

// One expected text element. The negative default of width tells ExpectEntry to skip the width, so
// a fixture width of 0 is still a real check.
struct FxText {
    std::string text;
    double width = -1; // below 0: not checked
};

// One expected picture element: kind is one of the letters R, F, E, L or T that KindOf returns,
// and colour holds a, r, g, b in the order ColourOf gives them.
struct FxElement {
    char kind = 0;
    std::vector<int> colour; // empty: not checked
};

// One parsed fixture line. The line number is kept so that a failed comparison can point back to
// the text file.
struct FxEntry {
    int id = 0, line = 0;
    std::string name;
    std::vector<std::string> tags;
    // Left, top, width and height, in that order; the third one is also what ExpectConnectors uses
    // to place outputs by default.
    double bounds[4] = {};
    std::vector<FxConnector> ins, outs;
    std::vector<FxText> texts;
    // Tells an empty elements field apart from a checked list. When false, ExpectEntry compares
    // the texts but not the element list.
    bool hasElements = false;
    std::vector<FxElement> elements;
};

// Builds the exception and leaves the throw to the caller, so the exit stays visible at the place
// of the error.
std::runtime_error Bad(int line, const std::string& what) {
    return std::runtime_error("fixture line " + std::to_string(line) + ": " + what);
}

// Splits on `sep` outside double quotes.
std::vector<std::string> SplitOutsideQuotes(const std::string& s, char sep) {
    // Starts with one empty piece, so n separators outside quotes give n + 1 pieces, empty ones
    // included: a||b split on | gives a, an empty piece and b. An empty input gives one empty
    // piece, which callers have to handle.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : s) {
        // The quote characters stay in the piece, because ReadQuoted later needs them to find
        // where the text starts and ends.
        if (c == '"')
            quoted = !quoted;
        if (c == sep && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string Trim(const std::string& s) {
    // Strips spaces only, not tabs. For two spaces, a b and one space, the first kept index is 2
    // and the last is 4, so substr(2, 3) returns a b.
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Reads a quoted text at s[i] (which must be '"'), leaving i after the closing quote.
std::string ReadQuoted(const std::string& s, size_t& i, int line) {
    if (i >= s.size() || s[i] != '"')
        throw Bad(line, "expected a quoted text in: " + s);
    // There is no escape character: the next double quote ends the text, so a fixture text cannot
    // contain one itself.
    const size_t end = s.find('"', i + 1);
    if (end == std::string::npos)
        throw Bad(line, "unterminated quote in: " + s);
    std::string text = s.substr(i + 1, end - i - 1);
    // Moves past the closing quote so the caller can go on from there. With "Abs"/5 and i = 0, the
    // closing quote is at 4, the result is Abs and i becomes 5, the slash.
    i = end + 1;
    return text;
}

int TypeCode(const std::string& name, int line) {
    // This name is resolved here, ahead of the name list used for the other types.
    if (name == "StreamDouble")
        return StreamDouble;
    const int pos = FindConnectorTypeName(CString(name.c_str()));
    // A position of 0 counts as not found; any other position is turned into the type code.
    if (pos == 0)
        throw Bad(line, "unknown connector type " + name);
    return ListPosToConnectorType(pos);
}

// Reads connectors separated by semicolons: a type name, then an optional quoted help text and an
// optional @x,y. For StreamDouble "In" @0,3 the type ends at index 12, the help is In, the comma
// is at 20, and i ends at 22, the length of the item.
std::vector<FxConnector> ParseConnectors(const std::string& field, int line) {
    std::vector<FxConnector> out;
    // A blank field means no connectors. Without this return the splitter's single empty piece
    // would reach TypeCode as a type name.
    if (Trim(field).empty())
        return out;
    for (const std::string& raw : SplitOutsideQuotes(field, ';')) {
        const std::string item = Trim(raw);
        FxConnector c;
        // An item without a space gives npos: substr then takes the whole item as the type name
        // and the loop below is skipped.
        size_t i = item.find_first_of(" ");
        c.type = TypeCode(item.substr(0, i), line);
        while (i != std::string::npos && i < item.size()) {
            if (item[i] == ' ') {
                ++i;
            } else if (item[i] == '"') {
                c.help = ReadQuoted(item, i, line);
            } else if (item[i] == '@') {
                const size_t comma = item.find(',', i);
                if (comma == std::string::npos)
                    throw Bad(line, "bad place in: " + item);
                c.placed = true;
                c.x = std::stod(item.substr(i + 1, comma - i - 1));
                // Receives how many characters stod consumed for y, so that i can land right
                // behind the number and anything after it is still parsed.
                size_t used = 0;
                c.y = std::stod(item.substr(comma + 1), &used);
                i = comma + 1 + used;
            } else {
                throw Bad(line, "unexpected text in connector: " + item);
            }
        }
        out.push_back(c);
    }
    return out;
}

// Reads quoted texts, each with an optional /width directly behind the closing quote. The field
// "Abs"/5 "S" gives Abs with width 5 and S with width -1, whose width is then not checked.
std::vector<FxText> ParseTexts(const std::string& field, int line) {
    std::vector<FxText> out;
    size_t i = 0;
    while (i < field.size()) {
        if (field[i] == ' ') {
            ++i;
            continue;
        }
        FxText t;
        t.text = ReadQuoted(field, i, line);
        if (i < field.size() && field[i] == '/') {
            size_t used = 0;
            // stod stops at the first character that is not part of the number, so the rest of the
            // field may follow; used + 1 skips the slash and the number together.
            t.width = std::stod(field.substr(i + 1), &used);
            i += 1 + used;
        }
        out.push_back(t);
    }
    return out;
}

// Reads elements separated by spaces, either a bare kind letter or a letter with a colour:
// L:255,255,64,0 is a line with alpha 255, red 255, green 64 and blue 0.
std::vector<FxElement> ParseElements(const std::string& field, int line) {
    std::vector<FxElement> out;
    for (const std::string& raw : SplitOutsideQuotes(field, ' ')) {
        // Repeated, leading or trailing spaces produce empty pieces, which carry no element.
        if (raw.empty())
            continue;
        FxElement e;
        e.kind = raw[0];
        if (std::string("RFELT").find(e.kind) == std::string::npos)
            throw Bad(line, "bad element kind: " + raw);
        if (raw.size() > 1) {
            if (raw[1] != ':')
                throw Bad(line, "bad element: " + raw);
            for (const std::string& part : SplitOutsideQuotes(raw.substr(2), ','))
                e.colour.push_back(std::stoi(part));
            // ColourOf yields four values, so a shorter or longer list could not match; it is
            // reported here with its line instead of as a colour mismatch later.
            if (e.colour.size() != 4)
                throw Bad(line, "a colour needs a,r,g,b: " + raw);
        }
        out.push_back(e);
    }
    return out;
}

// Reads the whole fixture into memory in file order, which the tests compare with the registration
// order. A malformed line throws, so a broken fixture fails the test instead of quietly shortening
// the list.
std::vector<FxEntry> LoadFixture() {
    const std::string path = std::string(CATALOGUE_FIXTURES_DIR) + "/entries_240_656.txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<FxEntry> entries;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Counted before comments and blank lines are skipped, so the number agrees with the one
        // an editor shows.
        ++line;
        if (text.empty() || text[0] == '#')
            continue;
        const std::vector<std::string> f = SplitOutsideQuotes(text, '|');
        // The fields are id, name, tags, bounds, inputs, outputs, texts and elements. A | inside
        // quotes does not separate, so texts may contain it.
        if (f.size() != 8)
            throw Bad(line, "expected 8 fields, got " + std::to_string(f.size()));
        FxEntry e;
        e.line = line;
        e.id = std::stoi(f[0]);
        size_t i = 0;
        // The name field must start with its quote, as it is not trimmed first; an unnamed entry
        // is written as an empty pair of quotes.
        e.name = ReadQuoted(f[1], i, line);
        // An empty tags field still gives one empty piece; dropping it leaves an empty list. Tags
        // are not trimmed, so a space after a comma would become part of the tag.
        for (const std::string& tag : SplitOutsideQuotes(f[2], ','))
            if (!tag.empty())
                e.tags.push_back(tag);
        // sscanf returns the number of values converted, so fewer than four numbers is caught
        // here.
        if (std::sscanf(f[3].c_str(), "%lf %lf %lf %lf", &e.bounds[0], &e.bounds[1], &e.bounds[2],
                        &e.bounds[3]) != 4)
            throw Bad(line, "bounds need 4 numbers");
        e.ins = ParseConnectors(f[4], line);
        e.outs = ParseConnectors(f[5], line);
        e.texts = ParseTexts(f[6], line);
        e.hasElements = !Trim(f[7]).empty();
        e.elements = ParseElements(f[7], line);
        entries.push_back(e);
    }
    return entries;
}

// ---- comparing ----

std::string Str(const CString& s) {
    return s.GetString();
}

// Maps an element's class to the fixture's kind letter. The fallback ? is not a letter that
// ParseElements accepts, so an element of another class cannot match a fixture entry.
char KindOf(const CObject* e) {
    if (dynamic_cast<const CSymbRoundRect*>(e))
        return 'R';
    if (dynamic_cast<const CSymbFillRect*>(e))
        return 'F';
    if (dynamic_cast<const CSymbFillEllipse*>(e))
        return 'E';
    if (dynamic_cast<const CSymbLine*>(e))
        return 'L';
    if (dynamic_cast<const CSymbText*>(e))
        return 'T';
    return '?';
}

// Gives the colour in the fixture's order a, r, g, b. For a text this is the colour of the
// letters, not its background; the background is covered by Describe.
std::vector<int> ColourOf(const CObject* e) {
    CSymbColour c;
    if (auto* r = dynamic_cast<const CSymbRoundRect*>(e))
        c = r->m_colour;
    else if (auto* f = dynamic_cast<const CSymbFillRect*>(e))
        c = f->m_colour;
    else if (auto* d = dynamic_cast<const CSymbFillEllipse*>(e))
        c = d->m_colour;
    else if (auto* l = dynamic_cast<const CSymbLine*>(e))
        c = l->m_colour;
    else if (auto* t = dynamic_cast<const CSymbText*>(e))
        c = t->m_textColour;
    return {c.a, c.r, c.g, c.b};
}

void ExpectConnectors(const CSymbol* s, const std::vector<FxConnector>& fx, bool input, double width) {
    const int n = input ? s->GetInputCount() : s->GetOutputCount();
    // The assertion leaves this function only, and ExpectEntry carries on. It has to come before
    // the loop, which indexes fx up to n.
    ASSERT_EQ(n, int(fx.size())) << (input ? "inputs" : "outputs");
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE((input ? "input " : "output ") + std::to_string(k));
        // The cast to the common base gives both branches of the conditional one type.
        const CSymbConnectorDef* d =
            input ? static_cast<const CSymbConnectorDef*>(s->GetInput(k)) : s->GetOutput(k);
        const FxConnector& c = fx[k];
        EXPECT_EQ(d->m_type, c.type);
        EXPECT_EQ(Str(d->m_label), c.help);
        // Unplaced inputs sit at x = 0 and unplaced outputs at width - 2, two units apart
        // downwards from y = 3. For a symbol 7 wide, the second output (k = 1) is expected at 5,5.
        const double x = c.placed ? c.x : (input ? 0 : width - 2);
        const double y = c.placed ? c.y : 2 * k + 3;
        EXPECT_NEAR(d->m_x, x, 1e-5);
        EXPECT_NEAR(d->m_y, y, 1e-5);
    }
}

// Compares a built symbol with its fixture line in two passes over the elements: first the texts
// by themselves, then, if the line lists them, the kinds and colours of all elements.
void ExpectEntry(const CSymbol* s, const FxEntry& e) {
    EXPECT_EQ(s->m_typeId, e.id);
    EXPECT_EQ(Str(s->m_name), e.name);
    std::vector<std::string> tags;
    for (int i = 0; i < s->m_tags.GetSize(); ++i)
        tags.push_back(Str(s->m_tags.GetAt(i)));
    // Compares the order as well as the content; order matters because the last tag serves as the
    // category.
    EXPECT_EQ(tags, e.tags);
    EXPECT_NEAR(s->m_left, e.bounds[0], 1e-5);
    EXPECT_NEAR(s->m_top, e.bounds[1], 1e-5);
    EXPECT_NEAR(s->m_width, e.bounds[2], 1e-5);
    EXPECT_NEAR(s->m_height, e.bounds[3], 1e-5);
    ExpectConnectors(s, e.ins, true, e.bounds[2]);
    ExpectConnectors(s, e.outs, false, e.bounds[2]);

    // Texts are gathered in element order without the shapes between them, so text i is the i-th
    // text, not the i-th element.
    std::vector<const CSymbText*> texts;
    for (int i = 0; i < s->m_elements.GetSize(); ++i)
        if (auto* t = dynamic_cast<const CSymbText*>(s->m_elements.GetAt(i)))
            texts.push_back(t);
    // Must stop on a mismatch, since the loop below indexes e.texts by the number of texts found.
    ASSERT_EQ(texts.size(), e.texts.size()) << "text elements";
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Str(texts[i]->m_text), e.texts[i].text) << "text " << i;
        EXPECT_EQ(Str(texts[i]->m_fontName), "Arial") << "text " << i;
        if (e.texts[i].width >= 0) {
            EXPECT_NEAR(texts[i]->m_width, e.texts[i].width, 1e-5) << "width of text " << i;
        }
    }

    if (!e.hasElements)
        return;
    // Stops on a mismatch, because the loop fetches elements by the fixture's indices.
    ASSERT_EQ(s->m_elements.GetSize(), int(e.elements.size())) << "elements";
    for (size_t i = 0; i < e.elements.size(); ++i) {
        const CObject* el = s->m_elements.GetAt(int(i));
        EXPECT_EQ(KindOf(el), e.elements[i].kind) << "element " << i;
        // A bare kind letter leaves the colour list empty, so the element's kind is checked and
        // its colour is left open.
        if (!e.elements[i].colour.empty()) {
            EXPECT_EQ(ColourOf(el), e.elements[i].colour) << "colour of element " << i;
        }
    }
}

// ---- element descriptions for the detail checks ----

std::string Num(double v) {
    char buf[32];
    // %g prints 1.0 as 1 and rounds to six significant digits, so small floating-point residue, as
    // in 0.1 + 0.2, still prints as 0.3 and the descriptions can be compared as strings.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Joins alpha, red, green and blue with dots, so opaque white reads 255.255.255.255.
std::string Col(const CSymbColour& c) {
    return Num(c.a) + "." + Num(c.r) + "." + Num(c.g) + "." + Num(c.b);
}

// Turns an element into one line holding its geometry, colours and flags, so that one string
// comparison covers them all and a failure shows both versions. A change to this format also
// requires a change to the expected strings in kElementCases.
std::string Describe(const CObject* e) {
    if (auto* r = dynamic_cast<const CSymbRoundRect*>(e))
        return "R " + Num(r->m_x) + "," + Num(r->m_y) + "," + Num(r->m_width) + "," + Num(r->m_height) + " " +
               Col(r->m_colour);
    if (auto* f = dynamic_cast<const CSymbFillRect*>(e))
        return "F " + Num(f->m_x) + "," + Num(f->m_y) + "," + Num(f->m_width) + "," + Num(f->m_height) + " " +
               Col(f->m_colour) + " s" + Num(f->m_flag);
    if (auto* d = dynamic_cast<const CSymbFillEllipse*>(e))
        return "E " + Num(d->m_x) + "," + Num(d->m_y) + " d" + Num(d->m_width) + "x" + Num(d->m_height) +
               " " + Col(d->m_colour) + " s" + Num(d->m_flag);
    if (auto* l = dynamic_cast<const CSymbLine*>(e))
        return "L " + Num(l->m_x) + "," + Num(l->m_y) + " by " + Num(l->m_dx) + "," + Num(l->m_dy) + " w" +
               Num(l->m_penWidth) + " " + Col(l->m_colour);
    // The two digits after f are m_roundRight and m_centred run together: f01 means the first is 0
    // and the second is 1.
    if (auto* t = dynamic_cast<const CSymbText*>(e))
        return "T \"" + Str(t->m_text) + "\" " + Num(t->m_fontSize) + " in " + Num(t->m_x) + "," +
               Num(t->m_y) + "," + Num(t->m_width) + "," + Num(t->m_height) + " " + Col(t->m_textColour) +
               " on " + Col(t->m_background) + " f" + Num(t->m_roundRight) + Num(t->m_centred);
    return "?";
}

// One element checked in full. The index counts elements of every kind, so a text that follows
// three shapes has index 3.
struct ElementCase {
    int id;
    int index; // element index in drawing order
    const char* expected;
};

// The hand-drawn families and the entries whose picture the builders do not make alone.
const ElementCase kElementCases[] = {
    {248, 0, "E 1,0 d2x2 255.255.255.255 s1"},
    {248, 1, "L 1.6,0.6 by 0.8,0.8 w0.2 255.64.0.0"},
    {248, 2, "L 1.6,1.4 by 0.8,-0.8 w0.2 255.64.0.0"},
    {248, 3, "L 2,0.5 by 0,1 w0.2 255.64.0.0"},
    {248, 4, "L 1.5,1 by 1,0 w0.2 255.64.0.0"},
    {244, 0, "T \"real\" 0.8 in 0.5,0.2,4,1.2 255.64.0.0 on 255.255.255.255 f11"},
    {259, 0, "T \">>\" 0.8 in 0.5,0.2,4,1.2 255.255.255.255 on 255.0.96.0 f11"},
    {283, 0, "T \"P-F\" 0.8 in 0.5,0.2,4,1.2 255.255.255.255 on 255.128.128.128 f11"},
    {293, 0, "E 1,1 d2x2 255.0.96.0 s1"},
    {293, 1, "T \"S\" 1 in 0.5,0.2,4,1.2 255.255.255.255 on 0.0.0.0 f11"},
    {331, 0, "F 0,0,7,2 255.64.0.0 s1"},
    {331, 1, "T \"XMIDI\" 1 in 0.5,0.2,4,1.2 255.255.255.255 on 255.64.0.0 f11"},
    {332, 0, "F 0,0,7,2 255.64.64.128 s1"},
    {358, 1, "L 1.6,1.6 by 0.8,0.8 w0.2 255.255.255.255"},
    {358, 2, "L 1.6,2.4 by 0.8,-0.8 w0.2 255.255.255.255"},
    {359, 1, "L 1.6,2 by 0.8,0 w0.2 255.255.255.255"},
    {359, 2, "L 2,1.6 by 0,0.8 w0.2 255.255.255.255"},
    {401, 0, "F 0,0,7,2 255.64.64.64 s1"},
    {401, 1, "T \"Link\" 1.2 in 0.2,0.2,6,1.6 255.255.255.255 on 255.64.64.64 f11"},
    {402, 1, "T \"Link\" 1.2 in 1.2,0.2,5,1.6 255.255.255.255 on 255.64.64.64 f11"},
    {404, 1, "T \"L\" 1 in 0.5,0.2,4,1.2 255.255.255.255 on 0.0.0.0 f11"},
    {410, 0, "F 0,1,5,1.6 255.100.90.80 s1"},
    {439, 1, "T \"&&\" 1 in 1.5,1.4,1.2,1.2 255.255.255.255 on 255.0.96.0 f11"},
    {444, 0, "R 0,0,6,1.5 255.255.255.255"},
    {444, 1, "T \"SSelect\" 0.8 in 0.5,0.2,4,1.2 255.0.0.0 on 255.255.255.255 f11"},
    {450, 1, "T \"L\" 1 in 1.4,1.4,1.2,1.2 255.255.255.255 on 0.0.0.0 f11"},
    {500, 3, "T \"Left\" 0.8 in 1.3,2.2,6,1.6 255.255.255.255 on 255.128.128.128 f01"},
    {500, 4, "T \"Right\" 0.8 in 1.3,4.2,6,1.6 255.255.255.255 on 255.128.128.128 f01"},
    {513, 2, "T \"MIDI Out Sel\" 0.8 in 0.5,0,7,1.5 255.0.0.0 on 255.255.255.255 f11"},
    {522, 1, "L 1.6,2 by 0.8,0 w0.2 255.0.0.255"},
    {522, 2, "L 2,1.6 by 0,0.8 w0.2 255.0.0.255"},
    {541, 0, "R 0,0,6,1.5 255.255.255.255"},
    {541, 1, "T \"Matrix\" 0.8 in 0.5,0,5,1.5 255.0.0.0 on 255.255.255.255 f11"},
    {547, 0, "T \"Abs\" 0.8 in 0,1,5,1 255.255.255.255 on 255.128.128.128 f11"},
    {559, 3, "T \"In\" 0.8 in 0.7,2.2,2.4,1.6 255.255.255.255 on 255.128.128.128 f11"},
    {559, 7, "T \"Top\" 0.8 in 4.3,2.2,3,1.6 255.255.255.255 on 255.128.128.128 f01"},
    {561, 0, "T \">>>\" 0.8 in 0,0,5,1 255.255.255.255 on 255.128.128.128 f11"},
    {584, 3, "T \"Dot1\" 0.8 in 0.8,4.2,6.5,5.6 128.255.255.255 on 128.128.128.128 f00"},
    {584, 6, "T \"Dot4\" 0.8 in 0.8,22.2,6.5,5.6 128.255.255.255 on 128.128.128.128 f00"},
    {640, 0, "E 1,1 d2x2 255.255.255.255 s1"},
};

// ---- id sets ----

std::set<int> Ids(std::initializer_list<std::pair<int, int>> ranges) {
    // Both ends of a range belong to it, so {608, 608} is a single id. The set sorts the ids and
    // drops duplicates from overlapping ranges.
    std::set<int> out;
    for (auto [a, b] : ranges)
        for (int id = a; id <= b; ++id)
            out.insert(id);
    return out;
}

// The ids of this range that carry a symbol, in registration order.
std::vector<int> RegistrationOrder() {
    std::vector<int> out;
    // This list has 345 ids: 187 up to 445 and 158 from 446 on. It is compared with the order of
    // the store calls and with the fixture, so order matters as much as membership.
    for (int id = 240; id <= 380; ++id)
        out.push_back(id);
    out.push_back(400);
    // 402 comes before 401 here because the tables store them in that order; sorting this list
    // would break the comparisons.
    out.push_back(402);
    out.push_back(401);
    for (int id = 403; id <= 445; ++id)
        out.push_back(id);
    for (int id : Ids({{446, 463},
                       {467, 541},
                       {544, 590},
                       {608, 608},
                       {613, 613},
                       {618, 618},
                       {621, 621},
                       {640, 640},
                       {644, 656}}))
        out.push_back(id);
    return out;
}

// ---- contact sheet ----

// Draws each id's symbol fitted into a cell of a sheet, checks every connector's glyph, and saves the
// sheet as a PNG artefact.
void DrawContactSheet(const std::vector<int>& ids, const std::string& file) {
    using gfx::Bitmap;
    using gfx::Color;
    using gfx::Graphics;
    constexpr int kCols = 20, kCellW = 150, kCellH = 130, kPad = 5;
    // Rounds up so that a partly filled last row still gets space: 345 ids give (345 + 19) / 20 =
    // 18 rows.
    const int rows = (int(ids.size()) + kCols - 1) / kCols;
    const Color paper(255, 255, 255, 255);
    Bitmap sheet(kCols * kCellW, rows * kCellH);
    Graphics g(&sheet);
    g.Clear(paper);
    const gfx::Font caption("Arial", 7);
    const gfx::SolidBrush ink(Color(255, 0, 0, 0));

    for (size_t cell = 0; cell < ids.size(); ++cell) {
        const int id = ids[cell];
        SCOPED_TRACE(id);
        const CSymbol* s = GetSymbolById(short(id));
        ASSERT_NE(s, nullptr);
        for (int side = 0; side < 2; ++side) {
            const int n = side == 0 ? s->GetInputCount() : s->GetOutputCount();
            for (int i = 0; i < n; ++i) {
                const CSymbConnectorDef* d =
                    side == 0 ? static_cast<const CSymbConnectorDef*>(s->GetInput(i)) : s->GetOutput(i);
                // Has to stop here on null, since the next check reads through the pointer.
                ASSERT_NE(d->m_pGlyph, nullptr) << (side == 0 ? "input " : "output ") << i;
                // Inputs and outputs get their glyph index from different functions, so a glyph
                // taken from the wrong side is noticed unless both give the same index for that
                // type.
                EXPECT_EQ(d->m_pGlyph->m_glyphIndex,
                          side == 0 ? InputGlyphIndex(d->m_type) : OutputGlyphIndex(d->m_type));
                // A new bitmap for each connector, so that paint from an earlier glyph cannot
                // count for this one. The count below takes a pixel with alpha above 0 as painted.
                Bitmap probe(40, 40);
                {
                    Graphics pg(&probe);
                    // Subtracting ten times the connector's own position cancels it at scale 10,
                    // so the glyph lands around 20,20 wherever the connector sits. A connector at
                    // x = 5 gets the offset 20 - 50 = -30, and 10 * 5 - 30 = 20.
                    d->DrawGlyphAt(&pg, 10, 20 - 10 * d->m_x, 20 - 10 * d->m_y);
                }
                int painted = 0;
                // Looks only at the middle 20 by 20 pixels, so a glyph drawn far away from its
                // connector's place also fails.
                for (int y = 10; y < 30; ++y)
                    for (int x = 10; x < 30; ++x)
                        painted += probe.GetPixel(x, y).GetA() > 0;
                EXPECT_GT(painted, 0) << "glyph of " << (side == 0 ? "input " : "output ") << i;
            }
        }
        // Cells fill row by row: cell 45 is in column 5 and row 2, so its corner is at 750,260.
        const int cx = int(cell % kCols) * kCellW, cy = int(cell / kCols) * kCellH;
        s->DrawFitted(&g, cx + kPad, cy + kPad, kCellW - 2 * kPad, kCellH - 2 * kPad);
        int changed = 0;
        // Leaves out the bottom 20 rows, which are for the caption, and runs before the caption is
        // drawn; otherwise the caption could make an empty picture pass.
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
    const std::string path = testenv::ArtefactDir() + "/" + file;
    ASSERT_EQ(sheet.Save(path), gfx::Status::Ok);
    // Reads the file back, so a save that reports success but leaves an unreadable image still
    // fails.
    EXPECT_NE(Bitmap::FromFile(path), nullptr);
}

// ---- tests of this range alone ----

class Entries240To656Test : public CatalogueTest {
protected:
    // Builds the symbol tables from this range's entries alone before each test. The observer and
    // the recorder must both be in place before BuildWith, or stores and messages would be missed.
    void SetUp() override {
        CatalogueTest::SetUp();
        gfx::Startup();
        // The list is static and outlives a single test; without clearing it, the ids from the
        // previous build would still be in it.
        s_stored.clear();
        SetCatalogueStoreObserver([](short id) { s_stored.push_back(id); });
        CScopedMessageRecorder messages;
        BuildWith(GetCatalogueTables240To656());
        // Copied into the fixture because the recorder ends with this function, while the tests
        // look at the messages later.
        m_buildMessages = messages.Texts();
    }

    // Static so that the observer's lambda, which captures nothing, can reach it.
    static std::vector<int> s_stored;
    std::vector<CString> m_buildMessages;
};

std::vector<int> Entries240To656Test::s_stored;

TEST_F(Entries240To656Test, TablesAreWellFormedAndRegisterTheirIdsInOrder) {
    for (const CatalogueTable& t : GetCatalogueTables240To656()) {
        CString error;
        EXPECT_TRUE(CheckCatalogueTable(t, &error)) << error.GetString();
    }
    // Ascending, 402 before 401; 542 and 543 are never stored.
    EXPECT_EQ(s_stored, RegistrationOrder());
    EXPECT_EQ(SymbolTableSize, kBuiltSymbolTableSize);
    // The streamed part is evaluated only when the check fails, that is when there is a message,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(m_buildMessages.empty()) << Str(m_buildMessages.front());
}

TEST_F(Entries240To656Test, EntriesMatchTheSeparateTranscription) {
    const std::vector<FxEntry> fixture = LoadFixture();
    std::vector<int> listed;
    for (const FxEntry& e : fixture) {
        // Names both the type id and the fixture line, as a mismatch may come from either side.
        SCOPED_TRACE("type " + std::to_string(e.id) + " (fixture line " + std::to_string(e.line) + ")");
        listed.push_back(e.id);
        const CSymbol* s = GetSymbolById(short(e.id));
        ASSERT_NE(s, nullptr);
        ExpectEntry(s, e);
    }
    // The fixture lists every entry of the range once, in registration order.
    EXPECT_EQ(listed, RegistrationOrder());
}

TEST_F(Entries240To656Test, HandDrawnPicturesMatchTheirFamilies) {
    for (const ElementCase& c : kElementCases) {
        SCOPED_TRACE("type " + std::to_string(c.id) + " element " + std::to_string(c.index));
        const CSymbol* s = GetSymbolById(short(c.id));
        ASSERT_NE(s, nullptr);
        // Keeps GetAt within range: a symbol with too few elements fails here instead of being
        // read past its end.
        ASSERT_LT(c.index, s->m_elements.GetSize());
        EXPECT_EQ(Describe(s->m_elements.GetAt(c.index)), c.expected);
    }
}

// One operator disc: the text it shows and which of two colour pairs it uses, green with white or
// white with blue.
struct DiscCase {
    int id;
    const char* op;
    bool green; // else the white variant
};

// Every operator disc of the range: its picture is the one its operator and colouring give.
const DiscCase kDiscCases[] = {
    {289, "Mult", true}, {290, "Div", true},  {291, "Sub", true},  {292, "Add", true},  {294, "Div", false},
    {295, "Sub", false}, {296, "Div", false}, {297, "Sub", false}, {298, "Add", false}, {299, "M", true},
    {300, "m", true},    {301, "Mod", true},  {307, "m", false},   {308, "M", false},   {309, "<", true},
    {310, "<=", true},   {311, ">", true},    {312, ">=", true},   {313, "=", true},    {314, "=", true},
    {315, "<=", true},   {316, ">", true},    {317, ">=", true},   {318, "<", false},   {319, "<=", false},
    {320, ">", false},   {321, ">=", false},  {322, "<", false},   {323, "<=", false},  {324, ">", false},
    {325, ">=", false},  {439, "&&", true},   {440, "Or", true},   {507, "&&", true},   {508, "<<", true},
    {509, ">>", true},
};

TEST_F(Entries240To656Test, OperatorDiscsDrawTheirOperator) {
    // The components are alpha, red, green and blue, so green here is opaque with a green value of
    // 96.
    const CQFloat green(255, 0, 96, 0), white(255, 255, 255, 255), blue(255, 0, 0, 255);
    for (const DiscCase& c : kDiscCases) {
        SCOPED_TRACE(c.id);
        const CSymbol* s = GetSymbolById(short(c.id));
        ASSERT_NE(s, nullptr);
        // Builds a reference symbol from the operator and the colour pair and compares element by
        // element. The reference belongs to this loop pass and is freed at its end. Connectors are
        // not compared here; that is done against the fixture.
        std::unique_ptr<CSymbol> ref(BuildOperatorSymbol(short(c.id), c.green ? &green : &white,
                                                         c.green ? &white : &blue, c.op, ctInt, ctInt));
        ASSERT_EQ(s->m_elements.GetSize(), ref->m_elements.GetSize());
        for (int i = 0; i < ref->m_elements.GetSize(); ++i)
            EXPECT_EQ(Describe(s->m_elements.GetAt(i)), Describe(ref->m_elements.GetAt(i)))
                << "element " << i;
    }
}

TEST_F(Entries240To656Test, GapsHaveNoSymbol) {
    // The holes between the registered ids, plus 657 to 999 behind the last one. Since the setup
    // builds only this range's tables, the ids below 240 have to be empty too.
    const std::set<int> gaps = Ids({{381, 399},
                                    {464, 466},
                                    {542, 543},
                                    {591, 607},
                                    {609, 612},
                                    {614, 617},
                                    {619, 620},
                                    {622, 639},
                                    {641, 643},
                                    {657, 999}});
    for (int id : gaps)
        EXPECT_EQ(GetSymbolById(short(id)), nullptr) << id;
    // Nothing of this range lies outside it.
    for (int id = 1; id < 240; ++id)
        EXPECT_EQ(GetSymbolById(short(id)), nullptr) << id;
}

// What readers rely on: the category is the last tag and never a status, "sup" marks the superseded,
// the operator discs are unnamed, and one type id means one entry even where names repeat.
TEST_F(Entries240To656Test, ReaderRulesHold) {
    const std::set<std::string> status = {"rel", "sup", "alpha", "beta", "tagA", "tagB"};
    // The ids in kDiscCases plus 438 and 441, which have no name either. A new unnamed entry has
    // to be added here, because the check below works in both directions.
    const std::set<int> unnamed = {289, 290, 291, 292, 294, 295, 296, 297, 298, 299, 300, 301, 307,
                                   308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320,
                                   321, 322, 323, 324, 325, 438, 439, 440, 441, 507, 508, 509};
    for (int id : RegistrationOrder()) {
        SCOPED_TRACE(id);
        const CSymbol* s = GetSymbolById(short(id));
        ASSERT_NE(s, nullptr);
        // Guards the next line, which reads the last tag at index size - 1.
        ASSERT_GE(s->m_tags.GetSize(), 1);
        EXPECT_EQ(status.count(Str(s->m_tags.GetAt(s->m_tags.GetSize() - 1))), 0u);
        EXPECT_FALSE(s->HasTag("high"));
        // Fails both for a listed id that has a name and for an unlisted one that has none.
        EXPECT_EQ(s->m_name.IsEmpty(), unnamed.count(id) == 1);
    }
    EXPECT_TRUE(GetSymbolById(444)->HasTag("sup"));
    EXPECT_FALSE(GetSymbolById(608)->HasTag("rel"));
    // Its single tag is also the last one, so this entry has a category but no status.
    EXPECT_EQ(GetSymbolById(608)->m_tags.GetSize(), 1);
    // 621 keeps its own, older symbol.
    EXPECT_EQ(GetSymbolById(621)->GetInputCount(), 2);
    EXPECT_EQ(GetSymbolById(527)->GetInputCount(), 3);
}

TEST_F(Entries240To656Test, ContactSheetOfTheRange) {
    // Created after the setup, so it counts only messages sent while drawing; a sheet drawn
    // without problems sends none.
    CScopedMessageRecorder messages;
    DrawContactSheet(RegistrationOrder(), "catalogue_entries_240_656.png");
    EXPECT_EQ(messages.Count(), 0);
}

// ---- the complete catalogue ----

struct TagCount {
    const char* tag;
    int count;
};

using Tally = std::map<std::string, int>;

// Status, level and category tallies of the ids in first..last; entries without one count as "none".
void Count(int first, int last, Tally* status, Tally* level, Tally* category) {
    // Sorts each tag into one of three groups. A tag that is neither a status nor a level counts
    // as category only in last place: rel, low, Maths gives one of each, while Maths, rel gives
    // rel and leaves level and category at none.
    const std::set<std::string> statuses = {"rel", "sup", "alpha", "beta", "tagA", "tagB"};
    for (int id = first; id <= last; ++id) {
        // Ids without a symbol are skipped altogether, not counted as none, so each of the three
        // tallies sums to the number of registered ids in the range.
        const CSymbol* s = GetSymbolById(short(id));
        if (!s)
            continue;
        std::string st = "none", lv = "none", cat = "none";
        for (int i = 0; i < s->m_tags.GetSize(); ++i) {
            const std::string t = Str(s->m_tags.GetAt(i));
            if (statuses.count(t))
                st = t;
            else if (t == "low" || t == "high")
                lv = t;
            else if (i == s->m_tags.GetSize() - 1)
                cat = t;
        }
        ++(*status)[st];
        ++(*level)[lv];
        ++(*category)[cat];
    }
}

// Tallies are compared as maps, so a tag that does not occur must be left out of the list; an
// entry with count 0 would make the maps differ.
Tally MakeTally(std::initializer_list<TagCount> counts) {
    Tally t;
    for (const TagCount& c : counts)
        t[c.tag] = c.count;
    return t;
}

// Installs both ranges together, unlike the class above, so that totals over the whole table can
// be checked.
class CompleteCatalogueTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // Skipping in the setup also keeps the test body from running, so no totals are compared
        // against a half-filled catalogue.
        if (GetCatalogueTables001To239().empty() || GetCatalogueTables240To656().empty())
            GTEST_SKIP() << "runs once the entries of both ranges exist";
        gfx::Startup();
        // Covers installing as well as building, so messages from either step end up in
        // m_buildMessages.
        CScopedMessageRecorder messages;
        InstallComponentCatalogue();
        InitSymbolTables();
        m_buildMessages = messages.Texts();
    }

    std::vector<CString> m_buildMessages;
};

TEST_F(CompleteCatalogueTest, CountsAndSizeAreTheFinalOnes) {
    EXPECT_TRUE(m_buildMessages.empty()) << Str(m_buildMessages.front());
    // One more than the highest id, 656, since the table is indexed by id.
    EXPECT_EQ(SymbolTableSize, 657);
    int registered = 0;
    // Runs over the full capacity, including id 0 and the ids above 656, so a symbol stored
    // outside the known ranges would raise the total.
    for (int id = 0; id < kSymbolTableCapacity; ++id)
        if (GetSymbolById(short(id)))
            ++registered;
    // The blocks add up to it: 140 for 1 to 140, 286 for 141 to 445 and 158 for 446 to 656.
    EXPECT_EQ(registered, 584);
    int block3 = 0, block2 = 0;
    for (int id = 141; id <= 445; ++id)
        block3 += GetSymbolById(short(id)) != nullptr;
    for (int id = 446; id <= 656; ++id)
        block2 += GetSymbolById(short(id)) != nullptr;
    // The 305 ids from 141 to 445 less the 19 in the gap from 381 to 399.
    EXPECT_EQ(block3, 286);
    // The 211 ids from 446 to 656 less the 53 that lie in gaps.
    EXPECT_EQ(block2, 158);
    for (int id : {381, 399, 464, 542, 543, 620, 643})
        EXPECT_EQ(GetSymbolById(short(id)), nullptr) << id;
}

TEST_F(CompleteCatalogueTest, TagTotalsOfEachBlock) {
    {
        SCOPED_TRACE("block 1 (1..140)");
        Tally status, level, category;
        Count(1, 140, &status, &level, &category);
        // In this block each of the three tallies sums to 140, so moving an entry from one tag to
        // another changes two numbers.
        EXPECT_EQ(status, MakeTally({{"rel", 74}, {"sup", 37}, {"alpha", 2}, {"tagA", 1}, {"none", 26}}));
        EXPECT_EQ(level, MakeTally({{"low", 21}, {"high", 3}, {"none", 116}}));
        EXPECT_EQ(category, MakeTally({{"Element", 40},
                                       {"GUI", 25},
                                       {"Maths", 17},
                                       {"DSP", 17},
                                       {"Audio", 10},
                                       {"Flow", 10},
                                       {"Edit", 5},
                                       {"External", 3},
                                       {"System", 2},
                                       {"Display", 2},
                                       {"LFO", 2},
                                       {"Slider", 1},
                                       {"String", 1},
                                       {"none", 5}}));
    }
    {
        SCOPED_TRACE("block 3 (141..445)");
        Tally status, level, category;
        Count(141, 445, &status, &level, &category);
        // Each tally of this block sums to 286, the number of its registered entries.
        EXPECT_EQ(status, MakeTally({{"rel", 192},
                                     {"sup", 32},
                                     {"beta", 22},
                                     {"tagA", 22},
                                     {"alpha", 15},
                                     {"tagB", 1},
                                     {"none", 2}}));
        EXPECT_EQ(level, MakeTally({{"low", 37}, {"none", 249}}));
        EXPECT_EQ(category, MakeTally({{"Maths", 68},
                                       {"GUI", 58},
                                       {"Audio", 50},
                                       {"Other", 32},
                                       {"DSP", 25},
                                       {"Element", 13},
                                       {"String", 13},
                                       {"System", 13},
                                       {"External", 7},
                                       {"Flow", 5},
                                       {"Code", 1},
                                       {"Delay", 1}}));
    }
    {
        // The expected numbers are computed from the fixture, so a new or changed entry in this
        // block needs an edit there and not here.
        SCOPED_TRACE("block 2 (446..656) against the fixture");
        Tally status, level, category, fxStatus, fxLevel, fxCategory;
        Count(446, 656, &status, &level, &category);
        const std::set<std::string> statuses = {"rel", "sup", "alpha", "beta", "tagA", "tagB"};
        for (const FxEntry& e : LoadFixture()) {
            // The fixture starts at 240; its entries up to 445 belong to the block checked above
            // with written totals.
            if (e.id < 446)
                continue;
            // Repeats the sorting rules of Count on the fixture's tags. The two must stay the
            // same, or the tallies would differ although the entries agree.
            std::string st = "none", lv = "none", cat = "none";
            for (size_t i = 0; i < e.tags.size(); ++i) {
                if (statuses.count(e.tags[i]))
                    st = e.tags[i];
                else if (e.tags[i] == "low" || e.tags[i] == "high")
                    lv = e.tags[i];
                else if (i + 1 == e.tags.size())
                    cat = e.tags[i];
            }
            ++fxStatus[st];
            ++fxLevel[lv];
            ++fxCategory[cat];
        }
        EXPECT_EQ(status, fxStatus);
        EXPECT_EQ(level, fxLevel);
        EXPECT_EQ(category, fxCategory);
    }
}

TEST_F(CompleteCatalogueTest, ContactSheetOfAllEntries) {
    // Collected in ascending order from the ids that have a symbol, because DrawContactSheet stops
    // at the first id without one. The 584 entries fill 30 rows, a sheet of 3000 by 3900 pixels.
    std::vector<int> ids;
    for (int id = 1; id <= 656; ++id)
        if (GetSymbolById(short(id)))
            ids.push_back(id);
    CScopedMessageRecorder messages;
    DrawContactSheet(ids, "catalogue_all_entries.png");
    EXPECT_EQ(messages.Count(), 0);
}

} // namespace

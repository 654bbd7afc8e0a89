/*
 * Tests how catalogue rows become symbols. Rows written here are validated with
 * CheckCatalogueTable, built through BuildWith or BuildCatalogueTable, and read back by type id
 * with GetSymbolById. Describe flattens a symbol into lines of text, so a whole symbol can be
 * compared with a handwritten list in one step. RecordStore notes the order of stores in g_stored,
 * which pins the order in which id blocks are built. The last two tests turn to the tables of the
 * entry files and hold them against their id ranges and the type table. The symbol table is global
 * state, and the block order test expects its size to be zero at the start.
 */
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/catalogue_data.h"
#include "catalogue/component_factory.h"
#include "catalogue/component_types.h"
#include "catalogue_test_env.h"
#include "model/connector_def.h"
#include "model/symbol_elements.h"

namespace {

using namespace cat;

// %g keeps six significant digits and drops trailing zeros, so a float such as 0.4f, which is not
// exact once widened to double, still prints as 0.4, and 4.0 prints as 4. Ints and flags go
// through the same conversion.
std::string Num(double v) {
    CString s;
    s.Format("%g", v);
    return s.GetString();
}

// Alpha comes first, then red, green and blue, the order in which Argb takes them: Argb(128, 0, 0,
// 0) gives 128.0.0.0.
std::string Colour(const CSymbColour& c) {
    return Num(c.a) + "." + Num(c.r) + "." + Num(c.g) + "." + Num(c.b);
}

// Lines pass their dx and dy as w and h, so these two can be negative, as in 1.6,2.4,0.8,-0.8 for
// a rising stroke.
std::string Rect(double x, double y, double w, double h) {
    return Num(x) + "," + Num(y) + "," + Num(w) + "," + Num(h);
}

// One line per part of a symbol, in its own order: head, connectors, elements, named areas.
std::vector<std::string> Describe(const CSymbol* s) {
    std::vector<std::string> out;
    // The name is quoted so that an empty one still shows, as for type 56, whose head starts with
    // "" before its id.
    std::string head = "\"" + std::string(s->m_name.GetString()) + "\" id " + Num(s->m_typeId) + " bounds " +
                       Rect(s->m_left, s->m_top, s->m_width, s->m_height) + " tags";
    // Tags are joined in stored order, so a reordered tag fails the comparison. With no tags the
    // head simply ends in the word tags, as for type 12.
    for (int i = 0; i < s->m_tags.GetSize(); ++i)
        head += " " + std::string(s->m_tags.GetAt(i).GetString());
    out.push_back(head);
    // The connector type prints as its number, so renumbering the ct constants breaks the expected
    // lists. The label is the longer description, not the text on the face: In(ctMidi, "MIDI",
    // "MIDI input") gives the label "MIDI input" here, while "MIDI" appears as a text element
    // further down.
    for (int i = 0; i < s->GetInputCount(); ++i) {
        const CSymbInput* d = s->GetInput(i);
        out.push_back("in " + Num(d->m_type) + " @" + Num(d->m_x) + "," + Num(d->m_y) + " \"" +
                      d->m_label.GetString() + "\"");
    }
    for (int i = 0; i < s->GetOutputCount(); ++i) {
        const CSymbOutput* d = s->GetOutput(i);
        out.push_back("out " + Num(d->m_type) + " @" + Num(d->m_x) + "," + Num(d->m_y) + " \"" +
                      d->m_label.GetString() + "\"");
    }
    // The first cast that succeeds decides the wording, so a class derived from one tested earlier
    // would be described as its base. The two digits after flags are m_roundRight and then
    // m_centred: the output text "Top" of type 238 prints 01, while the input texts beside it
    // print 11. An element of a kind not listed prints its runtime class name, so it still counts
    // in the comparison instead of vanishing.
    for (CObject* o : s->m_elements) {
        if (auto* e = dynamic_cast<CSymbFillRect*>(o))
            out.push_back("fillrect " + Rect(e->m_x, e->m_y, e->m_width, e->m_height) + " " +
                          Colour(e->m_colour) + " style " + Num(e->m_flag));
        else if (auto* e = dynamic_cast<CSymbFillEllipse*>(o))
            out.push_back("disc " + Rect(e->m_x, e->m_y, e->m_width, e->m_height) + " " +
                          Colour(e->m_colour) + " style " + Num(e->m_flag));
        else if (auto* e = dynamic_cast<CSymbRoundRect*>(o))
            out.push_back("roundrect " + Rect(e->m_x, e->m_y, e->m_width, e->m_height) + " " +
                          Colour(e->m_colour));
        else if (auto* e = dynamic_cast<CSymbLine*>(o))
            out.push_back("line " + Rect(e->m_x, e->m_y, e->m_dx, e->m_dy) + " w " + Num(e->m_penWidth) +
                          " " + Colour(e->m_colour));
        else if (auto* e = dynamic_cast<CSymbText*>(o))
            out.push_back("text \"" + std::string(e->m_text.GetString()) + "\" " + e->m_fontName.GetString() +
                          " " + Num(e->m_fontSize) + " in " + Rect(e->m_x, e->m_y, e->m_width, e->m_height) +
                          " " + Colour(e->m_textColour) + " on " + Colour(e->m_background) + " flags " +
                          Num(e->m_roundRight) + Num(e->m_centred));
        else
            out.push_back(o->GetRuntimeClassName());
    }
    for (CObject* o : s->m_namedAreas) {
        // The cast is unchecked, unlike those for elements, so m_namedAreas must hold nothing but
        // CNamedArea objects.
        auto* a = static_cast<CNamedArea*>(o);
        out.push_back("area \"" + std::string(a->m_name.GetString()) + "\" " +
                      Rect(a->m_x, a->m_y, a->m_width, a->m_height));
    }
    return out;
}

constexpr CatalogueColour kBlack = Argb(255, 0, 0, 0);

// Entries of every shape kind, as the entry files write them.
constexpr CatalogueRow kShapes[] = {
    Custom(1, "Module", {"rel", "high", "Element"}, -1, -2, 9, 4),
    FillRect(0, 0, 7, 3, Argb(128, 0, 0, 0)),

    Convert(8, "poly", {"rel", "low", "Audio"}, ctPoly, ctMono),
    SetHeight(4),
    Out(ctString).At(4, 3),

    Box(12, "MonoTest", {}, 1, 6),
    Out(ctMono),

    Box(13, "M to P", {"rel", "low", "Audio"}, 4, 6, 4),
    In(ctMidi, "MIDI", "MIDI input"),
    Out(ctPoly, nullptr, "Frequency"),
    Out(ctPoly, nullptr, "Pitch"),
    Out(ctPoly, nullptr, "Vel"),
    Out(ctPolyBoolean, nullptr, "Gate"),

    Custom(35, "PitchToFreq", {"rel", "Audio"}, -1, 0, 7, 4),
    Text("P-F", 0.8f, 0, 1, 5, 1, kWhite, kGreyBar),
    In(ctStream, nullptr, "Pitch").At(0, 2),
    Out(ctStream, nullptr, "Frequency").At(5, 2),

    Operator(56, {"rel", "Maths"}, "Mult", kGreenDisc, kWhite, ctFloat, ctFloat),

    Box(70, "GTest", {"GUI"}, 2, 6),
    In(ctView, "in0").Face(4),
    In(ctFloat, "in1").Face(5),
    Out(ctView),
    Out(ctFloat),

    Custom(137, "Selector", {"rel", "Flow"}, -1, 0, 8, 7),
    RoundRect(0, 0, 6, 1.5f, kWhite),
    Text("Selector", 0.8f, 0.5f, 0, 5, 1.5f, kBlack, kWhite),
    In(ctInt, nullptr, "Index").Row(0),
    In(ctTemplate).Row(1),
    Out(ctTemplate).At(6, 3),

    Box(144, "MIDI In", {"rel", "External"}, 1, 14),
    Out(ctMidi).AtX(12),

    TextBar(147, "sort", {"rel", "Maths"}, "sort"),
    In(ctFloatArray),
    Out(ctFloatArray),

    EditPanel(154, "Code", {"rel", "DSP"}, 20),
    Out(ctString).At(22, 1),

    NamedDisc(173, "Modulus", {"sup", "Maths"}, CatalogueGlyph::Percent),
    In(ctTemplate),
    In(ctTemplate),
    Out(ctTemplate),

    Box(238, "Stack", {"rel", "low", "Maths"}, 4, 8),
    In(ctFloat, "In", "Value to be pushed onto the stack").Face(2.4f),
    In(ctTrigger, "Push", "Pushes a value onto the stack").Face(3.4f),
    Out(ctFloat, "Top", "Top item on the stack").Face(3),

    NamedDisc(293, "BSel", {"rel", "Flow"}, CatalogueGlyph::Text, "S"),
    SetHeight(6),
    In(ctInt, nullptr, "FALSE value"),
    In(ctInt, nullptr, "TRUE value"),
    In(ctBoolean).At(0, 5),
    Out(ctInt),

    Plate(331, "XMidi", {"sup", "External"}, Argb(255, 64, 0, 0), "XMIDI"),
    In(ctMidi),

    LinkPlateOut(402, "Link", {"rel", "low", "Element"}),
    Out(ctTemplate),
    LinkPlateIn(401, "Link", {"rel", "low", "Element"}),
    In(ctTemplate),

    TitleStrip(444, "SSelect", {"sup", "Flow"}),
    In(ctInt, nullptr, "Index"),
    In(ctTemplate),
    Out(ctTemplate),

    Box(513, "MIDI Out Sel", {"rel", "low", "Audio"}, 1, 8, 6),
    SetName("MIDI Out"),
    In(ctMidi, "MIDI"),

    Box(584, "WiimoteIR", {"rel", "External"}, 1, 8, 6),
    BoxText("Dot1", 0, 6.5f, false, 3),
    In(ctInt),
};

// One entry of kShapes and the full Describe output it must give. For example Box(13, "M to P",
// ..., 4, 6, 4) has four rows and width 6: its outputs sit at y 3, 5, 7 and 9, its height is 3 + 2
// * 4 = 11, and its bounds start at -1 with width 6 + 2 = 8.
struct ShapeCase {
    // Key for the lookup in the built table, so the cases need not follow the order of kShapes,
    // where 402 stands before 401.
    int id;
    // Compared as a whole vector, so a missing, extra or reordered line fails as well as a wrong
    // one.
    std::vector<std::string> expected;
};

// What each entry builds, written out from its entry text.
const ShapeCase kShapeCases[] = {
    {1,
     {"\"Module\" id 1 bounds -1,-2,9,4 tags rel high Element", //
      "fillrect 0,0,7,3 128.0.0.0 style 1"}},
    {8,
     {"\"poly\" id 8 bounds -1,0,6,4 tags rel low Audio", "in 5 @0,1 \"\"", "out 6 @4,1 \"\"",
      "out 1 @4,3 \"\"", "roundrect 0,0.4,4,1.2 255.96.96.96"}},
    {12,
     {"\"MonoTest\" id 12 bounds -1,0,8,5 tags", "out 6 @6,3 \"\"", "roundrect 0,0,6,5 255.96.96.96",
      "roundrect 0,0,6,1.5 255.255.255.255",
      "text \"MonoTest\" Arial 0.8 in 0.5,0,5,1.5 255.0.0.0 on 255.255.255.255 flags 11"}},
    {13,
     {"\"M to P\" id 13 bounds -1,0,8,11 tags rel low Audio", "in 4 @0,3 \"MIDI input\"",
      "out 5 @6,3 \"Frequency\"", "out 5 @6,5 \"Pitch\"", "out 5 @6,7 \"Vel\"", "out 25 @6,9 \"Gate\"",
      "roundrect 0,0,6,11 255.96.96.96", "roundrect 0,0,6,1.5 255.255.255.255",
      "text \"M to P\" Arial 0.8 in 0.5,0,5,1.5 255.0.0.0 on 255.255.255.255 flags 11",
      "text \"MIDI\" Arial 0.8 in 0.7,2.2,4,1.6 255.255.255.255 on 255.128.128.128 flags 11"}},
    {35,
     {"\"PitchToFreq\" id 35 bounds -1,0,7,4 tags rel Audio", "in 39 @0,2 \"Pitch\"",
      "out 39 @5,2 \"Frequency\"",
      "text \"P-F\" Arial 0.8 in 0,1,5,1 255.255.255.255 on 255.128.128.128 flags 11"}},
    {56,
     {"\"\" id 56 bounds -1,0,6,4 tags rel Maths", "in 2 @0,1 \"\"", "in 2 @0,3 \"\"", "out 2 @4,2 \"\"",
      "disc 1,1,2,2 255.0.96.0 style 1", "line 1.6,1.6,0.8,0.8 w 0.2 255.255.255.255",
      "line 1.6,2.4,0.8,-0.8 w 0.2 255.255.255.255"}},
    {70,
     {"\"GTest\" id 70 bounds -1,0,8,7 tags GUI", "in 7 @0,3 \"\"", "in 2 @0,5 \"\"", "out 7 @6,3 \"\"",
      "out 2 @6,5 \"\"", "roundrect 0,0,6,7 255.96.96.96", "roundrect 0,0,6,1.5 255.255.255.255",
      "text \"GTest\" Arial 0.8 in 0.5,0,5,1.5 255.0.0.0 on 255.255.255.255 flags 11",
      "text \"in0\" Arial 0.8 in 0.7,2.2,4,1.6 255.255.255.255 on 255.128.128.128 flags 11",
      "text \"in1\" Arial 0.8 in 0.7,4.2,5,1.6 255.255.255.255 on 255.128.128.128 flags 11"}},
    {137,
     {"\"Selector\" id 137 bounds -1,0,8,7 tags rel Flow", "in 3 @0,3 \"Index\"", "in 20 @0,5 \"\"",
      "out 20 @6,3 \"\"", "roundrect 0,0,6,1.5 255.255.255.255",
      "text \"Selector\" Arial 0.8 in 0.5,0,5,1.5 255.0.0.0 on 255.255.255.255 flags 11"}},
    {144,
     {"\"MIDI In\" id 144 bounds -1,0,16,5 tags rel External", "out 4 @12,3 \"\"",
      "roundrect 0,0,14,5 255.96.96.96", "roundrect 0,0,14,1.5 255.255.255.255",
      "text \"MIDI In\" Arial 0.8 in 0.5,0,13,1.5 255.0.0.0 on 255.255.255.255 flags 11"}},
    {147,
     {"\"sort\" id 147 bounds -1,0,7,4 tags rel Maths", "in 23 @0,2 \"\"", "out 23 @5,2 \"\"",
      "text \"sort\" Arial 0.8 in 0.5,0.2,4,1.2 255.255.255.255 on 255.128.128.128 flags 11"}},
    {154,
     {"\"Code\" id 154 bounds -1,0,20,18 tags rel DSP", "out 1 @22,1 \"\"", "area \"editArea\" 2,2,32,38"}},
    {173,
     {"\"Modulus\" id 173 bounds -1,0,6,4 tags sup Maths", "in 20 @0,1 \"\"", "in 20 @0,3 \"\"",
      "out 20 @4,2 \"\"", "disc 1,1,2,2 255.0.96.0 style 1", "line 1.6,2.4,0.8,-0.8 w 0.2 255.255.255.255",
      "disc 1.5,1.5,0.3,0.3 255.255.255.255 style 1", "disc 2.2,2.2,0.3,0.3 255.255.255.255 style 1"}},
    {238,
     {"\"Stack\" id 238 bounds -1,0,10,11 tags rel low Maths",
      "in 2 @0,3 \"Value to be pushed onto the stack\"", "in 9 @0,5 \"Pushes a value onto the stack\"",
      "out 2 @8,3 \"Top item on the stack\"", "roundrect 0,0,8,11 255.96.96.96",
      "roundrect 0,0,8,1.5 255.255.255.255",
      "text \"Stack\" Arial 0.8 in 0.5,0,7,1.5 255.0.0.0 on 255.255.255.255 flags 11",
      "text \"In\" Arial 0.8 in 0.7,2.2,2.4,1.6 255.255.255.255 on 255.128.128.128 flags 11",
      "text \"Push\" Arial 0.8 in 0.7,4.2,3.4,1.6 255.255.255.255 on 255.128.128.128 flags 11",
      "text \"Top\" Arial 0.8 in 4.3,2.2,3,1.6 255.255.255.255 on 255.128.128.128 flags 01"}},
    {293,
     {"\"BSel\" id 293 bounds -1,0,6,6 tags rel Flow", "in 3 @0,1 \"FALSE value\"",
      "in 3 @0,3 \"TRUE value\"", "in 15 @0,5 \"\"", "out 3 @4,2 \"\"", "disc 1,1,2,2 255.0.96.0 style 1",
      "text \"S\" Arial 1 in 0.5,0.2,4,1.2 255.255.255.255 on 0.0.0.0 flags 11"}},
    {331,
     {"\"XMidi\" id 331 bounds -1,0,9,2 tags sup External", "in 4 @0,1 \"\"",
      "fillrect 0,0,7,2 255.64.0.0 style 1",
      "text \"XMIDI\" Arial 1 in 0.5,0.2,4,1.2 255.255.255.255 on 255.64.0.0 flags 11"}},
    {401,
     {"\"Link\" id 401 bounds -1,0,8,2 tags rel low Element", "in 20 @0,1 \"\"",
      "fillrect 0,0,7,2 255.64.64.64 style 1",
      "text \"Link\" Arial 1.2 in 0.2,0.2,6,1.6 255.255.255.255 on 255.64.64.64 flags 11"}},
    {402,
     {"\"Link\" id 402 bounds 0,0,8,2 tags rel low Element", "out 20 @7,1 \"\"",
      "fillrect 0,0,7,2 255.64.64.64 style 1",
      "text \"Link\" Arial 1.2 in 1.2,0.2,5,1.6 255.255.255.255 on 255.64.64.64 flags 11"}},
    {444,
     {"\"SSelect\" id 444 bounds -1,0,8,7 tags sup Flow", "in 3 @0,3 \"Index\"", "in 20 @0,5 \"\"",
      "out 20 @6,3 \"\"", "roundrect 0,0,6,1.5 255.255.255.255",
      "text \"SSelect\" Arial 0.8 in 0.5,0.2,4,1.2 255.0.0.0 on 255.255.255.255 flags 11"}},
    {513,
     {"\"MIDI Out\" id 513 bounds -1,0,10,5 tags rel low Audio", "in 4 @0,3 \"\"",
      "roundrect 0,0,8,5 255.96.96.96", "roundrect 0,0,8,1.5 255.255.255.255",
      "text \"MIDI Out Sel\" Arial 0.8 in 0.5,0,7,1.5 255.0.0.0 on 255.255.255.255 flags 11",
      "text \"MIDI\" Arial 0.8 in 0.7,2.2,6,1.6 255.255.255.255 on 255.128.128.128 flags 11"}},
    {584,
     {"\"WiimoteIR\" id 584 bounds -1,0,10,5 tags rel External", "in 3 @0,3 \"\"",
      "roundrect 0,0,8,5 255.96.96.96", "roundrect 0,0,8,1.5 255.255.255.255",
      "text \"WiimoteIR\" Arial 0.8 in 0.5,0,7,1.5 255.0.0.0 on 255.255.255.255 flags 11",
      "text \"Dot1\" Arial 0.8 in 0.8,2.2,6.5,5.6 128.255.255.255 on 128.128.128.128 flags 00"}},
};

using CatalogueBuildTest = CatalogueTest;

TEST_F(CatalogueBuildTest, EveryShapeBuildsWhatItsEntrySays) {
    const CatalogueTable table{kShapes, std::size(kShapes)};
    CString error;
    // Stops before the build if the table is malformed, so a typing error in kShapes shows up as
    // the checker's message and not as a pile of differing symbols.
    ASSERT_TRUE(CheckCatalogueTable(table, &error)) << error.GetString();
    const CatalogueTable tables[] = {table};
    BuildWith(tables);
    for (const ShapeCase& c : kShapeCases) {
        SCOPED_TRACE(c.id);
        const CSymbol* s = GetSymbolById(short(c.id));
        // Describe dereferences the symbol at once, so a missing one has to end the test here. A
        // mere difference in the text lets the remaining cases run.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Describe(s), c.expected);
    }
}

// Block 1 (1..140), then block 3 (141..445), then block 2 (446..656), whatever table holds them.
constexpr CatalogueRow kLowAndHigh[] = {
    Box(2, "String", {}, 1, 6),       Box(500, "Audio In", {}, 1, 6),  Box(141, "CanDo", {}, 1, 6),
    Box(140, "VST Plugin", {}, 1, 6), Box(656, "ComRcvStr", {}, 1, 6),
};
// Mixes ids of all three blocks, including 445 and 446 on either side of a block boundary, so
// building straight through the rows would give a different order from the expected one.
constexpr CatalogueRow kMiddle[] = {
    Box(446, "LinGrad", {}, 1, 6),
    Box(402, "Link", {}, 1, 6),
    Box(401, "Link", {}, 1, 6),
    Box(1, "Module", {}, 1, 6),
    Box(445, "Last", {}, 1, 6),
    // Plain modules have no symbol even if a table names them.
    Box(542, "Module", {}, 1, 6),
};

// Filled by RecordStore and read by the block order test, which clears it before each start-up
// call it watches.
std::vector<short> g_stored;

// Appends without filtering, so the list keeps call order and would show an id stored twice.
void RecordStore(short id) {
    g_stored.push_back(id);
}

TEST_F(CatalogueBuildTest, BlocksRunInTheirOrderAndSetTheFinalSize) {
    // The size must still be zero here, so that the 657 checked below can only come from this
    // build.
    EXPECT_EQ(SymbolTableSize, 0);
    g_stored.clear();
    // Has to be in place before BuildWith, or the stores of the build would go unrecorded.
    SetCatalogueStoreObserver(&RecordStore);
    const CatalogueTable tables[] = {{kLowAndHigh, std::size(kLowAndHigh)}, {kMiddle, std::size(kMiddle)}};
    BuildWith(tables);
    // Each block goes through both tables in the order given, and through each table in row order.
    // Block 1 takes 2 and 140 from the first table and 1 from the second; block 3 takes 141, then
    // 402, 401 and 445; block 2 takes 500 and 656, then 446 and 542. Ids are not sorted within a
    // block.
    const std::vector<short> expected = {2, 140, 1, 141, 402, 401, 445, 500, 656, 446, 542};
    EXPECT_EQ(g_stored, expected);
    // The highest id, 656, plus one: the size bounds the ids and does not count the symbols, of
    // which this build has far fewer.
    EXPECT_EQ(SymbolTableSize, 657);
    // Id 542 is in the recorded list above, yet looking it up gives null: being passed to the
    // observer does not mean that a symbol exists.
    EXPECT_EQ(GetSymbolById(542), nullptr);
    ASSERT_NE(GetSymbolById(140), nullptr);
    EXPECT_STREQ(GetSymbolById(140)->m_name.GetString(), "VST Plugin");

    // A second start-up call leaves the catalogue alone.
    CSymbol* first = GetSymbolById(1);
    // Emptied so that anything found in it afterwards must come from the second call.
    g_stored.clear();
    InitSymbolTables();
    EXPECT_TRUE(g_stored.empty());
    // Compares pointers, not contents: callers holding a symbol from the first build must still
    // have the current one.
    EXPECT_EQ(GetSymbolById(1), first);
}

TEST_F(CatalogueBuildTest, BuildingARangeSkipsTheEntriesOutsideIt) {
    InitSymbolTables(); // prototypes; no catalogue builder installed
    const CatalogueTable table{kLowAndHigh, std::size(kLowAndHigh)};
    // Both bounds belong to the range, and the result is the number of entries built. Of the ids
    // 2, 500, 141, 140 and 656 only 141 lies in 141..499, with 140 and 500 just outside either
    // end.
    EXPECT_EQ(BuildCatalogueTable(table, 141, 499), 1);
    EXPECT_NE(GetSymbolById(141), nullptr);
    for (short id : {2, 140, 500, 656})
        EXPECT_EQ(GetSymbolById(id), nullptr) << id;
}

// A table with a fault and the message expected for it. The rows are held in a vector so that each
// case can have its own length.
struct BadTable {
    const char* what;
    std::vector<CatalogueRow> rows;
    // Only the beginning of the message, so the wording after it can change without touching the
    // case.
    const char* error;
};

TEST_F(CatalogueBuildTest, CheckNamesTheFirstFaultyEntry) {
    // Messages begin with the type id of the entry at fault; a connector row before any shape
    // belongs to no entry and is reported as type 0. A status tag such as rel or sup comes at most
    // once and before the category. The last argument of Box is the default width of face texts,
    // which Face overrides: type 513 gets its 6 that way, and a 0 there with a face text and no
    // Face call is rejected.
    const BadTable cases[] = {
        {"no shape first", {In(ctFloat), Box(3, "Float", {}, 1, 6)}, "type 0: the table does not start"},
        {"id 0", {Box(0, "X", {}, 1, 6)}, "type 0: type id outside 1..656"},
        {"id 657", {Box(657, "X", {}, 1, 6)}, "type 657: type id outside"},
        {"twice", {Box(5, "A", {}, 1, 6), Box(5, "B", {}, 1, 6)}, "type 5: type id registered twice"},
        {"category before status", {Box(7, "A", {"Maths", "rel"}, 1, 6)}, "type 7: tags out of order"},
        {"two statuses", {Box(7, "A", {"rel", "sup"}, 1, 6)}, "type 7: tags out of order"},
        {"unknown type", {Box(9, "A", {}, 1, 6), In(49)}, "type 9: connector type outside 1..48"},
        {"custom without place",
         {Custom(9, "A", {}, -1, 0, 6, 4), In(ctFloat)},
         "type 9: connector without a place"},
        {"third disc output",
         {NamedDisc(9, "A", {}, CatalogueGlyph::Plus), Out(ctFloat), Out(ctFloat)},
         "type 9: connector without a place"},
        {"face at a point",
         {Custom(9, "A", {}, -1, 0, 6, 4), In(ctFloat, "x").At(0, 1)},
         "type 9: a face text"},
        {"face with no width", {Box(9, "A", {}, 1, 6, 0), In(ctFloat, "x")}, "type 9: a face text without"},
    };
    for (const BadTable& c : cases) {
        CString error;
        EXPECT_FALSE(CheckCatalogueTable({c.rows.data(), c.rows.size()}, &error)) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: 0 on a match, npos otherwise.
        EXPECT_EQ(std::string(error.GetString()).rfind(c.error, 0), 0u)
            << c.what << ": " << error.GetString();
    }
    // The error argument may be null, here with a table that passes and so has nothing to report.
    EXPECT_TRUE(CheckCatalogueTable({kShapes, std::size(kShapes)}, nullptr));
}

// The entry files' own tables: well formed, disjoint, and each in its own id range.
TEST_F(CatalogueBuildTest, EntryFileTablesAreWellFormed) {
    // Indexed directly by type id, hence 657 slots for ids up to 656. It is shared by both ranges,
    // so it also catches an id used in two different tables, which checking one table at a time
    // cannot.
    bool seen[657] = {};
    const struct {
        std::span<const CatalogueTable> tables;
        // Both ends are inclusive.
        int first, last;
    } ranges[] = {{GetCatalogueTables001To239(), 1, 239}, {GetCatalogueTables240To656(), 240, 656}};
    for (const auto& range : ranges) {
        for (const CatalogueTable& t : range.tables) {
            CString error;
            EXPECT_TRUE(CheckCatalogueTable(t, &error)) << error.GetString();
            for (size_t i = 0; i < t.count; ++i) {
                const CatalogueRow& r = t.rows[i];
                // Only rows that open an entry carry the type id wanted here. The test relies on
                // the order of CatalogueOp: an operation that opens an entry must have a value
                // below In, or its id would go unchecked.
                if (r.op >= CatalogueOp::In)
                    continue;
                // Must be an ASSERT, because the id is used as an index into seen right after it.
                ASSERT_TRUE(r.id >= range.first && r.id <= range.last) << r.id;
                EXPECT_FALSE(seen[r.id]) << "type " << r.id << " in two tables";
                seen[r.id] = true;
            }
        }
    }
}

// The whole catalogue from the entry files: only ids of the type table, under the type table's
// names, and every id of a range once that range's entries exist.
TEST_F(CatalogueBuildTest, CatalogueFromTheEntryFilesMatchesTheTypeTable) {
    // InitCatalogue goes before InitSymbolTables, which builds no catalogue entries when no
    // builder is installed, as the range test above relies on.
    InitCatalogue();
    InitSymbolTables();
    EXPECT_EQ(SymbolTableSize, 657);
    // Index 0 stands for ids up to 239 and index 1 for those from 240. A range counts as complete
    // only when its macro is defined; until then its missing symbols are not failures.
    bool complete[2] = {false, false};
#ifdef CATALOGUE_HAS_ENTRIES_001_239
    complete[0] = true;
#endif
#ifdef CATALOGUE_HAS_ENTRIES_240_656
    complete[1] = true;
#endif
    int registered = 0;
    // Runs to the capacity and not to SymbolTableSize, so a symbol stored beyond the last
    // catalogue id would be found too.
    for (int id = 0; id < kSymbolTableCapacity; ++id) {
        const CSymbol* s = GetSymbolById(short(id));
        const ComponentTypeInfo* info = FindComponentType(id);
        if (!s) {
            // A gap is wrong only if the type table names the id and the entries of its range are
            // present. A null info and a null name both mean that no symbol is due.
            const bool expected = info && info->name && complete[id <= 239 ? 0 : 1];
            EXPECT_FALSE(expected) << "type " << id << " has no symbol";
            continue;
        }
        ++registered;
        EXPECT_EQ(s->m_typeId, id);
        // Ends the test on an unknown id, since the next line reads info->name.
        ASSERT_TRUE(info && info->name) << "type " << id << " is not a catalogue type";
        EXPECT_STREQ(s->m_name.GetString(), info->name) << "type " << id;
    }
    // The total holds only with both ranges present. 584 symbols among the ids 1 to 656 leave 72
    // ids without one.
    if (complete[0] && complete[1]) {
        EXPECT_EQ(registered, 584);
    }
    // These ids must stay empty whichever ranges are present, so they are checked outside the
    // conditions above.
    for (int id : {381, 464, 542, 620})
        EXPECT_EQ(GetSymbolById(short(id)), nullptr) << id;
}

} // namespace

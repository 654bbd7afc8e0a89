/*
 * Checks the connector type conversions and the global symbol tables against expected values
 * written out by hand. The conversion tests call the lookup functions with no set-up, while the
 * table tests start from freed tables, may install a catalogue builder, call InitSymbolTables and
 * then read the global arrays. The builder has to be set before InitSymbolTables, since that is
 * the call that runs it. One table of rows serves both groups, so a type's glyph indexes are
 * compared with the conversion functions and with the built prototypes.
 */
#include <gtest/gtest.h>

#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/glyphs.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace {

// Fresh tables for each test; the catalogue builder is restored afterwards.
class SymbolTableTest : public testing::Test {
protected:
    // InitSymbolTables builds nothing while tables exist, so tables left by an earlier test would
    // hide what this one wants to see built.
    void SetUp() override { FreeSymbolTables(); }
    void TearDown() override {
        // The builder is global: left in place, it would register its symbols in the next test
        // that calls InitSymbolTables.
        SetComponentCatalogueBuilder(nullptr);
        FreeSymbolTables();
    }
};

// Kept outside the fixture because the builder is a plain function that receives only the
// registry.
int g_builds = 0;
bool g_prototypesSeen = false;

// A stand-in catalogue: registers the module input and output ids so lookups can be checked.
void TestCatalogue(CSymbolRegistry& registry) {
    ++g_builds;
    // Entry 48 is the last prototype and 49 the last glyph, so true means these tables were filled
    // before the builder ran.
    g_prototypesSeen = InputPrototypeTable[1] && OutputPrototypeTable[48] && ConnectorGlyphTable[49];
    // Id 1 is for the catalogue test; the others are the non-zero ids in the rows of
    // ModuleInputAndOutputSymbolsByGlyph, and the two lists must change together.
    for (int id : {1,  2,  3,  4,  5,   23,  24,  60,  61,  73,  74,  75,  76,  80, 81,
                   82, 83, 91, 92, 112, 113, 114, 115, 122, 123, 135, 136, 138, 139}) {
        auto* s = new CSymbol(&registry);
        s->m_typeId = short(id);
        SymbolTable[id] = s;
    }
    SymbolTableSize = kBuiltSymbolTableSize;
}

} // namespace

// One expected row. Up to code 5 the list position equals the code; from code 6 on it is code + 1,
// because Poly fills positions 5 and 6. Both glyphs equal the list position except for Poly's
// output, which has glyph 6. Mono, code 6, therefore has position 7 and glyph 7.
struct TypeRow {
    int code;
    const char* name;
    int listPos;
    int inGlyph;
    int outGlyph;
};

// Every connector type: its name, list position and the glyphs of its two sides.
const TypeRow kTypes[] = {
    {1, "String", 1, 1, 1},
    {2, "Float", 2, 2, 2},
    {3, "Int", 3, 3, 3},
    {4, "Midi", 4, 4, 4},
    {5, "Poly", 5, 5, 6},
    {6, "Mono", 7, 7, 7},
    {7, "View", 8, 8, 8},
    {8, "Area", 9, 9, 9},
    {9, "Trigger", 10, 10, 10},
    {10, "Graph", 11, 11, 11},
    {11, "Code", 12, 12, 12},
    {12, "Mouse", 13, 13, 13},
    {13, "Colour", 14, 14, 14},
    {14, "Pen", 15, 15, 15},
    {15, "Boolean", 16, 16, 16},
    {16, "Bitmap", 17, 17, 17},
    {17, "Font", 18, 18, 18},
    {18, "StringFormat", 19, 19, 19},
    {19, "Pointer", 20, 20, 20},
    {20, "Template", 21, 21, 21},
    {21, "Bus", 22, 22, 22},
    {22, "Frame", 23, 23, 23},
    {23, "FloatArray", 24, 24, 24},
    {24, "IntArray", 25, 25, 25},
    {25, "PolyBoolean", 26, 26, 26},
    {26, "PolyInt", 27, 27, 27},
    {27, "Preset", 28, 28, 28},
    {28, "Mono4", 29, 29, 29},
    {29, "PointArray", 30, 30, 30},
    {30, "Rule", 31, 31, 31},
    {31, "MonoBoolean", 32, 32, 32},
    {32, "BitmapArray", 33, 33, 33},
    {33, "StringArray", 34, 34, 34},
    {34, "MonoInt", 35, 35, 35},
    {35, "Mem", 36, 36, 36},
    {36, "MemArray", 37, 37, 37},
    {37, "MemStereo", 38, 38, 38},
    {38, "MemMono", 39, 39, 39},
    {39, "Stream", 40, 40, 40},
    {40, "DataBase", 41, 41, 41},
    {41, "RecordSet", 42, 42, 42},
    {42, "Voices", 43, 43, 43},
    {43, "ColourMatrix", 44, 44, 44},
    {44, "StreamBoolean", 45, 45, 45},
    {45, "", 46, 46, 46},
    {46, "", 47, 47, 47},
    {47, "", 48, 48, 48},
    {48, "", 49, 49, 49},
};

TEST(ConnectorTypes, CodesNamesAndPositionsBothWays) {
    for (const TypeRow& t : kTypes) {
        SCOPED_TRACE(t.code);
        EXPECT_EQ(ConnectorTypeToListPos(t.code), t.listPos);
        EXPECT_EQ(ListPosToConnectorType(t.listPos), t.code);
        EXPECT_EQ(GetConnectorTypeName(t.listPos), t.name);
        // An empty name cannot be searched back: FindConnectorTypeName gives 0 for it, not
        // positions 46 to 49.
        if (*t.name) {
            EXPECT_EQ(FindConnectorTypeName(t.name), t.listPos);
        }
        EXPECT_EQ(InputGlyphIndex(t.code), t.inGlyph);
        EXPECT_EQ(OutputGlyphIndex(t.code), t.outGlyph);
    }
}

TEST(ConnectorTypes, NameTableHasEmptyFirstEntryAndPolyTwice) {
    // The empty entry, the 44 named types and the second Poly make 46, so the last valid position
    // is 45.
    EXPECT_EQ(ConnectorTypeNamesCount, 46);
    EXPECT_EQ(GetConnectorTypeName(0), "");
    EXPECT_EQ(GetConnectorTypeName(5), "Poly");
    EXPECT_EQ(GetConnectorTypeName(6), "Poly");
    EXPECT_EQ(ListPosToConnectorType(6), ctPoly);
    // Positions 5 and 6 both lead to Poly, but the way back from the name gives the first.
    EXPECT_EQ(FindConnectorTypeName("Poly"), 5);
    // The search minds case, and 0 means not found.
    EXPECT_EQ(FindConnectorTypeName("poly"), 0);
    EXPECT_EQ(FindConnectorTypeName(""), 0);
    EXPECT_EQ(FindConnectorTypeName("Nothing"), 0);
    for (int pos : {-1, 46, 49, 1000})
        EXPECT_EQ(GetConnectorTypeName(pos), "") << pos;
}

TEST(ConnectorTypes, StreamCodes) {
    for (int code = 0; code <= kMaxConnectorType; ++code) {
        // The names do not decide this: MonoInt, code 34, is not a stream type here although Mono,
        // Mono4 and MonoBoolean are.
        const bool stream = code == 5 || code == 6 || code == 25 || code == 26 || code == 28 || code == 31 ||
                            code == 39 || code == 44;
        EXPECT_EQ(IsStreamConnectorType(code), stream) << code;
    }
}

TEST_F(SymbolTableTest, InitBuildsGlyphsAndPrototypesExactlyWhereExpected) {
    InitSymbolTables();
    EXPECT_EQ(SymbolTableSize, kBuiltSymbolTableSize);
    for (int i = 0; i < kGlyphTableSize; ++i) {
        // There is one glyph more than there are prototypes, because Poly has separate glyphs for
        // its two sides.
        const bool glyph = i >= 1 && i <= 49, proto = i >= 1 && i <= 48;
        ASSERT_EQ(ConnectorGlyphTable[i] != nullptr, glyph) << i;
        if (glyph) {
            EXPECT_EQ(ConnectorGlyphTable[i]->m_glyphIndex, i);
        }
        EXPECT_EQ(InputPrototypeTable[i] != nullptr, proto) << i;
        EXPECT_EQ(OutputPrototypeTable[i] != nullptr, proto) << i;
    }
    for (const TypeRow& t : kTypes) {
        SCOPED_TRACE(t.code);
        const CSymbInput* in = InputPrototypeTable[t.code];
        const CSymbOutput* out = OutputPrototypeTable[t.code];
        EXPECT_EQ(in->m_type, t.code);
        EXPECT_EQ(out->m_type, t.code);
        EXPECT_EQ(in->m_glyphIndex, t.inGlyph);
        EXPECT_EQ(out->m_glyphIndex, t.outGlyph);
        // The prototype points at the glyph in the table, so both sides of a type other than Poly
        // share one glyph object.
        EXPECT_EQ(in->m_pGlyph, ConnectorGlyphTable[t.inGlyph]);
        EXPECT_EQ(out->m_pGlyph, ConnectorGlyphTable[t.outGlyph]);
        EXPECT_EQ(in->m_x, 0);
        EXPECT_TRUE(in->m_label.IsEmpty());
    }
}

TEST_F(SymbolTableTest, CatalogueRunsOnceAfterPrototypesAndSecondInitBuildsNothing) {
    g_builds = 0;
    g_prototypesSeen = false;
    SetComponentCatalogueBuilder(TestCatalogue);
    InitSymbolTables();
    EXPECT_EQ(g_builds, 1);
    EXPECT_TRUE(g_prototypesSeen);
    // Keeping the pointers lets the second call be checked for leaving the same objects in place,
    // not equal new ones.
    CSymbolConnector* glyph = ConnectorGlyphTable[7];
    CSymbol* module = GetSymbolById(1);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->m_pRegistry, &SymbolRegistry);

    InitSymbolTables();
    EXPECT_EQ(g_builds, 1);
    EXPECT_EQ(ConnectorGlyphTable[7], glyph);
    EXPECT_EQ(GetSymbolById(1), module);

    FreeSymbolTables();
    EXPECT_EQ(SymbolTableSize, 0);
    for (int id = 0; id < kSymbolTableCapacity; ++id)
        ASSERT_EQ(GetSymbolById(short(id)), nullptr) << id;
    for (int i = 0; i < kGlyphTableSize; ++i)
        ASSERT_TRUE(!ConnectorGlyphTable[i] && !InputPrototypeTable[i] && !OutputPrototypeTable[i]) << i;

    InitSymbolTables(); // built again after a free
    EXPECT_EQ(g_builds, 2);
    // Only non-null is checked: the old symbol is gone, and a new one may get the same address.
    EXPECT_NE(GetSymbolById(1), nullptr);
}

TEST_F(SymbolTableTest, FreeDeletesSymbolsBeyondTheTableSize) {
    InitSymbolTables();
    // Placed by hand, with no builder set, so that clearing it depends on how far FreeSymbolTables
    // walks the array.
    SymbolTable[990] =
        new CSymbol(&SymbolRegistry); // freed by FreeSymbolTables (checked by the sanitizer build)
    FreeSymbolTables();
    EXPECT_EQ(SymbolTable[990], nullptr);
}

TEST_F(SymbolTableTest, GetSymbolByIdOutsideTheTable) {
    InitSymbolTables();
    EXPECT_EQ(GetSymbolById(0), nullptr);
    EXPECT_EQ(GetSymbolById(-1), nullptr);
    EXPECT_EQ(GetSymbolById(1000), nullptr);
    EXPECT_EQ(GetSymbolById(32767), nullptr);
    for (int id = 657; id < 1000; ++id)
        ASSERT_EQ(GetSymbolById(short(id)), nullptr);
}

// An id of 0 means that no symbol is expected for that side of the glyph.
struct ModuleIoRow {
    int glyph, inputId, outputId;
};

TEST_F(SymbolTableTest, ModuleInputAndOutputSymbolsByGlyph) {
    SetComponentCatalogueBuilder(TestCatalogue);
    InitSymbolTables();
    const ModuleIoRow rows[] = {
        {1, 2, 4},      {2, 3, 5},      {3, 91, 92},    {4, 73, 74},    {5, 23, 0},   {6, 0, 24},
        {7, 75, 76},    {8, 60, 61},    {9, 82, 83},    {10, 112, 113}, {14, 80, 81}, {17, 114, 115},
        {20, 122, 123}, {21, 138, 139}, {22, 135, 136}, {0, 0, 0},      {11, 0, 0},   {15, 0, 0},
        {40, 0, 0},     {45, 0, 0},     {-3, 0, 0},
    };
    for (const ModuleIoRow& r : rows) {
        SCOPED_TRACE(r.glyph);
        EXPECT_EQ(GetModuleInputSymbol(r.glyph), r.inputId ? SymbolTable[r.inputId] : nullptr);
        EXPECT_EQ(GetModuleOutputSymbol(r.glyph), r.outputId ? SymbolTable[r.outputId] : nullptr);
        // Rows with id 0 expect null, which must not be dereferenced.
        if (r.inputId) {
            EXPECT_EQ(GetModuleInputSymbol(r.glyph)->m_typeId, r.inputId);
        }
        if (r.outputId) {
            EXPECT_EQ(GetModuleOutputSymbol(r.glyph)->m_typeId, r.outputId);
        }
    }
}

TEST_F(SymbolTableTest, ModuleSymbolLookupsAreNullWhenNothingIsRegistered) {
    InitSymbolTables();
    EXPECT_EQ(GetModuleInputSymbol(21), nullptr);
    // The type id follows from the glyph alone, so it is found even when no symbol is registered
    // under it.
    EXPECT_EQ(GetModuleOutputTypeId(21), 139);
}

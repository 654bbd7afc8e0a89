/*
 * Owns the lifetime of the symbol, glyph and prototype tables and answers lookups in them.
 * InitSymbolTables clears the tables, then builds glyphs, prototypes and catalogue in that order;
 * FreeSymbolTables undoes it, also when the global registry is destroyed. SymbolTableSize doubles
 * as the built flag, with 0 meaning not built.
 */
#include "model/symbol_table.h"

#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/glyphs.h"
#include "model/symbol.h"

CSymbol* SymbolTable[kSymbolTableCapacity] = {};
int SymbolTableSize = 0;
CSymbolRegistry SymbolRegistry;

namespace {

// While null, BuildComponentCatalogue takes its empty branch.
ComponentCatalogueBuilder g_catalogueBuilder = nullptr;

struct ModuleIoEntry {
    int glyphIndex;
    int inputTypeId;
    int outputTypeId;
};

// Module input and output components by the glyph of their connector (0: none).
constexpr ModuleIoEntry kModuleIo[] = {
    {1, 2, 4},    {2, 3, 5},      {3, 91, 92},    {4, 73, 74},    {5, 23, 0},
    {6, 0, 24},   {7, 75, 76},    {8, 60, 61},    {9, 82, 83},    {10, 112, 113},
    {14, 80, 81}, {17, 114, 115}, {20, 122, 123}, {21, 138, 139}, {22, 135, 136},
};

// Returns null for glyphs without a row, such as 11, which the callers turn into id 0.
const ModuleIoEntry* FindModuleIo(int glyphIndex) {
    for (const ModuleIoEntry& e : kModuleIo)
        if (e.glyphIndex == glyphIndex)
            return &e;
    return nullptr;
}

} // namespace

// Harmless after an explicit FreeSymbolTables, since that leaves null pointers behind.
CSymbolRegistry::~CSymbolRegistry() {
    FreeSymbolTables();
}

void CSymbolRegistry::BuildConnectorGlyphs() {
    BuildConnectorGlyphsInto(ConnectorGlyphTable);
}

void CSymbolRegistry::BuildConnectorPrototypes() {
    for (int code = 1; code <= kMaxConnectorType; ++code) {
        AddInputPrototype(code, InputGlyphIndex(code));
        AddOutputPrototype(code, OutputGlyphIndex(code));
    }
}

void CSymbolRegistry::BuildComponentCatalogue() {
    if (g_catalogueBuilder) {
        g_catalogueBuilder(*this);
        return;
    }
    for (CSymbol*& s : SymbolTable)
        s = nullptr;
    // The non-zero size marks even an empty catalogue as built, so a builder installed later takes
    // effect only after FreeSymbolTables and a new InitSymbolTables.
    SymbolTableSize = kBuiltSymbolTableSize;
}

void SetComponentCatalogueBuilder(ComponentCatalogueBuilder builder) {
    g_catalogueBuilder = builder;
}

// The size stays 0 until the catalogue step ends, so a builder must not call this function: it
// would start over and overwrite the pointers.
void InitSymbolTables() {
    if (SymbolTableSize != 0)
        return;
    for (CSymbol*& s : SymbolTable)
        s = nullptr;
    for (int i = 0; i < kGlyphTableSize; ++i) {
        ConnectorGlyphTable[i] = nullptr;
        InputPrototypeTable[i] = nullptr;
        OutputPrototypeTable[i] = nullptr;
    }
    SymbolRegistry.BuildConnectorGlyphs();
    SymbolRegistry.BuildConnectorPrototypes();
    SymbolRegistry.BuildComponentCatalogue();
}

// Each object may occupy one slot only, or it would be deleted twice. Empty slots need no test, as
// deleting null does nothing.
void FreeSymbolTables() {
    for (CSymbol*& s : SymbolTable) {
        delete s;
        s = nullptr;
    }
    for (CSymbolConnector*& g : ConnectorGlyphTable) {
        delete g;
        g = nullptr;
    }
    for (int i = 0; i < kGlyphTableSize; ++i) {
        delete InputPrototypeTable[i];
        InputPrototypeTable[i] = nullptr;
        delete OutputPrototypeTable[i];
        OutputPrototypeTable[i] = nullptr;
    }
    SymbolTableSize = 0;
}

CSymbol* GetSymbolById(short typeId) {
    if (typeId < 0 || typeId >= kSymbolTableCapacity)
        return nullptr;
    return SymbolTable[typeId];
}

// Glyph 5 gives 23 here but 0 for the output side; glyph 6 is the reverse.
int GetModuleInputTypeId(int glyphIndex) {
    const ModuleIoEntry* e = FindModuleIo(glyphIndex);
    return e ? e->inputTypeId : 0;
}

int GetModuleOutputTypeId(int glyphIndex) {
    const ModuleIoEntry* e = FindModuleIo(glyphIndex);
    return e ? e->outputTypeId : 0;
}

CSymbol* GetModuleInputSymbol(int glyphIndex) {
    const int id = GetModuleInputTypeId(glyphIndex);
    // Id 0 means no component, so slot 0 is never read. The ids in kModuleIo stay below the
    // table's capacity, which is why no range check is needed.
    return id ? SymbolTable[id] : nullptr;
}

CSymbol* GetModuleOutputSymbol(int glyphIndex) {
    const int id = GetModuleOutputTypeId(glyphIndex);
    return id ? SymbolTable[id] : nullptr;
}

// The process-wide table of component symbols by type id, and its build and teardown.
#pragma once
#include "platform/base/containers.h"

class CSymbol;

inline constexpr int kSymbolTableCapacity = 1000;
// SymbolTableSize once the catalogue is built (type ids 1..656).
inline constexpr int kBuiltSymbolTableSize = 657;

// The registry the start-up build belongs to; every symbol keeps a pointer to it. Destroying it
// frees all the tables.
class CSymbolRegistry : public CObArray {
public:
    CSymbolRegistry() = default;
    ~CSymbolRegistry();
    CSymbolRegistry(const CSymbolRegistry&) = delete;
    CSymbolRegistry& operator=(const CSymbolRegistry&) = delete;

    void BuildConnectorGlyphs();
    void BuildConnectorPrototypes();
    // Runs the installed catalogue; without one, the catalogue is empty and only its final size is set.
    void BuildComponentCatalogue();
};

extern CSymbolRegistry SymbolRegistry;
extern CSymbol* SymbolTable[kSymbolTableCapacity];
extern int SymbolTableSize;

// The catalogue lives above this library; it installs its builder before InitSymbolTables runs.
// The builder fills SymbolTable and sets SymbolTableSize as its last step.
using ComponentCatalogueBuilder = void (*)(CSymbolRegistry& registry);
void SetComponentCatalogueBuilder(ComponentCatalogueBuilder builder);

// Builds glyphs, prototypes and catalogue once; returns at once when already built.
void InitSymbolTables();
// Deletes every symbol, glyph and prototype and clears the tables.
void FreeSymbolTables();
// Null for unregistered ids and for ids outside 0..999.
CSymbol* GetSymbolById(short typeId);
// Symbol of the module input or output component whose connector has that glyph, or null.
CSymbol* GetModuleInputSymbol(int glyphIndex);
CSymbol* GetModuleOutputSymbol(int glyphIndex);
// Type id of those components, 0 when there is none.
int GetModuleInputTypeId(int glyphIndex);
int GetModuleOutputTypeId(int glyphIndex);

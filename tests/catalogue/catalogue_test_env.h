// Clean symbol tables and factory registrations around each catalogue test.
#pragma once
#include <gtest/gtest.h>

#include "catalogue/catalogue_data.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

class CatalogueTest : public testing::Test {
protected:
    void SetUp() override { FreeSymbolTables(); }
    void TearDown() override {
        SetCatalogueTableOverride(nullptr);
        SetCatalogueStoreObserver(nullptr);
        SetComponentCatalogueBuilder(nullptr);
        FreeSymbolTables();
    }

    // Glyphs and prototypes, then the catalogue from `tables` in place of the entry files.
    void BuildWith(std::span<const CatalogueTable> tables) {
        m_tables = tables;
        SetCatalogueTableOverride(&m_tables);
        InstallComponentCatalogue();
        InitSymbolTables();
    }

    std::span<const CatalogueTable> m_tables;
};

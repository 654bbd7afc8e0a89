// libFuzzer target: arbitrary bytes as a module library file. Loading either succeeds with a
// module (or the information alone) or fails with a message; it never throws or crashes.
#include <cstdint>

#include "app/module_library.h"
#include "catalogue/component_factory.h"
#include "components/value/value_components.h"
#include "model/symbol_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitCatalogue();
        InitSymbolTables();
        RegisterValueComponents();
        return true;
    }();
    (void)ready;
    for (bool infoOnly : {true, false}) {
        CModule entry;
        const bool ok = entry.LoadMemory(data, size, infoOnly);
        if (ok == entry.GetLoadError().IsEmpty())
            continue;
        __builtin_trap();
    }
    return 0;
}

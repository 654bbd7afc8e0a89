// libFuzzer target: arbitrary text through the text components' parsers (see tools/fuzz): as a
// number format (a refused one must give the empty text) and as a State Machine map.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/value/format_check.h"
#include "components/value/state_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const FormatArgKind kind = CheckNumberFormat(text.c_str());
    for (double value : {0.0, -1.0, 3.5, 1e300, -1e300, double(NAN), double(INFINITY)}) {
        const CString formatted = FormatNumber(text.c_str(), value);
        if (kind == FormatArgKind::kRefused && !formatted.IsEmpty()) {
            std::fprintf(stderr, "refused format gave text\n");
            std::abort();
        }
    }
    CObArray states;
    ParseStateMachineMap(text.c_str(), states);
    DeleteStates(states);
    return 0;
}
